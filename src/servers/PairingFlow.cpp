#include "PairingFlow.h"

#include "HttpReply.h"
#include "PairingStore.h"
#include "platform/BoundedJson.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace kovi::servers {

namespace {
const QString kGenericName = QStringLiteral("A browser extension");
const QStringList kBrowsers{QStringLiteral("Chrome"), QStringLiteral("Safari"), QStringLiteral("Edge"),
                            QStringLiteral("Brave"),  QStringLiteral("Arc"),    QStringLiteral("Firefox")};
// The names a browser extension may claim for each kind of browser program.
const QStringList kChromiumNames{QStringLiteral("Chrome"), QStringLiteral("Edge"), QStringLiteral("Brave"),
                                 QStringLiteral("Arc")};

enum class BrowserFamily { none, chromium, firefox };

// The kind of browser a program is, by its executable's (or command's) name.
BrowserFamily familyOf(const platform::SocketOwner& peer)
{
    static const QStringList chromium{QStringLiteral("chrome"),        QStringLiteral("chromium"),
                                      QStringLiteral("chromium-browser"), QStringLiteral("brave"),
                                      QStringLiteral("brave-browser"), QStringLiteral("msedge"),
                                      QStringLiteral("vivaldi-bin"),   QStringLiteral("opera")};
    static const QStringList firefox{QStringLiteral("firefox"), QStringLiteral("firefox-esr"),
                                     QStringLiteral("firefox-bin")};
    const QString name = peer.executable.isEmpty() ? peer.command : QFileInfo(peer.executable).fileName();
    if (chromium.contains(name))
        return BrowserFamily::chromium;
    if (firefox.contains(name))
        return BrowserFamily::firefox;
    return BrowserFamily::none;
}

PairingAsk generic() { return {kGenericName, {PairingFlow::messageText(kGenericName), PairingFlow::informativeText(kGenericName)}}; }

} // namespace

PairingFlow::PairingFlow(PairingStore& store, PairingPrompt& prompt, Clock& serverClock, Clock& guiClock,
                         QObject* gui, std::function<void()> bringToFront, PeerLookup findPeer)
    : m_store(store), m_prompt(prompt), m_serverClock(serverClock), m_guiClock(guiClock), m_gui(gui),
      m_bringToFront(std::move(bringToFront)), m_findPeer(std::move(findPeer))
{
    if (!m_findPeer)
        m_findPeer = [](ConnectionPorts ports) { return platform::loopbackClientOwner(ports.client, ports.server); };
}

PairingAsk PairingFlow::describe(const QByteArray& body, bool fromExtension,
                                 const std::optional<platform::SocketOwner>& peer)
{
    if (!peer)
        return generic();
    if (!peer->isThisUser()) {
        return {kGenericName,
                {QStringLiteral("Allow a program of another user to connect to Kovi?"),
                 QStringLiteral("The request comes from a program running as another user of this computer (user "
                                "ID %1), not from your browser. If you allow it, that user can save into your "
                                "library and read its collections and tags.")
                     .arg(peer->uid),
                 false}};
    }
    const BrowserFamily family = familyOf(*peer);
    if (family != BrowserFamily::none) {
        if (!fromExtension)
            return generic();
        const QString claimed = clientName(body);
        QString name = QStringLiteral("Firefox");
        if (family == BrowserFamily::chromium)
            name = kChromiumNames.contains(claimed) ? claimed : QStringLiteral("Chrome");
        return {name, {messageText(name), informativeText(name)}};
    }
    const QString program = peer->programName();
    if (program.isEmpty())
        return generic();
    const QString where = peer->executable.isEmpty() ? QStringLiteral("process %1").arg(peer->pid) : peer->executable;
    return {kGenericName,
            {QStringLiteral("Allow \u201c%1\u201d to connect to Kovi?").arg(program),
             QStringLiteral("\u201c%1\u201d (%2) is not a web browser, yet it asks to pair as the Kovi extension "
                            "does. Only allow this if you know this program and just asked it to connect.")
                 .arg(program, where)}};
}

