#pragma once
// Names on a sync target: which file names are temporary or conflict copies
// left by a folder-sync tool (never listed, never read), the temporary name a
// write goes through, and the check that a target path is relative and plain.
#include <QString>

namespace kovi::platform {

// True for names that are not real files of the target: our own temporary
// names, Syncthing's ".syncthing.*.tmp" and "*.sync-conflict-*", the
// "(conflicted copy …)" names of Nextcloud, ownCloud and Dropbox-style
// tools, ".~lock*" lock files and "*.part" downloads in progress.
bool isTransientSyncName(const QString& name);

// A hidden name beside name for a write in progress (".kovi-tmp-<random>-<name>").
QString temporarySyncName(const QString& name);
// True for a name temporarySyncName() gives.
bool isOwnTemporarySyncName(const QString& name);

// True when path is relative, '/'-separated, and each component is a safe
// single name (no "", ".", "..", NUL or control characters, no backslash).
bool isPlainSyncPath(const QString& path);

} // namespace kovi::platform
