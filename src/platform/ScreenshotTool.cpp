/*
 * Takes a screenshot into a given file by asking the desktop's portal over D-Bus, or by running a
 * screenshot program when the portal cannot do it. For a capture through the portal,
 * PortalScreenshotTool makes a PortalRequest, which goes from sent to acknowledged to answered
 * under a single timer and ends in finish() or fail(). The work goes on in the event loop after
 * start() has returned. An error returned by start() means that the callback will not be called;
 * after a success the outcome comes through the callback.
 */
#include "ScreenshotTool.h"

#include "Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace kovi {

namespace {
constexpr const char* kLog = "screen-capture";

// The codes start above 0, which is the code of a default-constructed Error.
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
    // The path must come last because in some lists the final option takes it as its value: an
    // area capture with gnome-screenshot ends in "-a -f PATH".
    args << outputPath;
    return args;
}

const std::vector<ScreenshotCommand>& knownScreenshotCommands()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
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
        // Compares the bare names of the table, so a renamed entry there must be renamed here too.
        if (wayland && (command.program == QLatin1String("maim") || command.program == QLatin1String("scrot")))
            continue;
        const QString path = QStandardPaths::findExecutable(command.program);
        if (!path.isEmpty()) {
            // The copy keeps the argument lists and takes the resolved path, so that starting it
            // does not search PATH again.
            ScreenshotCommand found = command;
            found.program = path;
            return found;
        }
    }
    return std::nullopt;
}

Status CommandScreenshotTool::start(CaptureMode mode, const QString& outputPath, Finished finished)
{
    // The process has no parent. It deletes itself once it has finished, or is deleted below when
    // it never started.
    auto* process = new QProcess;
    process->setProgram(m_command.program);
    process->setArguments(m_command.arguments(mode, outputPath));
    // Errors of the tool go to this program's own error output and its standard output is
    // discarded, so no pipe has to be read.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, finished] {
        process->deleteLater();
        finished(Status::success());
    });
    process->start();
    // Blocks the caller until the program is launched, not until the capture ends. A program that
    // fails to start sends no finished signal, so the returned error is then the only report.
    if (!process->waitForStarted()) {
        // Copied first, because the text belongs to the process deleted on the next line.
        const QString message = process->errorString();
        delete process;
        return Error{ToolError::failed, message};
    }
    return Status::success();
}

namespace {

// At most three significant digits, without trailing zeros: 3000 ms gives "3", 250 ms gives "0.25"
// and 12345 ms gives "12.3".
QString secondsText(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0, 'g', 3);
}

// Whether the portal's file was made for this request: a file written since
// the request was sent, in the pictures folder where portals save them. A
// file that was there before (one the person kept) is left alone.
bool madeForThisRequest(const QString& path, const QDateTime& sentAt)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QFileInfo info(path);
    // isFile() follows links, so a link to a file needs the separate isSymLink() test to be
    // refused.
    if (pictures.isEmpty() || !info.isFile() || info.isSymLink())
        return false;
    // The closing slash keeps out sibling folders: "/home/u/Pictures2/a.png" does not start with
    // "/home/u/Pictures/".
    const QString folder = QDir::cleanPath(pictures) + QLatin1Char('/');
    if (!QDir::cleanPath(info.absoluteFilePath()).startsWith(folder))
        return false;
    // Some file systems keep whole seconds.
    return info.lastModified().toUTC() >= sentAt.addMSecs(-(sentAt.time().msec()));
}

} // namespace

