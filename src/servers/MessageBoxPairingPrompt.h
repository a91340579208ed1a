#pragma once
// The pairing question as an application-modal message box with the buttons
// "Allow" and "Don't Allow". It is shown without a nested event loop, so the
// server keeps serving while it waits. GUI thread.
#include "PairingPrompt.h"

#include <QPointer>

class QMessageBox;

namespace kovi::servers {

class MessageBoxPairingPrompt final : public PairingPrompt {
public:
    ~MessageBoxPairingPrompt() override;
    void ask(const PairingQuestion& question, std::function<void(Answer)> done) override;
    void dismiss() override;

private:
    QPointer<QMessageBox> m_box;
};

} // namespace kovi::servers
