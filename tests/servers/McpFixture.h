/*
 * Gives each tool test its own library, sync target and set of tools, and replaces search and
 * capture with classes the test can steer and inspect. A test fills the main context with
 * newClip() and newCollection(), calls save(), runs a tool through call() or start(), and reads
 * the answer with recordOf() or errorOf(). Tools answer through a callback, so call() keeps the
 * event loop running until the answer is there. The parts point to one another without owning each
 * other, which fixes the order in which McpToolTest builds them and takes them down.
 */
#pragma once
// The AI-client tools over a library in a temporary folder, with a manual
// clock, a scripted search and a sink that saves clips the way the ingest
// pipeline does (or fails, or holds the save back).
#include "ServerFixture.h"
#include "platform/synctarget/MemorySyncTarget.h"
#include "servers/McpTools.h"
#include "store/ClipOperations.h"
#include "store/CollectionOperations.h"
#include "sync/LocalOriginals.h"
#include "sync/OriginalRecord.h"
#include "sync/SyncWorker.h"
#include "sync/TargetOriginalTransfer.h"

#include <QCryptographicHash>

#include <QFile>
#include <QFileInfo>

namespace kovi::test {

// Whether the library holds no clip at all.
inline bool libraryIsEmpty(store::PersistenceController& controller)
{
    // A failed fetch counts as not empty, so a read error can't pass for an empty library.
    // Collections and tags are not looked at.
    const auto clips = controller.mainContext().fetch<store::Clip>();
    return clips.ok() && clips.value().isEmpty();
}

// Answers from the hits a test has put in and ignores the query and the collection. The callback
// runs before searchClips() returns.
class FakeSearch final : public servers::ClipSearch {
public:
    void searchClips(const QString& query, int limit, const std::optional<os::ObjectID>& collection,
                     bool includeSubcollections, std::function<void(Result<QList<Hit>>)> done) override
    {
        // Noted before the failure check, so a search that fails is recorded too.
        calls.append({query, limit, collection, includeSubcollections});
        if (fail)
            return done(Error{QStringLiteral("test"), 1, QStringLiteral("index unreadable")});
        // The limit is the one argument that shapes the answer: with five hits and a limit of 2,
        // the first two are returned in the order given.
        done(hits.mid(0, limit));
    }
    struct Call {
        QString query;
        int limit;
        std::optional<os::ObjectID> collection;
        bool includeSubcollections;
    };
    QList<Call> calls;
    QList<Hit> hits;
    bool fail = false;
};

// Saves as the pipeline does: the clip is made in the main context and done
// is called; or the save fails, or it is held until release().
class SavingSink final : public servers::CaptureSink {
public:
    // The mode is read twice: hold when a save arrives, fail when it runs. A test can hold a save,
    // switch to fail and then call release() to make the held save fail. If the mode is still hold
    // at release, the save goes through.
    enum class Mode { save, fail, hold };
    SavingSink(os::Context& context, QString root) : m_context(context), m_root(std::move(root)) {}

    Result<QString> validateImage(const QByteArray& bytes) override
    {
        // Only the four bytes that open a PNG file are checked. Test data needs no more than that
        // to count as an image; other formats are refused.
        if (bytes.startsWith("\x89PNG"))
            return QStringLiteral("png");
        return Error{QStringLiteral("test"), 1, QStringLiteral("The data isn't a supported image.")};
    }
    Result<QString> writeImageFile(const QByteArray& bytes, const QString& ext) override
    {
        const QString path = m_root + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                             QStringLiteral("-web.") + ext;
        QFile file(path);
        // NewOnly makes the open fail if the file exists, so an earlier image is never
        // overwritten.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return Error{QStringLiteral("test"), 2, file.errorString()};
        file.write(bytes);
        return path;
    }
    void storeFavicon(const QByteArray&, const QString&) override {}
    void saveLink(const QUrl& url, const QUuid& id, servers::SaveDone done) override
    {
        // The URL and id are captured by value, because a held save runs after this call has
        // returned. The clip takes the id the caller chose, whereas saveImage() makes a new one.
        finish([this, url, id] {
            auto* clip = m_context.insert<store::Clip>();
            clip->setId(id);
            clip->setKind(store::ClipKind::Link);
            clip->setSourceURL(url.toString());
            clip->setCreatedAt(QDateTime::currentDateTimeUtc());
            return clip;
        }, std::move(done));
    }
    void saveImage(const servers::ImageCapture& c, servers::SaveDone done) override
    {
        // Recorded on arrival, so the list also holds captures whose save fails or is still held.
        images.append(c);
        finish([this, c] {
            auto* clip = m_context.insert<store::Clip>();
            clip->setId(QUuid::createUuid());
            clip->setKind(store::ClipKind::Image);
            clip->setFileName(c.fileName);
            clip->setTitle(c.title);
            clip->setNote(c.note);
            clip->setSourceURL(c.sourceURL);
            clip->setCreatedAt(QDateTime::currentDateTimeUtc());
            return clip;
        }, std::move(done));
    }
    void saveVideo(const servers::VideoCapture&, servers::SaveDone) override {}

