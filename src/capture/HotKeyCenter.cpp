/*
 * Binds two actions to global hot keys, keeps the bindings in the settings and runs a handler on
 * each press. registerAction() reads the stored binding through combo(), hands it to the backend
 * and records the outcome per action id; setCombo() stores first, registers, and goes back to the
 * old binding if the new one is taken. A press travels from the backend through the event loop to
 * perform(), which drops quick repeats. The clipboard save at the end stands apart from the class:
 * it reads, checks and imports, and reports each outcome to the pill and the caller.
 */
#include "HotKeyCenter.h"

#include "CapturePill.h"
#include "ingest/ClipboardIntake.h"
#include "ScreenCapture.h"
#include "platform/Log.h"
#include "platform/hotkeys/X11KeyTable.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QJsonDocument>
#include <QJsonObject>

namespace kovi::capture {

namespace {
constexpr const char* kLog = "hotkeys";
constexpr qint64 kRepeatMs = 300;

// The id is what the backend hands back on a press and the key of the state maps. actionForID() is
// its reverse, so a new action has to be added there as well, or its presses are ignored.
quint32 idOf(HotKeyCenter::Action action) { return quint32(action); }

std::optional<HotKeyCenter::Action> actionForID(quint32 id)
{
    if (id == 1)
        return HotKeyCenter::Action::captureArea;
    if (id == 2)
        return HotKeyCenter::Action::saveClipboard;
    return std::nullopt;
}
} // namespace

HotKeyCenter::HotKeyCenter(hotkeys::HotKeyBackend& backend, Defaults& defaults, Handlers handlers, Clock& clock)
    : m_backend(backend), m_defaults(defaults), m_handlers(std::move(handlers)), m_clock(clock)
{
    // This object is the context of the queued call, so a press still waiting when it is destroyed
    // is dropped.
    m_backend.setPressHandler([this](quint32 id) {
        // Run the action from the event loop, never inside the backend's
        // event handling.
        QMetaObject::invokeMethod(this, [this, id] {
            if (auto action = actionForID(id))
                perform(*action);
        }, Qt::QueuedConnection);
    });
}

// The backend is only referenced and may live on; its handler captures this object and must not be
// called after it.
HotKeyCenter::~HotKeyCenter() { m_backend.setPressHandler({}); }

SettingsKey HotKeyCenter::key(Action action)
{
    return action == Action::captureArea ? SettingsKey::HotKeyCaptureArea : SettingsKey::HotKeySaveClipboard;
}

HotKeyCenter::Combo HotKeyCenter::defaultCombo(Action action)
{
    // Super with Ctrl: desktops keep Super for system-wide actions, and
    // neither GNOME, KDE Plasma nor a common program binds these (Ctrl+Shift+V
    // is a terminal's paste, Ctrl+Shift+S many programs' Save As, Super+Shift+S
    // Plasma's own screenshot).
    constexpr quint32 superCtrl = hotkeys::shortcutCommand | hotkeys::shortcutControl;
    if (action == Action::captureArea)
        return {1, superCtrl, displayText(1, superCtrl, {})};
    return {9, superCtrl, displayText(9, superCtrl, {})};
}

// Gives nothing when the key table lacks the code. Otherwise the sequence holds exactly one
// combination, which displayText() relies on when it takes the first.
std::optional<QKeySequence> HotKeyCenter::keySequence(quint32 keyCode, quint32 bits)
{
    const auto key = hotkeys::keyForCode(keyCode);
    if (!key)
        return std::nullopt;
    Qt::KeyboardModifiers mods;
    if (bits & hotkeys::shortcutControl)
        mods |= Qt::ControlModifier;
    if (bits & hotkeys::shortcutOption)
        mods |= Qt::AltModifier;
    if (bits & hotkeys::shortcutShift)
        mods |= Qt::ShiftModifier;
    if (bits & hotkeys::shortcutCommand)
        mods |= Qt::MetaModifier;
    return QKeySequence(QKeyCombination(mods, Qt::Key(key->qtKey)));
}

QString HotKeyCenter::displayText(quint32 keyCode, quint32 bits, const QString& fallback)
{
    const auto sequence = keySequence(keyCode, bits);
    if (!sequence)
        return fallback;
    // Qt calls the logo key Meta; Linux desktops call it Super.
    const QKeyCombination combination = (*sequence)[0];
    if (!combination.keyboardModifiers().testFlag(Qt::MetaModifier))
        return sequence->toString(QKeySequence::NativeText);
    // The logo key is taken out, the rest is left to Qt and the prefix is put in front: Meta, Ctrl
    // and S give Ctrl+S and then Super+Ctrl+S.
    const QKeySequence rest(QKeyCombination(combination.keyboardModifiers() & ~Qt::MetaModifier, combination.key()));
    return QStringLiteral("Super+") + rest.toString(QKeySequence::NativeText);
}

QByteArray HotKeyCenter::encode(const Combo& combo)
{
    // The casts are needed because QJsonValue has no constructor for unsigned integers and the
    // call would be ambiguous.
    const QJsonObject object{
        {QStringLiteral("keyCode"), qint64(combo.keyCode)},
        {QStringLiteral("carbonModifiers"), qint64(combo.carbonModifiers)},
        {QStringLiteral("display"), combo.display},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<HotKeyCenter::Combo> HotKeyCenter::decode(const QByteArray& json)
{
    // An empty value is how setCombo() stores a removed binding.
    if (json.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue keyCode = o.value(QStringLiteral("keyCode"));
    const QJsonValue modifiers = o.value(QStringLiteral("carbonModifiers"));
    const QJsonValue display = o.value(QStringLiteral("display"));
    // A missing member reads as undefined and fails these tests too.
    if (!keyCode.isDouble() || !modifiers.isDouble() || !display.isString())
        return std::nullopt;
    // Both numbers are unsigned 32-bit integers.
    auto asUInt32 = [](double v) -> std::optional<quint32> {
        // JSON numbers arrive as doubles. The range is tested first so that the cast is well
        // defined; then 1.5 is refused because it comes back as 1, and 4294967296 because it is
        // one too large.
        if (v < 0 || v > 4294967295.0 || v != double(qint64(v)))
            return std::nullopt;
        return quint32(qint64(v));
    };
    const auto code = asUInt32(keyCode.toDouble());
    const auto mods = asUInt32(modifiers.toDouble());
    if (!code || !mods)
        return std::nullopt;
    // Written as this desktop writes shortcuts, whatever an older Kovi stored.
    return Combo{*code, *mods, displayText(*code, *mods, display.toString())};
}

std::optional<HotKeyCenter::Combo> HotKeyCenter::combo(Action action) const
{
    const SettingsKey k = key(action);
    // An absent setting means the default, while a stored empty text means the user removed the
    // binding. Text that cannot be decoded also counts as no binding, not as the default.
    if (!m_defaults.contains(k))
        return defaultCombo(action);
    const QVariant stored = m_defaults.value(k);
    // The file backend keeps the JSON as text.
    const QByteArray json = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray()
                                                                      : stored.toString().toUtf8();
    return decode(json);
}

// Returns false only when another program holds the combination. Any other failure, such as an
// unsupported key, keeps the new binding, returns true and leaves its reason in
// registrationError(). Removing a binding returns true as well, though registerAction() answers
// false for it.
bool HotKeyCenter::setCombo(const std::optional<Combo>& combo, Action action)
{
    const SettingsKey k = key(action);
    // Remembers whether the setting was there at all, so that going back from a default removes
    // the key again instead of storing a value.
    const std::optional<QVariant> previous = m_defaults.contains(k) ? std::optional(m_defaults.value(k)) : std::nullopt;
    // Stored before registering, because registerAction() takes the binding from the settings and
    // not from an argument.
    m_defaults.setValue(k, combo ? QString::fromUtf8(encode(*combo)) : QString());
    const quint32 id = idOf(action);
    if (registerAction(action) || !m_taken[id])
        return true;
    // Another program holds the new combination: it is refused, and the
    // binding it would have replaced stays, with the clash to show.
    const QString clash = m_errors[id];
    if (previous)
        m_defaults.setValue(k, *previous);
    else
        m_defaults.remove(k);
    // Registering the old binding clears the error, which is why the clash was copied and is put
    // back. The signal is sent once more, since the one from registerAction() went out before the
    // error was back.
    registerAction(action);
    m_errors[id] = clash;
    Q_EMIT registrationChanged(action);
    return false;
}

void HotKeyCenter::removeCombo(Action action) { setCombo(std::nullopt, action); }

bool HotKeyCenter::registerAction(Action action)
{
    const quint32 id = idOf(action);
    // The id's earlier key is released first, so a changed or removed binding does not leave the
    // old combination active.
    if (m_registered[id]) {
        m_backend.unregisterKey(id);
        m_registered[id] = false;
    }
    m_errors[id].clear();
    m_taken[id] = false;

    const std::optional<Combo> binding = combo(action);
    if (!binding) {
        Q_EMIT registrationChanged(action);
        return false;
    }
    QString problem;
    const auto keyInfo = hotkeys::keyForCode(binding->keyCode);
    if (!keyInfo) {
        problem = QStringLiteral("The key of this shortcut is not supported.");
    } else {
        const Status status = m_backend.registerKey(id, keyInfo->keysym, hotkeys::x11Modifiers(binding->carbonModifiers));
        // A clash is kept apart from other failures because it alone makes setCombo() go back.
        m_taken[id] = !status && status.error().is(hotkeys::HotKeyError::shortcutTaken);
        if (m_taken[id])
            problem = QStringLiteral("%1 is already used by another program. Choose another shortcut.").arg(binding->display);
        else if (!status)
            problem = status.error().description();
    }
    if (problem.isEmpty()) {
        m_registered[id] = true;
        KOVI_LOG_INFO(kLog).noquote() << "registered" << binding->display << "for action" << id;
    } else {
        m_errors[id] = problem;
        KOVI_LOG_ERROR(kLog).noquote() << "registering" << binding->display << "for action" << id
                                       << "failed:" << problem;
    }
    // Sent after the maps are updated, so a slot that asks for the state or the error gets the new
    // one.
    Q_EMIT registrationChanged(action);
    return problem.isEmpty();
}

bool HotKeyCenter::isRegistered(Action action) const
{
    // Looked up with find() because the maps cannot grow in a const method; an action never
    // registered has no entry and counts as not registered.
    auto it = m_registered.find(idOf(action));
    return it != m_registered.end() && it->second;
}

QString HotKeyCenter::registrationError(Action action) const
{
    auto it = m_errors.find(idOf(action));
    return it == m_errors.end() ? QString() : it->second;
}

void HotKeyCenter::perform(Action action)
{
    const QDateTime now = m_clock.now();
    const quint32 id = idOf(action);
    auto last = m_lastFire.find(id);
    // Presses at 0, 200 and 350 ms run the first and the third: the dropped one does not move the
    // stored time, so 350 is measured from 0. A negative difference means the clock was set back,
    // and the press then runs instead of being blocked until the clock catches up. Each action has
    // its own time.
    if (last != m_lastFire.end() && last->second.msecsTo(now) < kRepeatMs && last->second.msecsTo(now) >= 0)
        return;
    m_lastFire[id] = now;
    KOVI_LOG_INFO(kLog) << "performing action" << id;
    const std::function<void()>& handler = action == Action::captureArea ? m_handlers.captureArea
                                                                          : m_handlers.saveClipboard;
    if (handler)
        handler();
}

// The pipeline is captured by reference and must outlive the read. The pill may go earlier, in
// which case done still hears the result.
void saveClipboardToLibrary(ingest::IngestPipeline& pipeline, CapturePill& pill, ClipboardReader& reader, CaptureDone done)
{
    // The read may end after the pill's owner has gone.
    QPointer<CapturePill> shown(&pill);
    reader.read([&pipeline, shown, done](const QMimeData* data, const QString& problem) {
        // Null data means the read failed. The pill then shows a general text, while done gets the
        // reader's own reason; in the other cases both get the same message.
        if (!data) {
            if (shown)
                shown->present(QStringLiteral("Could not read the clipboard"), QStringLiteral("xmark.circle"));
            if (done)
                done(false, problem);
            return;
        }
        if (!ingest::clipboardHasImportableContent(data)) {
            const QString nothing = QStringLiteral("Nothing to save on the clipboard");
            if (shown)
                shown->present(nothing, QStringLiteral("doc.on.clipboard"));
            if (done)
                done(false, nothing);
            return;
        }
        // Reads what it imports before it returns.
        ingest::importFromClipboard(data, pipeline, [shown, done](bool saved) {
            const QString message = saved ? QStringLiteral("Saved to Kovi") : QStringLiteral("Nothing was saved from the clipboard");
            // Tested again here, as the pill may have gone between the read and the end of the
            // import.
            if (shown)
                shown->present(message, saved ? QStringLiteral("checkmark.circle") : QStringLiteral("xmark.circle"));
            if (done)
                done(saved, message);
        });
    });
}

} // namespace kovi::capture
