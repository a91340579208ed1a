#pragma once
// The links door: a web link becomes a clip of kind "link" with its preview
// image stored as "<UUID>-link.<ext>". Links are never deduplicated.
#include "IngestPipeline.h"

#include <QFuture>
#include <QUrl>

namespace kovi::ingest {

// Fetches the link's preview, then writes its image and saves the clip on
// the pipeline's workers. No thread waits for the fetch.
QFuture<ImportOutcome> importLink(const QUrl& link, IngestPipeline& pipeline, const ImportContext& importContext,
                                  OnSaved onSaved = {});

// The hosts whose link previews keep their description as the clip's note.
bool isNoteHost(const QString& host);

} // namespace kovi::ingest
