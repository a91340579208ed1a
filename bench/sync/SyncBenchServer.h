/*
 * Runs a WebDAV server as a child process for as long as the object lives. start() must succeed
 * before url() and rclone() give useful values, since it finds the program and picks the port. The
 * server and any rclone command given environment() share a configuration path in a temporary
 * folder.
 */
#pragma once
// `rclone serve webdav` over a folder on the loopback address, started and
// stopped by a benchmark.
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>

namespace kovi::sync::bench {

class RcloneServer {
public:
    bool start(const QString& folder)
    {
        m_rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
        if (m_rclone.isEmpty())
            return false;
        QTcpServer probe;
        // Port 0 lets the system choose a free port, which is released again for rclone to bind.
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        m_process.setProcessEnvironment(environment());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(m_rclone, {QStringLiteral("serve"), QStringLiteral("webdav"), folder, QStringLiteral("--addr"),
                                   QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("--log-level"), QStringLiteral("ERROR")});
        QElapsedTimer timer;
        timer.start();
        // waitForStarted turns false once the process has exited, so a failed start ends the loop
        // before 20 seconds.
        while (timer.elapsed() < 20000 && m_process.waitForStarted(5000)) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(500))
                return true;
            // Serves as the pause between attempts.
            m_process.waitForFinished(100);
        }
        return false;
    }
    ~RcloneServer()
    {
        m_process.terminate();
        // Gives the server 5 seconds to stop by itself before killing it.
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path)); }
    const QString& rclone() const { return m_rclone; }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RCLONE_CONFIG"), m_config.filePath(QStringLiteral("rclone.conf")));
        return env;
    }

private:
    QTemporaryDir m_config;
    QProcess m_process;
    QString m_rclone;
    quint16 m_port = 0;
};

} // namespace kovi::sync::bench
