#pragma once
// What the AI-client tools need from the rest of the application, passed in
// when the tools are made: the library's search, the note analysis, the safe
// image download and the smart-query summary. The application implements
// them over its own services; tests use fakes.
#include "platform/Result.h"
#include "platform/objectstore/ObjectID.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace kovi::store {
struct StoredSearchQuery;
}

namespace kovi::servers {

// The library's hybrid search (keywords and image meaning), the one the
// window uses. GUI thread; done is called once, on the GUI thread.
class ClipSearch {
public:
    struct Hit {
        os::ObjectID clip;
        double score = 0;
    };
    virtual ~ClipSearch() = default;
    // Clips of the collection (with its direct subcollections when asked) or
    // of the whole library, best first, at most limit; a failure is an error.
    virtual void searchClips(const QString& query, int limit, const std::optional<os::ObjectID>& collection,
                             bool includeSubcollections, std::function<void(Result<QList<Hit>>)> done) = 0;
};

struct DownloadedImageBytes {
    QByteArray data;
    QString extension;
};

struct McpToolHooks {
    // GUI thread: derive a new note's tags and summary later; not awaited.
    std::function<void(const os::ObjectID& note)> analyzeNote;
    // Any thread (runs on a worker): a public image through the safe
    // download path, checked with the network limits; nothing on failure.
    std::function<std::optional<DownloadedImageBytes>(const QUrl& url)> downloadImage;
    // The readable summary of a smart collection's stored query.
    std::function<QString(const store::StoredSearchQuery& query)> querySummary;
};

} // namespace kovi::servers
