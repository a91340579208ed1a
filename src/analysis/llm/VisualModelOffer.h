#pragma once
// When the library window offers the optional visual model: once after a
// sample photo was imported, at the first close of a clip detail that
// follows, unless a model was already chosen or the visual model is
// installed. The flag is the application's, shared by its windows. GUI
// thread.
#include <QObject>
#include <functional>

namespace kovi::analysis {

class VisualModelOffer : public QObject {
    Q_OBJECT
public:
    // modelChosen: the set-up's AI model step is done; modelInstalled: the
    // downloadable visual model is installed.
    VisualModelOffer(std::function<bool()> modelChosen, std::function<bool()> modelInstalled,
                     QObject* parent = nullptr);

    bool pending() const { return m_pending; }
    // A sample photo was imported; the next detail close may offer the model.
    Q_INVOKABLE void sampleImported() { m_pending = true; }
    // A clip detail closed: emits offerRequested() when the rule holds. The
    // pending flag is used up either way.
    Q_INVOKABLE void detailClosed();

Q_SIGNALS:
    void offerRequested();

private:
    std::function<bool()> m_modelChosen;
    std::function<bool()> m_modelInstalled;
    bool m_pending = false;
};

} // namespace kovi::analysis
