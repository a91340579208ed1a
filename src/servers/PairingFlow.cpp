/*
 * Carries one pairing request at a time from arrival to reply across three threads. handle()
 * claims the flow on the server thread, a pool thread finds and identifies the connecting program,
 * and describe() turns the result into a question. ask() posts that question to the GUI thread,
 * where an answer, a time-out and a withdrawal compete to set answered first. An answer or
 * time-out returns to the server thread as finish(), which frees the flow and then hands out a
 * token or starts the pause. The in-flight and blocked members have no lock, so they must stay on
 * the server thread.
 */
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
// Also serves as a marker: informativeText() compares against it to choose the wording, so callers
// must pass this very text for the generic case.
const QString kGenericName = QStringLiteral("A browser extension");
const QStringList kBrowsers{QStringLiteral("Chrome"), QStringLiteral("Safari"), QStringLiteral("Edge"),
                            QStringLiteral("Brave"),  QStringLiteral("Arc"),    QStringLiteral("Firefox")};
// The names a browser extension may claim for each kind of browser program.
const QStringList kChromiumNames{QStringLiteral("Chrome"), QStringLiteral("Edge"), QStringLiteral("Brave"),
                                 QStringLiteral("Arc")};

enum class BrowserFamily { none, chromium, firefox };

using Source = platform::ProgramIdentity::Source;

// The kind of browser a program is, by the package, Flatpak or Snap it is
// known to come from: a file name anyone can give a copy of any program.
BrowserFamily familyOf(const platform::ProgramIdentity& identity)
{
    // An entry matches on source and name together. "firefox" is listed both as a package and as a
    // Snap, while a Debian package named "brave" matches nothing, because that name is listed for
    // Snap alone.
    struct Known {
        Source source;
        const char* name;
        BrowserFamily family;
    };
    static const Known known[] = {
        {Source::package, "chromium", BrowserFamily::chromium},
        {Source::package, "google-chrome-stable", BrowserFamily::chromium},
        {Source::package, "google-chrome-beta", BrowserFamily::chromium},
        {Source::package, "google-chrome-unstable", BrowserFamily::chromium},
        {Source::package, "microsoft-edge-stable", BrowserFamily::chromium},
        {Source::package, "microsoft-edge-beta", BrowserFamily::chromium},
        {Source::package, "brave-browser", BrowserFamily::chromium},
        {Source::package, "vivaldi-stable", BrowserFamily::chromium},
        {Source::package, "opera-stable", BrowserFamily::chromium},
        {Source::package, "firefox", BrowserFamily::firefox},
        {Source::package, "firefox-esr", BrowserFamily::firefox},
        {Source::flatpak, "org.chromium.Chromium", BrowserFamily::chromium},
        {Source::flatpak, "com.google.Chrome", BrowserFamily::chromium},
        {Source::flatpak, "com.microsoft.Edge", BrowserFamily::chromium},
        {Source::flatpak, "com.brave.Browser", BrowserFamily::chromium},
        {Source::flatpak, "com.vivaldi.Vivaldi", BrowserFamily::chromium},
        {Source::flatpak, "org.mozilla.firefox", BrowserFamily::firefox},
        {Source::snap, "chromium", BrowserFamily::chromium},
        {Source::snap, "brave", BrowserFamily::chromium},
        {Source::snap, "firefox", BrowserFamily::firefox},
    };
    for (const Known& k : known)
        if (k.source == identity.source && identity.name == QLatin1String(k.name))
            return k.family;
    // An unidentified program ends up here too, since no entry carries that source.
    return BrowserFamily::none;
}

// "the Debian package “curl”", "the Flatpak “org.example.App”", "the Snap “x”".
QString originOf(const platform::ProgramIdentity& identity)
{
    switch (identity.source) {
    case Source::package: return QStringLiteral("the Debian package \u201c%1\u201d").arg(identity.name);
    case Source::flatpak: return QStringLiteral("the Flatpak \u201c%1\u201d").arg(identity.name);
    case Source::snap: return QStringLiteral("the Snap \u201c%1\u201d").arg(identity.name);
    case Source::unidentified: break;
    }
    // Empty for an unidentified program; describe() returns before calling this for one.
    return {};
}

// Leaves allowByDefault at its initial true, unlike the questions about unidentified programs and
// other users.
PairingAsk generic() { return {kGenericName, {PairingFlow::messageText(kGenericName), PairingFlow::informativeText(kGenericName)}}; }

} // namespace

