#include "SamplePhotoImport.h"

#include "ingest/FileImports.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

namespace kovi::app {

bool importSamplePhoto(const QString& resourcePath, ingest::IngestPipeline& pipeline,
                       std::function<void(const QString& uri)> saved)
{
    // QTemporaryDir makes its folder exclusively with mode 0700.
    auto folder = std::make_shared<QTemporaryDir>();
    if (!folder->isValid())
        return false;
    const QString copy = folder->filePath(QFileInfo(resourcePath).fileName());
    if (!QFile::copy(resourcePath, copy)) {
        KOVI_LOG_WARN("ingest") << "sample photo not copied:" << resourcePath;
        return false;
    }
    ingest::importImageFile(copy, pipeline, {},
                            [saved = std::move(saved)](const os::ObjectID& id) {
                                if (saved)
                                    saved(id.uriString());
                            })
        .then(QCoreApplication::instance(), [folder](ingest::ImportOutcome) {});
    return true;
}

} // namespace kovi::app
