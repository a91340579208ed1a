/*
 * Logs at debug level that a service is not available yet when either start() placeholder runs;
 * neither does anything else.
 */
#include "Pending.h"

#include "platform/Log.h"

#include <QMimeData>

namespace kovi::app::pending {

namespace {
void notYet(const char* what)
{
    KOVI_LOG_DEBUG("app") << what << "is not available yet";
}
} // namespace

void NetworkPolicy::start() { notYet("NetworkPolicy"); }
void SyncImportProcessor::start() { notYet("SyncImportProcessor"); }


} // namespace kovi::app::pending
