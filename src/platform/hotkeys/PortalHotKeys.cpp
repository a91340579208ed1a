/*
 * Proposes shortcuts to the desktop portal over D-Bus and turns its Activated signals into
 * presses. registerKey and unregisterKey only edit the map of trigger texts and schedule a bind; a
 * zero timer then creates the session or, if there is one, sends the whole map. Each portal call
 * is answered twice: the D-Bus reply says whether the call was accepted, and a later Response
 * signal on a request object carries the result. The session handle ties the steps together, as
 * binding needs it and activations are matched against it.
 */
#include "PortalHotKeys.h"

#include "X11KeyTable.h"
#include "platform/Log.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTimer>
#include <QUuid>

namespace {
// One shortcut as BindShortcuts takes it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
} // namespace

// Lets the struct and lists of it travel in a QVariant, as bind needs. The macro has to stand at
// global scope, which is why the surrounding namespace is closed and reopened.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {
// The order of the fields inside the structure gives the D-Bus signature (sa{sv}), so id must be
// written before properties.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Mirror of the writer with the same field order. qDBusRegisterMetaType requires both operators,
// even though shortcuts are only sent here.
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}
} // namespace

namespace kovi::hotkeys {

namespace {
constexpr const char* kLog = "hotkeys";
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// Upper limit for the blocking call in offered, which holds up the calling thread while it waits.
constexpr int kProbeTimeoutMs = 500;

QString descriptionOf(quint32 id)
{
    return id == 1 ? QStringLiteral("Capture an area of the screen into Kovi")
                   : QStringLiteral("Save the clipboard to Kovi");
}
} // namespace

// Reads the interface's version property and looks only at whether a normal reply came. No session
// bus, an error reply such as a missing interface, and a time-out all count as not offered.
bool PortalHotKeys::offered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kProbeTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

PortalHotKeys::PortalHotKeys()
{
    // QtDBus can marshal a custom type only after it is registered, and the list needs its own
    // registration besides the element. Both must happen before bind sends its first call.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    if (!QDBusConnection::sessionBus().connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                                               SLOT(onActivated(QDBusMessage))))
        KOVI_LOG_ERROR(kLog) << "cannot hear the shortcuts portal";
}

PortalHotKeys::~PortalHotKeys()
{
    if (!m_session.isEmpty()) {
        QDBusMessage close = QDBusMessage::createMethodCall(kService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                                            QStringLiteral("Close"));
        // Sent without waiting for an answer, so destruction does not block on the portal.
        QDBusConnection::sessionBus().asyncCall(close);
    }
}

// Appends modifiers in a fixed order whatever the bits' values: keysym 0xffc2 with Shift and Alt
// (1 | 8 = 9) gives "ALT+SHIFT+F5". Bits other than the four tested are ignored.
QString PortalHotKeys::trigger(quint32 keysym, quint16 modifiers)
{
    const auto key = keyForKeysym(keysym);
    if (!key)
        return {};
    QString text;
    if (modifiers & x11Control)
        text += QStringLiteral("CTRL+");
    if (modifiers & x11Alt)
        text += QStringLiteral("ALT+");
    if (modifiers & x11Shift)
        text += QStringLiteral("SHIFT+");
    if (modifiers & x11Super)
        text += QStringLiteral("LOGO+");
    return text + keysymName(*key);
}

QString PortalHotKeys::shortcutName(quint32 id) { return QStringLiteral("kovi-%1").arg(id); }

// Accepts only the prefix followed by a number that fits 32 bits: "kovi-2" gives 2, while "kovi-"
// and "kovi-x" give nothing because toUInt clears ok.
std::optional<quint32> PortalHotKeys::idOfShortcut(const QString& name)
{
    if (!name.startsWith(QLatin1String("kovi-")))
        return std::nullopt;
    bool ok = false;
    const quint32 id = name.mid(5).toUInt(&ok);
    return ok ? std::optional(id) : std::nullopt;
}

// Success means that the proposal was stored, not that the desktop bound it. Registering an id
// again replaces its text; a keysym without a table entry fails before anything is changed.
Status PortalHotKeys::registerKey(quint32 id, quint32 keysym, quint16 modifiers)
{
    const QString text = trigger(keysym, modifiers);
    if (text.isEmpty())
        return Error{HotKeyError::noKey, QStringLiteral("The keyboard has no key for this shortcut.")};
    m_triggers[id] = text;
    scheduleBind();
    return Status::success();
}

void PortalHotKeys::unregisterKey(quint32 id)
{
    // The portal keeps a shortcut for the session; one no longer proposed
    // is bound again without it and its presses are ignored.
    if (m_triggers.erase(id))
        scheduleBind();
}

// Builds the path the portal will use, so that callers can subscribe before they send the request.
// The unique bus name loses its leading colon and its dots become underscores: ":1.42" with token
// kovi_bind_3 ends in request/1_42/kovi_bind_3.
QString PortalHotKeys::requestPath(const QString& token) const
{
    QString sender = QDBusConnection::sessionBus().baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalHotKeys::scheduleBind()
{
    // The registrations of one moment (both shortcuts at launch) go in one call.
    if (m_bindScheduled)
        return;
    m_bindScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work starts, so a change made from here on schedules another round.
        m_bindScheduled = false;
        if (m_session.isEmpty())
            createSession();
        else
            bind();
    });
}

