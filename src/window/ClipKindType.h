#pragma once
// The clip kinds as QML sees them: the enum ClipKind (ClipKind.Video, …),
// the store's own kinds lent to this module's namespace.
#include "store/ClipKinds.h"

#include <QtQml/qqmlregistration.h>

namespace kovi::window::ClipKindType {
Q_NAMESPACE
QML_NAMED_ELEMENT(ClipKind)
QML_NAMESPACE_EXTENDED(kovi::store::kinds)
} // namespace kovi::window::ClipKindType
