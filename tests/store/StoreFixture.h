/*
 * Gives each store test a freshly opened library and closes it afterwards. The builders insert
 * objects into the main context without saving, and each one advances the clock after stamping, so
 * objects made in sequence get different, rising dates. A test may call open() again to read back
 * what reached the disk; pointers to objects from before that call must not be used afterwards.
 * The SQL helpers use separate connections to the store file, so they see only what has been
 * saved.
 */
#pragma once
// A library in a private temporary folder, with in-memory defaults, a manual
// clock and no hooks into other subsystems except a small icon map.
#include "support/TempRoot.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "store/StoreHooks.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace kovi::test {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = Defaults::inMemory();
        open();
    }

    void TearDown() override { controller.reset(); }

    // Opens the library again; its hooks carry over.
    void open()
    {
        // The hooks are copied out first because the controller that holds them is released on the
        // next line. That release comes before create, so two controllers never have the same
        // folder open.
        store::StoreHooks hooks = controller ? controller->hooks() : iconHooks();
        controller.reset();
        auto created = store::PersistenceController::create({root.path(), {}, {}}, *defaults, clock, std::move(hooks));
        // A failed ASSERT leaves only this function, not the calling test, and the controller then
        // stays null.
        ASSERT_TRUE(created.ok()) << created.error().description().toStdString();
        controller = std::move(created.value());
    }

    // The open library's hooks into other subsystems.
    store::StoreHooks& storeHooks() { return controller->hooks(); }

    static store::StoreHooks iconHooks()
    {
        store::StoreHooks hooks;
        // Blanks around the title and letter case do not matter: " Saved From Web " gives "globe".
        // Any other title has no default icon.
        hooks.defaultIconName = [](const QString& title) -> std::optional<QString> {
            const QString key = title.trimmed().toLower();
            if (key == QLatin1String("saved from instagram"))
                return QStringLiteral("brand.instagram");
            if (key == QLatin1String("saved from web"))
                return QStringLiteral("globe");
            return std::nullopt;
        };
        return hooks;
    }

    os::Context& ctx() { return controller->mainContext(); }
    QString storePath() const { return root.file(QStringLiteral("ClipModel.sqlite")); }

    store::Clip* newClip(const QString& title = {}, std::optional<QString> fileName = std::nullopt)
    {
        auto* c = ctx().insert<store::Clip>();
        c->setId(QUuid::createUuid());
        c->setCreatedAt(clock.now());
        c->setKind(store::ClipKind::Image);
        // An empty title leaves the field unset instead of storing an empty string.
        if (!title.isEmpty())
            c->setTitle(title);
        c->setFileName(fileName);
        clock.advance(1000);
        return c;
    }

    store::ClipCollection* newCollection(const QString& title, store::ClipCollection* parent = nullptr, bool smart = false)
    {
        auto* c = ctx().insert<store::ClipCollection>();
        c->setTitle(title);
        c->setCreatedAt(clock.now());
        // Every collection gets the same index, so a test that depends on order has to set its
        // own.
        c->setSortIndex(0);
        c->setParent(parent);
        if (smart)
            c->setSmartQuery(QStringLiteral("{\"version\":1}"));
        clock.advance(1000);
        return c;
    }

    store::Tag* newTag(const QString& title)
    {
        auto* t = ctx().insert<store::Tag>();
        t->setTitle(title);
        t->setCreatedAt(clock.now());
        clock.advance(1000);
        return t;
    }

    void save()
    {
        const Status s = ctx().save();
        ASSERT_TRUE(s.ok()) << s.error().description().toStdString();
    }

    // Runs SQL on the store file through a connection of its own (to inject
    // failures with triggers, or to look at what was written).
    void sql(const QString& statement)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        char* err = nullptr;
        const int rc = sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &err);
        // EXPECT instead of ASSERT, so that the connection is still closed after a failing
        // statement. Freeing a null message is harmless.
        EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    }

    qint64 sqlCount(const QString& query)
    {
        sqlite3* db = nullptr;
        sqlite3_open(storePath().toUtf8().constData(), &db);
        sqlite3_stmt* st = nullptr;
        // Stays -1 when the query does not compile or yields no row, so a mistyped query cannot
        // pass for a count of zero.
        qint64 n = -1;
        if (sqlite3_prepare_v2(db, query.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        // The statement must go first: sqlite3_close refuses to close a connection that still has
        // one.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }

    // Makes every write to a table fail until the trigger is dropped.
    void failWritesTo(const QString& table)
    {
        // Table and operation are both part of the trigger's name, for instance fail_X_INSERT for
        // a table X, and allowWritesTo builds the same names to drop them.
        for (const char* op : {"INSERT", "UPDATE", "DELETE"})
            sql(QStringLiteral("CREATE TRIGGER fail_%1_%2 BEFORE %2 ON \"%1\" BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                    .arg(table, QLatin1String(op)));
    }
    void allowWritesTo(const QString& table)
    {
        for (const char* op : {"INSERT", "UPDATE", "DELETE"})
            sql(QStringLiteral("DROP TRIGGER IF EXISTS fail_%1_%2").arg(table, QLatin1String(op)));
    }

    // Hooks that the store operations put off reach the test only when the event loop runs, so
    // call this before checking them.
    static void processEvents() { QCoreApplication::processEvents(); }

    // Members are destroyed in reverse order, so the controller goes before the clock, the
    // defaults and the folder it works with.
    TempRoot root;
    std::unique_ptr<Defaults> defaults;
    ManualClock clock;
    std::unique_ptr<store::PersistenceController> controller;
};

} // namespace kovi::test
