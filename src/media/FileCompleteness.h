#pragma once
// Whether an image or video file holds everything its container declares:
// the JPEG end marker, PNG's IEND, GIF's trailer, the RIFF size of WebP, the
// BMP file size, the boxes of ISO media files (MP4, MOV, HEIC, AVIF) and
// Matroska's segment size. A file cut short (or still being written) ends
// before that. Only the container's structure is read (a JPEG's scan data is
// searched for markers), never a pixel decoded. Stateless; any thread.
#include <QString>
#include <optional>

namespace kovi::media {

// Why the regular file open on the descriptor is incomplete, or nothing when
// it is whole or its format is not one of those above (those are left to
// their decoders). Read by offset; the descriptor's offset is not moved.
std::optional<QString> incompleteFileReason(int fd);

} // namespace kovi::media
