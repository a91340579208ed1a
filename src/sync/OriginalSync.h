#pragma once
// Original files of clips kept on the sync target: the roles of a clip's
// files. The transport is OriginalTransfer (TargetOriginalTransfer).
#include <QFuture>
#include <QString>
#include <QUuid>

namespace kovi::sync {

// Without a transport in hand: false. Code that has the transport asks
// OriginalTransfer::syncActive() instead.
bool isICloudSyncActive();

namespace OriginalSync {

enum class Role { image, video, document };

} // namespace OriginalSync
} // namespace kovi::sync