// One portal request: waits for the Response signal on the request object
// the portal announces, copies the portal's file to the output path and
// reports. A request the portal does not acknowledge, or does not answer in
// time, ends in the fallback. Deletes itself when done.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // Called instead of the finished callback when the portal could not take
    // the capture; portalMissing when the bus has no portal at all.
    using Fallback = std::function<void(bool portalMissing, const QString& why)>;

    PortalRequest(QString outputPath, PortalTimeouts timeouts, ScreenshotTool::Finished finished, Fallback fallback)
        : m_outputPath(std::move(outputPath)), m_timeouts(timeouts), m_finished(std::move(finished)),
          m_fallback(std::move(fallback))
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &PortalRequest::onTimeout);
    }

    bool send(CaptureMode mode)
    {
        m_bus = QDBusConnection::sessionBus();
        // Nothing is subscribed or sent at this point, so the caller may delete the object at once
        // and go on to its fallback.
        if (!m_bus.isConnected())
            return false;
        // The token becomes the last part of a D-Bus object path, which allows only letters,
        // digits and underscores; the Id128 form has no braces or dashes.
        const QString token = QStringLiteral("kovi") + QUuid::createUuid().toString(QUuid::Id128);
        // The portal builds the request path from the caller's unique bus name without its colon
        // and with dots as underscores: ":1.42" becomes "1_42".
        QString sender = m_bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        // Subscribe before the call so that a fast answer is not missed.
        follow(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
        const QVariantMap options{
            {QStringLiteral("handle_token"), token},
            {QStringLiteral("interactive"), mode != CaptureMode::fullScreen},
            {QStringLiteral("modal"), false},
        };
        // The call takes the parent window's identifier first, then the options; no parent is
        // given.
        call << QString() << options;
        // Taken before the call, so that a file made for it cannot be older. madeForThisRequest()
        // drops the milliseconds: for a request sent at 12:00:05.730, a file stamped 12:00:05.000
        // still counts.
        m_sentAt = QDateTime::currentDateTimeUtc();
        m_timer.start(m_timeouts.acknowledge);
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            // The answer or the timeout may have ended the request while this reply was on its
            // way. Going on would start the timer again or run the fallback a second time.
            if (m_done)
                return;
            QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) {
                KOVI_LOG_INFO(kLog) << "screenshot portal unavailable:" << reply.error().message();
                // An error reply counts as a missing portal, which makes PortalScreenshotTool skip
                // the portal from then on if it has a fallback.
                fail(true, QStringLiteral("The desktop has no screenshot portal (%1)").arg(reply.error().name()));
                return;
            }
            // Portals before version 0.9 make their own request path.
            if (reply.value().path() != m_requestPath)
                follow(reply.value().path());
            m_acknowledged = true;
            // Restarting replaces the first limit with the second. With the default timeouts a
            // request lasts at most about 3 + 30 = 33 seconds.
            m_timer.start(m_timeouts.answer);
        });
        return true;
    }

private Q_SLOTS:
    // The name and parameter types must match the SLOT() strings in follow() and unfollow(), which
    // are resolved only at run time.
    void onResponse(uint response, const QVariantMap& results)
    {
        if (m_done)
            return;
        unfollow();
        m_timer.stop();
        // 0: success; 1: cancelled by the person; 2: ended otherwise.
        if (response == 2) {
            // Ends in finish() rather than fail(): the portal did answer, so the fallback does not
            // start a second capture.
            finish(Error(ToolError::failed, QStringLiteral("The screenshot portal could not take the screenshot.")));
            return;
        }
        if (response == 0) {
            const QUrl uri(results.value(QStringLiteral("uri")).toString());
            if (uri.isLocalFile()) {
                const QString file = uri.toLocalFile();
                // QFile::copy() does not overwrite, so nothing may exist at the output path yet.
                // The portal's file is removed only after the copy has succeeded.
                if (!QFile::copy(file, m_outputPath))
                    KOVI_LOG_ERROR(kLog) << "could not copy the portal's screenshot:" << log::redact(file);
                else if (madeForThisRequest(file, m_sentAt) && !QFile::remove(file))
                    KOVI_LOG_WARN(kLog) << "could not remove the portal's screenshot:" << log::redact(file);
            }
        }
        // A cancelled capture also ends in success; the caller tells it by the absent output file.
        finish(Status::success());
    }

    void onTimeout()
    {
        if (m_done)
            return;
        // One timer serves both waits, and m_acknowledged tells which of them ran out.
        if (!m_acknowledged) {
            KOVI_LOG_INFO(kLog) << "screenshot portal did not acknowledge the request";
            // It may only be slow to start: the next capture asks it again.
            fail(false, QStringLiteral("The screenshot portal did not answer within %1 seconds")
                           .arg(secondsText(m_timeouts.acknowledge)));
            return;
        }
        // The Close call needs m_requestPath, so it must go out before fail(), which clears it
        // through unfollow(). It does not wait for a reply.
        KOVI_LOG_INFO(kLog) << "screenshot portal did not send the screenshot in time";
        // Dismiss the portal's dialog, if it is still up.
        m_bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), m_requestPath,
                                                  QStringLiteral("org.freedesktop.portal.Request"),
                                                  QStringLiteral("Close")),
                   QDBus::NoBlock);
        fail(false, QStringLiteral("The screenshot portal did not send the screenshot within %1 seconds")
                        .arg(secondsText(m_timeouts.answer)));
    }

