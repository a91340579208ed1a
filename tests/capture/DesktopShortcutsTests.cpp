// Where Kovi cannot grab keys itself: the capture commands for the desktop's
// own shortcuts and GNOME's custom shortcuts, and the desktop's
// GlobalShortcuts portal (a stand-in for it on a private session bus).
#include "capture/DesktopShortcuts.h"
#include "platform/hotkeys/PortalHotKeys.h"
#include "platform/hotkeys/X11KeyTable.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

// One shortcut as the portal's BindShortcuts takes it: (sa{sv}).
struct BoundShortcut {
    QString id;
    // The portal below reads only preferred_trigger from here.
    QVariantMap properties;
};
// Lets the type travel inside a QVariant, which QtDBus needs; it works together with the
// qDBusRegisterMetaType calls in the portal test.
Q_DECLARE_METATYPE(BoundShortcut)

QDBusArgument& operator<<(QDBusArgument& argument, const BoundShortcut& shortcut)
{
    // Begin and end make the two values one D-Bus structure instead of two separate arguments. The
    // order, id and then properties, is part of the wire format.
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, BoundShortcut& shortcut)
{
    // Must read the fields in the order the other operator writes them.
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

using namespace kovi;
using namespace kovi::capture;
using Combo = HotKeyCenter::Combo;

TEST(DesktopShortcuts, TheCaptureCommandsCarryTheHotKeysBindings)
{
    const Combo area{1, hotkeys::shortcutControl | hotkeys::shortcutCommand, "Ctrl+Meta+S"};
    // The last argument is the save-clipboard binding; std::nullopt stands for a removed one.
    const auto shortcuts = captureCommandShortcuts("kovi", area, std::nullopt);
    QStringList commands;
    for (const auto& s : shortcuts)
        commands << s.command;
    // The order matters to the tests here, which pick area by index 0 and save-clipboard by index
    // 3, and take the first two with mid(0, 2).
    EXPECT_EQ(commands, (QStringList{"kovi capture area", "kovi capture fullscreen", "kovi capture window",
                                     "kovi save-clipboard"}));
    EXPECT_EQ(shortcuts[0].binding, area);
    EXPECT_FALSE(shortcuts[3].binding) << "a removed binding binds nothing";
}

TEST(DesktopShortcuts, GnomeAcceleratorsAndPortalTriggersNameTheKeyAsDesktopsDo)
{
    struct Case {
        quint32 keyCode;
        quint32 modifiers;
        const char* gnome;
        const char* portal;
    };
    // The modifiers come out in a fixed order, whatever order they were combined in: Shift and
    // Option give Alt before Shift in both notations. Letters are lower case, and punctuation goes
    // by its key name, such as bracketleft.
    const Case cases[] = {
        {1, hotkeys::shortcutControl | hotkeys::shortcutCommand, "<Control><Super>s", "CTRL+LOGO+s"},
        {96, hotkeys::shortcutShift | hotkeys::shortcutOption, "<Alt><Shift>F5", "ALT+SHIFT+F5"},
        {49, hotkeys::shortcutCommand, "<Super>space", "LOGO+space"},
        {33, hotkeys::shortcutControl, "<Control>bracketleft", "CTRL+bracketleft"},
        {18, hotkeys::shortcutControl, "<Control>1", "CTRL+1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gnome);
        EXPECT_EQ(gnomeAccelerator(Combo{c.keyCode, c.modifiers, {}}), QString::fromLatin1(c.gnome));
        const auto key = hotkeys::keyForCode(c.keyCode);
        // Stops the test before the key is dereferenced if the table lacks the code.
        ASSERT_TRUE(key);
        // The portal's trigger is built from a keysym and an X11 mask, so the stored code and
        // modifier bits are both converted first; gnomeAccelerator takes the stored form directly.
        EXPECT_EQ(hotkeys::PortalHotKeys::trigger(key->keysym, hotkeys::x11Modifiers(c.modifiers)),
                  QString::fromLatin1(c.portal));
    }
    EXPECT_EQ(gnomeAccelerator(Combo{200, hotkeys::shortcutControl, {}}), QString()) << "an unknown key";
    // The name given to the portal carries the id, so a press reported by name can be traced back
    // to it. A name of another form yields no id.
    EXPECT_EQ(hotkeys::PortalHotKeys::idOfShortcut(hotkeys::PortalHotKeys::shortcutName(2)), 2u);
    EXPECT_FALSE(hotkeys::PortalHotKeys::idOfShortcut("other-2"));
}

// The calls keep the custom shortcuts already there, add Kovi's once, and
// quote what they write as GVariant text.
TEST(DesktopShortcuts, GnomeCallsKeepTheShortcutsAlreadyThere)
{
    const QString folder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
    const Combo area{1, hotkeys::shortcutControl | hotkeys::shortcutCommand, {}};
    // The program path contains a space and so arrives already quoted for the shell. mid(0, 2)
    // leaves area, which has a binding, and fullscreen, which has none.
    const auto shortcuts = captureCommandShortcuts("'/opt/my kovi/kovi'", area, std::nullopt).mid(0, 2);
    // The first argument is the current list as text, trailing newline included. It already names
    // kovi-capture-area, as it would after an earlier run.
    const auto calls = gnomeShortcutCalls("['" + folder + "custom0/', '" + folder + "kovi-capture-area/']\n", shortcuts);
    // Two shortcuts with three settings each, name, command and binding, plus one call that writes
    // the list: 2 * 3 + 1 = 7.
    ASSERT_EQ(calls.size(), 7);
    const QString schema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:" + folder + "kovi-capture-area/";
    EXPECT_EQ(calls[0], (QStringList{"set", schema, "name", "'Kovi: Capture Area'"}));
    // The command's own single quotes are escaped inside the quoted value, so the shell quoting
    // survives.
    EXPECT_EQ(calls[1], (QStringList{"set", schema, "command", "'\\'/opt/my kovi/kovi\\' capture area'"}));
    EXPECT_EQ(calls[2], (QStringList{"set", schema, "binding", "'<Control><Super>s'"}));
    // Index 5 is the third call of the second shortcut: 3 + 2.
    EXPECT_EQ(calls[5][3], "''") << "fullscreen has no binding of its own";
    // The list is written last, after the entries it names are filled in. custom0 stays in front,
    // area is not listed twice and fullscreen is added at the end.
    EXPECT_EQ(calls[6], (QStringList{"set", "org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings",
                                     "['" + folder + "custom0/', '" + folder + "kovi-capture-area/', '" + folder
                                         + "kovi-capture-fullscreen/']"}));
    // "@as []" is GVariant's text for an empty array of strings; the type prefix must not end up
    // in the new list.
    EXPECT_EQ(gnomeShortcutCalls("@as []", shortcuts.mid(0, 1)).last().last(), "['" + folder + "kovi-capture-area/']");
}

namespace {

// A stand-in for the desktop's GlobalShortcuts portal, on a connection of its
// own: it opens a session, takes the shortcuts and can report a press.
class FakeShortcutsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    explicit FakeShortcutsPortal(QDBusConnection bus) : m_bus(bus) {}
    uint version() const { return 1; }
    QStringList bound() const
    {
        // The test's thread calls this while BindShortcuts may be running on the portal's thread.
        QMutexLocker lock(&m_mutex);
        return m_bound;
    }

    void press(const QString& shortcut)
    {
        QDBusMessage activated = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                            QStringLiteral("Activated"));
        // The arguments are the session path that CreateSession handed out, the shortcut's id, a
        // timestamp and an empty options map.
        activated << QVariant::fromValue(QDBusObjectPath(kSession)) << shortcut << qulonglong(1) << QVariantMap();
        m_bus.send(activated);
    }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message)
    {
        // The caller gets only a request path back at once; the session handle follows in the
        // Response signal.
        return respond(message, options, {{QStringLiteral("session_handle"), kSession}});
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath&, const QList<BoundShortcut>& shortcuts, const QString&,
                                  const QVariantMap& options, const QDBusMessage& message)
    {
        // Held over the whole loop, so bound() sees either none or all of the shortcuts from one
        // call.
        QMutexLocker lock(&m_mutex);
        for (const BoundShortcut& shortcut : shortcuts)
            m_bound << shortcut.id + "=" + shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
        return respond(message, options, {});
    }

private:
    static inline const QString kSession = QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/kovi");

    QDBusObjectPath respond(const QDBusMessage& message, const QVariantMap& options, const QVariantMap& results)
    {
        // Builds the request path from the caller's bus name and its token, so the caller can work
        // out the path itself. Sender ":1.42" with token "t1" gives ".../request/1_42/t1".
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        const QString to = message.service();
        // The zero timer lets the method return its path before the response goes out. The strings
        // and results are captured by value because the locals are gone by then.
        QTimer::singleShot(0, this, [this, path, to, results] {
            QDBusMessage response = QDBusMessage::createTargetedSignal(
                to, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            // Response code 0 reports success to the caller.
            response << 0u << results;
            m_bus.send(response);
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection m_bus;
    // Mutable so that the const bound() can lock it.
    mutable QMutex m_mutex;
    QStringList m_bound;
};

bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    // Keeps this thread's event loop turning, in slices of up to 20 ms, so that signals and queued
    // calls can arrive while waiting.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more, so a condition met during the last slice still counts.
    return done();
}

} // namespace

TEST(PortalShortcuts, ShortcutsAreBoundThroughThePortalAndItsPressesArrive)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus (dbus-run-session)";
    // Has to run before the service name is registered below, which is what turns the answer to
    // true.
    EXPECT_FALSE(hotkeys::PortalHotKeys::offered()) << "no portal yet";
    // A named connection of its own gives the portal a bus name apart from sessionBus(), so its
    // messages cross the bus like those of another program.
    QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    // Fails when the name already has an owner, and the test then steps aside.
    if (!portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        GTEST_SKIP() << "a portal is running here";
    // QtDBus must know both the structure and its list before it can match a BindShortcuts call to
    // the slot.
    qDBusRegisterMetaType<BoundShortcut>();
    qDBusRegisterMetaType<QList<BoundShortcut>>();
    // The portal answers from a thread of its own, as a portal in another
    // process would, while this thread waits in a blocking call.
    QThread portalThread;
    FakeShortcutsPortal portal(portalBus);
    // Slots called over D-Bus run in the thread the object lives in, so the move is what keeps a
    // blocking call on this thread from waiting for itself.
    portal.moveToThread(&portalThread);
    portalThread.start();
    // Exporting the properties as well makes version readable over the bus.
    ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    EXPECT_TRUE(hotkeys::PortalHotKeys::offered());

    {
        // The inner scope ends the backend while the portal can still answer.
        hotkeys::PortalHotKeys backend;
        QList<quint32> presses;
        backend.setPressHandler([&](quint32 id) { presses << id; });
        const auto s = hotkeys::keyForCode(1);
        const auto v = hotkeys::keyForCode(9);
        ASSERT_TRUE(backend.registerKey(1, s->keysym, hotkeys::x11Control | hotkeys::x11Super).ok());
        ASSERT_TRUE(backend.registerKey(2, v->keysym, hotkeys::x11Control | hotkeys::x11Super).ok());
        // Registering returns before the portal has the shortcuts, so the list is waited for.
        ASSERT_TRUE(waitFor([&] { return !portal.bound().isEmpty(); }));
        EXPECT_EQ(portal.bound(), (QStringList{"kovi-1=CTRL+LOGO+s", "kovi-2=CTRL+LOGO+v"})) << "both in one call";

        portal.press(QStringLiteral("kovi-2"));
        // A shortcut of someone else must be dropped. It is sent between the two known ones, so
        // passing it on would upset the expected 2, 1.
        portal.press(QStringLiteral("someone-else"));
        portal.press(QStringLiteral("kovi-1"));
        ASSERT_TRUE(waitFor([&] { return presses.size() == 2; }));
        EXPECT_EQ(presses, (QList<quint32>{2, 1}));
    }

    // The object and the name leave the bus first; then the thread is stopped and waited for,
    // because a QThread must not be destroyed while it runs.
    portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    portalThread.quit();
    portalThread.wait();
}

#include "DesktopShortcutsTests.moc"