PairingFlow::PairingFlow(PairingStore& store, PairingPrompt& prompt, Clock& serverClock, Clock& guiClock,
                         QObject* gui, std::function<void()> bringToFront, PeerLookup findPeer,
                         ProgramIdentifier identify)
    : m_store(store), m_prompt(prompt), m_serverClock(serverClock), m_guiClock(guiClock), m_gui(gui),
      m_bringToFront(std::move(bringToFront)), m_findPeer(std::move(findPeer)), m_identify(std::move(identify))
{
    // An empty findPeer or identify is replaced here, so the lookup job can call both without
    // testing them.
    if (!m_findPeer)
        m_findPeer = [](ConnectionPorts ports) { return platform::loopbackClientOwner(ports.client, ports.server); };
    if (!m_identify)
        m_identify = [](const platform::SocketOwner& peer) {
            return platform::identifyProgram(peer.pid, peer.executable);
        };
    // A withdrawn pairing does not stop its lookup, so the next pairing can start while the old
    // one still runs. One thread makes the second lookup wait for the first.
    m_lookups.setMaxThreadCount(1);
}

// The lookup job uses this object through a captured pointer, so it has to end before the members
// are destroyed.
PairingFlow::~PairingFlow() { m_lookups.waitForDone(); }

// The order of the checks matters: no peer, another user, a browser, then any other program. The
// user check must come before the identity is used, because handle() passes an empty identity for
// another user's program.
PairingAsk PairingFlow::describe(const QByteArray& body, bool fromExtension,
                                 const std::optional<platform::SocketOwner>& peer,
                                 const platform::ProgramIdentity& identity)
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
    const BrowserFamily family = familyOf(identity);
    if (family != BrowserFamily::none) {
        // Being a known browser is not enough: without an extension's origin on the request, the
        // browser is not named.
        if (!fromExtension)
            return generic();
        // The claimed name is used only within the family already established. A Chromium-type
        // program claiming "edge" is shown as Edge; one claiming "Safari" is shown as Chrome; a
        // Firefox-type program is shown as Firefox whatever it claims.
        const QString claimed = clientName(body);
        QString name = QStringLiteral("Firefox");
        if (family == BrowserFamily::chromium)
            name = kChromiumNames.contains(claimed) ? claimed : QStringLiteral("Chrome");
        return {name, {messageText(name), informativeText(name)}};
    }
    // Takes the first of these that is known: the identified path, the peer's path, the process
    // number. With both paths empty, pid 4242 gives "process 4242", and pid 0 gives an empty text
    // that leads to the generic question.
    const QString where = !identity.executable.isEmpty() ? identity.executable
        : !peer->executable.isEmpty()                    ? peer->executable
        : peer->pid > 0                                   ? QStringLiteral("process %1").arg(peer->pid)
                                                          : QString();
    if (where.isEmpty())
        return generic();
    if (identity.source == Source::unidentified) {
        // Its name is whatever it was given: only where it runs from is told.
        return {kGenericName,
                {QStringLiteral("Allow an unidentified program (%1) to connect to Kovi?").arg(where),
                 QStringLiteral("Kovi can't tell what this program is: it is not part of an installed package, a "
                                "Flatpak or a Snap. It asks to pair as the Kovi extension does. Only allow this if "
                                "you know this program and just asked it to connect."),
                 false}};
    }
    // The two-argument arg() fills both places in one pass, so a "%2" inside the path is not
    // replaced in turn.
    return {kGenericName,
            {QStringLiteral("Allow \u201c%1\u201d to connect to Kovi?").arg(identity.name),
             QStringLiteral("%1, from %2, is not a web browser, yet it asks to pair as the Kovi extension does. Only "
                            "allow this if you know this program and just asked it to connect.")
                 .arg(where, originOf(identity))}};
}

// A body that is not a JSON object, or whose "client" is absent or not a string, yields the
// generic name instead of an error, so the pairing still goes ahead.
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
        // Returns the list's own spelling, so "FIREFOX" becomes "Firefox" and the sender's text
        // itself is not passed on to the dialog, the log or the settings.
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

