#pragma once
// The SHA-256 digest and size of a file, read in 1 MiB pieces so a large
// video never sits in memory whole. Blocking: call it off the GUI thread.
#include "platform/Result.h"

#include <QString>

namespace kovi::sync {

struct FileDigest {
    QString sha256; // lower-case hex
    qint64 size = 0;
};

Result<FileDigest> digestFile(const QString& path);

// Flushes a file, and the folder that names it, to the disk.
bool syncFileToDisk(const QString& path);
void syncFolderToDisk(const QString& folder);

} // namespace kovi::sync
