/*
 * Answers where this library syncs to and whether it should, reading the environment and the
 * settings afresh on each call. The variable and the saved setting pass through the same parser.
 */
#include "SyncTargetSetting.h"

#include "platform/Defaults.h"
#include "platform/WebAddress.h"

namespace kovi::sync {

std::optional<QUrl> parseSyncTarget(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Strict mode rejects malformed text that Qt's tolerant mode would repair.
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // A bare "file:" has no local path and is refused.
    if (scheme == QLatin1String("file"))
        return url.toLocalFile().isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    if (platform::isHttpsOrLoopbackAddress(url))
        return url;
    return std::nullopt;
}

std::optional<QUrl> configuredSyncTarget(const Defaults& defaults)
{
    // An unusable variable gives no target; the saved setting is not a fallback.
    if (syncTargetFromEnvironment())
        return parseSyncTarget(qEnvironmentVariable(qPrintable(kSyncTargetEnvironment)));
    return parseSyncTarget(defaults.value(SettingsKey::SyncTarget).toString());
}

bool syncTargetFromEnvironment()
{
    // A variable holding only spaces counts as unset.
    return !qEnvironmentVariable(qPrintable(kSyncTargetEnvironment)).trimmed().isEmpty();
}

bool syncSwitchedOn(const Defaults& defaults)
{
    return syncTargetFromEnvironment() || defaults.boolValue(SettingsKey::SyncEnabled);
}

bool isSyncActive(const Defaults& defaults)
{
    // With the variable at "file:", sync is switched on but has no target: false.
    return syncSwitchedOn(defaults) && configuredSyncTarget(defaults).has_value();
}

QString syncTargetProblem()
{
    // An unusable saved setting is not reported here.
    if (!syncTargetFromEnvironment() || parseSyncTarget(qEnvironmentVariable(qPrintable(kSyncTargetEnvironment))))
        return {};
    return QStringLiteral("KOVI_SYNC_TARGET is not an address Kovi can sync with: use file:///path for a folder, "
                          "or an https:// address of a WebDAV server.");
}

} // namespace kovi::sync
