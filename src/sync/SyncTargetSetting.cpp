#include "SyncTargetSetting.h"

#include "platform/Defaults.h"
#include "platform/WebAddress.h"

namespace kovi::sync {

std::optional<QUrl> parseSyncTarget(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return url.toLocalFile().isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    if (platform::isHttpsOrLoopbackAddress(url))
        return url;
    return std::nullopt;
}

std::optional<QUrl> configuredSyncTarget(const Defaults& defaults)
{
    if (syncTargetFromEnvironment())
        return parseSyncTarget(qEnvironmentVariable(qPrintable(kSyncTargetEnvironment)));
    return parseSyncTarget(defaults.value(SettingsKey::SyncTarget).toString());
}

bool syncTargetFromEnvironment()
{
    return !qEnvironmentVariable(qPrintable(kSyncTargetEnvironment)).trimmed().isEmpty();
}

bool isSyncActive(const Defaults& defaults)
{
    return defaults.boolValue(SettingsKey::SyncEnabled) && configuredSyncTarget(defaults).has_value();
}

} // namespace kovi::sync
