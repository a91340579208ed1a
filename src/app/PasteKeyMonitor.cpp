#include "PasteKeyMonitor.h"

#include "roles/IngestDoorsRole.h"
#include "platform/ClipboardSource.h"
#include "window/LibraryWindowModel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace kovi::app {

PasteKeyMonitor::PasteKeyMonitor(IngestDoorsRole& services, ClipboardSource& clipboard, FocusProbe focus, QObject* parent,
                                 WindowPaste windowPaste)
    : QObject(parent), m_services(services), m_clipboard(clipboard), m_focus(std::move(focus)),
      m_windowPaste(std::move(windowPaste))
{
    if (!m_focus)
        m_focus = [] { return QGuiApplication::focusObject(); };
    if (!m_windowPaste) {
        m_windowPaste = [](QObject* window, const QMimeData* data) {
            auto* model = window ? window->findChild<window::LibraryWindowModel*>() : nullptr;
            return model && model->imports()->importData(data);
        };
    }
}

void PasteKeyMonitor::install() { QCoreApplication::instance()->installEventFilter(this); }

bool PasteKeyMonitor::isPasteChord(const QKeyEvent& event)
{
    constexpr auto relevant = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier
        | Qt::KeypadModifier | Qt::GroupSwitchModifier;
    return (event.modifiers() & relevant) == Qt::ControlModifier && event.key() == Qt::Key_V;
}

bool PasteKeyMonitor::acceptsText(QObject* focus)
{
    if (!focus)
        return false;
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

bool PasteKeyMonitor::handleKeyPress(const QKeyEvent& event, QObject* window)
{
    if (!isPasteChord(event))
        return false;
    if (acceptsText(m_focus()))
        return false;
    if (!m_services.clipboardHasImportableContent(m_clipboard.mimeData()))
        return false;
    // The import starts after the key event has returned.
    QTimer::singleShot(0, this, [this, window = QPointer<QObject>(window)] {
        const QMimeData* data = m_clipboard.mimeData();
        if (!window || !m_windowPaste(window, data))
            m_services.importFromClipboard(data);
    });
    return true;
}

bool PasteKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // A key press reaches the application filter once per receiver on its
    // way (window, then item or widget); the window sees it first.
    if (event->type() == QEvent::KeyPress && watched->isWindowType())
        return handleKeyPress(*static_cast<QKeyEvent*>(event), watched);
    return QObject::eventFilter(watched, event);
}

} // namespace kovi::app
