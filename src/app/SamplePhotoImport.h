#pragma once
// The import of a sample photo of the empty library: the resource is copied
// into a private temporary folder under the sample's name and handed to the
// import of files like any file the user chose, so it becomes an ordinary
// clip titled after the sample, with the default follow-ups (thumbnails,
// analysis, upload). The folder goes once the import has ended.
#include <QString>
#include <functional>

namespace kovi::ingest {
class IngestPipeline;
}

namespace kovi::app {

// saved gets the new clip's object URI on the GUI thread; it is not called
// when the copy or the import fails. Returns false when the copy could not
// be made (nothing was started).
bool importSamplePhoto(const QString& resourcePath, ingest::IngestPipeline& pipeline,
                       std::function<void(const QString& uri)> saved);

} // namespace kovi::app
