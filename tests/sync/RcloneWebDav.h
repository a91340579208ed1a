#pragma once
// A WebDAV server on the loopback address for tests and benchmarks:
// `rclone serve webdav` over a private folder, with a user and password.
#include "support/LoopbackProcess.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace kovi::sync::test {

class RcloneWebDav {
public:
    static constexpr const char* kUser = "kovi";
    static constexpr const char* kPassword = "correct horse";

    // Serves folder; false (with the reason in error()) when rclone is missing or does not answer.
    // extraArguments go to `rclone serve webdav` as they are.
    bool start(const QString& folder, const QStringList& extraArguments = {})
    {
        const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
        if (rclone.isEmpty()) {
            m_error = QStringLiteral("rclone is not installed (scripts/install-deps installs it)");
            return false;
        }
        m_port = kovi::test::LoopbackProcess::freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RCLONE_CONFIG"), m_config.filePath(QStringLiteral("rclone.conf")));
        const QStringList arguments = QStringList{QStringLiteral("serve"), QStringLiteral("webdav"), folder,
                                                  QStringLiteral("--addr"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                                                  QStringLiteral("--user"), QString::fromLatin1(kUser),
                                                  QStringLiteral("--pass"), QString::fromLatin1(kPassword)}
            + extraArguments;
        if (m_process.start(rclone, arguments, m_port, env))
            return true;
        m_error = QStringLiteral("rclone serve webdav did not answer");
        return false;
    }

    QUrl url(const QString& path = {}) const
    {
        return QUrl(QStringLiteral("http://%1@127.0.0.1:%2/%3").arg(QString::fromLatin1(kUser)).arg(m_port).arg(path));
    }
    const QString& error() const { return m_error; }

private:
    QTemporaryDir m_config;
    kovi::test::LoopbackProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace kovi::sync::test
