#pragma once
// Names the container of video bytes from their first bytes, for the
// containers a captured video may come in; nothing for anything else.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kovi::servers {

// "mp4", "webm" or "mkv" … from libavformat's probe.
std::optional<QString> probeVideoExtension(const QByteArray& bytes);

} // namespace kovi::servers
