#pragma once
// The executable's side of the media codecs module: loads it once, on the
// first call of any of its functions, from wherever that call comes.
#include <QString>

namespace kovi::codecs {

struct MediaCodecs;

// The module's table; nothing when the module is missing, does not load or
// is from another build (said once in the log). Thread-safe.
const MediaCodecs* mediaCodecs();

// Where the module is looked for (see moduleFilePath).
QString mediaCodecsPath();

} // namespace kovi::codecs
