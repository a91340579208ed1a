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
    // Why the shortcuts cannot work here (Wayland, no display), or which one
    // another program holds; empty when they all work.
    Q_PROPERTY(QString shortcutProblem READ shortcutProblem NOTIFY shortcutProblemChanged)
    // Where Kovi cannot register global shortcuts at all: the commands to
    // bind in the desktop's keyboard settings instead, each a map of title,
    // command and shortcut (its text, empty when it has none).
    Q_PROPERTY(bool desktopBindingNeeded READ desktopBindingNeeded NOTIFY shortcutProblemChanged)
    Q_PROPERTY(QVariantList commandShortcuts READ commandShortcuts NOTIFY shortcutProblemChanged)
    // GNOME is the desktop: its custom shortcuts can be added from here.
    Q_PROPERTY(bool canAddToGnome READ canAddToGnome CONSTANT)
    Q_PROPERTY(QString gnomeStatus READ gnomeStatus NOTIFY gnomeStatusChanged)
    // What the desktop's screenshot dialog does with the capture modes, where
    // it cannot be told which one was chosen (GNOME); empty elsewhere.
    Q_PROPERTY(QString captureModesNote READ captureModesNote CONSTANT)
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
    bool desktopBindingNeeded() const;
    QVariantList commandShortcuts() const;
    static bool canAddToGnome();
    static QString captureModesNote();
    QString gnomeStatus() const { return m_gnomeStatus; }

    Q_INVOKABLE void setUpExtension();
    Q_INVOKABLE void addToGnomeShortcuts();

signals:
    void shortcutProblemChanged();
    void gnomeStatusChanged();

private:
    capture::HotKeyCenter* m_center;
    std::function<void()> m_showExtensionTab;
    capture::ShortcutRecorder* m_captureArea = nullptr;
    capture::ShortcutRecorder* m_saveClipboard = nullptr;
    QString m_gnomeStatus;
};

} // namespace kovi::settings