    // Runs a held save now.
    void release()
    {
        // The slot is emptied before the save runs. A second release() then does nothing, and a
        // save held while this one runs is not wiped out.
        auto run = std::exchange(m_held, {});
        if (run)
            run();
    }

    Mode mode = Mode::save;
    bool deleteAfterSave = false;
    QList<servers::ImageCapture> images;

private:
    // Shared path of saveLink() and saveImage(). make creates the clip, which must have an id by
    // the time it is returned; done gets that id or the error.
    void finish(std::function<store::Clip*()> make, servers::SaveDone done)
    {
        auto run = [this, make, done] {
            // Checked before make() is called, so a failed save leaves no clip in the context.
            if (mode == Mode::fail)
                return done(Error{QStringLiteral("test"), 3, QStringLiteral("save failed")});
            store::Clip* clip = make();
            EXPECT_TRUE(m_context.save().ok());
            // Copied before the clip may be deleted below, since done still needs the id when the
            // clip is gone.
            const QUuid id = *clip->id();
            // Someone deletes the new clip before the waiting tool answers.
            if (deleteAfterSave) {
                EXPECT_TRUE(store::deleteClip(clip, m_context).ok());
            }
            done(id);
        };
        // There is a single slot: a second save held before release() replaces the first, whose
        // done is then never called.
        if (mode == Mode::hold)
            m_held = run;
        else
            run();
    }

    os::Context& m_context;
    QString m_root;
    std::function<void()> m_held;
};

class McpToolTest : public ::testing::Test {
protected:
    using Json = nlohmann::json;

    void SetUp() override
    {
        defaults = Defaults::inMemory();
        auto created = store::PersistenceController::create({root.path(), {}, {}}, *defaults, clock);
        // A fatal failure here keeps the test body from running, but TearDown() still runs;
        // resetting the parts not yet built does nothing.
        ASSERT_TRUE(created.ok()) << created.error().description().toStdString();
        controller = std::move(created.value());
        sink = std::make_unique<SavingSink>(ctx(), root.path());
        servers::McpToolHooks hooks;
        hooks.analyzeNote = [this](const os::ObjectID& id) { analysedNotes << id; };
        // The URL is noted even if the download then fails. An empty download stands for that
        // failure; other bytes are handed over labelled as PNG, whatever they contain.
        hooks.downloadImage = [this](const QUrl& url) -> std::optional<servers::DownloadedImageBytes> {
            downloads << url;
            if (download.isEmpty())
                return std::nullopt;
            return servers::DownloadedImageBytes{download, QStringLiteral("png")};
        };
        hooks.querySummary = [](const store::StoredSearchQuery& q) { return QStringLiteral("summary of ") + q.text; };
        // Sync is on: originals only the target holds are fetched first.
        syncDefaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
        sync::TargetOriginalTransfer::Services services;
        services.defaults = syncDefaults.get();
        services.clock = &clock;
        services.storageRoot = root.path();
        // The transfer owns a forwarding object and not the target itself, so a test can go on
        // writing to cloud behind it.
        services.target = std::make_unique<platform::ForwardingSyncTarget>(cloud);
        const auto joined = sync::setUpSyncTarget(cloud);
        services.joinedTargetId = [id = joined.valueOr(QString())] { return std::optional<QString>(id); };
        transfer = std::make_unique<sync::TargetOriginalTransfer>(std::move(services));
        originals = std::make_unique<sync::LocalOriginals>(*transfer, ctx(), root.path());
        tools = std::make_unique<servers::McpTools>(
            servers::McpToolParts{ctx(), root.path(), search, *sink, clock, hooks, originals.get()});
    }
    void TearDown() override
    {
        // Reverse order of building: the tools point to originals, originals refers to the
        // transfer and the context, and the context belongs to the controller.
        tools.reset();
        originals.reset();
        transfer.reset();
        controller.reset();
    }

