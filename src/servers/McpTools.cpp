/*
 * Routes a tool call by name and holds the steps that the saving tools share. Quick tools answer
 * before dispatch returns, while the others take done along and answer later. A pipeline save goes
 * through awaitSave, which races the save against a timer, then finishSave, which finds the clip
 * again, files it and describes it. Filing by collection id or name is kept in
 * fileIntoRequestedCollection, which the note tool calls directly.
 */
#include "McpTools.h"

#include "McpRecords.h"
#include "platform/Clock.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"
#include "store/CollectionOperations.h"
#include "sync/LocalOriginals.h"
#include "sync/OriginalTransfer.h"

namespace kovi::servers {

using namespace mcp;

namespace {
// Builds the local-files-only service just when the caller supplied none; otherwise m_originals
// refers to the caller's and this stays null.
std::unique_ptr<sync::LocalOriginals> localOnly(sync::UnavailableOriginalTransfer* none, const McpToolParts& parts)
{
    return parts.originals ? nullptr : std::make_unique<sync::LocalOriginals>(*none, parts.context, parts.storageRoot);
}
} // namespace

// Members are initialized in the order the class declares them, and each step here reads earlier
// ones: m_localOnly needs m_parts and m_noTransfer, and m_originals needs m_localOnly. Reordering
// the declarations would read unset members.
McpTools::McpTools(McpToolParts parts, QObject* parent)
    : QObject(parent),
      m_parts(std::move(parts)),
      m_noTransfer(std::make_unique<sync::UnavailableOriginalTransfer>()),
      m_localOnly(localOnly(m_noTransfer.get(), m_parts)),
      m_originals(m_parts.originals ? *m_parts.originals : *m_localOnly),
      m_pages(m_parts.context)
{
    // Two blocking jobs, such as downloads, can run at once; a third waits in the queue.
    m_workers.setMaxThreadCount(2);
    m_workers.setObjectName(QStringLiteral("mcp-tools"));
}

// Workers post their replies to this object, so they must finish before it goes. Destruction can
// therefore block for as long as a running download takes.
McpTools::~McpTools() { m_workers.waitForDone(); }

void McpTools::dispatch(const QString& name, const Json& arguments, Done done)
{
    static const QStringList filingTools{QStringLiteral("save_link"), QStringLiteral("save_image"),
                                         QStringLiteral("save_note"), QStringLiteral("add_to_collection")};
    // The collection arguments are checked before the tool runs, because a save stores the clip
    // first and files it afterwards; a bad target is better refused while nothing has been
    // written.
    if (filingTools.contains(name)) {
        if (auto refused = checkSaveCollectionArguments(arguments, m_parts.context)) {
            done(std::move(*refused));
            return;
        }
    }
    if (name == QLatin1String("search_clips"))
        return searchClips(arguments, std::move(done));
    if (name == QLatin1String("get_clip"))
        return done(getClip(arguments));
    if (name == QLatin1String("get_clip_image"))
        return getClipImage(arguments, std::move(done));
    if (name == QLatin1String("get_clip_frames"))
        return getClipFrames(arguments, std::move(done));
    if (name == QLatin1String("list_collections"))
        return done(listCollections());
    if (name == QLatin1String("get_collection"))
        return getCollection(arguments, std::move(done));
    if (name == QLatin1String("save_link"))
        return saveLink(arguments, std::move(done));
    if (name == QLatin1String("save_image"))
        return saveImage(arguments, std::move(done));
    if (name == QLatin1String("save_note"))
        return done(saveNote(arguments));
    if (name == QLatin1String("add_to_collection"))
        return done(addToCollection(arguments));
    if (name == QLatin1String("set_tags"))
        return done(setTags(arguments));
    done(errorResult(QStringLiteral("Unknown tool: ") + name));
}

// "collection_id" takes precedence over "collection". An id that matches nothing is an error and
// does not fall back to the name.
std::optional<McpTools::Json> McpTools::fileIntoRequestedCollection(store::Clip* clip, const Json& arguments,
                                                                    const std::optional<QString>& missingMessage)
{
    os::Context& context = m_parts.context;
    if (const Json* idValue = member(arguments, "collection_id")) {
        store::ClipCollection* collection = collectionFromArgument(idValue, context);
        if (!collection)
            return errorResult(kNoCollectionMessage);
        if (!store::addClip(clip, {collection}, context).ok()) {
            // The context is shared with the rest of the library, so changes from a failed filing
            // are dropped before another save can write them.
            context.rollback();
            return errorResult(QStringLiteral("Couldn't add to the selected collection"));
        }
        return std::nullopt;
    }
    const QString name = trimmed(text(member(arguments, "collection")).value_or(QString()));
    // A blank name counts as no target. That is an error only for a caller that passes
    // missingMessage; the saves pass none and leave the clip unfiled.
    if (name.isEmpty())
        return missingMessage ? std::optional<Json>(errorResult(*missingMessage)) : std::nullopt;
    if (utf8Size(name) > 200)
        return errorResult(QStringLiteral("Collection name is too long"));
    const auto collection = store::resolveCollection(name, context);
    if (!collection.ok() || !store::addClip(clip, {collection.value()}, context).ok()) {
        context.rollback();
        return errorResult(QStringLiteral("Couldn't add to collection ") + name);
    }
    return std::nullopt;
}

McpTools::Json McpTools::finishSave(const QUuid& clipID, const Json& arguments)
{
    // Looked up again: the clip may have been deleted while we waited.
    store::Clip* clip = store::fetchClip(clipID, m_parts.context);
    if (!clip)
        return errorResult(kNoClipMessage);
    if (auto refused = fileIntoRequestedCollection(clip, arguments, std::nullopt))
        return std::move(*refused);
    return textResult(Json{{"saved", true}, {"clip", clipRecord(*clip)}});
}

// The timer and the returned callback share one flag, and whichever sets it first answers the
// client. With a 20,000 ms limit, a link saved after 25 seconds was already answered with the
// failure text; its callback then only files the clip. The flag is a plain bool, so both must run
// on the same thread.
SaveDone McpTools::awaitSave(qint64 limitMs, Json arguments, QString failure, Done done, std::function<void()> onFailure)
{
    auto answered = std::make_shared<bool>(false);
    QPointer<McpTools> self(this);
    m_parts.clock.singleShot(limitMs, this, [answered, done, failure] {
        // exchange returns the old value while setting the new one, so the first to arrive sees
        // false and answers, and the later one sees true.
        if (std::exchange(*answered, true))
            return;
        done(errorResult(failure));
    });
    return [self, answered, arguments = std::move(arguments), failure, done, onFailure](Result<QUuid> saved) {
        // The pipeline can hold this callback longer than the tools exist.
        if (!self)
            return;
        if (!saved.ok()) {
            // Cleanup runs whether or not the time limit has already answered, as the failed
            // save's file is unwanted in both cases.
            if (onFailure)
                onFailure();
            if (!std::exchange(*answered, true))
                done(errorResult(failure));
            return;
        }
        if (!std::exchange(*answered, true)) {
            done(self->finishSave(saved.value(), arguments));
            return;
        }
        // Too late for the answer, but the clip still goes where it was asked.
        if (store::Clip* clip = store::fetchClip(saved.value(), self->m_parts.context))
            (void)self->fileIntoRequestedCollection(clip, arguments, std::nullopt);
    };
}

} // namespace kovi::servers
