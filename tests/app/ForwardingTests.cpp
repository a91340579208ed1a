// A second `kovi` process hands its arguments to the first and exits with
// what the first made of them.
#include "app/ForwardRequest.h"
#include "platform/SingleInstanceChannel.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::app;

namespace {

struct Primary {
    kovi::test::TempRoot temp;
    QString folder = temp.file("run");
    std::unique_ptr<SingleInstanceChannel> channel;
    QList<ForwardRequest> received;
    ForwardAnswer answer;

    Primary()
    {
        EXPECT_TRUE(SingleInstanceChannel::ensurePrivateFolder(folder));
        channel = std::make_unique<SingleInstanceChannel>(folder);
        EXPECT_EQ(channel->claim(), SingleInstanceChannel::Role::primary);
        EXPECT_TRUE(channel->listen([this](const QByteArray& bytes) -> std::optional<QByteArray> {
            const auto request = ForwardRequest::fromJson(bytes);
            if (!request)
                return std::nullopt;
            received << *request;
            return answer.toJson();
        }));
    }

    struct Run {
        int code = -1; // -1: it had to be killed
        QByteArray errors;
    };
    // Starts a second `kovi` with these arguments and runs this process's
    // events until it ends.
    Run runSecond(const QStringList& args, const QString& cwd)
    {
        QProcess second;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KOVI_RUNTIME_DIR", folder);
        env.insert("KOVI_STORAGE_ROOT", temp.file("library")); // only used if it wrongly became primary
        env.insert("KOVI_DEFAULTS_FILE", temp.file("defaults.json"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(cwd);
        second.start(KOVI_BINARY, args);
        QDeadlineTimer deadline(15000);
        while (second.state() != QProcess::NotRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Run run;
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished(5000);
        } else if (second.exitStatus() == QProcess::NormalExit) {
            run.code = second.exitCode();
        }
        run.errors = second.readAllStandardError();
        return run;
    }
};

} // namespace

TEST(Forwarding, ASecondKoviHandsItsArgumentsToTheFirstAndExits)
{
    Primary primary;
    const QString cwd = primary.temp.file("work");
    ASSERT_TRUE(QDir().mkpath(cwd));

    struct Case {
        QStringList args;
        ForwardRequest expected;
    };
    const Case cases[] = {
        {{"kovi://clip?id=6F9619FF-8B86-D011-B42D-00C04FC964FF", "a b.png"},
         {{"kovi://clip?id=6F9619FF-8B86-D011-B42D-00C04FC964FF"}, {cwd + "/a b.png"}, false}},
        {{"add", "x.pdf", "/elsewhere/y.mov"}, {{}, {cwd + "/x.pdf", "/elsewhere/y.mov"}, false}},
        {{}, {{}, {}, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        primary.received.clear();
        const auto run = primary.runSecond(c.args, cwd);
        EXPECT_EQ(run.code, 0) << run.errors.constData();
        ASSERT_EQ(primary.received.size(), 1);
        EXPECT_EQ(primary.received[0], c.expected);
    }
}

TEST(Forwarding, KoviAddSaysWhatWasRefusedAndFails)
{
    Primary primary;
    primary.answer.refused = QStringList{"/w/notes.txt: The image type is not supported."};
    const auto run = primary.runSecond({"add", "/w/notes.txt", "/w/a.png"}, primary.temp.path());
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.errors.contains("kovi: refused /w/notes.txt: The image type is not supported."))
        << run.errors.constData();
    ASSERT_EQ(primary.received.size(), 1);
    EXPECT_EQ(primary.received[0].files, (QStringList{"/w/notes.txt", "/w/a.png"}));
}

// The exit status of `kovi add` and of `kovi FILE…` is the rule of every
// door that takes files: it fails only when something was refused and
// nothing was taken, and names each refusal either way.
TEST(Forwarding, TheExitStatusFailsOnlyWhenNothingWasTaken)
{
    Primary primary;
    struct Case {
        const char* name;
        ForwardAnswer answer;
        int code;
    };
    const Case cases[] = {
        {"everything taken", {{}, 2}, 0},
        {"nothing to take", {{}, 0}, 0},
        {"one refused, one taken", {{"/w/notes.txt: The image type is not supported."}, 1}, 0},
        {"nothing importable",
         {{"/w/fake.mp4: not a video Kovi can read", "/w/fake.pdf: not a document Kovi can read"}, 0},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        primary.answer = c.answer;
        const auto run = primary.runSecond({"add", "/w/fake.mp4", "/w/fake.pdf"}, primary.temp.path());
        EXPECT_EQ(run.code, c.code) << run.errors.constData();
        QByteArray said;
        for (const QString& refused : c.answer.refused)
            said += "kovi: refused " + refused.toUtf8() + "\n";
        EXPECT_EQ(run.errors, said);
    }
}

TEST(Forwarding, AnswersRoundTripAndRefuseMalformedText)
{
    const ForwardAnswer answer{{"/a.txt: not a readable file", "x:y: not a Kovi link"}};
    EXPECT_EQ(ForwardAnswer::fromJson(answer.toJson()), answer);
    EXPECT_EQ(ForwardAnswer::fromJson("{}"), ForwardAnswer{});
    EXPECT_EQ(ForwardAnswer::fromJson(ForwardAnswer{{}, 3}.toJson()), (ForwardAnswer{{}, 3}));
    for (const char* text : {"", "[]", "{\"refused\":\"a\"}", "{\"refused\":[1]}", "ok", "{\"taken\":-1}",
                             "{\"taken\":1.5}", "{\"taken\":\"1\"}"})
        EXPECT_FALSE(ForwardAnswer::fromJson(text).has_value()) << text;
}

// A kovi started by a restart of this process waits for this process to let
// go of the single-instance lock instead of handing it its request, then
// becomes the running Kovi and answers.
TEST(Forwarding, ARestartedKoviWaitsForItsPredecessorAndThenRuns)
{
    Primary primary;
    QProcess restarted;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("KOVI_RUNTIME_DIR", primary.folder);
    env.insert("KOVI_STORAGE_ROOT", primary.temp.file("library"));
    env.insert("KOVI_DEFAULTS_FILE", primary.temp.file("defaults.json"));
    env.insert("HOME", primary.temp.path());
    env.insert("XDG_CONFIG_HOME", primary.temp.file("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    restarted.setProcessEnvironment(env);
    restarted.setProcessChannelMode(QProcess::ForwardedOutputChannel); // its log is read here
    restarted.start(KOVI_BINARY, {SingleInstanceChannel::restartArgument(QCoreApplication::applicationPid())});
    ASSERT_TRUE(restarted.waitForStarted(10000));

    // Until it says it waits for this process (its log line), however slow
    // its start on a busy machine.
    QByteArray log;
    QDeadlineTimer waiting(60000);
    while (!log.contains("waiting for the Kovi that is quitting") && !waiting.hasExpired()
           && restarted.state() == QProcess::Running) {
        restarted.waitForReadyRead(20);
        log += restarted.readAllStandardError();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(log.contains("waiting for the Kovi that is quitting")) << log.toStdString();
    EXPECT_TRUE(primary.received.isEmpty()) << "the restarted Kovi handed its request to the one quitting";
    EXPECT_EQ(restarted.state(), QProcess::Running);

    primary.channel.reset(); // this "old" Kovi quits
    std::optional<ForwardAnswer> answer;
    QDeadlineTimer deadline(60000);
    while (!answer && !deadline.hasExpired() && restarted.state() == QProcess::Running) {
        const auto sent = SingleInstanceChannel::send(primary.folder, ForwardRequest{{}, {}, false}.toJson(), 2000);
        if (sent.ok())
            answer = ForwardAnswer::fromJson(sent.value());
    }
    EXPECT_TRUE(answer.has_value()) << "the restarted Kovi runs and answers";
    restarted.terminate();
    if (!restarted.waitForFinished(15000)) {
        restarted.kill();
        restarted.waitForFinished(5000);
    }
}
