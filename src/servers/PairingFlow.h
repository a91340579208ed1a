#pragma once
// POST "/pair": one approval question at a time, no new question for a
// minute after a refusal or a time-out, and the pairing token on approval.
// The in-flight and blocked state lives on the server thread; the question
// runs on the GUI thread.
#include "PairingPrompt.h"
#include "ReplyChannel.h"
#include "platform/ProgramIdentity.h"
#include "platform/SocketOwners.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <memory>
#include <optional>

namespace kovi {
class Clock;
}

namespace kovi::servers {

class PairingStore;

// The two ends of a loopback connection.
struct ConnectionPorts {
    quint16 client = 0;
    quint16 server = 0;
};

// Who holds the client end of a loopback connection.
using PeerLookup = std::function<std::optional<platform::SocketOwner>(ConnectionPorts)>;
// What that program is, as the system vouches for it (blocking).
using ProgramIdentifier = std::function<platform::ProgramIdentity(const platform::SocketOwner&)>;

// The question for one pairing request and the client name its token is
// kept under.
struct PairingAsk {
    QString client;
    PairingQuestion question;
};

class PairingFlow {
public:
    // gui: an object on the GUI thread to post the question to.
    // bringToFront: raises the application (GUI thread). findPeer: who
    // connected (none: the system's socket tables); identify: what that
    // program is (none: its package, Flatpak or Snap). Both run on a
    // lookup thread of the flow's own.
    PairingFlow(PairingStore& store, PairingPrompt& prompt, Clock& serverClock, Clock& guiClock, QObject* gui,
                std::function<void()> bringToFront, PeerLookup findPeer = {}, ProgramIdentifier identify = {});
    ~PairingFlow();

    // On the server thread. fromExtension: the request carried a browser
    // extension's origin.
    void handle(const QByteArray& body, bool fromExtension, ConnectionPorts ports, const ReplyChannel& channel);
    // On the server thread: the connection closed before its answer. A
    // pairing it asked for is withdrawn (its question closed, unanswered).
    void connectionClosed(quint64 connection);

    // "Chrome" … "Firefox" for a client text equal to one of them ignoring
    // case, else "A browser extension".
    static QString clientName(const QByteArray& body);
    static QString messageText(const QString& name);
    static QString informativeText(const QString& name);
    // What is asked: a browser is named only when the program that connected
    // is known to be that kind of browser (by its package, Flatpak or Snap,
    // never by its file name); any other program of this user is named by
    // what it is known as, or as "an unidentified program (PATH)" with
    // "Don't Allow" the default, and another user's program is said to be
    // one (with "Don't Allow" the default). Without a known peer, the
    // generic warning.
    static PairingAsk describe(const QByteArray& body, bool fromExtension,
                               const std::optional<platform::SocketOwner>& peer,
                               const platform::ProgramIdentity& identity = {});

    static constexpr qint64 kAnswerTimeoutMs = 60'000;
    static constexpr qint64 kBlockMs = 60'000;

private:
    // The open question's state, on the GUI thread.
    struct Question {
        bool answered = false;
        quint64 timer = 0;
    };
    void ask(const PairingAsk& asked, const ReplyChannel& channel);
    void finish(PairingPrompt::Answer answer, const QString& name, const ReplyChannel& channel);

    PairingStore& m_store;
    PairingPrompt& m_prompt;
    Clock& m_serverClock;
    Clock& m_guiClock;
    QPointer<QObject> m_gui;
    std::function<void()> m_bringToFront;
    PeerLookup m_findPeer;
    ProgramIdentifier m_identify;
    bool m_inFlight = false;
    quint64 m_connection = 0;                 // the connection the pairing in flight answers
    std::shared_ptr<Question> m_question;    // its question, once asked
    QThreadPool m_lookups;                   // finds and identifies the peer
    std::optional<QDateTime> m_blockedUntil;
};

} // namespace kovi::servers
