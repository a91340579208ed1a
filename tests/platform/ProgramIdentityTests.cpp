// What a program is, told by what the system vouches for: a Flatpak
// sandbox's metadata or scope (from a /proc of the test's making), the Debian package
// records for a system file, and nothing for a file anyone could have put
// anywhere, whatever its name.
#include "platform/ProgramIdentity.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kovi::platform;
using Source = ProgramIdentity::Source;

TEST(ProgramIdentity, TheSandboxThePackageOrNothing)
{
    kovi::test::TempRoot proc;
    ASSERT_TRUE(QDir().mkpath(proc.file("77/root")));
    proc.write("77/root/.flatpak-info", "[Application]\nname=org.mozilla.firefox\nruntime=x\n");
    ASSERT_TRUE(QDir().mkpath(proc.file("78/root")));
    proc.write("78/root/.flatpak-info", "[Runtime]\nname=org.freedesktop.Platform\n");
    ASSERT_TRUE(QDir().mkpath(proc.file("80")));
    proc.write("80/cgroup", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                            "app-flatpak-com.google.Chrome-4821.scope\n");
    const QString copy = proc.file("firefox");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/dpkg-query"), copy));
    struct Case {
        qint64 pid;
        QString executable;
        ProgramIdentity identity;
    };
    const QString tool = QStringLiteral("/usr/bin/dpkg-query");
    const Case cases[] = {
        {77, copy, {Source::flatpak, QStringLiteral("org.mozilla.firefox"), copy}},
        {78, tool, {Source::package, QStringLiteral("dpkg"), tool}}, // a runtime names no application
        {79, tool + QStringLiteral(" (deleted)"), {Source::package, QStringLiteral("dpkg"), tool}}, // upgraded since
        {79, copy, {Source::unidentified, {}, copy}},
        {80, copy, {Source::flatpak, QStringLiteral("com.google.Chrome"), copy}}, // its root out of reach
        {79, QStringLiteral("/snap/firefox/1/usr/lib/firefox/firefox"),
         {Source::unidentified, {}, QStringLiteral("/snap/firefox/1/usr/lib/firefox/firefox")}}, // no such snap here
        {79, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        EXPECT_EQ(identifyProgram(c.pid, c.executable, 5000, proc.path()), c.identity);
    }
}
