#pragma once
// Streaming digests of files as lower-case hex text: SHA-256, and the git blob
// id (SHA-1 over "blob <size>\0" and the bytes). Both read in 1 MiB pieces, so
// files of several gigabytes are never held in memory. Blocking: call them
// off the GUI thread.
#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <atomic>

namespace kovi::analysis {

enum class DigestKind { Sha256, GitBlob };

// Hashes an open file descriptor from its start; the descriptor stays open.
// Cancelled (domain "kovi.analysis.model") when *cancelled turns true.
Result<QString> fileDigest(int fd, DigestKind kind, const std::atomic<bool>* cancelled = nullptr);
Result<QString> fileDigest(const QString& path, DigestKind kind, const std::atomic<bool>* cancelled = nullptr);

QString hexString(const QByteArray& bytes);

} // namespace kovi::analysis