// Both refusals are sent before any state changes, so a refused request neither disturbs the
// pairing in flight nor lengthens the pause.
void PairingFlow::handle(const QByteArray& body, bool fromExtension, ConnectionPorts ports,
                         const ReplyChannel& channel)
{
    // After a denial at 12:00:00 the pause runs to 12:01:00: a request at 12:00:59 is refused, and
    // one at exactly 12:01:00 passes.
    if (m_blockedUntil && *m_blockedUntil > m_serverClock.now()) {
        channel.send(HttpReply::message(status::tooManyRequests, false,
                                        "pairing is closed for a moment, try again shortly"));
        return;
    }
    if (m_inFlight) {
        channel.send(HttpReply::message(status::tooManyRequests, false, "another pairing is waiting for approval"));
        return;
    }
    // Claimed before the lookup starts, so a second request is already refused while the program
    // is being identified and no question is showing.
    m_inFlight = true;
    m_connection = channel.connection();
    m_question.reset();
    // The origin header is whatever the sender wrote: the program behind the
    // connection decides what the question names. Finding it reads /proc and
    // may ask dpkg: not on the server thread.
    m_lookups.start([this, body, fromExtension, ports, channel] {
        // Runs on the pool thread: it works on copies of the request and leaves the flow's state
        // to the function posted back below.
        const std::optional<platform::SocketOwner> peer = m_findPeer(ports);
        // Only this user's programs are identified; for others describe() needs nothing but the
        // user ID.
        const platform::ProgramIdentity identity =
            peer && peer->isThisUser() ? m_identify(*peer) : platform::ProgramIdentity{};
        const PairingAsk asked = describe(body, fromExtension, peer, identity);
        channel.onServerThread([this, asked, channel] {
            // Withdrawn meanwhile: its connection closed.
            if (m_inFlight && m_connection == channel.connection() && !m_question)
                ask(asked, channel);
        });
    });
}

// Other connections close all the time, so a number that is not the one in flight is ignored. A
// withdrawal starts no pause: a new request may follow at once.
void PairingFlow::connectionClosed(quint64 connection)
{
    if (!m_inFlight || connection != m_connection)
        return;
    m_inFlight = false;
    m_connection = 0;
    // Null while the lookup is still running. There is no dialog to close then, and the lookup's
    // result is dropped later because the pairing is no longer in flight.
    const std::shared_ptr<Question> question = std::exchange(m_question, {});
    KOVI_LOG_INFO("capture-server") << "pairing withdrawn: the requesting connection closed";
    if (!question || !m_gui)
        return;
    // The answered flag and the timer belong to the GUI thread, so the withdrawal is decided
    // there. If the user or the time-out came first, nothing is left to close.
    QMetaObject::invokeMethod(m_gui, [this, question] {
        if (std::exchange(question->answered, true))
            return;
        m_guiClock.cancel(question->timer);
        m_prompt.dismiss();
    }, Qt::QueuedConnection);
}

void PairingFlow::ask(const PairingAsk& asked, const ReplyChannel& channel)
{
    if (!m_gui)
        return;
    const QString name = asked.client;
    // Shared by m_question and the GUI callbacks: it outlives the reset of m_question, and
    // connectionClosed() can reach the same flag the callbacks test.
    auto question = std::make_shared<Question>();
    m_question = question;
    QMetaObject::invokeMethod(m_gui, [this, asked, name, channel, question] {
        if (question->answered)
            return; // withdrawn before it was shown
        if (m_bringToFront)
            m_bringToFront();
        // The answer, the time-out and a withdrawal race; whichever comes first counts.
        question->timer = m_guiClock.singleShot(kAnswerTimeoutMs, m_gui, [this, question, name, channel] {
            // exchange() sets the flag and tells whether it was set before, so a later outcome
            // stops here and finish() is posted at most once per question.
            if (std::exchange(question->answered, true))
                return;
            m_prompt.dismiss();
            channel.onServerThread([this, name, channel] { finish(PairingPrompt::Answer::timedOut, name, channel); });
        });
        // The timer is started and stored before the prompt is shown, so even an immediate answer
        // finds a timer to cancel.
        m_prompt.ask(asked.question, [this, question, name, channel](PairingPrompt::Answer answer) {
            if (std::exchange(question->answered, true))
                return;
            m_guiClock.cancel(question->timer);
            channel.onServerThread([this, answer, name, channel] { finish(answer, name, channel); });
        });
    }, Qt::QueuedConnection);
}

// Ends the pairing on the server thread. The flow is freed before the reply goes out, in every
// outcome.
void PairingFlow::finish(PairingPrompt::Answer answer, const QString& name, const ReplyChannel& channel)
{
    // The connection may close after the user's click but before this runs. An Allow then creates
    // no token, and a Don't Allow starts no pause.
    if (!m_inFlight || m_connection != channel.connection())
        return; // withdrawn: the connection is gone
    m_inFlight = false;
    m_connection = 0;
    m_question.reset();
    switch (answer) {
    case PairingPrompt::Answer::timedOut:
        // Silence is treated like a refusal: without the pause, the requester could bring up a new
        // dialog right after each time-out.
        m_blockedUntil = m_serverClock.now().addMSecs(kBlockMs);
        channel.send(HttpReply::message(status::requestTimeout, false, "pairing request timed out"));
        return;
    case PairingPrompt::Answer::allow: {
        // The name noted here is the one describe() settled on, which may differ from the one the
        // request claimed. The log line below records that name but not the token.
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
