#pragma once
// A server program that a test or a benchmark starts on a free port of the
// loopback address: started, waited for until the port answers, and stopped
// when the object goes (or with the process that started it, however that
// one ends).
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <sys/prctl.h>

namespace kovi::test {

class LoopbackProcess {
public:
    // A port of the loopback address that nothing listens on now.
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // False when the program does not start, ends, or has not answered on port within 20 s.
    bool start(const QString& program, const QStringList& arguments, quint16 port,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(500))
                return true;
            if (m_process.state() != QProcess::Running)
                return false;
            m_process.waitForFinished(100); // lets the program get to listening
        }
        return false;
    }

    ~LoopbackProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};

} // namespace kovi::test
