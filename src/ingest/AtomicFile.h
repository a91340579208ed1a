#pragma once
// Writes files others may read: the bytes go to a temporary file created
// exclusively (mode 0600) in the destination's folder, which is renamed over
// the destination only when it is complete.
#include "platform/Result.h"

#include <QByteArray>
#include <QString>

namespace kovi::ingest {

Status writeFileAtomically(const QString& path, const QByteArray& bytes);
// Copies a file the same way; the source stays.
Status copyFileAtomically(const QString& sourcePath, const QString& destinationPath);
// Copies the whole regular file open on the descriptor (read from offset 0;
// the descriptor's offset is left alone).
Status copyOpenFileAtomically(int fd, const QString& destinationPath);
// The prefix of the temporary files these functions create (".kovi-").
inline constexpr const char* kTemporaryFilePrefix = ".kovi-";

} // namespace kovi::ingest
