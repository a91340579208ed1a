#pragma once
// The Capture tab: every way a clip enters the library, the two global
// shortcuts (recorded and stored by the ingest hot-key centre) and the way to
// the Extension tab.
#include <QObject>
#include <QVariantList>
#include <functional>

namespace kovi::ingest {
class HotKeyCenter;
class ShortcutRecorder;
} // namespace kovi::ingest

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
    CaptureSettingsModel(ingest::HotKeyCenter* center, std::function<void()> showExtensionTab,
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
    ingest::HotKeyCenter* m_center;
    std::function<void()> m_showExtensionTab;
    ingest::ShortcutRecorder* m_captureArea = nullptr;
    ingest::ShortcutRecorder* m_saveClipboard = nullptr;
};

} // namespace kovi::settings
