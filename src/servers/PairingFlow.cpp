#include "PairingFlow.h"

#include "HttpReply.h"
#include "PairingStore.h"
#include "platform/BoundedJson.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QStringList>
#include <nlohmann/json.hpp>

namespace kovi::servers {

namespace {
const QString kGenericName = QStringLiteral("A browser extension");
const QStringList kBrowsers{QStringLiteral("Chrome"), QStringLiteral("Safari"), QStringLiteral("Edge"),
                            QStringLiteral("Brave"),  QStringLiteral("Arc"),    QStringLiteral("Firefox")};
} // namespace

PairingFlow::PairingFlow(PairingStore& store, PairingPrompt& prompt, Clock& serverClock, Clock& guiClock,
                         QObject* gui, std::function<void()> bringToFront)
    : m_store(store), m_prompt(prompt), m_serverClock(serverClock), m_guiClock(guiClock), m_gui(gui),
      m_bringToFront(std::move(bringToFront))
{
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

void PairingFlow::handle(const QByteArray& body, bool fromExtension, const ReplyChannel& channel)
{
    // Only a browser extension's own origin can stand behind a browser name;
    // any other local program gets the generic warning.
    const QString name = fromExtension ? clientName(body) : kGenericName;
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
    ask(name, channel);
}

void PairingFlow::ask(const QString& name, const ReplyChannel& channel)
{
    if (!m_gui)
        return;
    QMetaObject::invokeMethod(m_gui, [this, name, channel] {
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
        m_prompt.ask({messageText(name), informativeText(name)},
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
