#pragma once
// nginx with its dav and dav-ext modules serving a folder over WebDAV on the
// loopback address, for tests and benchmarks: its own configuration, logs and
// password file in a private temporary folder, one process in the foreground
// that ends with its owner (and with the process that started it).
#include "LoopbackProcess.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace kovi::test {

class NginxWebDav {
public:
    static constexpr const char* kUser = "kovi";
    static constexpr const char* kPassword = "correct horse";
    static constexpr const char* kModule = "/usr/lib/nginx/modules/ngx_http_dav_ext_module.so";

    // Why nginx cannot serve here; empty when it can.
    static QString missing()
    {
        if (nginx().isEmpty())
            return QStringLiteral("nginx is not installed (scripts/install-deps installs it)");
        if (!QFileInfo::exists(QString::fromLatin1(kModule)))
            return QStringLiteral("nginx's dav-ext module is not installed (libnginx-mod-http-dav-ext)");
        return {};
    }

    // Serves folder; false (with the reason in error()) when nginx is missing or does not answer.
    bool start(const QString& folder)
    {
        if (m_error = missing(); !m_error.isEmpty())
            return false;
        m_port = LoopbackProcess::freePort();
        const QString home = m_config.path();
        QDir().mkpath(home + QStringLiteral("/logs"));
        QDir().mkpath(home + QStringLiteral("/body"));
        // {SSHA}: base64(sha1(password + salt) + salt).
        const QByteArray salt = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        const QByteArray hashed = QCryptographicHash::hash(QByteArray(kPassword) + salt, QCryptographicHash::Sha1) + salt;
        writePrivate(home + QStringLiteral("/htpasswd"), QByteArray(kUser) + ":{SSHA}" + hashed.toBase64() + "\n");
        const QString conf = QStringLiteral(R"(load_module %3;
daemon off;
master_process off;
worker_processes 1;
pid %1/nginx.pid;
error_log %1/logs/error.log error;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path %1/body;
    proxy_temp_path %1/body;
    fastcgi_temp_path %1/body;
    uwsgi_temp_path %1/body;
    scgi_temp_path %1/body;
    server {
        listen 127.0.0.1:%2;
        root %4;
        client_max_body_size 0;
        location / {
            dav_methods PUT DELETE MKCOL COPY MOVE;
            dav_ext_methods PROPFIND OPTIONS;
            auth_basic "Kovi";
            auth_basic_user_file %1/htpasswd;
        }
    }
}
)")
                                 .arg(home)
                                 .arg(m_port)
                                 .arg(QString::fromLatin1(kModule), QDir(folder).absolutePath());
        writePrivate(home + QStringLiteral("/nginx.conf"), conf.toUtf8());
        if (m_process.start(nginx(),
                            {QStringLiteral("-p"), home, QStringLiteral("-c"), home + QStringLiteral("/nginx.conf"),
                             QStringLiteral("-e"), home + QStringLiteral("/logs/error.log")},
                            m_port))
            return true;
        QFile log(home + QStringLiteral("/logs/error.log"));
        m_error = QStringLiteral("nginx did not start: ")
            + (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.read(4096)) : QString());
        return false;
    }

    // The address of path, with the user name (the password is kept apart).
    QUrl url(const QString& path = {}) const
    {
        return QUrl(QStringLiteral("http://%1@127.0.0.1:%2/%3").arg(QString::fromLatin1(kUser)).arg(m_port).arg(path));
    }
    const QString& error() const { return m_error; }

private:
    static QString nginx()
    {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
        return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")}) : found;
    }
    static void writePrivate(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(data);
        }
    }

    QTemporaryDir m_config; // before the process: it outlives it
    LoopbackProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace kovi::test
