#pragma once
// Runs at most one decode per key and hands its result to every caller that
// asked for that key meanwhile. A cancelled caller leaves (it still receives
// the job's result and is expected to drop it); the job is cancelled when its
// last caller has left, so the next request for the key starts afresh.
// The broker's state is guarded by one lock: its operations run one at a time.
#include "media/Cancellation.h"

#include <QImage>
#include <QString>
#include <functional>
#include <memory>

namespace kovi::media {

class ImageDecodeBroker {
public:
    using Done = std::function<void(const QImage&)>;
    // A decode job: must call done exactly once, on any thread, with the image
    // or a null image. `cancel` is signalled when no caller is left.
    using Operation = std::function<void(CancelToken cancel, Done done)>;

    ImageDecodeBroker();
    ~ImageDecodeBroker();
    ImageDecodeBroker(const ImageDecodeBroker&) = delete;
    ImageDecodeBroker& operator=(const ImageDecodeBroker&) = delete;

    // Joins the job running for key, or starts `operation` as a new job.
    // `deliver` is called exactly once with the job's result, on the thread
    // that ends the job (at once when the job has already ended).
    void image(const QString& key, CancelToken caller, Operation operation, Done deliver);

    // Entries are kept from the first request until the last caller has
    // received the result or left.
    int entryCount() const;
    bool hasEntry(const QString& key) const;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace kovi::media
