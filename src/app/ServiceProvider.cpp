/*
 * Passes the files of one request to ingest; when the report comes back, it logs each refusal in
 * redacted form, counts a single tip use if anything was saved, and only then calls done.
 */
#include "ServiceProvider.h"

#include "roles/IngestDoorsRole.h"
#include "roles/UpdatesAndTipsRole.h"
#include "platform/Log.h"

namespace kovi::app {

void ServiceProvider::importFiles(const QStringList& paths, const std::optional<os::ObjectID>& collection,
                                  std::function<void(const ingest::ImportReport&)> done)
{
    // Ingest is not asked for an empty list; done still gets an empty report, before this returns.
    if (paths.isEmpty()) {
        if (done)
            done({});
        return;
    }
    m_ingest.importFiles(paths, collection, [this, done = std::move(done)](const ingest::ImportReport& report) {
        for (const QString& refused : report.refused)
            KOVI_LOG_WARN("ingest") << "not imported:" << log::redact(refused);
        if (report.saved > 0)
            m_tips.donateSystemCaptureUsed(1);
        if (done)
            done(report);
    });
}

} // namespace kovi::app
