/*
 * Turns the capture doors into command lines and writes them into GNOME's custom shortcuts.
 * captureCommandShortcuts() makes the entries, gnomeShortcutCalls() turns them into gsettings
 * argument lists without running anything, and addToGnomeShortcuts() runs those one process at a
 * time. The current list has to be read first, because the last call replaces it as a whole.
 */
#include "DesktopShortcuts.h"

#include "platform/Log.h"
#include "platform/hotkeys/X11KeyTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <memory>

namespace kovi::capture {

namespace {
const QString kSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString kEntrySchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
const QString kEntryFolder = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");

// A GVariant string literal.
QString quoted(QString text)
{
    // Backslashes go first; otherwise the one added before a quote would be doubled too. The text
    // it's becomes 'it\'s'.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

QString koviProgram()
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("kovi"));
    // Canonical paths follow symbolic links, so a link on PATH to this executable counts as the
    // same program, while another build of the same name does not.
    if (!onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == QFileInfo(self).canonicalFilePath())
        return QStringLiteral("kovi");
    // A path with a space is quoted to stay one word of the command: /opt/my apps/kovi becomes
    // '/opt/my apps/kovi'.
    return self.contains(QLatin1Char(' ')) ? quoted(self) : self;
}

QList<CommandShortcut> captureCommandShortcuts(const QString& program, const std::optional<HotKeyCenter::Combo>& area,
                                               const std::optional<HotKeyCenter::Combo>& clipboard)
{
    // The ids become part of the settings paths. Changing one would leave the old entry in place
    // and add a second beside it. Full screen and window capture have no hot-key action and so no
    // binding to pass on.
    return {
        {QStringLiteral("kovi-capture-area"), QStringLiteral("Capture Area"), program + QStringLiteral(" capture area"), area},
        {QStringLiteral("kovi-capture-fullscreen"), QStringLiteral("Capture Fullscreen"),
         program + QStringLiteral(" capture fullscreen"), std::nullopt},
        {QStringLiteral("kovi-capture-window"), QStringLiteral("Capture Window"), program + QStringLiteral(" capture window"),
         std::nullopt},
        {QStringLiteral("kovi-save-clipboard"), QStringLiteral("Save Clipboard"), program + QStringLiteral(" save-clipboard"),
         clipboard},
    };
}

bool isGnomeDesktop()
{
    // The variable may name several desktops separated by colons, such as ubuntu:GNOME, so the
    // parts are compared and not the whole text.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

QString gnomeAccelerator(const HotKeyCenter::Combo& combo)
{
    const auto key = hotkeys::keyForCode(combo.keyCode);
    if (!key)
        return {};
    QString text;
    if (combo.carbonModifiers & hotkeys::shortcutControl)
        text += QStringLiteral("<Control>");
    if (combo.carbonModifiers & hotkeys::shortcutOption)
        text += QStringLiteral("<Alt>");
    if (combo.carbonModifiers & hotkeys::shortcutShift)
        text += QStringLiteral("<Shift>");
    if (combo.carbonModifiers & hotkeys::shortcutCommand)
        text += QStringLiteral("<Super>");
    return text + hotkeys::keysymName(*key);
}

QList<QStringList> gnomeShortcutCalls(const QString& currentList, const QList<CommandShortcut>& shortcuts)
{
    QStringList entries;
    // Picks each single-quoted string out of the printed list, stepping over escaped characters so
    // that an escaped quote does not end it. From ['/a/', '/b/'] it takes /a/ and /b/; an empty
    // list, printed as @as [], gives no entries.
    static const QRegularExpression item(QStringLiteral("'((?:[^'\\\\]|\\\\.)*)'"));
    for (auto it = item.globalMatch(currentList); it.hasNext();)
        entries << it.next().captured(1);
    QList<QStringList> calls;
    for (const CommandShortcut& shortcut : shortcuts) {
        const QString path = kEntryFolder + shortcut.id + QLatin1Char('/');
        // The entry schema has no fixed path, so gsettings needs it named as schema:path.
        const QString schema = kEntrySchema + QLatin1Char(':') + path;
        calls << QStringList{QStringLiteral("set"), schema, QStringLiteral("name"), quoted(QStringLiteral("Kovi: ") + shortcut.title)};
        calls << QStringList{QStringLiteral("set"), schema, QStringLiteral("command"), quoted(shortcut.command)};
        // A shortcut without a binding, or with a key that has no name, is written as ''. Running
        // this again therefore also replaces a key set by hand in that entry.
        calls << QStringList{QStringLiteral("set"), schema, QStringLiteral("binding"),
                             quoted(shortcut.binding ? gnomeAccelerator(*shortcut.binding) : QString())};
        // A path already listed is not added again, so a repeated run leaves the list as it was.
        if (!entries.contains(path))
            entries << path;
    }
    QStringList list;
    for (const QString& entry : entries)
        list << quoted(entry);
    // The list comes last, so an entry is listed only once its name, command and binding are set,
    // and a failure before this leaves the list untouched. Four shortcuts make 4 × 3 + 1 = 13
    // calls.
    calls << QStringList{QStringLiteral("set"), kSchema, QStringLiteral("custom-keybindings"),
                         QLatin1Char('[') + list.join(QStringLiteral(", ")) + QLatin1Char(']')};
    return calls;
}

// Returns before the work is done: done is called later from the event loop, except when gsettings
// is missing, where it is called at once.
void addToGnomeShortcuts(const QList<CommandShortcut>& shortcuts, std::function<void(bool, const QString&)> done)
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return done(false, QStringLiteral("gsettings is not installed, so GNOME's shortcuts cannot be changed from here."));
    // The calls run one after another, each when the one before has ended.
    struct Chain {
        QString program;
        QList<QStringList> calls;
        std::function<void(bool, const QString&)> done;
        // The callbacks of the running process hold self, and nothing else keeps the chain alive
        // once the read has ended. It goes away with the last process.
        void next(std::shared_ptr<Chain> self)
        {
            if (calls.isEmpty())
                return done(true, QStringLiteral("Added to GNOME's keyboard shortcuts (Settings › Keyboard › Custom Shortcuts)."));
            auto* process = new QProcess;
            process->setProgram(program);
            // Taking the call out of the list is what brings the chain to its end.
            process->setArguments(calls.takeFirst());
            QObject::connect(process, &QProcess::finished, process, [process, self](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                // The first failure ends the chain; calls that have already succeeded are not
                // undone.
                if (status != QProcess::NormalExit || code != 0) {
                    KOVI_LOG_WARN("capture") << "gsettings failed:" << process->readAllStandardError();
                    return self->done(false, QStringLiteral("GNOME's keyboard shortcuts could not be changed."));
                }
                self->next(self);
            });
            QObject::connect(process, &QProcess::errorOccurred, process, [process, self](QProcess::ProcessError error) {
                // A process that crashes also emits finished, which reports it. Only one that
                // failed to start never does, so handling just that case here keeps done from
                // being called twice.
                if (error != QProcess::FailedToStart)
                    return;
                process->deleteLater();
                self->done(false, QStringLiteral("gsettings could not be started."));
            });
            process->start();
        }
    };
    auto read = new QProcess;
    read->setProgram(gsettings);
    read->setArguments({QStringLiteral("get"), kSchema, QStringLiteral("custom-keybindings")});
    // The callbacks capture copies, since this function has returned by the time they run.
    QObject::connect(read, &QProcess::finished, read, [read, gsettings, shortcuts, done](int code, QProcess::ExitStatus status) {
        read->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            return done(false, QStringLiteral("GNOME's keyboard shortcuts could not be read."));
        auto chain = std::make_shared<Chain>();
        chain->program = gsettings;
        chain->calls = gnomeShortcutCalls(QString::fromUtf8(read->readAllStandardOutput()), shortcuts);
        chain->done = done;
        chain->next(chain);
    });
    QObject::connect(read, &QProcess::errorOccurred, read, [read, done](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        read->deleteLater();
        done(false, QStringLiteral("gsettings could not be started."));
    });
    read->start();
}

} // namespace kovi::capture
