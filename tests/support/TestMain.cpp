// GoogleTest main shared by every test executable: brings up a Qt
// application object (offscreen) so that QObject, timers and queued calls work.
// A warning from QML (a failed binding, a type error, a binding loop, a
// misplaced item, console.warn) fails the test that is running: the views
// must load and run without them. Unless the caller names one, each test
// process gets a storage root of its own, so that no test reads or writes the
// person's library or another test's models. No test reaches the desktop's
// session bus, where an installed service (a portal, a notification daemon)
// would answer, or never answer: a test process runs without one unless it
// was started on a private test bus (KOVI_NO_SESSION_BUS, KOVI_PRIVATE_BUS in
// cmake/Kovi.cmake).
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <execinfo.h>
#include <optional>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

QtMessageHandler previousHandler = nullptr;

bool fromQml(const QMessageLogContext& context, const QString& message)
{
    const QLatin1String category(context.category ? context.category : "");
    if (category == QLatin1String("qml") || category == QLatin1String("js") || category.startsWith(QLatin1String("qt.qml"))
        || category.startsWith(QLatin1String("qt.quick")))
        return true;
    // The engine's own warnings name the QML file and line they come from.
    static const QRegularExpression located(QStringLiteral(R"(^(qrc:|file:|<Unknown File>)\S*\.qml:\d+|\.qml:\d+(:\d+)?: )"));
    return located.match(message).hasMatch() || message.contains(QLatin1String("<Unknown File>"))
        || message.contains(QLatin1String("Created graphical object was not placed in the graphics scene"));
}

void failOnQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml(context, message))
        ADD_FAILURE() << "QML warning: " << message.toStdString();
    if (previousHandler)
        previousHandler(type, context, message);
}

// A test that crashes prints its stack before it dies, so that a crash seen
// once in a long run (CI's included) names where it happened. The signal is
// raised again with its default action: the exit status and a core dump stay
// what they would have been.
void printStackAndDie(int signal)
{
    static const char header[] = "\n*** Fatal signal; the stack of the thread that received it:\n";
    (void)!::write(STDERR_FILENO, header, sizeof header - 1);
    void* frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void printStacksOnCrash()
{
    // backtrace() loads its unwinder on first use; do that now, not in the handler.
    void* warm[1];
    ::backtrace(warm, 1);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        std::signal(signal, printStackAndDie);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    previousHandler = qInstallMessageHandler(failOnQmlWarning);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // they report crashes themselves
    printStacksOnCrash();
#endif
    if (qgetenv("KOVI_TEST_BUS") != "private") {
        const QByteArray noBus(KOVI_NO_SESSION_BUS);
        const qsizetype equals = noBus.indexOf('=');
        qputenv(noBus.left(equals).constData(), noBus.mid(equals + 1));
    }
    // Nor the person's Wayland session (its clipboard, its windows), unless
    // asked to run on a Wayland compositor (QT_QPA_PLATFORM=wayland).
    if (qgetenv("QT_QPA_PLATFORM") != "wayland") {
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
    }
    std::optional<QTemporaryDir> storageRoot;
    if (qEnvironmentVariableIsEmpty("KOVI_STORAGE_ROOT")) {
        storageRoot.emplace(QDir::tempPath() + QStringLiteral("/kovi-test-root-XXXXXX"));
        qputenv("KOVI_STORAGE_ROOT", QFile::encodeName(storageRoot->path()));
    }
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
