#pragma once
// A small library for the targets that read into a store (sync, AI-client
// tools): a store on memory-backed disk with the sync engine's tables, a few
// clips, a tag and a collection, so that a change log or a tool call can
// insert, update, delete and point at rows that exist.
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/Connection.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "sync/ChangeLog.h"
#include "sync/SyncEngine.h"
#include "sync/SyncSchema.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

namespace kovi::fuzz {

struct FuzzLibrary {
    QTemporaryDir folder{QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm/kovi-fuzz-XXXXXX")
                                                                     : QDir::tempPath() + QStringLiteral("/kovi-fuzz-XXXXXX")};
    ManualClock clock;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    std::unique_ptr<os::PersistentStore> store;
    std::unique_ptr<sync::SyncEngine> engine;
    sync::SyncSchema schema{store::clipModel()};
    QList<os::ObjectID> clips;

    // Opens the store with its sync tables recording, and fills it.
    explicit FuzzLibrary(const QString& title)
    {
        auto opened = os::PersistentStore::open(store::clipModel(), folder.filePath(QStringLiteral("ClipModel.sqlite")),
                                                {clock, *defaults});
        if (!opened)
            abort();
        store = std::move(opened.value());
        engine = std::make_unique<sync::SyncEngine>(*store, nullptr, clock, sync::SyncEngine::Options{});
        if (!engine->startRecording())
            abort();
        os::Context& ctx = store->mainContext();
        auto* tag = ctx.insert<store::Tag>();
        tag->setTitle(title + QStringLiteral(" tag"));
        auto* board = ctx.insert<store::ClipCollection>();
        board->setTitle(title + QStringLiteral(" board"));
        for (int i = 0; i < 3; ++i) {
            auto* clip = ctx.insert<store::Clip>();
            clip->setId(QUuid::createUuidV5(QUuid(), title + QString::number(i)));
            clip->setKind(i == 2 ? store::ClipKind::Note : store::ClipKind::Image);
            clip->setTitle(title + QString::number(i));
            clip->setNote(QStringLiteral("- [ ] a task"));
            clip->setSourceURL(QStringLiteral("https://example.com/%1").arg(i));
            clip->addTag(tag);
            board->addClip(clip);
        }
        clock.advance(1000);
        if (!ctx.save())
            abort();
        for (store::Clip* clip : ctx.fetch<store::Clip>().valueOr({}))
            clips.append(clip->objectID());
    }

    std::unique_ptr<os::Connection> connection()
    {
        auto db = store->openConnection();
        if (!db)
            abort();
        return std::move(db.value());
    }
};

// Applies a change log to the library the way the sync import does, in a
// transaction that is then rolled back so that every input meets the same
// library.
inline void applyAndRollBack(FuzzLibrary& library, os::Connection& db, const QByteArray& changeset)
{
    if (!db.begin())
        abort();
    sync::HybridClock clock(library.clock);
    os::ChangeSet changes;
    sync::ChangeLog log(db, library.schema, library.store->identifier());
    (void)log.apply(changeset, clock, changes);
    db.rollback();
}

} // namespace kovi::fuzz
