// Writes the seeds that are files in Kovi's own formats, made by the code
// that writes them: the change log a small library sends, a snapshot of it,
// the state and snapshot description a sync round leaves on the target, an
// original's record, and a model checkpoint.
//   kovi_make_fuzz_seeds <fuzz/corpus>
#include "FuzzLibrary.h"
#include "SyncRound.h"
#include "sync/OriginalRecord.h"
#include "analysis/clip/StateDictArchive.h"

#include <QCoreApplication>
#include <cstdio>

using namespace kovi;

namespace {

bool writeSyncSeeds(const QString& corpus)
{
    fuzz::FuzzLibrary library(QStringLiteral("there"));
    auto db = library.connection();
    sync::ChangeLog log(*db, library.schema, library.store->identifier());
    auto batch = log.pendingBatch(1 << 20);
    if (!batch || batch.value().changeset.isEmpty())
        return false;
    QFile changes(corpus + QStringLiteral("/sync_changelog/library.changeset"));
    if (!changes.open(QIODevice::WriteOnly) || changes.write(batch.value().changeset) < 0)
        return false;
    // Small pages keep the snapshot (and what the fuzzer mutates) small.
    if (!db->exec(QStringLiteral("PRAGMA page_size = 512")))
        return false;
    const QString snapshot = corpus + QStringLiteral("/sync_snapshot/library.sqlite");
    QFile::remove(snapshot);
    os::Statement st = db->prepare(QByteArrayLiteral("VACUUM INTO ?"));
    st.bind(1, snapshot);
    return bool(db->run(st, QStringLiteral("snapshot")));
}

bool writeSeed(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writeSyncFileSeeds(const QString& corpus)
{
    const fuzz::SyncRound round;
    const QByteArray device = round.device().toUtf8();
    const QByteArray state = round.files().value(sync::layout::stateFile(round.device())).replace(device, round.kDevice);
    const QByteArray description =
        round.files().value(round.peerSnapshot + QStringLiteral(".json")).replace(device, round.kDevice);
    const sync::OriginalRecord record{QStringLiteral("IMG_0042.heic"), QString(64, QLatin1Char('a')), 1'048'576};
    return !state.isEmpty() && !description.isEmpty()
        && writeSeed(corpus + QStringLiteral("/sync_device_state/state.json"), state)
        && writeSeed(corpus + QStringLiteral("/sync_snapshot_description/snapshot.json"), description)
        && writeSeed(corpus + QStringLiteral("/original_record/record.json"), record.toJson());
}

bool writeCheckpointSeed(const QString& corpus)
{
    using analysis::StateDictArchive;
    using analysis::TensorType;
    auto bytes = [](int n, int size) { return QByteArray(n * size, '\x01'); };
    const std::vector<StateDictArchive::Entry> entries{
        {"conv.weight", TensorType::Float32, {2, 1, 2}, bytes(4, 4)},
        {"norm.bias", TensorType::Float16, {3}, bytes(3, 2)},
        {"steps", TensorType::Int64, {}, bytes(1, 8)},
    };
    return StateDictArchive::write(corpus + QStringLiteral("/checkpoint/model.pt"), entries);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: %s <fuzz/corpus>\n", argv[0]);
        return 2;
    }
    const QString corpus = QString::fromLocal8Bit(argv[1]);
    return writeSyncSeeds(corpus) && writeSyncFileSeeds(corpus) && writeCheckpointSeed(corpus) ? 0 : 1;
}
