#pragma once
// The library folder's disk use: image, video and document files at its top
// level, and the store (its file and companions, holding the cards, previews
// and search vectors) with every file under its external data folder. Blocks on
// the file system; never call it on the GUI thread. Nothing fails: what
// cannot be read counts as nothing.
#include <QString>

namespace kovi::settings {

struct LibrarySize {
    qint64 images = 0;
    qint64 videos = 0;
    qint64 documents = 0;
    qint64 syncAssets = 0; // the store and its external data
    qint64 total() const { return images + videos + documents + syncAssets; }
    bool operator==(const LibrarySize&) const = default;
};

LibrarySize computeLibrarySize(const QString& libraryFolder);
// The bytes of "ClipModel.sqlite" and its companions ("-wal", "-shm").
qint64 storeSize(const QString& libraryFolder);
// The bytes under ".ClipModel_SUPPORT/_EXTERNAL_DATA", at any depth; 0 when missing.
qint64 externalDataSize(const QString& libraryFolder);

} // namespace kovi::settings
