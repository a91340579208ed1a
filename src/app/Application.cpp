#include "Application.h"

#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kovi_StylePlugin)

#include "BrimvaleApp.h"
#include "Composition.h"
#include "DesktopDialogs.h"
#include "ForwardRequest.h"
#include "IntentHost.h"
#include "LibraryCheck.h"
#include "LibraryProblem.h"
#include "integration/IntentCommand.h"
#include "platform/Log.h"
#include "platform/SingleInstanceChannel.h"
#include "store/Persistence.h"
#include "window/StartupTrace.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QDir>
#include <QTimer>

#include <cstdio>

#ifndef KOVI_VERSION
#define KOVI_VERSION ""
#endif

namespace kovi::app {

namespace {
// The running Kovi answers once the files' imports have ended: long enough
// for the imports of many files.
constexpr int forwardTimeoutMs = 120'000;

// Hands the request to the running Kovi; the exit status of this process:
// the answer's (1 when something was refused and nothing taken), or 1 when
// the running Kovi could not be reached.
int forward(int argc, char** argv, const QString& folder, const ForwardRequest& request)
{
    QCoreApplication core(argc, argv);
    const auto answered = SingleInstanceChannel::send(folder, request.toJson(), forwardTimeoutMs);
    const auto answer = answered.ok() ? ForwardAnswer::fromJson(answered.value()) : std::nullopt;
    if (!answer) {
        const QString why = answered.ok() ? QStringLiteral("unreadable answer") : answered.error().description();
        std::fprintf(stderr, "kovi: could not reach the running Kovi: %s\n", qPrintable(why));
        return 1;
    }
    for (const QString& refused : answer->refused)
        std::fprintf(stderr, "kovi: refused %s\n", qPrintable(refused));
    return answer->exitStatus();
}
// "kovi check-library": checks the library in the storage root without the
// running Kovi; the exit status says what it found.
int runLibraryCheck(int argc, char** argv, const QStringList& rest)
{
    QCoreApplication core(argc, argv);
    if (!rest.isEmpty()) {
        std::fprintf(stderr, "kovi check-library takes no arguments (KOVI_STORAGE_ROOT chooses the library)\n");
        return 2;
    }
    const LibraryCheckReport report = checkLibrary(store::PersistenceController::storageRoot());
    std::fputs(qPrintable(report.text()), report.noLibrary.isEmpty() ? stdout : stderr);
    return report.exitCode();
}

// Names the application to the desktop, and gives every window one look for
// push buttons (the style falls back to Fusion).
void configureApplication()
{
    QApplication::setApplicationName(QStringLiteral("Kovi"));
    QApplication::setApplicationVersion(QStringLiteral(KOVI_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("kovi.app"));
    QApplication::setDesktopFileName(QStringLiteral("kovi"));
    // Whether closing the last window quits is the delegate's decision.
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Kovi.Style"));
}

// Brings up Kovi, shows it and runs the event loop; the exit status.
// instance: this process's claim on the single-instance channel, or null.
int runApplication(int argc, char** argv, const CommandLine& cl, SingleInstanceChannel* instance,
                   window::StartupTrace& trace)
{
    // Whatever floods the log (a peer, a client, a damaged file) is capped
    // before it reaches stderr and the journal.
    const log::LineBudget logBudget;
    // The desktop's own file dialogs: the platform theme is chosen as the application is made.
    ApplicationArguments arguments(argc, argv, QProcessEnvironment::systemEnvironment());
    QApplication qapp(arguments.argc(), arguments.argv());
    configureApplication();
    // Kovi never runs without its store, and never ends without saying why.
    const QString root = store::PersistenceController::storageRoot();
    if (const auto problem = libraryProblem(root))
        return showLibraryProblem(root, *problem);
    Composition kovi(trace, !cl.background);
    if (!kovi.start(cl.background))
        return 1;
    // A second `kovi` waits (retrying) until this process listens.
    if (instance)
        instance->listenAsync([&kovi](const QByteArray& bytes, const SingleInstanceChannel::Reply& reply) {
            if (!kovi.intents.answer(bytes, reply))
                answerForwarded(kovi.brimvale, bytes, reply);
        });
    // This process's own links and files, once the event loop runs.
    if (!cl.request.reopen)
        QTimer::singleShot(0, &kovi.brimvale, [&] {
            kovi.brimvale.handleRequest(cl.request, [](const ForwardAnswer& answer) {
                for (const QString& refused : answer.refused)
                    std::fprintf(stderr, "kovi: refused %s\n", qPrintable(refused));
            });
        });
    return qapp.exec();
}
} // namespace

void answerForwarded(BrimvaleApp& app, const QByteArray& request,
                     const std::function<void(std::optional<QByteArray>)>& reply)
{
    const auto parsed = ForwardRequest::fromJson(request);
    if (!parsed) {
        KOVI_LOG_WARN("app") << "refused a malformed request";
        return reply(std::nullopt);
    }
    app.handleRequest(*parsed, [reply](const ForwardAnswer& answer) { reply(answer.toJson()); });
}

int run(int argc, char** argv)
{
    // With KOVI_STARTUP_TRACE set, the start-up phases on stderr.
    window::StartupTrace startupTrace(window::StartupTrace::requestedByEnvironment());
    startupTrace.mark("main entered");
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.value(0) == QLatin1String("check-library"))
        return runLibraryCheck(argc, argv, args.mid(1));
    if (const auto intent = integration::parseIntentCommand(args, QDir::currentPath()))
        return runIntentCommand(argc, argv, *intent);
    const CommandLine cl = parseCommandLine(args, QDir::currentPath());
    for (const QString& w : cl.warnings)
        std::fprintf(stderr, "kovi: %s\n", qPrintable(w));
    if (cl.help) {
        std::fputs(qPrintable(usageText()), stdout);
        return 0;
    }
    if (!cl.error.isEmpty()) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(cl.error), qPrintable(usageText()));
        return 2;
    }

    // One Kovi per user: a later process forwards its arguments and exits
    // before it touches the display or the library.
    const auto folder = SingleInstanceChannel::runtimeFolder();
    std::unique_ptr<SingleInstanceChannel> instance;
    if (folder) {
        instance = std::make_unique<SingleInstanceChannel>(*folder);
        const auto role = cl.restartOf ? instance->claimAfter(*cl.restartOf) : instance->claim();
        if (role == SingleInstanceChannel::Role::secondary)
            return forward(argc, argv, *folder, cl.request);
    }

    return runApplication(argc, argv, cl, instance.get(), startupTrace);
}

} // namespace kovi::app
