#pragma once
// Whether an image, video or document file holds everything its container
// declares: the JPEG end marker, PNG's IEND, GIF's trailer, the RIFF size of
// WebP, the BMP file size, the boxes of ISO media files (MP4, MOV, HEIC,
// AVIF), Matroska's segment size, the directories and image data of a TIFF,
// the cross-reference and end marker of a PDF and the closed root element of
// an SVG. A file cut short (or still being written) ends before that; one
// whose structure contradicts itself (a PNG chunk whose length is off) is
// damaged. Only the container's structure is read (a JPEG's scan data is
// searched for markers; of a PDF or SVG, its head and tail), never a pixel
// decoded. Stateless; any thread.
#include <QString>
#include <optional>

namespace kovi::media {

struct StructureFault {
    enum class Kind { cutShort, damaged };
    Kind kind = Kind::cutShort;
    QString reason; // for a person
};

// What is wrong with the structure of the regular file open on the
// descriptor, or nothing when it is whole or its format is not one of those
// above (those are left to their decoders). Read by offset; the descriptor's
// offset is not moved.
std::optional<StructureFault> structureFault(int fd);

} // namespace kovi::media