private:
    void follow(const QString& path)
    {
        // Only one path is followed at a time, so moving to the portal's own path drops the
        // predicted one.
        unfollow();
        m_requestPath = path;
        m_bus.connect(QString(), m_requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                      QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }
    void unfollow()
    {
        if (m_requestPath.isEmpty())
            return;
        // The arguments must equal those of the connect in follow(), or the subscription stays in
        // place.
        m_bus.disconnect(QString(), m_requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                         QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        m_requestPath.clear();
    }
    // Ends the request without a screenshot from the portal. With a fallback, the duty to report
    // passes to it and m_finished is not called here; without one, the reason becomes the start of
    // the error message.
    void fail(bool portalMissing, const QString& why)
    {
        if (m_fallback) {
            unfollow();
            m_timer.stop();
            // Set before the fallback runs, so that a late reply or signal finds the request
            // closed.
            m_done = true;
            m_fallback(portalMissing, why);
            deleteLater();
            return;
        }
        unfollow();
        finish(Error(ToolError::noPortalAnswer,
                     why + QStringLiteral(", and no other screenshot tool that works here is installed.")));
    }
    void finish(const Status& status)
    {
        // Keeps the callback to a single call.
        if (m_done)
            return;
        m_done = true;
        m_timer.stop();
        m_finished(status);
        // Deletion is deferred because this runs inside a slot of this object, called by its own
        // timer or by a bus signal.
        deleteLater();
    }

    // QDBusConnection has no default constructor; this one is not connected until send() assigns
    // the session bus.
    QDBusConnection m_bus{QString()};
    QString m_outputPath;
    QString m_requestPath;
    PortalTimeouts m_timeouts;
    QDateTime m_sentAt;
    QTimer m_timer;
    ScreenshotTool::Finished m_finished;
    Fallback m_fallback;
    bool m_acknowledged = false;
    bool m_done = false;
};

PortalScreenshotTool::PortalScreenshotTool(std::unique_ptr<ScreenshotTool> fallback, PortalTimeouts timeouts)
    : m_fallback(std::move(fallback)), m_timeouts(timeouts)
{
}
PortalScreenshotTool::~PortalScreenshotTool() = default;

Status PortalScreenshotTool::start(CaptureMode mode, const QString& outputPath, Finished finished)
{
    // Set once the portal is found missing and not reset, so this object then goes straight to the
    // fallback.
    if (!m_portalFailed) {
        PortalRequest::Fallback fallback;
        if (m_fallback) {
            // The lambda uses the tool itself, so the tool must stay alive until the request has
            // ended. It is made only when a fallback exists; an empty function tells fail() to
            // report the error.
            fallback = [this, mode, outputPath, finished](bool portalMissing, const QString& why) {
                KOVI_LOG_INFO(kLog) << "the screenshot tool takes the capture instead:" << why;
                // Once the portal is known to be missing, later captures go
                // to the command directly.
                if (portalMissing)
                    m_portalFailed = true;
                // The caller has long had its success from start(), so a fallback that cannot
                // start must report through the callback.
                const Status started = m_fallback->start(mode, outputPath, finished);
                if (!started)
                    finished(started);
            };
        }
        // The callback is copied here, not moved, because the direct fallback below needs it when
        // send() returns false.
        auto* request = new PortalRequest(outputPath, m_timeouts, finished, std::move(fallback));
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
    // Stays null when no command is found, which PortalScreenshotTool accepts. The search runs
    // only here, so a program installed later is not noticed by the tool returned.
    std::unique_ptr<ScreenshotTool> command;
    if (auto found = installedScreenshotCommand())
        command = std::make_unique<CommandScreenshotTool>(*found);
    return std::make_unique<PortalScreenshotTool>(std::move(command));
}

} // namespace kovi

#include "ScreenshotTool.moc"
