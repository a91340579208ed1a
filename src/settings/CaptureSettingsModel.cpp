#include "CaptureSettingsModel.h"

#include "FeatureRows.h"
#include "capture/HotKeyCenter.h"
#include "capture/ShortcutRecorder.h"

#include <QVariantMap>

namespace kovi::settings {

using capture::HotKeyCenter;

CaptureSettingsModel::CaptureSettingsModel(HotKeyCenter* center, std::function<void()> showExtensionTab,
                                           QObject* parent)
    : QObject(parent), m_center(center), m_showExtensionTab(std::move(showExtensionTab))
{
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
        {"Tray quick capture",
         "Screenshots of an area, the full screen or a window, clipboard saves and instant notes, from any app.",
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
    for (HotKeyCenter::Action action : HotKeyCenter::allActions) {
        const QString error = m_center->registrationError(action);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

void CaptureSettingsModel::setUpExtension()
{
    if (m_showExtensionTab)
        m_showExtensionTab();
}

} // namespace kovi::settings
