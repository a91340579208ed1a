#pragma once
// POST "/pair": one approval question at a time, no new question for a
// minute after a refusal or a time-out, and the pairing token on approval.
// The in-flight and blocked state lives on the server thread; the question
// runs on the GUI thread.
#include "PairingPrompt.h"
#include "ReplyChannel.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <optional>

namespace kovi {
class Clock;
}

namespace kovi::servers {

class PairingStore;

class PairingFlow {
public:
    // gui: an object on the GUI thread to post the question to.
    // bringToFront: raises the application (GUI thread).
    PairingFlow(PairingStore& store, PairingPrompt& prompt, Clock& serverClock, Clock& guiClock, QObject* gui,
                std::function<void()> bringToFront);

    // On the server thread. fromExtension: the request carried a browser
    // extension's origin.
    void handle(const QByteArray& body, bool fromExtension, const ReplyChannel& channel);

    // "Chrome" … "Firefox" for a client text equal to one of them ignoring
    // case, else "A browser extension".
    static QString clientName(const QByteArray& body);
    static QString messageText(const QString& name);
    static QString informativeText(const QString& name);

    static constexpr qint64 kAnswerTimeoutMs = 60'000;
    static constexpr qint64 kBlockMs = 60'000;

private:
    void ask(const QString& name, const ReplyChannel& channel);
    void finish(PairingPrompt::Answer answer, const QString& name, const ReplyChannel& channel);

    PairingStore& m_store;
    PairingPrompt& m_prompt;
    Clock& m_serverClock;
    Clock& m_guiClock;
    QPointer<QObject> m_gui;
    std::function<void()> m_bringToFront;
    bool m_inFlight = false;
    std::optional<QDateTime> m_blockedUntil;
};

} // namespace kovi::servers
