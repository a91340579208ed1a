// "kovi check-library" run as a person or a script runs it: the real binary
// on a library in a private folder. Its store's indexes use Kovi's own SQL
// functions, so the check passes only with them registered.
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/TempRoot.h"
#include "support/Unprivileged.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kovi;

namespace {

// Runs the built kovi binary as a child process against libraries in a temporary folder and judges
// it by exit status and printed text. Most tests fill a library through PersistenceController, let
// that close, then add, cut or overwrite files before checkLibrary launches the command. The
// statuses expected are 0 when nothing worse than orphans or partial copies is listed, 1 for a
// missing file or a damaged store, and 2 for a folder that does not exist. The last test starts
// the application itself on a damaged store and reads its error output while it is still running.
struct CheckRun {
    // -1 is a status none of the tests expects, so a struct that was never filled can't pass for a
    // finished run.
    int status = -1;
    QString out, err;
};

// Copies the test process's whole environment first, so that PATH and the like still reach the
// child, then sets the storage root. The offscreen platform lets Qt start without a display.
QProcessEnvironment koviEnvironment(const QString& storageRoot)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVI_STORAGE_ROOT"), storageRoot);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Blocks until the command ends, for 60 seconds at the longest. A timeout is recorded but doesn't
// return, so the caller's checks still run on whatever was gathered by then.
CheckRun checkLibrary(const QString& storageRoot)
{
    QProcess kovi;
    kovi.setProcessEnvironment(koviEnvironment(storageRoot));
    // Wholly as the effective user (Qt refuses to run with differing ids).
    kovi.setChildProcessModifier([] {
        // Runs in the child between fork and exec, hence the bare system calls and _exit, which
        // skips the exit handlers copied from the parent. The group ids go first, because a
        // process that has given up its user id may no longer be allowed to change them.
        const gid_t g = ::getegid();
        const uid_t u = ::geteuid();
        if (::setresgid(g, g, g) != 0 || ::setresuid(u, u, u) != 0)
            ::_exit(127);
    });
    kovi.start(QStringLiteral(KOVI_BINARY), {QStringLiteral("check-library")});
    EXPECT_TRUE(kovi.waitForFinished(60000));
    return {kovi.exitCode(), QString::fromUtf8(kovi.readAllStandardOutput()), QString::fromUtf8(kovi.readAllStandardError())};
}

QString mediaName(const char* suffix) { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1String(suffix); }

// Opening with WriteOnly empties an existing file before the one byte is written. QFile's
// destructor flushes and closes it, so the byte is on disk before a child process looks. A failed
// ASSERT leaves only this function, and the caller goes on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// A library with one clip, its store closed.
void makeLibrary(const QString& library)
{
    auto defaults = Defaults::inMemory();
    ManualClock clock;
    // Declared last and so destroyed first, while the defaults and the clock it was handed still
    // exist.
    store::PersistenceController persistence({library, {}, {}}, *defaults, clock);
    ASSERT_TRUE(persistence.open().ok());
    auto* clip = persistence.mainContext().insert<store::Clip>();
    clip->setId(QUuid::createUuid());
    clip->setTitle(QStringLiteral("kept"));
    ASSERT_TRUE(persistence.mainContext().save().ok());
}

} // namespace

// One library passes through three states: a file that a clip names is missing, that file is put
// in place, then the store is damaged. Each run builds on the files left by the step before, so
// the order matters. The orphan stays throughout, and the 0 of the second run shows that an orphan
// alone is no failure.
TEST(LibraryCheck, TheStoreFilesAndOrphansOfALibraryAreChecked)
{
    kovi::test::TempRoot root;
    const QString library = root.file(QStringLiteral("lib"));
    const QString present = mediaName("-base.png"), absent = mediaName(".mov"), orphan = mediaName("-web.jpg");
    {
        // The inner block ends the controller's life, and with it its hold on the store, before
        // another process opens the same file.
        auto defaults = Defaults::inMemory();
        ManualClock clock;
        store::PersistenceController persistence({library, {}, {}}, *defaults, clock);
        ASSERT_TRUE(persistence.open().ok());
        auto& ctx = persistence.mainContext();
        auto* image = ctx.insert<store::Clip>();
        image->setId(QUuid::createUuid());
        image->setTitle(QStringLiteral("Émile's café")); // through the folding indexes
        image->setFileName(present);
        auto* video = ctx.insert<store::Clip>();
        video->setId(QUuid::createUuid());
        video->setVideoFileName(absent);
        // A clip that names no file, so the check also meets a row with nothing to look for.
        auto* note = ctx.insert<store::Clip>();
        note->setId(QUuid::createUuid());
        ASSERT_TRUE(ctx.save().ok());
    }
    touch(library + QLatin1Char('/') + present);
    touch(library + QLatin1Char('/') + orphan);
    touch(library + QStringLiteral("/notes.txt")); // not media: never an orphan

    const CheckRun missing = checkLibrary(library);
    EXPECT_EQ(missing.status, 1) << missing.out.toStdString() << missing.err.toStdString();
    EXPECT_TRUE(missing.out.contains(QStringLiteral("missing: ")) && missing.out.contains(absent)) << missing.out.toStdString();
    EXPECT_TRUE(missing.out.contains(QStringLiteral("orphan: ") + orphan)) << missing.out.toStdString();
    EXPECT_FALSE(missing.out.contains(QStringLiteral("notes.txt")));
    EXPECT_TRUE(missing.out.contains(QStringLiteral("Integrity check passed")));

    touch(library + QLatin1Char('/') + absent);
    const CheckRun sound = checkLibrary(library);
    EXPECT_EQ(sound.status, 0) << sound.out.toStdString() << sound.err.toStdString();
    EXPECT_FALSE(sound.out.contains(QStringLiteral("missing: ")));

    // A damaged page of the store.
    QFile store(library + QStringLiteral("/ClipModel.sqlite"));
    ASSERT_TRUE(store.open(QIODevice::ReadWrite));
    // The bytes from 8192 up to 16384 are overwritten. The size check makes sure they lie inside
    // the file, so the write replaces content and doesn't merely append. The first 8192 bytes,
    // SQLite's header among them, stay whole: the store still opens, and the integrity check has
    // to find the damage.
    ASSERT_GT(store.size(), 4 * 4096);
    store.seek(2 * 4096);
    store.write(QByteArray(2 * 4096, '\x5a'));
    store.close();
    const CheckRun damaged = checkLibrary(library);
    EXPECT_EQ(damaged.status, 1) << damaged.out.toStdString() << damaged.err.toStdString();
    EXPECT_TRUE(damaged.out.contains(QStringLiteral("integrity: "))) << damaged.out.toStdString();

    EXPECT_EQ(checkLibrary(root.file(QStringLiteral("nowhere"))).status, 2);
}

