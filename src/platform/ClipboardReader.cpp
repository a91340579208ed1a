/*
 * Reads the clipboard through one of three routes, chosen by systemClipboardReader() from the
 * session and the commands installed: Qt's own clipboard, an external command, or a small window
 * that takes focus first. Results go to a callback, as mime data on success (empty when the
 * clipboard holds nothing usable) or as a null pointer with a problem text. The command route
 * makes two bounded process runs, one to list the offered types and one to fetch the preferred
 * type. The direct route answers before read() returns, while the command and window routes depend
 * on a running event loop.
 */
#include "ClipboardReader.h"

#include "Log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QRasterWindow>

namespace kovi {

namespace {
constexpr const char* kLog = "clipboard";

// The image types a save takes, in the order it prefers them.
const QStringList& imageTypes()
{
    // The order is the preference: preferredClipboardType() takes the first entry that is offered,
    // so PNG wins over JPEG when both are there.
    static const QStringList types{
        QStringLiteral("image/png"),  QStringLiteral("image/jpeg"), QStringLiteral("image/webp"),
        QStringLiteral("image/heic"), QStringLiteral("image/gif"),  QStringLiteral("image/tiff"),
        QStringLiteral("image/bmp"),
    };
    return types;
}

// Text types in order of preference, the one that names its charset first. Whichever is chosen,
// CommandClipboardReader decodes the bytes as UTF-8.
const QStringList& textTypes()
{
    static const QStringList types{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                                   QStringLiteral("text/plain")};
    return types;
}

// One run of a command with a bounded output and a time limit; done hears
// its standard output, or why there is none. Deletes itself.
class BoundedRun : public QObject {
public:
    using Done = std::function<void(bool ran, int exitCode, const QByteArray& output, const QString& problem)>;

    // Starts the process at once. Create it with new and keep no pointer: end() schedules the
    // deletion.
    BoundedRun(const QString& program, const QStringList& arguments, qint64 maxBytes,
               std::chrono::milliseconds timeout, Done done)
        : m_maxBytes(maxBytes), m_done(std::move(done))
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setStandardInputFile(QProcess::nullDevice());
        connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
            m_output += m_process.readAllStandardOutput();
            // Checked as data arrives, so an endless output is cut off early instead of filling
            // memory. Output of exactly m_maxBytes is still accepted.
            if (m_output.size() > m_maxBytes)
                stop(QStringLiteral("the clipboard holds more than %1 MB").arg(m_maxBytes / (1024 * 1024)));
        });
        connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
            // Takes in what is still buffered at exit, so the tail of the output is kept and falls
            // under the same bound.
            m_output += m_process.readAllStandardOutput();
            if (m_output.size() > m_maxBytes)
                return stop(QStringLiteral("the clipboard holds more than %1 MB").arg(m_maxBytes / (1024 * 1024)));
            if (status != QProcess::NormalExit)
                return end(false, -1, QStringLiteral("%1 crashed").arg(m_process.program()));
            end(true, exitCode, {});
        });
        // A process that failed to start sends no finished signal, so it has to end here. A crash
        // does send one and is handled above.
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                end(false, -1, m_process.errorString());
        });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this, timeout] {
            stop(QStringLiteral("%1 did not answer within %2 seconds")
                     .arg(m_process.program())
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
        });
        // The time limit runs before start(), so a failure to start that is reported at once finds
        // the timer running and end() can stop it.
        m_timer.start(timeout);
        m_process.start();
    }

private:
    // Gives up on a running process. end() comes first because it disconnects the process, so the
    // exit caused by kill() is not reported as a crash. The object still exists at kill(), since
    // deleteLater() waits for the event loop.
    void stop(const QString& problem)
    {
        if (m_ended)
            return;
        end(false, -1, problem);
        m_process.kill();
    }
    // The single exit for success and failure: whichever outcome comes first is reported, and
    // later ones return at m_ended.
    void end(bool ran, int exitCode, const QString& problem)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_timer.stop();
        // Whatever the process still does, no callback follows.
        m_process.disconnect(this);
        // Partial output is dropped when the run failed, so a callback cannot mistake a truncated
        // image for a whole one.
        const QByteArray output = ran ? m_output : QByteArray();
        Done done = std::move(m_done);
        // Deferred because end() is usually called from a signal of m_process or m_timer, which
        // are members and must outlive that emission.
        deleteLater();
        done(ran, exitCode, output, problem);
    }

    QProcess m_process;
    QTimer m_timer;
    QByteArray m_output;
    qint64 m_maxBytes;
    Done m_done;
    bool m_ended = false;
};

