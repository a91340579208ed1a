// Three libraries, each run by a `kovi` process of its own, sync through one
// folder named by KOVI_SYNC_TARGET. Between their runs the log positions on
// the target are made false (as a damaged file or a faulty peer would leave
// them): a library that returns and one that joins still get every clip, and
// no log leaves the target before every machine with a state there has
// applied it.
#include "platform/objectstore/Connection.h"
#include "support/TempRoot.h"
#include "sync/SyncLayout.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <cmath>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/prctl.h>

using namespace kovi;

namespace {

namespace layout = sync::layout;

// One library and the `kovi` that runs it, in a private home of its own.
class Library {
public:
    Library(QString name, QString target) : m_name(std::move(name)), m_target(std::move(target))
    {
        QDir().mkpath(m_home.file(QStringLiteral("run")));
        QFile::setPermissions(m_home.file(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile defaults(m_home.file(QStringLiteral("defaults.json")));
        EXPECT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write("{\"hasOnboardedV1\": true}");
    }
    ~Library() { quit(); }

    const QString& name() const { return m_name; }
    bool running() const { return m_process && m_process->state() != QProcess::NotRunning; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KOVI_STORAGE_ROOT"), m_home.file(QStringLiteral("library")));
        env.insert(QStringLiteral("KOVI_DEFAULTS_FILE"), m_home.file(QStringLiteral("defaults.json")));
        env.insert(QStringLiteral("KOVI_RUNTIME_DIR"), m_home.file(QStringLiteral("run")));
        env.insert(QStringLiteral("KOVI_SYNC_TARGET"), QUrl::fromLocalFile(m_target).toString());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.file(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.file(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // Starts this library's Kovi and waits until its channel listens.
    void start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(environment());
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process->start(QStringLiteral(KOVI_BINARY), {});
        ASSERT_TRUE(m_process->waitForStarted(10000));
        QDeadlineTimer deadline(60000);
        while (!QFile::exists(m_home.file(QStringLiteral("run/kovi.sock"))) && running() && !deadline.hasExpired())
            readLog(50);
        ASSERT_TRUE(QFile::exists(m_home.file(QStringLiteral("run/kovi.sock")))) << m_name.toStdString() << " did not start\n"
                                                                                  << m_log.toStdString();
    }

    // Quits it as a person who ends the program would, at any moment.
    void quit()
    {
        if (!m_process)
            return;
        if (running()) {
            m_process->terminate();
            if (!m_process->waitForFinished(10000))
                m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_log += m_process->readAll();
        m_process.reset();
    }

    // `kovi save-note`, handed to the running Kovi.
    void saveNote(const QString& title)
    {
        QProcess save;
        save.setProcessEnvironment(environment());
        save.start(QStringLiteral(KOVI_BINARY), {QStringLiteral("save-note"), QStringLiteral("--title"), title,
                                                 QStringLiteral("Words of ") + title});
        ASSERT_TRUE(save.waitForFinished(30000));
        ASSERT_EQ(save.exitCode(), 0) << save.readAllStandardError().toStdString();
    }

    void readLog(int waitMs)
    {
        if (running()) {
            m_process->waitForReadyRead(waitMs);
            m_log += m_process->readAll();
        } else {
            QThread::msleep(waitMs);
        }
    }
    const QByteArray& log() const { return m_log; }

    // What the library's store holds now (read beside the running Kovi).
    QStringList titles() const { return strings(QByteArrayLiteral("SELECT title FROM Clip ORDER BY title")); }
    QString device() const { return strings(QByteArrayLiteral("SELECT value FROM SyncMeta WHERE key = 'device'")).value(0); }
    qint64 position(const QString& device) const
    {
        return strings(QByteArrayLiteral("SELECT value FROM SyncMeta WHERE key = 'position/") + device.toUtf8() + "'")
            .value(0)
            .toLongLong();
    }
    bool sentEverything() const
    {
        return strings(QByteArrayLiteral("SELECT COUNT(*) FROM SyncRecord WHERE pending = 1")).value(0) == QLatin1String("0")
            && !strings(QByteArrayLiteral("SELECT value FROM SyncMeta WHERE key = 'exported'")).isEmpty();
    }

private:
    QStringList strings(const QByteArray& sql) const
    {
        const QString path = m_home.file(QStringLiteral("library/ClipModel.sqlite"));
        if (!QFile::exists(path))
            return {};
        os::Connection db;
        if (!db.openReadOnly(path))
            return {};
        os::Statement st = db.prepare(sql);
        QStringList out;
        while (st.isValid() && st.step())
            out << st.text(0);
        st.reset();
        return out;
    }

    QString m_name;
    QString m_target;
    kovi::test::TempRoot m_home;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_log;
};

enum class Place { description, state, both };
enum class Falsehood { tooHigh, negative, notANumber, unknownMachine, otherDatabase };

struct Case {
    const char* name;
    Place place;
    Falsehood falsehood;
};

// Rewrites the positions in a description or state: each machine's, or one
// for a machine that never was.
void falsify(const QString& path, const QStringList& devices, Falsehood falsehood)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject positions = json.value(QStringLiteral("positions")).toObject();
    const QJsonValue tooHigh(std::ldexp(1.0, 50));
    switch (falsehood) {
    case Falsehood::unknownMachine: positions.insert(QStringLiteral("0000FFFF-NEVER-WAS"), tooHigh); break;
    case Falsehood::otherDatabase: json.insert(QStringLiteral("database"), QStringLiteral("0000000000000001-ELSEWHERE.sqlite")); break;
    default:
        for (const QString& device : devices)
            positions.insert(device, falsehood == Falsehood::tooHigh ? tooHigh
                                     : falsehood == Falsehood::negative ? QJsonValue(-3)
                                                                        : QJsonValue(QStringLiteral("many")));
    }
    json.insert(QStringLiteral("positions"), positions);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
}

class FalsePositions : public ::testing::TestWithParam<Case> {
protected:
    kovi::test::TempRoot targetRoot;
    QString target = targetRoot.file(QStringLiteral("target"));
    Library a{QStringLiteral("A"), target}, b{QStringLiteral("B"), target}, c{QStringLiteral("C"), target};
    QList<Library*> all{&a, &b, &c};
    const bool made = QDir().mkpath(target);
    // The logs of each machine seen on the target so far.
    QMap<QString, QSet<qint64>> seenLogs;

    QSet<qint64> logsOn(const QString& device) const
    {
        QSet<qint64> out;
        for (const QString& name : QDir(target + QLatin1Char('/') + layout::logFolder(device)).entryList(QDir::Files))
            if (const auto n = layout::logSequence(name))
                out.insert(*n);
        return out;
    }

    // A log gone from the target was applied by every library whose machine
    // has a state there.
    void checkNoLogLeftTooSoon()
    {
        for (Library* writer : std::as_const(all)) {
            const QString device = writer->device();
            if (device.isEmpty())
                continue;
            const QSet<qint64> now = logsOn(device);
            QSet<qint64>& seen = seenLogs[device];
            for (qint64 n : std::as_const(seen)) {
                if (now.contains(n))
                    continue;
                for (Library* reader : std::as_const(all)) {
                    const QString other = reader->device();
                    if (reader == writer || other.isEmpty() || !QFile::exists(target + QLatin1Char('/') + layout::stateFile(other)))
                        continue;
                    EXPECT_GE(reader->position(device), n)
                        << "log " << n << " of " << writer->name().toStdString() << " left before "
                        << reader->name().toStdString() << " applied it";
                }
            }
            seen = now;
        }
    }

    // Waits (reading the logs of the running Kovis and checking the target
    // as it goes) until done() holds.
    bool waitUntil(const std::function<bool()>& done, int ms = 90000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            checkNoLogLeftTooSoon();
            if (done())
                return true;
            for (Library* l : std::as_const(all))
                l->readLog(30);
            QCoreApplication::processEvents();
        }
        return done();
    }

    std::string logs() const
    {
        std::string out;
        for (const Library* l : all)
            out += "--- " + l->name().toStdString() + "\n" + l->log().toStdString();
        return out;
    }

    QStringList titles(int n) const
    {
        QStringList out;
        for (int i = 1; i <= n; ++i)
            out << QStringLiteral("A note %1").arg(i);
        return out;
    }
};

TEST_P(FalsePositions, EveryLibraryGetsEveryClipAndNoLogLeavesTooSoon)
{
    const Case& row = GetParam();
    ASSERT_TRUE(made);
    // A saves three notes, B receives them, both quit.
    ASSERT_NO_FATAL_FAILURE(a.start());
    for (const QString& title : titles(3))
        ASSERT_NO_FATAL_FAILURE(a.saveNote(title));
    ASSERT_TRUE(waitUntil([&] {
        return a.sentEverything() && !QDir(target + QLatin1Char('/') + layout::kSnapshots).entryList({QStringLiteral("*.json")}).isEmpty();
    })) << logs();
    ASSERT_NO_FATAL_FAILURE(b.start());
    const QString aDevice = a.device(), bDevice = b.device();
    ASSERT_TRUE(waitUntil([&] { 
        return b.titles() == titles(3) && b.position(aDevice) > 0 && QFile::exists(target + QLatin1Char('/') + layout::stateFile(bDevice));
    })) << logs();
    a.quit();
    b.quit();

    // The positions on the target are made false while no Kovi runs.
    const QStringList devices{aDevice, bDevice};
    if (row.place != Place::state)
        for (const QString& name : QDir(target + QLatin1Char('/') + layout::kSnapshots).entryList({QStringLiteral("*.json")}))
            ASSERT_NO_FATAL_FAILURE(falsify(target + QLatin1Char('/') + layout::kSnapshots + QLatin1Char('/') + name, devices, row.falsehood));
    if (row.place != Place::description)
        for (const QString& device : devices)
            ASSERT_NO_FATAL_FAILURE(falsify(target + QLatin1Char('/') + layout::stateFile(device), devices, row.falsehood));

    // A saves two more; C joins while B is away; then B returns.
    ASSERT_NO_FATAL_FAILURE(a.start());
    for (const QString& title : titles(5).mid(3))
        ASSERT_NO_FATAL_FAILURE(a.saveNote(title));
    ASSERT_TRUE(waitUntil([&] { return a.titles() == titles(5) && a.sentEverything(); })) << logs();
    ASSERT_NO_FATAL_FAILURE(c.start());
    EXPECT_TRUE(waitUntil([&] { return c.titles() == titles(5); })) << c.titles().join(", ").toStdString() << "\n" << logs();
    ASSERT_NO_FATAL_FAILURE(b.start());
    EXPECT_TRUE(waitUntil([&] { return b.titles() == titles(5); })) << b.titles().join(", ").toStdString() << "\n" << logs();
    // A round more for A to let go what every machine has now applied.
    waitUntil([] { return false; }, 3000);
    for (Library* l : std::as_const(all))
        l->quit();
    checkNoLogLeftTooSoon();
    for (Library* l : std::as_const(all))
        EXPECT_EQ(l->titles(), titles(5)) << l->name().toStdString();
}

const Case kCases[] = {
    {"TooHighInTheDescription", Place::description, Falsehood::tooHigh},
    {"TooHighInTheStates", Place::state, Falsehood::tooHigh},
    {"TooHighInBoth", Place::both, Falsehood::tooHigh},
    {"NegativeInTheDescription", Place::description, Falsehood::negative},
    {"NegativeInTheStates", Place::state, Falsehood::negative},
    {"NegativeInBoth", Place::both, Falsehood::negative},
    {"NotANumberInTheDescription", Place::description, Falsehood::notANumber},
    {"NotANumberInTheStates", Place::state, Falsehood::notANumber},
    {"NotANumberInBoth", Place::both, Falsehood::notANumber},
    {"AMachineThatNeverWas", Place::both, Falsehood::unknownMachine},
    {"ADescriptionOfAnotherDatabase", Place::description, Falsehood::otherDatabase},
};

INSTANTIATE_TEST_SUITE_P(Sync, FalsePositions, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
