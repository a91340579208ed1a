// The desktop's colour scheme: read from the settings portal at start and
// followed live through its SettingChanged signal, on a private bus of the
// test's own (a dbus-daemon with no services to start) with a fake portal;
// KDE's kdeglobals where no portal answers or it has no preference.
#include "platform/ColorScheme.h"
#include "support/TempRoot.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace kovi;

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

// The portal's Settings interface as far as the colour scheme goes: Read
// answers the value in a variant in a variant, as the portal does.
class FakeSettingsPortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Value that Read hands out: 1 asks for dark, 2 for light and 0 states no preference.
    uint scheme = 0;
    // False makes Read answer with an error even for the right key, like a portal that lacks the
    // setting.
    bool knowsAppearance = true;

public slots:
    // QtDBus fills in the trailing QDBusMessage itself; it is not part of the method's D-Bus
    // signature, so a caller passes just the two strings.
    QDBusVariant Read(const QString& nameSpace, const QString& key, const QDBusMessage& message)
    {
        if (!knowsAppearance || nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
            // The error reply is sent by hand, so QtDBus has to be told not to send one from the
            // return value; the empty variant returned below goes nowhere.
            message.setDelayedReply(true);
            m_connection->send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                        QStringLiteral("Requested setting not found")));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

public:
    // The connection the portal is served on, set by servePortal and not owned here. Errors and
    // change signals go out through it, and null means the portal has not been served yet.
    QDBusConnection* m_connection = nullptr;
};

// A session bus of the test's own; the fake portal owns the portal's name on it.
struct PrivateBus {
    kovi::test::TempRoot folder;
    QProcess daemon;
    QString address;