// Hands what QClipboard holds to done; an empty clipboard may have no
// contents object at all.
void readClipboard(const ClipboardReader::Done& done)
{
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        return done(data, {});
    // This object lives on the stack, so done must copy what it wants to keep before it returns.
    const QMimeData nothing;
    done(&nothing, {});
}

// Reads QClipboard as it is: on X11 (XWayland included) a program reads the
// clipboard whether or not it has focus.
class DirectClipboardReader final : public ClipboardReader {
public:
    void read(Done done) override { readClipboard(done); }
};

// The small window that takes focus to read the clipboard. It draws itself:
// a Wayland surface without content is never shown.
class ClipboardFocusWindow final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), palette().window()); }

private:
    QPalette palette() const { return QGuiApplication::palette(); }
};

// On Wayland without a clipboard command: a small window of Kovi's own takes
// focus (which the compositor answers with the clipboard), reads it and goes
// away. A tool window, so that it never counts as Kovi's main window.
class FocusWindowClipboardReader final : public ClipboardReader {
public:
    void read(Done done) override
    {
        auto* window = new ClipboardFocusWindow;
        window->setTitle(QStringLiteral("Kovi: reading the clipboard"));
        window->setFlags(Qt::Tool | Qt::FramelessWindowHint);
        window->resize(24, 24);
        // Shared through a pointer because the connections below hold separate copies of finish.
        // The first of them to run sets the flag for the others, so done is called once.
        auto finished = std::make_shared<bool>(false);
        auto finish = [window, done, finished](const QString& problem) {
            if (*finished)
                return;
            *finished = true;
            // Read while the window still has the focus.
            if (problem.isEmpty())
                readClipboard(done);
            else
                done(nullptr, problem);
            window->close();
            // Deferred because the timers are children of the window, and one of them may be
            // emitting the signal that led here.
            window->deleteLater();
        };
        // The compositor sends the clipboard's offer when focus arrives; it
        // may come just after the focus itself.
        auto* settle = new QTimer(window);
        settle->setSingleShot(true);
        QObject::connect(settle, &QTimer::timeout, window, [finish] { finish({}); });
        // Focus starts a wait of half a second for the offer. If no change is announced in that
        // time, the clipboard is read as it stands. With window as the context object, the
        // connection ends when the window is deleted.
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, window, [window, settle](QWindow* focused) {
            if (focused == window && !settle->isActive())
                settle->start(500);
        });
        // A change that arrives while the window has focus is the awaited offer, so it is read
        // without waiting for settle.
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, window, [window, finish] {
            if (QGuiApplication::focusWindow() == window)
                finish({});
        });
        auto* giveUp = new QTimer(window);
        giveUp->setSingleShot(true);
        QObject::connect(giveUp, &QTimer::timeout, window, [finish] {
            finish(QStringLiteral("Kovi's window did not get focus, so the clipboard could not be read"));
        });
        // requestActivate() is a request the compositor may refuse, so without this limit the
        // window could stay open and done would not be called.
        giveUp->start(5000);
        window->show();
        window->requestActivate();
    }
};

} // namespace

ClipboardCommand ClipboardCommand::wlPaste(QString program)
{
    // The type to read is appended to the second list, so --type must stay last. --no-newline
    // keeps wl-paste from adding a newline that is not in the clipboard.
    return {std::move(program), {QStringLiteral("--list-types")}, {QStringLiteral("--no-newline"), QStringLiteral("--type")}};
}

ClipboardCommand ClipboardCommand::xclip(QString program)
{
    const QStringList base{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                           QStringLiteral("-t")};
    // Both lists end in -t: the first asks for TARGETS, the X11 target that names the offered
    // types, and the second gets the chosen type appended.
    return {std::move(program), base + QStringList{QStringLiteral("TARGETS")}, base};
}

// Picks files first, then images, then text, and returns an empty string when nothing offered is
// supported. Our order decides, not the order offered: UTF8_STRING, image/webp, image/png gives
// image/png.
QString preferredClipboardType(const QStringList& offered)
{
    if (offered.contains(QLatin1String("text/uri-list")))
        return QStringLiteral("text/uri-list");
    for (const QStringList* types : {&imageTypes(), &textTypes()}) {
        for (const QString& type : *types) {
            if (offered.contains(type))
                return type;
        }
    }
    return {};
}