void PortalHotKeys::createSession()
{
    // A session is already on its way. Nothing is lost by returning, because onSessionCreated
    // binds whatever the map holds by then.
    if (m_creating)
        return;
    m_creating = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The counter is shared with bind, so each request has its own token and its own path:
    // kovi_session_1, then kovi_bind_2.
    const QString token = QStringLiteral("kovi_session_%1").arg(++m_requests);
    // Subscribe before the call goes out; otherwise a quick Response could be emitted before
    // anyone listens.
    bus.connect(kService, requestPath(token), kRequest, QStringLiteral("Response"), this,
                SLOT(onSessionCreated(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"),
                         QStringLiteral("kovi_") + QUuid::createUuid().toString(QUuid::Id128)}};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            // No Response follows a refused call, so the flag is reset here; otherwise
            // createSession would return early from then on.
            m_creating = false;
            KOVI_LOG_ERROR(kLog) << "the shortcuts portal refused a session:" << w->error().message();
        }
    });
}

// Receives the portal's result for CreateSession. Response 0 means success; any other value leaves
// m_session empty, so the next scheduled bind tries to create a session again.
void PortalHotKeys::onSessionCreated(uint response, const QVariantMap& results)
{
    m_creating = false;
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // Takes the handle either as an object path or as a plain string, depending on the type found
    // in the results.
    m_session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
    if (response != 0 || m_session.isEmpty()) {
        m_session.clear();
        KOVI_LOG_ERROR(kLog) << "the shortcuts portal did not open a session, answer" << response;
        return;
    }
    bind();
}

// Sends every registered shortcut, not just the changed ones, because scheduleBind does not record
// what changed. It needs an open session: both callers make sure that m_session is set.
void PortalHotKeys::bind()
{
    QList<PortalShortcut> shortcuts;
    for (const auto& [id, text] : m_triggers)
        shortcuts << PortalShortcut{shortcutName(id),
                                    {{QStringLiteral("description"), descriptionOf(id)},
                                     {QStringLiteral("preferred_trigger"), text}}};
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = QStringLiteral("kovi_bind_%1").arg(++m_requests);
    bus.connect(kService, requestPath(token), kRequest, QStringLiteral("Response"), this,
                SLOT(onBound(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Covers only a failed D-Bus call; the desktop's decision arrives separately in onBound.
        if (w->isError())
            KOVI_LOG_ERROR(kLog) << "the shortcuts portal refused the shortcuts:" << w->error().message();
    });
}

// The answer is only logged. m_triggers stays as it is, so a refused set is proposed again with
// the next change.
void PortalHotKeys::onBound(uint response, const QVariantMap&)
{
    if (response == 0)
        KOVI_LOG_INFO(kLog) << "the desktop bound Kovi's shortcuts";
    else
        KOVI_LOG_WARN(kLog) << "the desktop did not bind Kovi's shortcuts, answer" << response;
}

void PortalHotKeys::onActivated(const QDBusMessage& message)
{
    // (o session, s shortcut, t timestamp, a{sv} options)
    const QVariantList args = message.arguments();
    // The first two arguments are needed below, and a signal that names a different session is
    // dropped.
    if (args.size() < 2 || args.at(0).value<QDBusObjectPath>().path() != m_session)
        return;
    const QString shortcut = args.at(1).toString();
    const auto id = idOfShortcut(shortcut);
    // The map is checked because the portal may still announce a shortcut that was unregistered
    // here.
    if (id && m_triggers.count(*id))
        pressed(*id);
}

} // namespace kovi::hotkeys
