#pragma once
// Makes the sync target an address names: "file:" URLs give a folder target,
// "https:" URLs (and "http:" on the loopback address) a WebDAV target.
#include "SyncTarget.h"

#include <QUrl>
#include <memory>

namespace kovi::platform {

struct SyncTargetOptions {
    // The folder where the WebDAV password file "syncTarget.password" may
    // lie (the settings file's folder).
    QString secretsFolder;
};

Result<std::unique_ptr<SyncTarget>> makeSyncTarget(const QUrl& address, const SyncTargetOptions& options);

} // namespace kovi::platform
