#include "Pending.h"

#include "platform/Log.h"

#include <QMimeData>

namespace kovi::app::pending {

namespace {
[[maybe_unused]] void notYet(const char* what)
{
    KOVI_LOG_DEBUG("app") << what << "is not available yet";
}
} // namespace

} // namespace kovi::app::pending
