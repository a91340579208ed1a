/*
 * Copies a sample photo from its resource to a temporary folder and starts a file import on the
 * copy, returning before that import has ended.
 */
#include "SamplePhotoImport.h"

#include "ingest/FileImports.h"
#include "platform/Log.h"
#include "sync/ExportWorkspace.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <memory>

namespace kovi::app {

bool importSamplePhoto(const QString& resourcePath, ingest::IngestPipeline& pipeline,
                       std::function<void(const QString& uri)> saved)
{
    // A private folder that a later start removes should this run be cut short.
    auto folder = std::make_shared<sync::ExportWorkspace>();
    if (!folder->isValid())
        return false;
    const QString copy = folder->path() + QLatin1Char('/') + QFileInfo(resourcePath).fileName();
    if (!QFile::copy(resourcePath, copy)) {
        KOVI_LOG_WARN("ingest") << "sample photo not copied:" << resourcePath;
        return false;
    }
    // The continuation's only job is to hold a share of the folder until the import ends;
    // otherwise the folder could go when this function returns.
    ingest::importFiles({copy}, pipeline, {},
                        [saved = std::move(saved)](const os::ObjectID& id) {
                            // Calling an empty std::function would throw, so callers may pass
                            // none.
                            if (saved)
                                saved(id.uriString());
                        })
        .then(QCoreApplication::instance(), [folder](const ingest::ImportReport&) {});
    return true;
}

} // namespace kovi::app
