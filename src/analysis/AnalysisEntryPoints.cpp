// The ways into analysis besides the pipeline itself: new clips from ingest,
// reanalysis on request, notes, and the launch resume of interrupted clips.
#include "AnalysisProgress.h"
#include "ClipAnalyzer.h"
#include "CodeText.h"
#include "TextAnalysis.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/objectstore/Context.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "store/NoteBlock.h"
#include "store/Persistence.h"
#include "store/TagOperations.h"

#include <QFileInfo>

namespace kovi::analysis {

namespace {

// Checks a clip, then sends it to note tagging or to the image pipeline. Images reach the pipeline
// through analyzeClip, or through ensureOriginalThenAnalyze when the original may have to be
// fetched first. Notes are read on a worker in analyzeNote and written by finishNote. The launch
// resume collects untagged clips on a worker, waits for a quiet spell and hands them to
// ensureOriginalThenAnalyze. Object IDs, not clip pointers, cross these steps, and each step
// resolves them again because a clip may be deleted in between.
constexpr int kNoteMinWords = 4;
constexpr int kNoteKeywordTags = 6;

QString clipIDText(const store::Clip& clip)
{
    return clip.id() ? clip.id()->toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("?");
}

// Null for an object that is gone, is marked deleted or is not a clip, so callers need only one
// check.
store::Clip* resolveClip(os::Context& context, const os::ObjectID& id)
{
    auto* clip = dynamic_cast<store::Clip*>(context.existingObject(id));
    return clip && !clip->isDeleted() ? clip : nullptr;
}

void addNoteTags(store::Clip& note, const QStringList& titles, os::Context& context)
{
    QStringList added;
    for (const QString& raw : titles) {
        // Trimmed again after the cut, which can fall just behind a space.
        QString title = raw.trimmed().left(ClipAnalyzer::kMaxTagLength).trimmed();
        if (title.isEmpty())
            continue;
        auto tag = store::findOrCreateTag(title, context);
        // A failure ends the loop, but the tags added so far are still marked and saved below.
        if (!tag.ok() || !tag.value())
            break;
        // A tag the note already has is left out of the added list, so it is not newly marked as
        // suggested.
        if (!note.hasTag(tag.value())) {
            note.addTag(tag.value());
            // Records the title the tag is stored under, which can differ from the one asked for.
            added.append(tag.value()->title().value_or(title));
        }
    }
    note.markTagsSuggested(added);
    if (!added.isEmpty())
        (void)context.save();
}

} // namespace

void ClipAnalyzer::analyzeNewClip(const os::ObjectID& clipID)
{
    store::Clip* clip = resolveClip(context(), clipID);
    if (!clip)
        return;
    // Not forced: suggested tags already on the note stay.
    if (clip->isNote())
        return analyzeNote(clipID, false);
    const auto name = clip->fileName();
    if (!name || name->isEmpty())
        return;
    if (const auto path = store::fileInStorageRoot(*name, context()))
        analyzeClip(clipID, *path);
}

// The callback is passed on for image clips only; a note is analyzed without it.
void ClipAnalyzer::reanalyzeClip(const os::ObjectID& clipID, std::function<void()> onAnalyzed)
{
    store::Clip* clip = resolveClip(context(), clipID);
    if (!clip)
        return;
    if (clip->isNote()) {
        onGuiThread([this, clipID] { analyzeNote(clipID, true); });
        return;
    }
    if (!clip->fileName())
        return;
    // Registered at once: a regeneration of many clips shows them all in the
    // progress from the start, also while an original is being fetched.
    if (!m_services.progress->begin(clipID, context()))
        return;
    // The analysis's tags, summary and AI title are replaced by the write step
    // (the tags a person gave stay), so a run that ends without results
    // leaves them as they were.
    onGuiThread([this, clipID, onAnalyzed = std::move(onAnalyzed)]() mutable {
        // The last argument also tells ensureOriginalThenAnalyze that the clip is already
        // registered in the progress and must be finished there if the run can't start.
        ensureOriginalThenAnalyze(clipID, std::move(onAnalyzed), QStringLiteral("reanalyze"), true);
    });
}

// Calls start once the original has a local path. On failure only a reanalysis is finished in the
// progress, because a resumed clip has not been registered yet.
void ClipAnalyzer::ensureOriginalThenAnalyze(const os::ObjectID& clipID, std::function<void()> onAnalyzed,
                                             const QString& reason, bool replaceResults)
{
    store::Clip* clip = resolveClip(context(), clipID);
    if (!clip) {
        if (replaceResults) // a reanalysis registered it
            m_services.progress->finish(clipID);
        return;
    }
    // Read now, since the callback below can run after a fetch, when this clip pointer may no
    // longer be valid.
    const QString idText = clipIDText(*clip);
    const QString fileName = clip->fileName().value_or(QString());
    auto done = [this, clipID, onAnalyzed = std::move(onAnalyzed), reason, idText,
                 replaceResults](std::optional<QString> path, QString error) mutable {
        if (!path) {
            KOVI_LOG_ERROR("ingest") << qPrintable(QStringLiteral("%1: couldn't fetch the original for %2: %3")
                                                       .arg(reason, idText, log::redact(error)));
            if (replaceResults)
                m_services.progress->finish(clipID);
            return;
        }
        start(clipID, *path, std::move(onAnalyzed), replaceResults);
    };
    // The hook can fetch an original that is not here; without it, only a file already in the
    // storage root will do.
    if (m_services.followUps.ensureLocalImage) {
        m_services.followUps.ensureLocalImage(clip->id().value_or(QUuid()), fileName, std::move(done));
        return;
    }
    const auto path = store::fileInStorageRoot(fileName, context());
    if (path && QFileInfo::exists(*path))
        done(*path, {});
    else
        done(std::nullopt, QStringLiteral("the original is not on this computer"));
}

// --- Notes ------------------------------------------------------------------

void ClipAnalyzer::analyzeNote(const os::ObjectID& noteID, bool force)
{
    // Resolved here and again in finishNote, as the note can change or vanish while the worker
    // reads copies of its text.
    store::Clip* note = resolveClip(context(), noteID);
    if (!note || !note->isNote())
        return;
    const QString written = note->note().value_or(QString());
    const QString text = store::NoteBlock::plainText(written).trimmed();
    // A title like "Untitled" says nothing; the note's heading speaks then.
    const QString title = note->hasPlaceholderTitle() ? QString() : note->title().value_or(QString());
    // Too short to tag, such as a note of three words: it is still offered to the smart
    // collections, and it never enters the progress.
    if (splitIntoWords(text).size() < kNoteMinWords) {
        onGuiThread([this, noteID] {
            if (m_services.followUps.offerToSmartCollections && resolveClip(context(), noteID))
                m_services.followUps.offerToSmartCollections(noteID, context());
        });
        return;
    }
    // From here on each path must lead to finish, or the note would stay active.
    if (!m_services.progress->begin(noteID, context()))
        return;
    onGuiThread([this, noteID] { m_services.progress->setPhase(noteID, AnalysisPhase::tagging); });
    // Shared by the two steps: the worker fills them, and the GUI thread reads them only after the
    // worker is done.
    auto insights = std::make_shared<std::optional<ClipInsights>>();
    auto keywords = std::make_shared<QStringList>();
    onWorker(
        [this, insights, keywords, text, written, title] {
            // The taggers are asked first; keywords are picked only when they are absent or give
            // no insights.
            if (m_services.taggers)
                *insights = m_services.taggers->noteInsights(text);
            // The note as written (indented blocks, list marks) tells code
            // from prose; its title says most of what it is about.
            if (!*insights)
                *keywords = keywordNouns(*m_text, text, written, title).mid(0, kNoteKeywordTags);
        },
        [this, noteID, force, keywords, insights] { finishNote(noteID, force, *keywords, *insights); });
}

// With neither insights nor keywords the note keeps its tags and summary, even when forced.
void ClipAnalyzer::finishNote(const os::ObjectID& noteID, bool force, const QStringList& keywords,
                              std::optional<ClipInsights> insights)
{
    os::Context& ctx = context();
    store::Clip* note = resolveClip(ctx, noteID);
    // The note went away during the work, but its registration still has to be ended.
    if (!note) {
        onGuiThread([this, noteID] { m_services.progress->finish(noteID); });
        return;
    }
    if (insights) {
        // Removed before the new tags are added; the other way round, the new suggestions would go
        // as well.
        if (force)
            note->removeSuggestedTags();
        note->setSummary(insights->summary);
        note->setTaggedBy(QStringLiteral("apple-fm"));
        addNoteTags(*note, insights->tags, ctx);
    } else if (!keywords.isEmpty()) {
        // Keywords bring no summary, so a forced run clears the old one instead of leaving it
        // beside new tags.
        if (force) {
            note->removeSuggestedTags();
            note->setSummary(std::nullopt);
        }
        note->setTaggedBy(QStringLiteral("keywords"));
        addNoteTags(*note, keywords, ctx);
    }
    (void)ctx.save();
    onGuiThread([this, noteID] {
        if (m_services.followUps.offerToSmartCollections && resolveClip(context(), noteID))
            m_services.followUps.offerToSmartCollections(noteID, context());
    });
    onGuiThread([this, noteID] { m_services.progress->finish(noteID); });
}

// --- Launch resume ----------------------------------------------------------

QList<store::Clip*> ClipAnalyzer::fetchUntaggedClips(os::Context& context, int limit)
{
    // Needed for the loop below, which compares the size only after appending: with a limit of 0
    // they would never be equal and every clip would be returned.
    if (limit < 1)
        return {};
    const os::Predicate untagged = os::Predicate::isNil(QStringLiteral("taggedBy"))
        && os::Predicate::notNil(QStringLiteral("fileName"))
        && os::Predicate::notEquals(QStringLiteral("fileName"), QString());
    // Fetches all matches, oldest first; the limit is applied in the loop, so skipped clips don't
    // use it up.
    auto fetched = context.fetch<store::Clip>(untagged, {{QStringLiteral("createdAt"), true}});
    if (!fetched.ok())
        return {};
    QList<store::Clip*> out;
    for (store::Clip* clip : fetched.value()) {
        if (clip->fileName().value_or(QString()).isEmpty())
            continue;
        out.append(clip);
        if (out.size() == limit)
            break;
    }
    return out;
}

void ClipAnalyzer::resumeUnfinishedAnalysis(int limit, std::function<void()> onAnalyzed)
{
    auto ids = std::make_shared<QList<os::ObjectID>>();
    onWorker(
        [this, ids, limit] {
            // The clips belong to this worker context, so only their IDs are passed on.
            auto worker = m_services.store->container().newContext();
            for (store::Clip* clip : fetchUntaggedClips(*worker, limit))
                ids->append(clip->objectID());
        },
        [this, ids, onAnalyzed = std::move(onAnalyzed)]() mutable {
            if (ids->isEmpty())
                return;
            // A quiet moment now counts as the first idle observation.
            const int idle = m_services.progress->activeIDs().isEmpty() ? 1 : 0;
            waitForIdleThenResume(*ids, std::move(onAnalyzed), idle, 0);
        });
}

// Looks once a second and starts the clips after enough idle observations in a row. If
// kResumeIdleObservations were 3, that would take two quiet wake-ups when the count begins at 1,
// and three when it begins at 0.
void ClipAnalyzer::waitForIdleThenResume(QList<os::ObjectID> ids, std::function<void()> onAnalyzed, int idleCount,
                                         int wakeUps)
{
    m_services.clock->singleShot(1000, this, [=, this, ids = std::move(ids), onAnalyzed = std::move(onAnalyzed)]() mutable {
        const int woke = wakeUps + 1;
        // Checked before anything else, so constant activity can't keep the timer going; the
        // resume is then given up with a count of 0.
        if (woke >= kResumeMaxWakeUps) {
            Q_EMIT resumeFinished(0);
            return;
        }
        // Activity sets the idle count back to 0, while the wake-ups keep adding up.
        if (!m_services.progress->activeIDs().isEmpty())
            return waitForIdleThenResume(std::move(ids), std::move(onAnalyzed), 0, woke);
        if (idleCount < kResumeIdleObservations - 1)
            return waitForIdleThenResume(std::move(ids), std::move(onAnalyzed), idleCount + 1, woke);

        const QSet<os::ObjectID> active = m_services.progress->activeIDs();
        QList<os::ObjectID> toStart;
        for (const os::ObjectID& id : ids) {
            if (active.contains(id))
                continue;
            store::Clip* clip = resolveClip(context(), id);
            // A clip may have been tagged during the wait and then needs no resume.
            if (clip && !clip->taggedBy())
                toStart.append(id);
        }
        if (toStart.isEmpty()) {
            Q_EMIT resumeFinished(0);
            return;
        }
        KOVI_LOG_INFO("ingest") << qPrintable(QStringLiteral("resuming analysis for %1 interrupted clip(s)").arg(toStart.size()));
        // Each clip gets its own copy of the callback. Results are not replaced, and the clip is
        // not registered beforehand as in a reanalysis.
        for (const os::ObjectID& id : toStart)
            onGuiThread([this, id, onAnalyzed] { ensureOriginalThenAnalyze(id, onAnalyzed, QStringLiteral("resume"), false); });
        // Counts the clips handed over, whose analysis has yet to finish.
        Q_EMIT resumeFinished(int(toStart.size()));
    });
}

} // namespace kovi::analysis
