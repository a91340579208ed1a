// A snapshot on the target (a copy of another machine's library) as a new
// machine reads it: checked and opened as every reader does (a description
// without size or checksum, as earlier versions wrote them, so that the
// schema and integrity checks see every input), its records read in batches
// and each batch applied as a change log.
#include "FuzzSupport.h"
#include "FuzzLibrary.h"
#include "sync/SnapshotCheck.h"

#include <atomic>

using namespace kovi;

namespace {
fuzz::FuzzLibrary* library = nullptr;
os::Connection* db = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    library = new fuzz::FuzzLibrary(QStringLiteral("here"));
    db = library->connection().release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = library->folder.filePath(QStringLiteral("snapshot.sqlite"));
    QFile::remove(path);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const std::atomic_bool stopping{false};
    sync::CheckedSnapshot snapshot(stopping);
    if (!snapshot.open(path, sync::SnapshotManifest{}, library->schema, *db))
        return 0;
    sync::ChangeLog log(snapshot.connection(), library->schema, QString());
    (void)log.forEachBatch(1 << 20, [](const sync::ChangeLog::Batch& batch) -> Status {
        fuzz::applyAndRollBack(*library, *db, batch.changeset);
        return {};
    });
    return 0;
}