    // Writes a bus configuration into the folder, runs dbus-daemon on it and takes the address
    // from the first line the daemon prints. Gives false when the file cannot be opened, the
    // daemon does not start within 10 s or no address has come after 20 s.
    bool start()
    {
        const QString config = folder.file("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // The socket is made inside the test's own folder, and the policy lets a client own
        // whatever name it asks for, which the fake needs to take the portal's name.
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(folder.path())
                       .toUtf8());
        // Closed before the daemon starts, so the buffered text is in the file when the daemon
        // reads it.
        file.close();
        // Without forking, the daemon stays the direct child of this QProcess and terminate
        // reaches it. The address is printed to descriptor 1, the standard output that readLine
        // reads from.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(10'000))
            return false;
        QDeadlineTimer deadline(20'000);
        while (!daemon.canReadLine() && !deadline.hasExpired())
            daemon.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    // Qt keeps connections by name for the whole process. Without dropping them here, a later test
    // asking for the same names would get back connections to this bus, whose daemon is gone.
    ~PrivateBus()
    {
        for (const char* name : {"kovi-test-portal", "kovi-test-app"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

// Members are destroyed in reverse order, so the served connection and the portal go before the
// bus they depend on, which is declared first.
struct ColorSchemeTest : ::testing::Test {
    PrivateBus bus;
    FakeSettingsPortal portal;
    // Kept as a member because servePortal stores its address in the portal, which sends through
    // it for the rest of the test.
    QDBusConnection served{QString()};
    kovi::test::TempRoot config;

    void SetUp() override { ASSERT_TRUE(bus.start()) << "dbus-daemon did not start"; }

    // Opens a connection of this name on the private bus, or gives back the one already open under
    // that name.
    QDBusConnection connection(const char* name) { return QDBusConnection::connectToBus(bus.address, QString::fromLatin1(name)); }

    // Registers the object before claiming the name, so a client that sees the name finds the
    // object behind it. An ASSERT in here leaves only this function, which is why callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    void servePortal()
    {
        served = connection("kovi-test-portal");
        ASSERT_TRUE(served.isConnected());
        portal.m_connection = &served;
        ASSERT_TRUE(served.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(served.registerService(kPortal));
    }

    // Needs servePortal first, since the signal leaves through the portal's connection. The value
    // travels in a single variant here, unlike the two layers of a Read reply.
    void emitChange(const QString& nameSpace, uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
        signal << nameSpace << QStringLiteral("color-scheme") << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(portal.m_connection->send(signal));
    }

    // Replaces the whole file with one window colour given as "r,g,b" text. The text is flushed
    // when the local QFile is destroyed, so it is complete once this returns.
    void writeKdeGlobals(const char* background)
    {
        QFile file(config.file("kdeglobals"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Colors:Window]\nBackgroundNormal=") + background + "\n");
    }

    // Waits until the scheme has had the portal's answer (or its error and the fallbacks).
    static bool decided(DesktopColorScheme& scheme) { return QTest::qWaitFor([&] { return scheme.decided(); }, 10'000); }
};

} // namespace

TEST_F(ColorSchemeTest, ThePortalsAnswerChoosesAndItsChangesFollowLive)
{
    ASSERT_NO_FATAL_FAILURE(servePortal());
    // Set before the scheme is built, because this is what its first Read is answered with.
    portal.scheme = 1; // prefers dark
    DesktopColorScheme scheme(connection("kovi-test-app"), config.path());
    ASSERT_TRUE(decided(scheme));
    EXPECT_TRUE(scheme.dark());
    EXPECT_TRUE(scheme.followsPortal());

    QSignalSpy changes(&scheme, &ColorScheme::darkChanged);
    const struct {
        const char* nameSpace;
        uint value;
        bool dark;
    } steps[] = {
        {"org.freedesktop.appearance", 2, false}, // prefers light
        {"org.gnome.desktop.interface", 1, false}, // another setting: not ours
        {"org.freedesktop.appearance", 1, true},
        {"org.freedesktop.appearance", 0, false}, // no preference: light
    };
    int expectedChanges = 0;
    // The portal's first answer already made the scheme dark. From there the steps expect a change
    // to light at 2, back to dark at 1 and to light at 0, three signals in all, and none for the
    // GNOME setting.
    bool last = true;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.nameSpace) + " " + std::to_string(step.value));
        ASSERT_NO_FATAL_FAILURE(emitChange(QString::fromLatin1(step.nameSpace), step.value));
        if (step.dark != last)
            ++expectedChanges;
        last = step.dark;
        // A marker change after each step shows the step was delivered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() == expectedChanges; }, 10'000));
        EXPECT_EQ(scheme.dark(), step.dark);
    }
}

TEST_F(ColorSchemeTest, WithoutAnAnswerFromThePortalKdeGlobalsChooses)
{
    const struct {
        const char* name;
        bool portal;        // a portal on the bus
        bool knowsSetting;  // which knows the appearance setting
        uint scheme;
        const char* kdeBackground; // null: no kdeglobals
        bool dark;
    } cases[] = {
        {"no portal, KDE's dark window colour", false, false, 0, "35,38,41", true},
        {"no portal, KDE's light window colour", false, false, 0, "239,240,241", false},
        {"no portal, nothing else", false, false, 0, nullptr, false},
        {"portal without the setting, KDE dark", true, false, 0, "35,38,41", true},
        {"portal without preference, KDE dark", true, true, 0, "35,38,41", true},
        {"portal prefers light over KDE dark", true, true, 2, "35,38,41", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the file, so a null background really means no kdeglobals and
        // no colour is left over from the case before.
        QFile::remove(config.file("kdeglobals"));
        if (c.kdeBackground)
            ASSERT_NO_FATAL_FAILURE(writeKdeGlobals(c.kdeBackground));
        if (c.portal && !portal.m_connection) // once served, the portal stays: its cases come last
            ASSERT_NO_FATAL_FAILURE(servePortal());
        portal.knowsAppearance = c.knowsSetting;
        portal.scheme = c.scheme;
        // A new scheme per case makes the start-up decision afresh, while the application's
        // connection is the same one from the second case on.
        DesktopColorScheme scheme(connection("kovi-test-app"), config.path());
        ASSERT_TRUE(decided(scheme));
        EXPECT_EQ(scheme.dark(), c.dark);
        // A portal that answers 0 is still followed although KDE's colour decides for now; one
        // that answers with an error is not.
        EXPECT_EQ(scheme.followsPortal(), c.portal && c.knowsSetting);
    }
}

TEST(ColorSchemeSettings, KdeAndGnomeValuesReadAsDarkOrLight)
{
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(1), true);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(2), false);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(0), std::nullopt);
    // A value outside 0 to 2 counts as no preference and not as a colour.
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(7), std::nullopt);

    // The samples come with quotes and sometimes a line end, which must not disturb the match. A
    // theme name with dark in it counts as dark, and 'default' is a definite light, not a missing
    // answer.
    const struct {
        const char* printed;
        std::optional<bool> dark;
    } gnome[] = {{"'prefer-dark'\n", true}, {"'prefer-light'", false}, {"'default'", false}, {"'Adwaita-dark'", true}, {"", std::nullopt}};
    for (const auto& g : gnome)
        EXPECT_EQ(DesktopColorScheme::fromGnomeSetting(QString::fromLatin1(g.printed)), g.dark) << g.printed;

    kovi::test::TempRoot folder;
    // No value is kept apart from false: it says that the file gives no answer, whereas false is a
    // light window colour such as 239,240,241.
    const struct {
        const char* text;
        std::optional<bool> dark;
    } kde[] = {
        {"[Colors:Window]\nBackgroundNormal=35,38,41\n", true},
        {"[Colors:Window]\nBackgroundNormal=239,240,241\n", false},
        {"[Colors:Window]\nBackgroundNormal=35,38\n", std::nullopt},      // damaged
        {"[Colors:Window]\nBackgroundNormal=300,38,41\n", std::nullopt},  // out of range
        {"[General]\nColorScheme=BreezeDark\n", std::nullopt},            // no window colour
    };
    for (const auto& k : kde) {
        QFile file(folder.file("kdeglobals"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(k.text);
        file.close();
        EXPECT_EQ(DesktopColorScheme::fromKdeGlobals(folder.file("kdeglobals")), k.dark) << k.text;
    }
    // A missing file reads the same as one without a window colour.
    EXPECT_EQ(DesktopColorScheme::fromKdeGlobals(folder.file("none")), std::nullopt);
}

#include "ColorSchemeTests.moc"