QString PairingFlow::clientName(const QByteArray& body)
{
    const auto json = parseBoundedJson(body);
    if (!json.is_object())
        return kGenericName;
    const auto client = json.find("client");
    if (client == json.end() || !client->is_string())
        return kGenericName;
    const QString text = QString::fromStdString(client->get<std::string>());
    for (const QString& name : kBrowsers) {
        if (text.compare(name, Qt::CaseInsensitive) == 0)
            return name;
    }
    return kGenericName;
}

QString PairingFlow::messageText(const QString& name)
{
    return QStringLiteral("Allow ") + name + QStringLiteral(" to connect to Kovi?");
}

QString PairingFlow::informativeText(const QString& name)
{
    if (name == kGenericName) {
        return QStringLiteral("A browser extension wants to save captures into your library. Only allow this if "
                              "you just clicked Pair in the Kovi extension.");
    }
    return QStringLiteral("The Kovi extension in ") + name +
           QStringLiteral(" wants to save captures into your library. You can reset this pairing anytime in "
                          "Settings > Capture.");
}

void PairingFlow::handle(const QByteArray& body, bool fromExtension, ConnectionPorts ports,
                         const ReplyChannel& channel)
{
    if (m_blockedUntil && *m_blockedUntil > m_serverClock.now()) {
        channel.send(HttpReply::message(status::tooManyRequests, false,
                                        "pairing is closed for a moment, try again shortly"));
        return;
    }
    if (m_inFlight) {
        channel.send(HttpReply::message(status::tooManyRequests, false, "another pairing is waiting for approval"));
        return;
    }
    m_inFlight = true;
    // The origin header is whatever the sender wrote: the program behind the
    // connection decides what the question names.
    ask(describe(body, fromExtension, m_findPeer(ports)), channel);
}

void PairingFlow::ask(const PairingAsk& asked, const ReplyChannel& channel)
{
    if (!m_gui)
        return;
    const QString name = asked.client;
    QMetaObject::invokeMethod(m_gui, [this, asked, name, channel] {
        if (m_bringToFront)
            m_bringToFront();
        // The answer and the time-out race; whichever comes first counts.
        auto answered = std::make_shared<bool>(false);
        const quint64 timer = m_guiClock.singleShot(kAnswerTimeoutMs, m_gui, [this, answered, name, channel] {
            if (std::exchange(*answered, true))
                return;
            m_prompt.dismiss();
            channel.onServerThread([this, name, channel] { finish(PairingPrompt::Answer::timedOut, name, channel); });
        });
        m_prompt.ask(asked.question,
                     [this, answered, timer, name, channel](PairingPrompt::Answer answer) {
                         if (std::exchange(*answered, true))
                             return;
                         m_guiClock.cancel(timer);
                         channel.onServerThread([this, answer, name, channel] { finish(answer, name, channel); });
                     });
    }, Qt::QueuedConnection);
}

void PairingFlow::finish(PairingPrompt::Answer answer, const QString& name, const ReplyChannel& channel)
{
    m_inFlight = false;
    switch (answer) {
    case PairingPrompt::Answer::timedOut:
        m_blockedUntil = m_serverClock.now().addMSecs(kBlockMs);
        channel.send(HttpReply::message(status::requestTimeout, false, "pairing request timed out"));
        return;
    case PairingPrompt::Answer::allow: {
        const QString token = m_store.tokenForClient(name);
        KOVI_LOG_INFO("capture-server").noquote() << "pairing approved for" << name;
        nlohmann::json body;
        body["ok"] = true;
        body["token"] = token.toStdString();
        channel.send(HttpReply::json(status::ok, body));
        return;
    }
    case PairingPrompt::Answer::deny:
        KOVI_LOG_INFO("capture-server").noquote() << "pairing denied for" << name;
        m_blockedUntil = m_serverClock.now().addMSecs(kBlockMs);
        channel.send(HttpReply::message(status::forbidden, false, "pairing denied"));
        return;
    }
}

} // namespace kovi::servers
