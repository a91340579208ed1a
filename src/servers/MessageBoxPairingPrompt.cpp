/*
 * Puts one pairing question at a time on screen as a QMessageBox and turns the way it ends into an
 * Answer for the caller's callback.
 */
#include "MessageBoxPairingPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace kovi::servers {

MessageBoxPairingPrompt::~MessageBoxPairingPrompt() { dismiss(); }

void MessageBoxPairingPrompt::ask(const PairingQuestion& question, std::function<void(Answer)> done)
{
    // A box still open from an earlier ask() is closed first, and its done is not called.
    dismiss();
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Kovi"), question.message);
    box->setInformativeText(question.informative);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QPushButton* allow = box->addButton(QStringLiteral("Allow"), QMessageBox::AcceptRole);
    QPushButton* deny = box->addButton(QStringLiteral("Don't Allow"), QMessageBox::RejectRole);
    box->setDefaultButton(question.allowByDefault ? allow : deny);
    // Only a click on Allow gives allow; any other ending, such as Escape, counts as deny.
    QObject::connect(box, &QMessageBox::finished, box, [box, allow, done = std::move(done)](int) {
        done(box->clickedButton() == allow ? Answer::allow : Answer::deny);
    });
    m_box = box;
    box->open();
    box->raise();
    box->activateWindow();
}

void MessageBoxPairingPrompt::dismiss()
{
    if (!m_box)
        return;
    QMessageBox* box = m_box;
    // Cleared before close(), so a dismiss() that arrives during closing finds nothing to do.
    m_box = nullptr;
    // Closed without an answer: its finished handler must not report one.
    box->disconnect();
    // With WA_DeleteOnClose this also frees the box, so it must not be used afterwards.
    box->close();
}

} // namespace kovi::servers