    os::Context& ctx() { return controller->mainContext(); }

    // The original of a clip as another machine uploaded it: only the target has it.
    void onTargetOnly(store::Clip* clip, sync::OriginalSync::Role role, const QString& name, const QByteArray& bytes)
    {
        // The bytes are stored under their own hash, and a record under the clip's id names the
        // file, hash and size. The clip must have an id. Nothing is written to the library folder,
        // so a tool can get the file only through the transfer.
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        ASSERT_TRUE(cloud.write(sync::blobPathOf(sha), bytes).ok());
        ASSERT_TRUE(cloud.write(sync::recordPathOf(role, *clip->id()), sync::OriginalRecord{name, sha, bytes.size()}.toJson()).ok());
    }

    // Runs a tool and waits for its result (the GUI thread's events run meanwhile).
    Json call(const QString& name, const Json& arguments = Json::object(), int wallMs = 10000)
    {
        std::optional<Json> out;
        tools->dispatch(name, arguments, [&](Json r) { out = std::move(r); });
        // If the time runs out the test is marked as failed and a null value is returned. Slow
        // tools need a larger wallMs.
        EXPECT_TRUE(spinUntil([&] { return out.has_value(); }, wallMs));
        return out.value_or(Json());
    }
    // Starts a tool without waiting.
    std::shared_ptr<std::optional<Json>> start(const QString& name, const Json& arguments)
    {
        // The callback shares ownership of the slot, so the answer may come after the test has let
        // go of its copy.
        auto out = std::make_shared<std::optional<Json>>();
        tools->dispatch(name, arguments, [out](Json r) { *out = std::move(r); });
        return out;
    }
    void drainEvents() { spinUntil([] { QCoreApplication::processEvents(); return true; }); }
    // The error message of an error result ("" for a success).
    static std::string errorOf(const Json& result)
    {
        if (!result.value("isError", false))
            return {};
        return result["content"][0]["text"].get<std::string>();
    }
    // The record of a text result.
    static Json recordOf(const Json& result)
    {
        // The key must be absent; a result with isError set to false fails as well.
        EXPECT_FALSE(result.contains("isError")) << result.dump();
        return Json::parse(result["content"][0]["text"].get<std::string>(), nullptr, false);
    }

    store::Clip* newClip(const QString& title, store::ClipKind kind = store::ClipKind::Image,
                         std::optional<QDateTime> created = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC))
    {
        auto* clip = ctx().insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setKind(kind);
        clip->setTitle(title);
        // Clips made without a date argument all share the same second, so a test about order has
        // to pass its own; nullopt leaves the clip undated.
        clip->setCreatedAt(created);
        return clip;
    }
    store::ClipCollection* newCollection(const QString& title, store::ClipCollection* parent = nullptr,
                                         int createdOffset = 0)
    {
        auto* c = ctx().insert<store::ClipCollection>();
        c->setTitle(title);
        c->setColorHex(QStringLiteral("#112233"));
        c->setCreatedAt(QDateTime::fromSecsSinceEpoch(1700000000 + createdOffset, Qt::UTC));
        c->setParent(parent);
        return c;
    }
    // The assertion leaves this helper only. The test is marked as failed but goes on.
    void save() { ASSERT_TRUE(ctx().save().ok()); }
    // Clips are addressed by their UUID without braces, collections by the URI of their object ID.
    // A clip without an id can't be passed here.
    static std::string idOf(store::Clip* clip) { return clip->id()->toString(QUuid::WithoutBraces).toStdString(); }
    static std::string idOf(store::ClipCollection* c) { return c->objectID().uriString().toStdString(); }

    TempRoot root;
    std::unique_ptr<Defaults> defaults;
    ManualClock clock;
    FakeSearch search;
    std::unique_ptr<SavingSink> sink;
    QByteArray download;
    QList<QUrl> downloads;
    QList<os::ObjectID> analysedNotes;
    std::unique_ptr<store::PersistenceController> controller;
    platform::MemorySyncTarget cloud;
    std::unique_ptr<Defaults> syncDefaults = Defaults::inMemory();
    std::unique_ptr<sync::TargetOriginalTransfer> transfer;
    std::unique_ptr<sync::LocalOriginals> originals;
    std::unique_ptr<servers::McpTools> tools;
};

} // namespace kovi::test
