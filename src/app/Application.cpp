#include "Application.h"

#include "AppDelegate.h"
#include "BrimvaleApp.h"
#include "ClipboardMonitor.h"
#include "ClipboardSource.h"
#include "ForwardRequest.h"
#include "MenuBarModel.h"
#include "PendingServices.h"
#include "SingleInstance.h"
#include "TrayIcon.h"
#include "WindowShell.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <cstdio>

#ifndef KOVI_VERSION
#define KOVI_VERSION ""
#endif
#ifndef KOVI_BUILD_NUMBER
#define KOVI_BUILD_NUMBER ""
#endif
#ifndef KOVI_SUPPORT_EMAIL
#define KOVI_SUPPORT_EMAIL ""
#endif

namespace kovi::app {

namespace {
constexpr int forwardTimeoutMs = 10000;

// Hands the request to the running Kovi; the exit status of this process.
int forward(int argc, char** argv, const QString& folder, const ForwardRequest& request)
{
    QCoreApplication core(argc, argv);
    QString error;
    if (SingleInstance::send(folder, request, forwardTimeoutMs, &error))
        return 0;
    std::fprintf(stderr, "kovi: could not reach the running Kovi: %s\n", qPrintable(error));
    return 1;
}
} // namespace

int run(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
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
    const auto folder = SingleInstance::runtimeFolder();
    std::unique_ptr<SingleInstance> instance;
    if (folder) {
        instance = std::make_unique<SingleInstance>(*folder);
        if (instance->claim() == SingleInstance::Role::secondary)
            return forward(argc, argv, *folder, cl.request);
    }

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kovi"));
    QApplication::setApplicationVersion(QStringLiteral(KOVI_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("kovi.app"));
    QApplication::setDesktopFileName(QStringLiteral("kovi"));
    // Whether closing the last window quits is the delegate's decision.
    QApplication::setQuitOnLastWindowClosed(false);
    if (instance)
        instance->listen();

    Defaults& defaults = Defaults::shared();
    Clock& clock = Clock::shared();
    PendingServices services;
    SystemClipboard clipboard;
    QQmlApplicationEngine engine;

    // The shell needs the application object and the application object
    // the shell; the shell only uses it when it makes a window.
    std::unique_ptr<BrimvaleApp> brimvale;
    WindowShell shell(engine, nullptr);
    brimvale = std::make_unique<BrimvaleApp>(
        services, defaults, clock, shell, clipboard,
        BrimvaleApp::BuildInfo{QStringLiteral(KOVI_VERSION), QStringLiteral(KOVI_BUILD_NUMBER),
                               QStringLiteral(KOVI_SUPPORT_EMAIL)});
    shell.setApp(brimvale.get());

    brimvale->init();

    // Scenes: the library window, the tray with its menu, the settings
    // window (made when first asked for).
    if (!shell.showMainWindow())
        return 1;
    ClipboardMonitor clipboardMonitor(clipboard, services, clock);
    MenuBarModel menuModel(services, clipboardMonitor, [&] { brimvale->delegate().bringMainWindowToFront(); });
    TrayIcon tray(menuModel, defaults);

    brimvale->delegate().launch();

    if (instance) {
        QObject::connect(instance.get(), &SingleInstance::received, brimvale.get(),
                         [&](const ForwardRequest& request) { brimvale->handleRequest(request); });
    }
    // This process's own links and files, once the event loop runs.
    if (!cl.request.reopen)
        QTimer::singleShot(0, brimvale.get(), [&] { brimvale->handleRequest(cl.request); });

    const int status = qapp.exec();
    // No import outlives the library it writes to.
    services.drain();
    engine.clearComponentCache();
    return status;
}

} // namespace kovi::app
