#pragma once
// Decoders for pictures whose libvips loaders hold every pixel at once: an
// interlaced PNG (its seven passes are combined in a full-size buffer) and
// a GIF (whose frame is composed on a full-size canvas). These read the
// file's rows as they come and add each pixel into its cell of a grid of
// factor x factor cells, so that only the averaged picture and one row are
// held, never the decoded picture. Part of the media codecs: used by Vips.cpp.
#include "media/Vips.h"

#include <optional>

namespace vips { class VImage; }

namespace kovi::media {

// The first image averaged down by factor (>= 1) on each side: 8 bits per
// channel, the PNG's own bands (grey, grey with alpha, RGB, RGBA), RGBA for
// a GIF. Nothing when the input cannot be read to its end.
std::optional<vips::VImage> averagedPng(const ImageInput& input, int factor);
std::optional<vips::VImage> averagedGif(const ImageInput& input, int factor);

} // namespace kovi::media
