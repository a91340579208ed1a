#pragma once
// Items dropped on (or pasted into) the library window, taken into the
// library. A drop's contents are triaged in a fixed order: local files (each
// routed by its extension); else image data (validated from its header,
// never decoded here); else a web link that does not name an image file;
// else text that is such a link. Anything else is ignored silently.
#include "ImportReport.h"
#include "IngestPipeline.h"

#include <QSet>
#include <QString>
#include <QUrl>

class QMimeData;

namespace kovi::ingest {

// Path extensions of web addresses that name an image: such an address is
// never saved as a link.
const QSet<QString>& webURLImageExtensions();

// What a drop's contents will be imported as.
enum class DropRoute { nothing, files, imageData, link };
DropRoute dropRoute(const QMimeData* data);

// Imports the contents; GUI thread. Files, and dropped image data (written
// to a private temporary file, removed once the import has ended), go
// through importFiles; every new clip takes the import context's collection,
// and onSaved, when given, gets each of them. True when an import was
// started: false for contents of no route and for image data that fails
// validation or cannot be written. The route is read once. ended, when
// given, gets the report of an import of files (or image data) on the GUI
// thread once it has ended.
bool importDroppedData(const QMimeData* data, IngestPipeline& pipeline, OnSaved onSaved = {},
                       const ImportContext& importContext = {},
                       std::function<void(const ImportReport&)> ended = {});

} // namespace kovi::ingest
