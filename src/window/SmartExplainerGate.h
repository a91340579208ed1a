#pragma once
// The way to the smart-collection sheet. The first request shows the smart
// collections explainer instead and remembers that it did (the setting
// "smartCollectionsExplainerSeen", set when shown, not when confirmed); the
// explainer's button goes on to the sheet with the kept request. Closing the
// explainer otherwise drops the request, and later requests open the sheet
// at once.
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace kovi {
class Defaults;
}

namespace kovi::window {

class SmartExplainerGate : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool explainerOpen READ explainerOpen NOTIFY explainerOpenChanged)
public:
    explicit SmartExplainerGate(Defaults& defaults, QObject* parent = nullptr);

    // Opens the sheet through `openSheet`, after the explainer the first time.
    void request(std::function<void()> openSheet);
    bool explainerOpen() const { return m_explainerOpen; }
    // The explainer's button: closes it and opens the sheet of the kept request.
    Q_INVOKABLE void continueToSheet();
    // The explainer was closed another way (Escape).
    Q_INVOKABLE void explainerClosed();

signals:
    void explainerOpenChanged();

private:
    void setExplainerOpen(bool open);

    Defaults& m_defaults;
    std::function<void()> m_pending;
    bool m_explainerOpen = false;
};

} // namespace kovi::window
