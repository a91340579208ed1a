/*
 * Supplies a settings tab with the list of ways to save things, the recorders for two global
 * shortcuts, and the commands a desktop can bind instead. A HotKeyCenter, when there is one,
 * provides the key combinations and the registration errors; without it the commands are still
 * listed, with no combination passed for them. Adding the commands to GNOME reports back through a
 * callback, and m_gnomeStatus with its signal carries the progress and the result.
 */
#include "CaptureSettingsModel.h"

#include "FeatureRows.h"
#include "capture/HotKeyCenter.h"
#include "capture/DesktopShortcuts.h"
#include "capture/ShortcutRecorder.h"

#include <QPointer>

#include <QVariantMap>

namespace kovi::settings {

using capture::HotKeyCenter;

CaptureSettingsModel::CaptureSettingsModel(HotKeyCenter* center, std::function<void()> showExtensionTab,
                                           QObject* parent)
    : QObject(parent), m_center(center), m_showExtensionTab(std::move(showExtensionTab))
{
    // The center is optional: without it no recorders are created, and shortcutProblem() says that
    // shortcuts are unavailable. The recorders are children of this object, which deletes them.
    if (m_center) {
        m_captureArea = new capture::ShortcutRecorder(HotKeyCenter::Action::captureArea, *m_center, this);
        m_saveClipboard = new capture::ShortcutRecorder(HotKeyCenter::Action::saveClipboard, *m_center, this);
        connect(m_center, &HotKeyCenter::registrationChanged, this, &CaptureSettingsModel::shortcutProblemChanged);
    }
}

CaptureSettingsModel::~CaptureSettingsModel() = default;

QVariantList CaptureSettingsModel::features()
{
    return featureRows({
        {"Drag and drop", "Drop images, videos, SVG or PDF files, or a link anywhere into the window.",
         "cursorarrow.rays"},
        {"Paste", "Press Ctrl+V to save a copied image or link. The reliable path for web images that refuse to drag.",
         "doc.on.clipboard"},
        {"Open with Kovi", "Choose Kovi under Open With for an image, video, SVG or PDF file in your file manager.",
         "square.and.arrow.up"},
        {"Command line", "Save files with kovi add, or open a card from a kovi:// link.", "bolt"},
        {"Quick capture",
         "Screenshots of an area, the full screen or a window, and clipboard saves, from any app: in the window's "
         "Capture menu and the tray, as kovi capture area|fullscreen|window and kovi save-clipboard, and in the "
         "actions of Kovi's launcher icon.",
         "menubar.rectangle"},
    });
}

QVariantMap CaptureSettingsModel::browserFeature()
{
    return featureRows({{"From your browser",
                         "Right-click any image or video in Chrome, capture whole pages, and import your saves from X, "
                         "Instagram, LinkedIn, Pinterest, Behance and Dribbble.",
                         "globe"}})
        .first()
        .toMap();
}

QObject* CaptureSettingsModel::captureAreaRecorder() const { return m_captureArea; }

QObject* CaptureSettingsModel::saveClipboardRecorder() const { return m_saveClipboard; }

QString CaptureSettingsModel::shortcutProblem() const
{
    if (!m_center)
        return QStringLiteral("Global shortcuts are not available in this build.");
    // A reason that affects the whole center replaces the errors of single actions.
    if (const QString reason = m_center->unavailableReason(); !reason.isEmpty())
        return reason;
    QStringList problems;
    for (HotKeyCenter::Action action : HotKeyCenter::allActions) {
        // Each failing action adds a line, so two failures give "Capture Area: …" and "Save
        // Clipboard: …" one under the other. Any action other than captureArea gets the second
        // label, so a new action needs a label of its own here.
        const QString error = m_center->registrationError(action);
        if (!error.isEmpty())
            problems << (action == HotKeyCenter::Action::captureArea ? QStringLiteral("Capture Area: ")
                                                                     : QStringLiteral("Save Clipboard: "))
                            + error;
    }
    return problems.join(QLatin1Char('\n'));
}

bool CaptureSettingsModel::desktopBindingNeeded() const
{
    // Only a missing or wholly unavailable center counts; a single combination that failed to
    // register shows up in shortcutProblem() instead.
    return !m_center || !m_center->unavailableReason().isEmpty();
}

QVariantList CaptureSettingsModel::commandShortcuts() const
{
    using capture::HotKeyCenter;
    const auto area = m_center ? m_center->combo(HotKeyCenter::Action::captureArea) : std::nullopt;
    const auto clipboard = m_center ? m_center->combo(HotKeyCenter::Action::saveClipboard) : std::nullopt;
    QVariantList rows;
    // The binding is optional: a row without one carries an empty shortcut text, so the key is
    // present in each map.
    for (const capture::CommandShortcut& s : capture::captureCommandShortcuts(capture::koviProgram(), area, clipboard))
        rows << QVariantMap{{QStringLiteral("title"), s.title},
                            {QStringLiteral("command"), s.command},
                            {QStringLiteral("shortcut"), s.binding ? s.binding->display : QString()}};
    return rows;
}

bool CaptureSettingsModel::canAddToGnome() { return capture::isGnomeDesktop(); }

QString CaptureSettingsModel::captureModesNote()
{
    if (!capture::isGnomeDesktop())
        return {};
    return QStringLiteral("On GNOME, Capture Area and Capture Window both open GNOME's screenshot dialog, which cannot "
                          "start on an area or a window: choose Selection or Window there. A full-screen capture "
                          "needs no dialog.");
}

void CaptureSettingsModel::addToGnomeShortcuts()
{
    using capture::HotKeyCenter;
    const auto area = m_center ? m_center->combo(HotKeyCenter::Action::captureArea) : std::nullopt;
    const auto clipboard = m_center ? m_center->combo(HotKeyCenter::Action::saveClipboard) : std::nullopt;
    // Set and announced before the call, so that the final message replaces it even if the
    // callback runs at once. In the opposite order "Adding…" could overwrite the result.
    m_gnomeStatus = QStringLiteral("Adding…");
    emit gnomeStatusChanged();
    // The callback may run after this object is destroyed; the guarded pointer is then null and
    // the message is dropped.
    QPointer<CaptureSettingsModel> self(this);
    capture::addToGnomeShortcuts(capture::captureCommandShortcuts(capture::koviProgram(), area, clipboard),
                                 [self](bool, const QString& message) {
                                     if (!self)
                                         return;
                                     self->m_gnomeStatus = message;
                                     emit self->gnomeStatusChanged();
                                 });
}

void CaptureSettingsModel::setUpExtension()
{
    // Calling an empty std::function throws std::bad_function_call, so without a callback this
    // does nothing.
    if (m_showExtensionTab)
        m_showExtensionTab();
}

} // namespace kovi::settings
