// search_clips, get_clip and get_clip_image.
#include "McpRecords.h"
#include "McpTools.h"
#include "McpThumbnail.h"
#include "platform/Log.h"
#include "platform/SafePath.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"
#include "sync/LocalOriginals.h"

#include <QFile>
#include <QPointer>
#include <cmath>


namespace kovi::servers {

using namespace mcp;

namespace {

// An offset that is a non-negative integral JSON number below 2^63.
std::optional<qint64> ocrOffset(const Json* value)
{
    // Unlike integer, this rejects instead of clamping, so a bad paging offset is reported and not
    // silently moved. Absent means 0; 5 and 5.0 give 5; -1, 5.5, "5" and null give nothing.
    if (!value)
        return 0;
    // Tested before the signed case because is_number_integer is true for unsigned values as well.
    if (value->is_number_unsigned())
        return value->get<quint64>() <= quint64(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(value->get<qint64>())
                                                                                   : std::nullopt;
    if (value->is_number_integer())
        return value->get<qint64>() >= 0 ? std::optional<qint64>(value->get<qint64>()) : std::nullopt;
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && d >= 0 && d < 9223372036854775808.0)
            return qint64(d);
    }
    return std::nullopt;
}

} // namespace

// Checks all arguments before the search starts, then builds the answer in its callback. An
// unresolvable collection is an error and does not widen the search to the whole library.
void McpTools::searchClips(const Json& arguments, Done done)
{
    const QString query = trimmed(text(member(arguments, "query")).value_or(QString()));
    if (query.isEmpty())
        return done(errorResult(QStringLiteral("Missing query")));
    if (utf8Size(query) > 500)
        return done(errorResult(QStringLiteral("Query is too long (max 500 UTF-8 bytes)")));
    const int limit = int(integer(member(arguments, "limit"), 20, 1, 100));
    store::ClipCollection* collection = nullptr;
    if (const Json* idValue = member(arguments, "collection_id")) {
        collection = collectionFromArgument(idValue, m_parts.context);
        if (!collection)
            return done(errorResult(kNoCollectionMessage));
    }
    bool includeSubcollections = true;
    if (const Json* flag = member(arguments, "include_subcollections")) {
        const auto value = boolean(flag);
        if (!value)
            return done(errorResult(kSubcollectionsNotBoolean));
        includeSubcollections = *value;
    }
    // Keeps the collection's object id for use after the search, when the pointer may no longer be
    // valid.
    std::optional<os::ObjectID> scope;
    if (collection)
        scope = collection->objectID();
    QPointer<McpTools> self(this);
    m_parts.search.searchClips(query, limit, scope, includeSubcollections,
                               [self, query, scope, done](Result<QList<ClipSearch::Hit>> hits) {
        if (!self)
            return;
        if (!hits.ok())
            return done(errorResult(QStringLiteral("The search failed; try again")));
        os::Context& context = self->m_parts.context;
        Json results = Json::array();
        for (const ClipSearch::Hit& hit : hits.value()) {
            // A hit names an object that may have been deleted since the search read it; such hits
            // are skipped, so 20 hits with 2 gone give a count of 18.
            auto* clip = dynamic_cast<store::Clip*>(context.existingObject(hit.clip));
            if (!clip)
                continue;
            Json record = clipRecord(*clip);
            record["score"] = hundredths(hit.score);
            results.push_back(std::move(record));
        }
        // The braces are evaluated left to right, so the size is taken before results is moved
        // from. Swapping the two entries would break the count.
        Json answer{{"query", query.toStdString()}, {"count", results.size()}, {"results", std::move(results)}};
        if (scope) {
            // The collection may have gone while the search ran.
            if (auto* c = dynamic_cast<store::ClipCollection*>(context.existingObject(*scope)))
                answer["collection"] = collectionRecord(*c, self->m_parts.hooks.querySummary);
        }
        done(textResult(answer));
    });
}

