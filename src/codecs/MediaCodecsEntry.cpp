// The one exported function of the media codecs module: the table of its
// definitions.
#include "MediaCodecs.h"

namespace kovi::codecs {
namespace {

MediaCodecs makeTable()
{
    MediaCodecs table;
#define KOVI_MEDIA_CODEC_FILL(field, definition, ...) table.field = &definition;
    KOVI_MEDIA_CODEC_ENTRIES(KOVI_MEDIA_CODEC_FILL)
#undef KOVI_MEDIA_CODEC_FILL
    return table;
}

} // namespace
} // namespace kovi::codecs

extern "C" __attribute__((visibility("default"))) const kovi::codecs::MediaCodecs* kovi_media_codecs()
{
    static const kovi::codecs::MediaCodecs table = kovi::codecs::makeTable();
    return &table;
}
