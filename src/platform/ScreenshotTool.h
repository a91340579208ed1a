#pragma once
// The desktop's screenshot tool as screen capture uses it: start a capture in
// one of three modes that writes a PNG file to a given path, and hear when the
// tool has ended. The tool writes no file when the user cancels.
//
// Two implementations: the desktop's screenshot portal (D-Bus), and an
// installed screenshot command run with an argument list, never a shell.
// defaultScreenshotTool() tries the portal and falls back to the first
// command of a short list that is installed.
#include "platform/Result.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kovi {

enum class CaptureMode : quint8 {
    area = 0,       // the user selects a rectangle
    fullScreen = 1, // the whole screen, no interaction
    window = 2,     // the user picks a window
};

// How a capture door's request ended: whether a clip was saved, and the line
// the capture pill showed for it.
using CaptureDone = std::function<void(bool saved, const QString& message)>;

class ScreenshotTool {
public:
    // Called once on the GUI thread when the capture has ended. Success means
    // the tool ran, whatever its exit status: the file at the output path
    // exists only when a capture was taken. An error means no tool could run.
    using Finished = std::function<void(const Status&)>;

    virtual ~ScreenshotTool() = default;
    // Starts a capture; an error when the tool cannot be started at all.
    virtual Status start(CaptureMode mode, const QString& outputPath, Finished finished) = 0;
};

// A screenshot command: the program, and per mode the arguments that come
// before the output path (always the last argument).
struct ScreenshotCommand {
    QString program;
    QStringList areaArguments;
    QStringList fullScreenArguments;
    QStringList windowArguments;

    QStringList arguments(CaptureMode mode, const QString& outputPath) const;
};

// Known commands in order of preference: maim, scrot, gnome-screenshot, spectacle.
const std::vector<ScreenshotCommand>& knownScreenshotCommands();
// The first known command found on PATH (as an absolute program path); in a
// Wayland session only those that capture it (gnome-screenshot, spectacle).
std::optional<ScreenshotCommand> installedScreenshotCommand();

// Runs a command as a child process (QProcess, no shell).
class CommandScreenshotTool final : public ScreenshotTool {
public:
    explicit CommandScreenshotTool(ScreenshotCommand command) : m_command(std::move(command)) {}
    Status start(CaptureMode mode, const QString& outputPath, Finished finished) override;
    const ScreenshotCommand& command() const { return m_command; }

private:
    ScreenshotCommand m_command;
};

// How long a portal request may take: until the portal acknowledges it (it
// answers the call with its request object; no dialog is up before that),
// and then until it sends the capture (the person is done with its dialog).
struct PortalTimeouts {
    std::chrono::milliseconds acknowledge{3000};
    std::chrono::milliseconds answer{30000};
};

// The portal org.freedesktop.portal.Screenshot; area and window captures are
// interactive there (on some desktops both open the same dialog, where the
// person picks the area or the window). The portal writes its own file; it
// is copied to the output path, and removed when the portal made it for this
// request. When the portal does not answer in time, the fallback tool (if
// any) takes the capture instead; without one, the capture ends with an
// error that says why.
class PortalScreenshotTool final : public ScreenshotTool {
public:
    explicit PortalScreenshotTool(std::unique_ptr<ScreenshotTool> fallback, PortalTimeouts timeouts = {});
    ~PortalScreenshotTool() override;
    Status start(CaptureMode mode, const QString& outputPath, Finished finished) override;

private:
    std::unique_ptr<ScreenshotTool> m_fallback;
    PortalTimeouts m_timeouts;
    bool m_portalFailed = false;
};

// The portal with the first installed command as its fallback.
std::unique_ptr<ScreenshotTool> defaultScreenshotTool();

} // namespace kovi
