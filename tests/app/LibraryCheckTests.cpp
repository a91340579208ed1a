// "kovi check-library" run as a person or a script runs it: the real binary
// on a library in a private folder. Its store's indexes use Kovi's own SQL
// functions, so the check passes only with them registered.
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/TempRoot.h"

#include <QFile>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

using namespace kovi;

namespace {

struct CheckRun {
    int status = -1;
    QString out, err;
};

CheckRun checkLibrary(const QString& storageRoot)
{
    QProcess kovi;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVI_STORAGE_ROOT"), storageRoot);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    kovi.setProcessEnvironment(env);
    kovi.start(QStringLiteral(KOVI_BINARY), {QStringLiteral("check-library")});
    EXPECT_TRUE(kovi.waitForFinished(60000));
    return {kovi.exitCode(), QString::fromUtf8(kovi.readAllStandardOutput()), QString::fromUtf8(kovi.readAllStandardError())};
}

QString mediaName(const char* suffix) { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1String(suffix); }

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST(LibraryCheck, TheStoreFilesAndOrphansOfALibraryAreChecked)
{
    kovi::test::TempRoot root;
    const QString library = root.file(QStringLiteral("lib"));
    const QString present = mediaName("-base.png"), absent = mediaName(".mov"), orphan = mediaName("-web.jpg");
    {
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
    ASSERT_GT(store.size(), 4 * 4096);
    store.seek(2 * 4096);
    store.write(QByteArray(2 * 4096, '\x5a'));
    store.close();
    const CheckRun damaged = checkLibrary(library);
    EXPECT_EQ(damaged.status, 1) << damaged.out.toStdString() << damaged.err.toStdString();
    EXPECT_TRUE(damaged.out.contains(QStringLiteral("integrity: "))) << damaged.out.toStdString();

    EXPECT_EQ(checkLibrary(root.file(QStringLiteral("nowhere"))).status, 2);
}
