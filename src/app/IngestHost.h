#pragma once
// Owns the ingest pipeline in the running application, with the web workers
// its link previews run on, and opens the doors into it: the inbox, files
// and the clipboard.
#include "roles/IngestDoorsRole.h"

#include <QThreadPool>
#include <memory>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::analysis {
class ClipAnalyzer;
}
namespace kovi::ingest {
class IngestPipeline;
}
namespace kovi::store {
class PersistenceController;
}
namespace kovi::sync {
class OriginalTransfer;
}
namespace kovi::web {
struct FetchEnvironment;
}

namespace kovi::media {
class DecodeAdmission;
}

namespace kovi::app {

class IngestHost final : public IngestDoorsRole {
public:
    // On the opened store; first removes what imports a crash cut short and
    // exports killed midway left behind. New clips go to the analyzer, videos'
    // originals to the transfer.
    IngestHost(store::PersistenceController& persistence, const web::FetchEnvironment& fetch, Defaults& defaults,
               Clock& clock, sync::OriginalTransfer& originals, analysis::ClipAnalyzer& analyzer,
               media::DecodeAdmission& decodeAdmission);
    // Drains every import and the web workers.
    ~IngestHost() override;

    ingest::IngestPipeline& pipeline() const { return *m_pipeline; }
    // Quitting: drops the imports not begun and waits for those under way.
    void drain();

    void processInbox(const QStringList& finishedNames = {}) override;
    void importFiles(const QStringList& paths, const std::optional<os::ObjectID>& collection,
                     std::function<void(const ingest::ImportReport&)> done) override;
    bool clipboardHasImportableContent(const QMimeData* data) override;
    void importFromClipboard(const QMimeData* data) override;

private:
    QThreadPool m_webWorkers; // link previews, and removing what killed exports left
    std::unique_ptr<ingest::IngestPipeline> m_pipeline;
};

} // namespace kovi::app
