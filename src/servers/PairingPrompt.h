#pragma once
// The question asked when a browser extension wants to pair: a modal dialog
// in the application, a fake in tests. Called on the GUI thread.
#include <QString>
#include <functional>

namespace kovi::servers {

struct PairingQuestion {
    QString message;          // "Allow Firefox to connect to Kovi?"
    QString informative;      // the explanation under it
    bool allowByDefault = true; // false: "Don't Allow" is the default button
};

class PairingPrompt {
public:
    enum class Answer { allow, deny, timedOut };
    virtual ~PairingPrompt() = default;
    // Shows the question; done is called once with the user's answer.
    virtual void ask(const PairingQuestion& question, std::function<void(Answer)> done) = 0;
    // Closes the open question without an answer (the time-out); its done is
    // not called.
    virtual void dismiss() = 0;
};

} // namespace kovi::servers