// Answers directly from the store, with no callback. OCR text is paged: the caller sends
// ocrNextOffset back as ocr_offset until ocrTextHasMore is false.
McpTools::Json McpTools::getClip(const Json& arguments)
{
    store::Clip* clip = clipFromArgument(member(arguments, "id"), m_parts.context);
    if (!clip)
        return errorResult(kNoClipMessage);
    Json record = clipRecord(*clip);
    // The record's title may already hold the AI title as a substitute; this key lets the caller
    // tell the two apart.
    if (const auto aiTitle = clip->aiTitle())
        record["aiTitle"] = aiTitle->toStdString();
    if (const auto note = clip->note())
        record["note"] = note->toStdString();
    const auto offset = ocrOffset(member(arguments, "ocr_offset"));
    if (!offset)
        return errorResult(QStringLiteral("ocr_offset must be a nonnegative integer"));
    if (const auto ocr = clip->ocrText()) {
        const qsizetype total = characterCount(*ocr);
        // An offset equal to the total is accepted and gives an empty last page. The check also
        // keeps offset plus window length small enough for characterWindow.
        if (*offset > total)
            return errorResult(QStringLiteral("ocr_offset is beyond the OCR text"));
        const QString window = characterWindow(*ocr, *offset, kOcrWindow);
        // Counts what was really returned and does not add the full window size, so the last page
        // ends exactly at the total. With 10 characters, a window of 4 and offset 8, the page
        // holds 2, next is 10 and no ocrNextOffset is written.
        const qsizetype next = *offset + characterCount(window);
        record["ocrText"] = window.toStdString();
        record["ocrTextHasMore"] = next < total;
        record["ocrTotalCharacters"] = total;
        if (next < total)
            record["ocrNextOffset"] = next;
    } else if (*offset > 0) {
        return errorResult(QStringLiteral("This clip has no OCR text"));
    }
    Json palette = Json::array();
    for (const QString& hex : clip->paletteHexes())
        palette.push_back(hex.toStdString());
    record["palette"] = std::move(palette);
    if (const auto taggedBy = clip->taggedBy())
        record["taggedBy"] = taggedBy->toStdString();
    return textResult(record);
}

// Works in three steps: make the original local, shrink it on a worker, then return to this
// object's thread to check the clip and answer. Only the id and the file path pass between the
// steps, since a clip pointer must not be used on a worker or kept across the waits.
void McpTools::getClipImage(const Json& arguments, Done done)
{
    store::Clip* clip = clipFromArgument(member(arguments, "id"), m_parts.context);
    if (!clip)
        return done(errorResult(kNoClipMessage));
    if (clip->isNote())
        return done(errorResult(QStringLiteral("Notes have no image; use get_clip for the text")));
    // The catalogue names the argument "max_pixel"; "max_pixels" is read too.
    const Json* sizeValue = member(arguments, "max_pixel") ? member(arguments, "max_pixel") : member(arguments, "max_pixels");
    // Read with integer, so 300.5 or the text "300" gives the default 512, while 5000 is clamped
    // to 1024.
    const int maxPixel = int(integer(sizeValue, 512, 64, 1024));
    QPointer<McpTools> self(this);
    const QUuid clipID = clip->id().value_or(QUuid());
    m_originals.ensureLocal(clipID, sync::LocalOriginals::Want::image, this,
                            [self, clipID, maxPixel, done](const Result<QString>& local) {
        // Deletion is told apart from a missing file so that the caller learns that the id itself
        // is no longer valid.
        if (!local && local.error().is(sync::LocalOriginalsError::clipDeleted))
            return done(errorResult(kNoClipMessage));
        if (!local) {
            KOVI_LOG_INFO("mcp") << "get_clip_image: the original is not here:" << local.error().description();
            return done(errorResult(QStringLiteral("Image file unavailable")));
        }
        self->m_workers.start([self, file = local.value(), maxPixel, clipID, done] {
            auto jpeg = thumbnailJPEG(file, maxPixel);
            // The queued call brings the result back to the thread that self lives on, where the
            // store is read.
            QMetaObject::invokeMethod(self, [self, jpeg = std::move(jpeg), clipID, done] {
                // Checked before the thumbnail, so a clip deleted meanwhile is reported as gone
                // whether or not its image could be made.
                if (!store::fetchClip(clipID, self->m_parts.context))
                    return done(errorResult(kNoClipMessage));
                if (!jpeg)
                    return done(errorResult(QStringLiteral("Image file unavailable")));
                done(Json{{"content", Json::array({imageItem(*jpeg)})}});
            }, Qt::QueuedConnection);
        });
    });
}

} // namespace kovi::servers
