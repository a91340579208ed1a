#pragma once
// What the image store needs to know of a clip: its identity for the caches,
// the name of its image file in the storage root, and its stored card
// thumbnail for when that file is not on this device. Callers fill it from the
// store; the media store itself never reads the store.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace kovi::media {

struct ClipImageRef {
    // The clip's object URI ("x-coredata://<store UUID>/Clip/p<row>"): the
    // key of every cache entry of the clip.
    QString objectURI;
    // Clip.fileName: the clip's image file inside the storage root.
    std::optional<QString> fileName;
    // ClipAsset.imageData, when the caller already holds it.
    std::optional<QByteArray> thumbnailData;
    // Reads ClipAsset.imageData on a decode thread (with its own store context),
    // for callers that do not want to load the bytes up front. Present only
    // when the clip has an asset.
    std::function<std::optional<QByteArray>()> loadThumbnailData;

    bool hasAsset() const { return thumbnailData.has_value() || bool(loadThumbnailData); }
};

} // namespace kovi::media
