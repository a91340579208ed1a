#pragma once
// The password of a WebDAV sync target: from the file "syncTarget.password"
// beside the settings file (it must be a regular file only its owner can
// read: mode 0600), or else from the desktop's secret service (libsecret,
// schema "app.kovi.SyncTarget", attribute "url" = the target's address
// without user name). None of it is ever logged.
#include "platform/Result.h"

#include <QUrl>

namespace kovi::platform {

inline constexpr const char* kSyncPasswordFileName = "syncTarget.password";

// An empty password when neither holds one (a server without a login).
Result<QString> syncTargetPassword(const QUrl& address, const QString& secretsFolder);

// Keeps the password of the address in the secret service, where
// syncTargetPassword finds it; an empty password removes the one kept.
// Fails when no secret service answers.
Status storeSyncTargetPassword(const QUrl& address, const QString& password);

} // namespace kovi::platform
