#include "SyncTargetSetting.h"

#include "platform/Defaults.h"

namespace kovi::sync {

std::optional<QUrl> configuredSyncTarget(const Defaults& defaults)
{
    const QByteArray fromEnvironment = qgetenv("KOVI_SYNC_TARGET");
    const QString text = fromEnvironment.isEmpty() ? defaults.stringValue(QStringLiteral("syncTarget"))
                                                   : QString::fromUtf8(fromEnvironment);
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file") && !url.toLocalFile().isEmpty())
        return url;
    if (scheme == QLatin1String("https") && !url.host().isEmpty())
        return url;
    return std::nullopt;
}

} // namespace kovi::sync
