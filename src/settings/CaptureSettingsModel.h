#pragma once
// The Capture tab: every way a clip enters the library, the two global
// shortcuts (recorded and stored by the capture hot-key centre) and the way to
// the Extension tab.
#include <QObject>
#include <QVariantList>
#include <functional>

namespace kovi::capture {
class HotKeyCenter;
class ShortcutRecorder;
} // namespace kovi::capture

namespace kovi::settings {

class CaptureSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList features READ features CONSTANT)
    Q_PROPERTY(QVariantMap browserFeature READ browserFeature CONSTANT)
    Q_PROPERTY(QObject* captureAreaRecorder READ captureAreaRecorder CONSTANT)
    Q_PROPERTY(QObject* saveClipboardRecorder READ saveClipboardRecorder CONSTANT)
    // Why the shortcuts cannot work here (Wayland, no display); empty when they can.
    Q_PROPERTY(QString shortcutProblem READ shortcutProblem NOTIFY shortcutProblemChanged)
public:
    // showExtensionTab switches the window to the Extension tab. center may
    // be null when this build has no global shortcuts.
    CaptureSettingsModel(capture::HotKeyCenter* center, std::function<void()> showExtensionTab,
                         QObject* parent = nullptr);
    ~CaptureSettingsModel() override;

    static QVariantList features();
    static QVariantMap browserFeature();
    QObject* captureAreaRecorder() const;
    QObject* saveClipboardRecorder() const;
    QString shortcutProblem() const;

    Q_INVOKABLE void setUpExtension();

signals:
    void shortcutProblemChanged();

private:
    capture::HotKeyCenter* m_center;
    std::function<void()> m_showExtensionTab;
    capture::ShortcutRecorder* m_captureArea = nullptr;
    capture::ShortcutRecorder* m_saveClipboard = nullptr;
};

} // namespace kovi::settings
