#pragma once
// Switches the window into the full-bleed style while a clip is open and
// back afterwards, restoring the settings the window had when first seen.
// On Linux the chrome has no transparent title bar: full-size content only
// hides the toolbar row (ToolbarChrome).
#include <QObject>
#include <optional>

namespace kovi::window {

class WindowChrome {
public:
    virtual ~WindowChrome() = default;
    virtual bool fullSizeContent() const = 0;
    virtual bool titlebarTransparent() const = 0;
    virtual void setFullSizeContent(bool on) = 0;
    virtual void setTitlebarTransparent(bool on) = 0;
    virtual void setMovableByBackground(bool on) = 0;
};

class WindowConfigurator {
public:
    // Applies the style for fullBleed; nothing without a window (a later call retries).
    void apply(WindowChrome* window, bool fullBleed);

private:
    struct Saved {
        bool fullSizeContent;
        bool titlebarTransparent;
    };
    std::optional<Saved> m_saved;
    std::optional<bool> m_lastApplied;
};

// The Linux chrome: "full-size content" hides the toolbar row.
class ToolbarChrome final : public QObject, public WindowChrome {
    Q_OBJECT
    Q_PROPERTY(bool toolbarHidden READ fullSizeContent NOTIFY changed)
public:
    using QObject::QObject;
    bool fullSizeContent() const override { return m_full; }
    bool titlebarTransparent() const override { return m_transparent; }
    void setFullSizeContent(bool on) override;
    void setTitlebarTransparent(bool on) override { m_transparent = on; }
    void setMovableByBackground(bool) override {}

signals:
    void changed();

private:
    bool m_full = false;
    bool m_transparent = false;
};

} // namespace kovi::window
