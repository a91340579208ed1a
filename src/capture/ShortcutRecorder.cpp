/*
 * Turns one key press into a global shortcut. startRecording installs the object as an event
 * filter on the whole application, eventFilter passes the first non-modifier press to handleKey,
 * and comboForKey decides whether it can be a binding before HotKeyCenter stores it. Either way
 * that press ends the recording. m_display is a copy of the binding's text, refreshed by appear,
 * handleKey and removeShortcut, and the changed signal makes the bound properties read again.
 */
#include "ShortcutRecorder.h"

#include "platform/hotkeys/X11KeyTable.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace kovi::capture {

namespace {
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control: case Qt::Key_Shift: case Qt::Key_Alt: case Qt::Key_AltGr: case Qt::Key_Meta:
    case Qt::Key_Super_L: case Qt::Key_Super_R: case Qt::Key_Hyper_L: case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}
} // namespace

ShortcutRecorder::ShortcutRecorder(HotKeyCenter::Action action, HotKeyCenter& center, QObject* parent)
    : QObject(parent), m_action(action), m_center(center)
{
    // active depends on the centre's registration state, which can change without a call to this
    // object, so its signal is passed on for this action.
    connect(&m_center, &HotKeyCenter::registrationChanged, this, [this](HotKeyCenter::Action changedAction) {
        if (changedAction == m_action)
            Q_EMIT changed();
    });
}

bool ShortcutRecorder::active() const { return !m_display.isEmpty() && m_center.isRegistered(m_action); }

ShortcutRecorder::~ShortcutRecorder() { stopRecording(); }

QString ShortcutRecorder::buttonText() const
{
    if (m_recording)
        return QStringLiteral("Press keys…");
    if (!m_display.isEmpty())
        return m_display;
    return QStringLiteral("Record Shortcut");
}

void ShortcutRecorder::appear()
{
    const auto combo = m_center.combo(m_action);
    m_display = combo ? combo->display : QString();
    Q_EMIT changed();
}

void ShortcutRecorder::toggleRecording()
{
    if (m_recording)
        stopRecording();
    else
        startRecording();
}

void ShortcutRecorder::startRecording()
{
    if (m_recording)
        return;
    m_recording = true;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        m_monitoring = true;
    }
    Q_EMIT changed();
}

void ShortcutRecorder::stopRecording()
{
    // Tracked apart from m_recording, because recording can start without an application object
    // and then has no filter to remove.
    if (m_monitoring) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
        m_monitoring = false;
    }
    if (m_recording) {
        m_recording = false;
        Q_EMIT changed();
    }
}

void ShortcutRecorder::removeShortcut()
{
    m_center.removeCombo(m_action);
    m_display.clear();
    Q_EMIT changed();
}

quint32 ShortcutRecorder::modifierBits(Qt::KeyboardModifiers modifiers)
{
    // Control with Shift gives 4096 + 512 = 4608.
    quint32 bits = 0;
    if (modifiers & Qt::ControlModifier)
        bits |= hotkeys::shortcutControl;
    if (modifiers & Qt::AltModifier)
        bits |= hotkeys::shortcutOption;
    if (modifiers & Qt::ShiftModifier)
        bits |= hotkeys::shortcutShift;
    if (modifiers & Qt::MetaModifier)
        bits |= hotkeys::shortcutCommand;
    return bits;
}

std::optional<HotKeyCenter::Combo> ShortcutRecorder::comboForKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const quint32 bits = modifierBits(modifiers);
    // Shift alone (512) shares no bit with this mask and is refused, since such a shortcut would
    // take ordinary typing.
    if (!(bits & (hotkeys::shortcutControl | hotkeys::shortcutOption | hotkeys::shortcutCommand)))
        return std::nullopt;
    const auto key = hotkeys::keyForQtKey(qtKey);
    if (!key)
        return std::nullopt;
    // A key the table knows but has no text for is refused too.
    if (QString::fromUtf8(key->text).isEmpty())
        return std::nullopt;
    return HotKeyCenter::Combo{key->keyCode, bits, HotKeyCenter::displayText(key->keyCode, bits, {})};
}

bool ShortcutRecorder::handleKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (!m_recording)
        return false;
    if (isModifierKey(qtKey))
        return false;
    // Escape skips the binding whatever modifiers are held, so it cannot be recorded as a
    // shortcut.
    if (qtKey != Qt::Key_Escape) {
        if (auto combo = comboForKey(qtKey, modifiers)) {
            // A combination another program holds is refused: the earlier
            // shortcut stays shown.
            if (m_center.setCombo(*combo, m_action))
                m_display = combo->display;
        }
    }
    // Comes after m_display is set, so the changed signal sent from here already shows the new
    // shortcut.
    stopRecording();
    Q_EMIT changed();
    return true;
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_recording)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Keep menu shortcuts from taking the press being recorded.
        event->accept();
        // Qt follows an accepted override with an ordinary KeyPress, which the branch below
        // records.
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Swallowed here so the focused control does not react while the user is still building
        // the combination.
        if (isModifierKey(key->key()))
            return true;
        handleKey(key->key(), key->modifiers());
        return true;
    }
    // Key releases, mouse and paint events go on to their targets as usual.
    return false;
}

} // namespace kovi::capture
