#include "ScreenshotTool.h"

#include "Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

namespace kovi {

namespace {
constexpr const char* kLog = "screen-capture";

enum class ToolError { failed = 1, noPortalAnswer, noTool };
constexpr const char* errorDomain(ToolError) { return "ScreenshotTool"; }
} // namespace

QStringList ScreenshotCommand::arguments(CaptureMode mode, const QString& outputPath) const
{
    QStringList args;
    switch (mode) {
    case CaptureMode::area: args = areaArguments; break;
    case CaptureMode::fullScreen: args = fullScreenArguments; break;
    case CaptureMode::window: args = windowArguments; break;
    }
    args << outputPath;
    return args;
}

const std::vector<ScreenshotCommand>& knownScreenshotCommands()
{
    static const std::vector<ScreenshotCommand> commands{
        // -s: drag a rectangle or click a window; Escape cancels without a file.
        {QStringLiteral("maim"), {QStringLiteral("-s")}, {}, {QStringLiteral("-s")}},
        {QStringLiteral("scrot"), {QStringLiteral("-s")}, {}, {QStringLiteral("-s")}},
        {QStringLiteral("gnome-screenshot"), {QStringLiteral("-a"), QStringLiteral("-f")}, {QStringLiteral("-f")},
         {QStringLiteral("-w"), QStringLiteral("-f")}},
        {QStringLiteral("spectacle"),
         {QStringLiteral("-b"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("-o")},
         {QStringLiteral("-b"), QStringLiteral("-n"), QStringLiteral("-f"), QStringLiteral("-o")},
         {QStringLiteral("-b"), QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-o")}},
    };
    return commands;
}

std::optional<ScreenshotCommand> installedScreenshotCommand()
{
    // maim and scrot read the X11 screen: in a Wayland session they would
    // capture nothing but the X11 windows, so the portal has no fallback then
    // but the desktops' own tools.
    const bool wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
                         || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    for (const ScreenshotCommand& command : knownScreenshotCommands()) {
        if (wayland && (command.program == QLatin1String("maim") || command.program == QLatin1String("scrot")))
            continue;
        const QString path = QStandardPaths::findExecutable(command.program);
        if (!path.isEmpty()) {
            ScreenshotCommand found = command;
            found.program = path;
            return found;
        }
    }
    return std::nullopt;
}

Status CommandScreenshotTool::start(CaptureMode mode, const QString& outputPath, Finished finished)
{
    auto* process = new QProcess;
    process->setProgram(m_command.program);
    process->setArguments(m_command.arguments(mode, outputPath));
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, finished] {
        process->deleteLater();
        finished(Status::success());
    });
    process->start();
    if (!process->waitForStarted()) {
        const QString message = process->errorString();
        delete process;
        return Error{ToolError::failed, message};
    }
    return Status::success();
}

// One portal request: waits for the Response signal on the request object
// the portal announces, copies the portal's file to the output path and
// reports. Deletes itself when done.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    PortalRequest(QString outputPath, ScreenshotTool::Finished finished, std::function<void()> fallback)
        : m_outputPath(std::move(outputPath)), m_finished(std::move(finished)), m_fallback(std::move(fallback))
    {
    }

    bool send(CaptureMode mode)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        const QString token = QStringLiteral("kovi") + QUuid::createUuid().toString(QUuid::Id128);
        QString sender = bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        m_requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        // Subscribe before the call so that a fast answer is not missed.
        bus.connect(QString(), m_requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));

        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
        const QVariantMap options{
            {QStringLiteral("handle_token"), token},
            {QStringLiteral("interactive"), mode != CaptureMode::fullScreen},
            {QStringLiteral("modal"), false},
        };
        call << QString() << options;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) {
                KOVI_LOG_INFO(kLog) << "screenshot portal unavailable:" << reply.error().message();
                fail();
            }
        });
        return true;
    }

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results)
    {
        QDBusConnection::sessionBus().disconnect(QString(), m_requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                                                 QStringLiteral("Response"), this,
                                                 SLOT(onResponse(uint, QVariantMap)));
        // 0: success; 1: cancelled by the user; 2: other end.
        if (response == 0) {
            const QUrl uri(results.value(QStringLiteral("uri")).toString());
            if (uri.isLocalFile() && !QFile::copy(uri.toLocalFile(), m_outputPath))
                KOVI_LOG_ERROR(kLog) << "could not copy the portal's screenshot:" << log::redact(uri.toLocalFile());
        }
        finish(Status::success());
    }

private:
    void fail()
    {
        if (m_fallback)
            m_fallback();
        else
            finish(Error(ToolError::noPortalAnswer,
                         QStringLiteral("The screenshot portal did not answer and no screenshot tool is installed.")));
        deleteLater();
    }
    void finish(const Status& status)
    {
        if (m_done)
            return;
        m_done = true;
        m_finished(status);
        deleteLater();
    }

    QString m_outputPath;
    QString m_requestPath;
    ScreenshotTool::Finished m_finished;
    std::function<void()> m_fallback;
    bool m_done = false;
};

PortalScreenshotTool::PortalScreenshotTool(std::unique_ptr<ScreenshotTool> fallback) : m_fallback(std::move(fallback)) {}
PortalScreenshotTool::~PortalScreenshotTool() = default;

Status PortalScreenshotTool::start(CaptureMode mode, const QString& outputPath, Finished finished)
{
    if (!m_portalFailed) {
        std::function<void()> fallback;
        if (m_fallback) {
            fallback = [this, mode, outputPath, finished] {
                // Once the portal has not answered, later captures go to the
                // command directly.
                m_portalFailed = true;
                const Status started = m_fallback->start(mode, outputPath, finished);
                if (!started)
                    finished(started);
            };
        }
        auto* request = new PortalRequest(outputPath, finished, std::move(fallback));
        if (request->send(mode))
            return Status::success();
        delete request;
    }
    if (m_fallback)
        return m_fallback->start(mode, outputPath, std::move(finished));
    return Error(ToolError::noTool, QStringLiteral("No screenshot tool is available: the desktop has no screenshot portal "
                                                   "and none of maim, scrot, gnome-screenshot or spectacle is installed."));
}

std::unique_ptr<ScreenshotTool> defaultScreenshotTool()
{
    std::unique_ptr<ScreenshotTool> command;
    if (auto found = installedScreenshotCommand())
        command = std::make_unique<CommandScreenshotTool>(*found);
    return std::make_unique<PortalScreenshotTool>(std::move(command));
}

} // namespace kovi

#include "ScreenshotTool.moc"
