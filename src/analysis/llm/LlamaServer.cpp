/*
 * Runs llama-server as a child process that serves a model on the loopback address. start picks a
 * port, writes a random key into a private folder, spawns the program and polls its health until
 * it answers; client then gives a ChatClient with the same port and key. isRunning also collects
 * the child's exit status, and m_reaped keeps later calls from using the process id again. stop
 * ends the child and removes the key folder; the destructor calls it, so a start that fails once
 * the object exists cleans up the same way.
 */
#include "LlamaServer.h"

#include "RuntimeRecords.h"
#include "platform/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kovi::analysis {

namespace {

Error runtimeError(ChatError code, const QString& message)
{
    return Error{code, message};
}

// A port the kernel considers free right now on the loopback address.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose, and getsockname below reads the choice back. If either call
    // fails the result stays 0, which start treats as an error.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

QString randomKey()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // fillRange counts in 32-bit words: 32 bytes are 8 words, and the hex form has 64 characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

// A fresh 0700 folder, created exclusively.
QString makePrivateFolder()
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/kovi-llm-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

bool writeKeyFile(const QString& path, const QString& key)
{
    // O_EXCL and O_NOFOLLOW make this fail if something already sits at the path, and mode 0600
    // gives access to the owner only.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          0600);
    if (fd < 0)
        return false;
    const QByteArray bytes = key.toLatin1();
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString findLlamaServer()
{
    const QString configured = qEnvironmentVariable("KOVI_LLAMA_SERVER");
    // A configured path that is not an executable file gives an empty result; the search in PATH
    // is not a fallback for it.
    if (!configured.isEmpty())
        return isExecutableFile(configured) ? QFileInfo(configured).absoluteFilePath() : QString();
    return QStandardPaths::findExecutable(QStringLiteral("llama-server"));
}

LlamaServer::LlamaServer(const LlamaServerOptions& options, int port, QString apiKey, QString keyFolder)
    : m_options(options), m_port(port), m_apiKey(std::move(apiKey)), m_keyFolder(std::move(keyFolder))
{
}

LlamaServer::~LlamaServer() { stop(); }

Result<std::unique_ptr<LlamaServer>> LlamaServer::start(const LlamaServerOptions& options, const QString& weights,
                                                        const QString& projector, CancelFlags cancelled)
{
    if (options.executable.isEmpty())
        return runtimeError(ChatError::Unreachable, QStringLiteral("llama-server is not installed."));
    const int port = freeLoopbackPort();
    const QString folder = makePrivateFolder();
    if (port == 0 || folder.isEmpty())
        return runtimeError(ChatError::Unreachable, QStringLiteral("Could not prepare the model runtime."));
    // From here on the object owns the folder, so an early return below destroys the object and
    // stop removes the key file and folder.
    std::unique_ptr<LlamaServer> server(new LlamaServer(options, port, randomKey(), folder));
    const QString keyFile = folder + QStringLiteral("/api-key");
    if (!writeKeyFile(keyFile, server->m_apiKey))
        return runtimeError(ChatError::Unreachable, QStringLiteral("Could not prepare the model runtime."));
    if (Status spawned = server->spawn(weights, projector, keyFile); !spawned.ok())
        return spawned.error();
    if (Status ready = server->waitUntilReady(cancelled); !ready.ok())
        return ready.error();
    return server;
}

Status LlamaServer::spawn(const QString& weights, const QString& projector, const QString& keyFile)
{
    // The key is handed over in a file because a command line can be read by other processes. argv
    // below points into these byte arrays, so the list has to live until posix_spawn returns.
    const QList<QByteArray> arguments{QFile::encodeName(m_options.executable),
                                      "-m", QFile::encodeName(weights),
                                      "--mmproj", QFile::encodeName(projector),
                                      "--host", "127.0.0.1",
                                      "--port", QByteArray::number(m_port),
                                      "--api-key-file", QFile::encodeName(keyFile),
                                      "--threads", QByteArray::number(std::max(1, m_options.threads))};
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The runtime gets none of Kovi's own descriptors (library, sockets).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = -1;
    // posix_spawn returns the error number itself. It does not search PATH, so the executable has
    // to be given as a path.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return runtimeError(ChatError::Unreachable, QStringLiteral("Could not start llama-server."));
    m_pid = pid;
    if (m_options.records)
        m_options.records->remember(pid);
    KOVI_LOG_INFO("vlm") << "llama-server started, pid" << pid << "port" << m_port;
    return Status::success();
}

Status LlamaServer::waitUntilReady(CancelFlags cancelled)
{
    const ChatClient probe = client();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.loadTimeoutMs);
    for (;;) {
        // The deadline is checked last, so a child that is running gets at least one probe even
        // with a very short limit. A probe may take 2 seconds and is given no cancel flag, so a
        // cancel or the deadline can be noticed that much later.
        if (cancelled.raised())
            return runtimeError(ChatError::Cancelled, QStringLiteral("Loading the model was cancelled."));
        if (!isRunning())
            return runtimeError(ChatError::Unreachable, QStringLiteral("llama-server stopped while loading the model."));
        if (probe.getStatus(QStringLiteral("/health"), 2'000) == 200)
            return Status::success();
        if (std::chrono::steady_clock::now() >= deadline)
            return runtimeError(ChatError::TimedOut, QStringLiteral("llama-server did not become ready in time."));
        std::this_thread::sleep_for(std::chrono::milliseconds(m_options.healthPollMs));
    }
}

bool LlamaServer::isRunning()
{
    // The system may give a reaped id to another process, so it must not be waited for or
    // signalled again.
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    const pid_t result = ::waitpid(m_pid, &status, WNOHANG);
    // waitpid gives 0 while the child runs and its id once it has exited, which also reaps it.
    // ECHILD means there is no such child left to wait for, so that counts as ended too.
    if (result == m_pid || (result < 0 && errno == ECHILD)) {
        m_reaped = true;
        return false;
    }
    return true;
}

bool LlamaServer::exitsWithin(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (isRunning()) {
        if (waited.elapsed() >= ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

ChatClient LlamaServer::client() const
{
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(QStringLiteral("127.0.0.1"));
    base.setPort(m_port);
    base.setPath(QStringLiteral("/v1"));
    return ChatClient(base, m_apiKey, m_options.chat);
}

void LlamaServer::stop()
{
    if (isRunning()) {
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.stopGraceMs);
        while (isRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The grace period is over. SIGKILL cannot be caught or ignored, so the waitpid here can
        // do without WNOHANG and a deadline.
        if (isRunning()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_reaped = true;
        }
        KOVI_LOG_INFO("vlm") << "llama-server stopped, pid" << m_pid;
    }
    // The record goes only once the child is known to be gone. This also covers a child that
    // exited by itself, for which the block above is skipped.
    if (m_options.records && m_pid > 0 && m_reaped)
        m_options.records->forget(m_pid);
    removeKeyFolder();
}

void LlamaServer::removeKeyFolder()
{
    if (m_keyFolder.isEmpty())
        return;
    // rmdir removes only an empty folder, so the key file goes first. Clearing the name makes a
    // second call do nothing, which lets stop run again from the destructor.
    QFile::remove(m_keyFolder + QStringLiteral("/api-key"));
    QDir().rmdir(m_keyFolder);
    m_keyFolder.clear();
}

} // namespace kovi::analysis
