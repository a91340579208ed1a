/*
 * Picks the kind of target by the address's scheme. A folder address needs nothing more, while for
 * a web address the password is looked up first, the WebDAV target is created with it, and the
 * target is then given the same lookup to repeat later. A failed lookup or creation goes back to
 * the caller as it is.
 */
#include "SyncTargetFactory.h"

#include "FolderSyncTarget.h"
#include "SyncSecret.h"
#include "WebDavSyncTarget.h"

namespace kovi::platform {

Result<std::unique_ptr<SyncTarget>> makeSyncTarget(const QUrl& address, const SyncTargetOptions& options)
{
    if (address.isLocalFile() && !address.toLocalFile().isEmpty())
        return std::unique_ptr<SyncTarget>(std::make_unique<FolderSyncTarget>(address.toLocalFile()));
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
        if (!address.password().isEmpty())
            return Error{SyncTargetError::passwordInAddress,
                         QStringLiteral("Keep the sync password out of the address: put it in %1 or the secret service.")
                             .arg(QLatin1String(kSyncPasswordFileName))};
        auto password = syncTargetPassword(address, options.secretsFolder);
        if (!password)
            return password.error();
        auto target = WebDavSyncTarget::create(address, {address.userName(), password.value()});
        if (!target)
            return target.error();
        // Address and folder are captured by copy, because the target may call this long after the
        // references passed in here are gone.
        target.value()->setPasswordSource(
            [address, folder = options.secretsFolder] { return syncTargetPassword(address, folder); });
        return std::unique_ptr<SyncTarget>(std::move(target.value()));
    }
    return Error{SyncTargetError::unsupported,
                 QStringLiteral("Kovi cannot sync with %1.").arg(address.toDisplayString(QUrl::RemoveUserInfo))};
}

} // namespace kovi::platform
