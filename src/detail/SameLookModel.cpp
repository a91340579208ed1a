/*
 * Finds the clips nearest in look to the shown one and supplies the texts for an empty result.
 * load() sends a numbered request to the index, accepts only the answer to the latest one and
 * filters out clips that are gone. Setting the detail does not search: load() must be called, and
 * after that an empty result is searched again when analysis comes to rest. The texts are worked
 * out at each read from the analysis count and hold.
 */
#include "SameLookModel.h"

#include "DetailRules.h"
#include "analysis/TaggingControl.h"
#include "analysis/IngestProgress.h"
#include "platform/objectstore/PersistentStore.h"

namespace kovi::detail {

void SameLookModel::setDetail(ClipDetailModel* detail)
{
    if (m_detail == detail)
        return;
    m_detail = detail;
    // The connection is to the progress object, not to the detail, so it does not end with the old
    // detail; left in place, each change would be handled twice.
    disconnect(m_progressConnection);
    if (m_detail && m_detail->services() && m_detail->services()->parts().progress) {
        auto* progress = m_detail->services()->parts().progress;
        m_progressConnection = connect(progress, &analysis::IngestProgress::activeIDsChanged, this, [this, progress] {
            // An empty result may only mean that embeddings were still to come, so the end of
            // analysis is worth another search. In other cases the signal just has the count and
            // texts read again.
            if (progress->activeIDs().isEmpty() && m_loaded && m_results.isEmpty())
                load();
            else
                emit resultsChanged();
        });
    }
    emit detailChanged();
}

void SameLookModel::load()
{
    // Raised before the early return as well, so any call outdates the earlier ones: if request 2
    // starts while 1 runs, the answer to 1 finds m_request at 2 and is dropped.
    const int request = ++m_request;
    SameLookIndex* index = m_detail && m_detail->services() ? m_detail->services()->sameLook() : nullptr;
    if (!index || !m_detail->found()) {
        m_loaded = true;
        m_results.clear();
        emit resultsChanged();
        return;
    }
    QPointer<SameLookModel> self(this);
    index->find(m_detail->uri(), kLimit, [self, request](QStringList found) {
        if (!self || request != self->m_request)
            return;
        // Clips deleted since the search are left out.
        QStringList present;
        auto* store = self->m_detail ? self->m_detail->services()->parts().store : nullptr;
        // The index's order, nearest first, is kept; dropped clips are not replaced, so fewer than
        // kLimit may remain.
        for (const QString& uri : found) {
            const auto id = store ? store->objectIDForURI(uri) : std::nullopt;
            auto* object = id ? store->mainContext().existingObject(*id) : nullptr;
            if (object && !object->isDeleted())
                present << uri;
        }
        self->m_results = present;
        self->m_loaded = true;
        emit self->resultsChanged();
    });
}

int SameLookModel::analysingCount() const
{
    auto* progress = m_detail && m_detail->services() ? m_detail->services()->parts().progress : nullptr;
    return progress ? progress->activeCount() : 0;
}

EmptyState SameLookModel::emptyState() const
{
    auto* tagging = m_detail && m_detail->services() ? m_detail->services()->parts().tagging : nullptr;
    AnalysisHold hold = AnalysisHold::None;
    // A hold for any reason but the battery counts as manual.
    if (tagging && tagging->activeHold())
        hold = *tagging->activeHold() == analysis::TaggingControl::HoldReason::battery ? AnalysisHold::Battery
                                                                                      : AnalysisHold::Manual;
    return sameLookEmptyState(analysingCount(), hold);
}

QString SameLookModel::emptyTitle() const { return emptyState().title; }
QString SameLookModel::emptyDescription() const { return emptyState().description; }
QString SameLookModel::emptyAction() const { return emptyState().action; }

void SameLookModel::resumeAnalysis()
{
    auto* tagging = m_detail && m_detail->services() ? m_detail->services()->parts().tagging : nullptr;
    if (tagging)
        tagging->togglePause();
}

} // namespace kovi::detail
