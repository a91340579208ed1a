/*
 * Supplies the answers given when there is no transport. Each future returned here is already
 * finished, so callers can wait on it or chain to it without special handling.
 */
#include "OriginalTransfer.h"

#include <QPromise>

namespace kovi::sync {

Result<QString> UnavailableOriginalTransfer::download(OriginalSync::Role, const QUuid&, const QString&)
{
    return Error{OriginalSyncError::failed, QStringLiteral("Cloud sync is not available in this build.")};
}

QFuture<Result<QString>> OriginalTransfer::ensureLocalImage(const std::optional<QUuid>&, const std::optional<QString>&)
{
    // The error travels as the future's result and not as an exception, so callers must inspect
    // the Result.
    QPromise<Result<QString>> promise;
    promise.start();
    promise.addResult(Result<QString>(Error{OriginalSyncError::notAvailable, QStringLiteral("The original is not available.")}));
    promise.finish();
    return promise.future();
}

QFuture<int> OriginalTransfer::evictIfOptimizing() { return QtFuture::makeReadyFuture(0); }

QFuture<void> UnavailableOriginalTransfer::upload(const UploadRequest&) { return QtFuture::makeReadyFuture(); }

} // namespace kovi::sync
