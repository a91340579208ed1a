#pragma once
// A link file (".weburl") placed in the inbox: UTF-8 text that is one web
// address, at most kMaxLinkFileBytes.
#include <QByteArray>
#include <QUrl>
#include <optional>

namespace kovi::ingest {

inline constexpr qint64 kMaxLinkFileBytes = 1 << 20;

// The web link a link file holds, or nothing when it holds none we accept.
std::optional<QUrl> linkOf(const QByteArray& bytes);

} // namespace kovi::ingest
