#pragma once
// Reads the clipboard for one save, also when no window of Kovi has focus.
// On Wayland the compositor hands the clipboard only to the focused client,
// so there it is read through wl-paste (wl-clipboard) when installed, else
// through the XWayland clipboard with xclip, else by a small window of
// Kovi's own that takes focus, reads it and goes away. On X11 the clipboard
// is read directly.
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

namespace kovi {

class ClipboardReader {
public:
    // Called once on the GUI thread: the contents (possibly empty; valid only
    // during the call, so that nothing is read from the clipboard that the
    // caller does not read), or null and the reason the clipboard could not
    // be read.
    using Done = std::function<void(const QMimeData* data, const QString& problem)>;
    virtual ~ClipboardReader() = default;
    virtual void read(Done done) = 0;
};

// A clipboard command: one run lists the offered types, another writes the
// contents of one type to its standard output. Always run with an argument
// list, a bounded output and a time limit.
struct ClipboardCommand {
    QString program; // an absolute path
    QStringList listArguments;
    QStringList readArguments; // the type follows them

    static ClipboardCommand wlPaste(QString program);
    static ClipboardCommand xclip(QString program);
};

struct ClipboardLimits {
    qint64 maxTypeListBytes = 64 * 1024;
    qint64 maxTextBytes = 1024 * 1024;
    qint64 maxImageBytes = 128 * 1024 * 1024;
    std::chrono::milliseconds timeout{5000};
};

// The type of those offered that a save takes: a file list first, then an
// image (in the order the library prefers its formats), then text. Empty
// when none is of use.
QString preferredClipboardType(const QStringList& offered);

// Reads through a command: lists the types, then reads the preferred one.
class CommandClipboardReader final : public ClipboardReader {
public:
    explicit CommandClipboardReader(ClipboardCommand command, ClipboardLimits limits = {})
        : m_command(std::move(command)), m_limits(limits)
    {
    }
    void read(Done done) override;

private:
    ClipboardCommand m_command;
    ClipboardLimits m_limits;
};

// The clipboard as this session allows: see the top of this file.
std::unique_ptr<ClipboardReader> systemClipboardReader();

} // namespace kovi
