#include "OriginalFollowUps.h"

#include "sync/OriginalLedger.h"
#include "sync/OriginalTransfer.h"

#include <QCoreApplication>

namespace kovi::app {

namespace {
sync::OriginalSync::Role roleOf(analysis::ClipAnalyzer::OriginalRole role)
{
    return role == analysis::ClipAnalyzer::OriginalRole::image ? sync::OriginalSync::Role::image
                                                               : sync::OriginalSync::Role::document;
}
} // namespace

void connectOriginals(analysis::ClipAnalyzer::FollowUps& followUps, sync::OriginalTransfer& originals,
                      Defaults& defaults)
{
    followUps.isSyncActive = [&originals] { return originals.syncActive(); };
    followUps.isUploaded = [&defaults](analysis::ClipAnalyzer::OriginalRole role, const QUuid& clipID) {
        return sync::OriginalLedger(defaults).isUploaded(clipID, roleOf(role));
    };
    followUps.uploadOriginal = [&originals](analysis::ClipAnalyzer::OriginalRole role, const QUuid& id,
                                            const QString& path, const QString& name) {
        sync::UploadRequest request;
        request.role = roleOf(role);
        request.clipID = id;
        request.path = path;
        request.fileName = name;
        request.checkRemoteFirst = false;
        request.allowsCellular = true;
        request.evictAfterUpload = true;
        originals.upload(request);
    };
    if (!originals.capable())
        return; // the analysis then uses the file when it is on this computer
    followUps.ensureLocalImage = [&originals](const QUuid& clipID, const QString& fileName,
                                              std::function<void(std::optional<QString>, QString)> done) {
        const std::optional<QUuid> id = clipID.isNull() ? std::nullopt : std::optional<QUuid>(clipID);
        originals.ensureLocalImage(id, fileName)
            .then(QCoreApplication::instance(), [done = std::move(done)](const Result<QString>& placed) {
                if (placed.ok())
                    done(placed.value(), {});
                else
                    done(std::nullopt, placed.error().description());
            });
    };
}

} // namespace kovi::app