// Each case makes the store impossible to open, on a library of its own. The result must be 1 with
// a sentence naming the store, not the 2 given for a folder that isn't there.
TEST(LibraryCheck, ADamagedStoreIsReportedWithItsReasonNotAsNoLibrary)
{
    struct Case {
        const char* name;
        // Receives the file closed and may leave it open, as the loop closes it afterwards. An
        // ASSERT inside one of these lambdas leaves only the lambda.
        std::function<void(QFile&)> damage;
        bool unreadable = false;
    } const cases[] = {
        {"truncated", [](QFile& f) { ASSERT_TRUE(f.resize(f.size() / 2)); }},
        {"garbage", [](QFile& f) {
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(QByteArray(64 * 1024, '\x5a'));
         }},
        {"unreadable", [](QFile& f) { ASSERT_TRUE(f.setPermissions({})); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kovi::test::TempRoot root;
        const QString library = root.file(QStringLiteral("lib"));
        makeLibrary(library);
        QFile store(library + QStringLiteral("/ClipModel.sqlite"));
        // SQLite could take content back out of a leftover write-ahead log, so the log and its
        // index go first and the main file is all there is.
        for (const char* side : {"-wal", "-shm"})
            QFile::remove(store.fileName() + QLatin1String(side));
        c.damage(store);
        // Pushes the garbage out of QFile's buffer before the child reads the file.
        store.close();
        CheckRun run;
        {
            // Root may read a file whatever its permission bits, so the unreadable case needs an
            // ordinary effective user, which checkLibrary's child then takes on for its real and
            // saved ids too.
            kovi::test::Unprivileged unprivileged({root.path()});
            ASSERT_TRUE(unprivileged.ok());
            run = checkLibrary(library);
        }
        EXPECT_EQ(run.status, 1) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("The library is damaged: its store ClipModel.sqlite can't be opened: ")))
            << run.out.toStdString();
    }
}

// A leftover partial copy is listed by its path inside the library, here below inbox, and leaves
// the status at 0.
TEST(LibraryCheck, PartialCopiesOfSavesCutShortAreListed)
{
    kovi::test::TempRoot root;
    const QString library = root.file(QStringLiteral("lib"));
    makeLibrary(library);
    QDir().mkpath(library + QStringLiteral("/inbox"));
    const QString stale = QStringLiteral(".0F5C2E9A-1B2C-4D3E-8F40-112233445566.jpg.part");
    touch(library + QStringLiteral("/inbox/") + stale);
    const CheckRun run = checkLibrary(library);
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("partial: inbox/") + stale)) << run.out.toStdString();
}

// Kovi started on a damaged store says why and where the backups are, and
// waits for the person instead of ending at once.
TEST(LibraryCheck, KoviOnADamagedStoreShowsTheReasonInsteadOfEnding)
{
    kovi::test::TempRoot root;
    const QString library = root.file(QStringLiteral("lib"));
    QDir().mkpath(library);
    QFile store(library + QStringLiteral("/ClipModel.sqlite"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(QByteArray(8192, '\x5a'));
    store.close();
    const QByteArray before = QByteArray(8192, '\x5a');

    QProcess kovi;
    QProcessEnvironment env = koviEnvironment(library);
    // Runtime folder, configuration and defaults all lie in the temporary root, so the run neither
    // meets a Kovi this user already has open nor touches that user's settings.
    env.insert(QStringLiteral("KOVI_RUNTIME_DIR"), root.file(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.file(QStringLiteral("config")));
    env.insert(QStringLiteral("KOVI_DEFAULTS_FILE"), root.file(QStringLiteral("defaults.json")));
    kovi.setProcessEnvironment(env);
    kovi.start(QStringLiteral(KOVI_BINARY), {});
    ASSERT_TRUE(kovi.waitForStarted());
    QByteArray err;
    QDeadlineTimer deadline(60000);
    // A message can arrive split over several reads, so the pieces are joined before searching.
    // The loop also ends when the child exits or 60 seconds have passed.
    while (!err.contains("the library can't be opened") && kovi.state() == QProcess::Running && !deadline.hasExpired()) {
        kovi.waitForReadyRead(200);
        err += kovi.readAllStandardError();
    }
    EXPECT_TRUE(err.contains("it is not a library store")) << err.constData();
    EXPECT_FALSE(err.contains("Unresolved error")) << err.constData();
    EXPECT_EQ(kovi.state(), QProcess::Running) << "ended without waiting for the person";
    // The process is asked to end before the store is compared, so a change made on leaving would
    // show up as well.
    kovi.terminate();
    if (!kovi.waitForFinished(10000))
        kovi.kill();
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_EQ(store.readAll(), before) << "the damaged store was changed";
}
