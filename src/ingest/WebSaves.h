#pragma once
// The web saves door: images and videos captured from web pages, filed into
// the collection the capture names. A capture of a page already in the
// library, into a collection, files the existing clips instead.
#include "IngestPipeline.h"

#include <QFuture>
#include <optional>

namespace kovi::ingest {

struct WebCapture {
    std::optional<QString> collection; // a blank title counts as none
    std::optional<QString> sourceURL;
    std::optional<QString> parentCollection;
    std::optional<QString> title;
    std::optional<QString> note;
    std::optional<QUuid> id; // the new clip's id; a fresh one when absent
};

// Creates the image clip for a file the caller already wrote into the
// storage root, on the pipeline's workers (card images, the save and its
// lock never reach the calling thread). The file is removed when the capture
// only linked an existing clip.
QFuture<ImportOutcome> saveWebImage(const WebCapture& capture, const QString& filePath, IngestPipeline& pipeline,
                                    OnSaved onSaved = {});
// Writes the video ("<UUID>-web.<ext>") and its poster into the storage root
// and creates the video clip, on the pipeline's workers. A failed save
// removes both files.
QFuture<ImportOutcome> saveWebVideo(const WebCapture& capture, const QString& extension, const QByteArray& data,
                                    IngestPipeline& pipeline, OnSaved onSaved = {});

} // namespace kovi::ingest
