#include "OriginalTransfer.h"

namespace kovi::sync {

Result<QString> UnavailableOriginalTransfer::download(OriginalSync::Role, const QUuid&, const QString&)
{
    return Error{QStringLiteral("OriginalSync"), 1, QStringLiteral("Cloud sync is not available in this build.")};
}

QFuture<void> UnavailableOriginalTransfer::upload(const UploadRequest&) { return QtFuture::makeReadyFuture(); }

} // namespace kovi::sync