void CommandClipboardReader::read(Done done)
{
    // Copied into the callbacks, which run after read() has returned, so they do not depend on
    // this reader still existing.
    const ClipboardCommand command = m_command;
    const ClipboardLimits limits = m_limits;
    new BoundedRun(
        command.program, command.listArguments, limits.maxTypeListBytes, limits.timeout,
        [command, limits, done](bool ran, int exitCode, const QByteArray& output, const QString& problem) {
            if (!ran) {
                KOVI_LOG_INFO(kLog) << "cannot list the clipboard's types:" << problem;
                return done(nullptr, QStringLiteral("The clipboard could not be read: %1.").arg(problem));
            }
            // An empty clipboard: the commands say so on their error output
            // and exit with 1.
            QStringList offered;
            if (exitCode == 0) {
                for (const QByteArray& line : output.split('\n')) {
                    const QString type = QString::fromUtf8(line.trimmed());
                    if (!type.isEmpty())
                        offered << type;
                }
            }
            // After a non-zero exit the list is empty, so no type is found and the clipboard is
            // reported as empty, not as an error.
            const QString type = preferredClipboardType(offered);
            if (type.isEmpty()) {
                const QMimeData nothing;
                return done(&nothing, {});
            }
            // A file list falls under the text bound, since it holds addresses and not the files'
            // contents.
            const qint64 bound = type.startsWith(QLatin1String("image/")) ? limits.maxImageBytes : limits.maxTextBytes;
            // The second run gets a time limit of its own, so a whole read may take up to twice
            // limits.timeout.
            new BoundedRun(command.program, command.readArguments + QStringList{type}, bound, limits.timeout,
                           [type, done](bool ran, int exitCode, const QByteArray& bytes, const QString& problem) {
                               // Unlike in the listing, a non-zero exit is a failure here: the
                               // type was offered a moment ago, so the contents must have changed
                               // in between.
                               if (!ran || exitCode != 0) {
                                   const QString why = ran ? QStringLiteral("it changed while it was read") : problem;
                                   KOVI_LOG_INFO(kLog) << "cannot read the clipboard:" << why;
                                   return done(nullptr, QStringLiteral("The clipboard could not be read: %1.").arg(why));
                               }
                               QMimeData data;
                               // Images and file lists keep their raw bytes under their own type.
                               // Text goes through setText(), so that UTF8_STRING also ends up as
                               // ordinary text for the callback.
                               if (type.startsWith(QLatin1String("image/")) || type == QLatin1String("text/uri-list"))
                                   data.setData(type, bytes);
                               else
                                   data.setText(QString::fromUtf8(bytes));
                               done(&data, {});
                           });
        });
}

std::unique_ptr<ClipboardReader> systemClipboardReader()
{
    const QString platform = QGuiApplication::platformName();
    const bool waylandDisplay = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    // The session can be Wayland while Qt itself runs on xcb through XWayland, so the environment
    // is consulted besides the platform name.
    const bool wayland = platform == QLatin1String("wayland") || waylandDisplay
                         || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    if (!wayland)
        return std::make_unique<DirectClipboardReader>();
    // wl-paste comes before the X11 routes, so a Kovi running on xcb in a Wayland session uses it
    // too when it is installed.
    if (waylandDisplay) {
        const QString wlPaste = QStandardPaths::findExecutable(QStringLiteral("wl-paste"));
        if (!wlPaste.isEmpty())
            return std::make_unique<CommandClipboardReader>(ClipboardCommand::wlPaste(wlPaste));
    }
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        // On xcb Qt is already an X11 client and can read the clipboard itself; xclip is for a
        // Kovi on another platform plugin with an X server within reach.
        if (platform == QLatin1String("xcb"))
            return std::make_unique<DirectClipboardReader>();
        const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
        if (!xclip.isEmpty())
            return std::make_unique<CommandClipboardReader>(ClipboardCommand::xclip(xclip));
    }
    // The last resort on native Wayland, because it briefly shows a window and takes the focus
    // from whatever had it.
    if (platform == QLatin1String("wayland"))
        return std::make_unique<FocusWindowClipboardReader>();
    return std::make_unique<DirectClipboardReader>();
}

} // namespace kovi
