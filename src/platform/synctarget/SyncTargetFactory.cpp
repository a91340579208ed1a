#include "SyncTargetFactory.h"

#include "FolderSyncTarget.h"

namespace kovi::platform {

Result<std::unique_ptr<SyncTarget>> makeSyncTarget(const QUrl& address, const SyncTargetOptions& options)
{
    Q_UNUSED(options);
    if (address.isLocalFile() && !address.toLocalFile().isEmpty())
        return std::unique_ptr<SyncTarget>(std::make_unique<FolderSyncTarget>(address.toLocalFile()));
    return Error{QStringLiteral("SyncTarget"), 1, QStringLiteral("Kovi cannot sync with %1.").arg(address.toDisplayString(QUrl::RemoveUserInfo))};
}

} // namespace kovi::platform
