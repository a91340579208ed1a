// Reading the clipboard through a clipboard command (wl-paste, xclip): which
// type a save takes, and a fake command that lists types and prints one,
// prints too much, or never ends.
#include "platform/ClipboardReader.h"
#include "support/TempRoot.h"
#include "ingest/IntakeLibrary.h"

#include <QFile>
#include <QMap>
#include <gtest/gtest.h>
#include <optional>

using namespace kovi;

namespace {

// Checks which offered clipboard type is taken, and how a reader built on an outside command turns
// its output into contents or a problem. The first test is a table over preferredClipboardType().
// The parameterised one writes a shell script for each case, runs it through
// CommandClipboardReader under tight limits, waits for the callback and compares a copy of what
// arrived. Scripts that go beyond listing types branch on their first argument, since the same
// program both lists the types and prints one.
TEST(ClipboardType, FilesThenImagesInTheLibrarysOrderThenText)
{
    const struct {
        QStringList offered;
        // An empty string means that nothing on offer can be taken.
        QString taken;
    } cases[] = {
        {{"text/plain", "text/uri-list", "x-special/gnome-copied-files"}, "text/uri-list"},
        {{"text/html", "image/jpeg", "image/png"}, "image/png"},
        {{"TEXT", "STRING", "UTF8_STRING", "text/plain"}, "UTF8_STRING"},
        {{"text/plain", "text/plain;charset=utf-8"}, "text/plain;charset=utf-8"},
        {{"image/x-unknown", "application/octet-stream"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferredClipboardType(c.offered), c.taken) << c.offered.join(',').toStdString();
}

struct CommandCase {
    const char* name;
    const char* script; // the fake command's body: $1 is --list-types, or --no-newline --type T
    bool read;          // contents, else a problem
    // Empty when the read should succeed but hold nothing.
    const char* format; // what the contents hold
    QByteArray bytes;
    const char* problem;
};

class ClipboardCommandRead : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ClipboardCommandRead, ReadsThePreferredTypeWithinItsBounds)
{
    test::TempRoot dir;
    const QString program = dir.write(QStringLiteral("fake-paste"), QByteArray("#!/bin/sh\n") + GetParam().script);
    // The file needs the execute bit, or the reader could not start it as a program.
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ClipboardLimits limits;
    // Small enough that the script printing 5000 bytes goes over it, while the 8 bytes of PNGBYTES
    // fit.
    limits.maxImageBytes = 1000;
    // Keeps the case that sleeps for 600 seconds down to about half a second.
    limits.timeout = std::chrono::milliseconds(500);
    CommandClipboardReader reader(ClipboardCommand::wlPaste(program), limits);

    struct Read {
        // An absent map and an empty map differ: the first is a failed read, the second an empty
        // clipboard.
        std::optional<QMap<QString, QByteArray>> contents; // format → bytes; none: not read
        QString problem;
    };
    std::optional<Read> result;
    reader.read([&](const QMimeData* data, const QString& problem) {
        result.emplace(Read{std::nullopt, problem});
        // The formats are copied out here, so the checks after the wait do not depend on the
        // pointer staying valid.
        if (data) {
            result->contents.emplace();
            for (const QString& format : data->formats())
                result->contents->insert(format, data->data(format));
        }
    });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    const auto& [data, problem] = *result;
    if (!GetParam().read) {
        EXPECT_FALSE(data.has_value());
        EXPECT_TRUE(problem.contains(QLatin1String(GetParam().problem))) << problem.toStdString();
        return;
    }
    ASSERT_TRUE(data.has_value()) << problem.toStdString();
    EXPECT_TRUE(problem.isEmpty());
    // A command that fails while listing types counts as an empty clipboard, without a problem.
    // The same exit code while printing a listed type is a problem, as in ChangedWhileRead.
    if (*GetParam().format == 0)
        EXPECT_TRUE(data->isEmpty());
    else
        EXPECT_EQ(data->value(QLatin1String(GetParam().format)), GetParam().bytes);
}

// TextOfALink offers text/plain;charset=utf-8 but expects its bytes under text/plain. In
// ACommandThatNeverEnds, exec makes sleep replace the shell, so ending that one process ends the
// sleep too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardCommandRead,
    ::testing::Values(
        CommandCase{"AnImage",
                    "if [ \"$1\" = --list-types ]; then printf 'text/html\\nimage/png\\n'; exit 0; fi\n"
                    "[ \"$1 $2 $3\" = '--no-newline --type image/png' ] && printf 'PNGBYTES'\n",
                    true, "image/png", "PNGBYTES", ""},
        CommandCase{"TextOfALink",
                    "if [ \"$1\" = --list-types ]; then printf 'text/plain;charset=utf-8\\n'; exit 0; fi\n"
                    "printf 'https://example.com/a'\n",
                    true, "text/plain", "https://example.com/a", ""},
        CommandCase{"NothingCopied", "echo 'Nothing is copied' >&2; exit 1\n", true, "", "", ""},
        CommandCase{"AnImageOverTheBound",
                    "if [ \"$1\" = --list-types ]; then echo image/png; exit 0; fi\n"
                    "head -c 5000 /dev/zero\n",
                    false, "", "", "more than"},
        CommandCase{"ACommandThatNeverEnds", "exec sleep 600\n", false, "", "", "did not answer"},
        CommandCase{"ChangedWhileRead",
                    "if [ \"$1\" = --list-types ]; then echo image/png; exit 0; fi\nexit 1\n",
                    false, "", "", "changed while it was read"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
