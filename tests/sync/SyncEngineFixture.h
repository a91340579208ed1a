#pragma once
// Libraries ("machines") that sync through one target, all in one process,
// on a manual clock. Each machine has its own store; rounds run when the test
// asks for them.
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/synctarget/FolderSyncTarget.h"
#include "store/ClipModel.h"
#include "support/TempRoot.h"
#include "sync/SyncEngine.h"
#include "sync/SyncSchema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <functional>

namespace kovi::sync::test {

// A folder target whose next writes can fail, leaving a part-written
// temporary file behind as a killed upload would.
class FlakyFolderTarget final : public platform::SyncTarget {
public:
    explicit FlakyFolderTarget(const QString& root) : m_root(root), m_folder(root) {}
    // Set by the test while the engine's worker writes.
    std::atomic<int> failWrites{0};

    QString describe() const override { return m_folder.describe(); }
    Result<QList<platform::SyncEntry>> list(const QString& f) override { return m_folder.list(f); }
    Result<QStringList> listFolders(const QString& f) override { return m_folder.listFolders(f); }
    Result<std::optional<platform::SyncEntry>> stat(const QString& p) override { return m_folder.stat(p); }
    Result<QByteArray> read(const QString& p) override { return m_folder.read(p); }
    Status readToFile(const QString& p, const QString& l) override { return m_folder.readToFile(p, l); }
    Status write(const QString& p, const QByteArray& d) override
    {
        if (failWrites > 0 && p.endsWith(QLatin1String(".changeset"))) {
            --failWrites;
            const QString folder = m_root + QLatin1Char('/') + p.section(QLatin1Char('/'), 0, -2);
            QDir().mkpath(folder);
            QFile partial(folder + QStringLiteral("/.kovi-tmp-killed-") + p.section(QLatin1Char('/'), -1));
            partial.open(QIODevice::WriteOnly);
            partial.write(d.left(d.size() / 2));
            return Error{QStringLiteral("Test"), 1, QStringLiteral("Killed during the upload")};
        }
        return m_folder.write(p, d);
    }
    Status writeFromFile(const QString& p, const QString& l) override { return m_folder.writeFromFile(p, l); }
    Status remove(const QString& p) override { return m_folder.remove(p); }
    Result<int> removeStaleTemporaries(const QString& f, const QDateTime& t) override { return m_folder.removeStaleTemporaries(f, t); }

private:
    QString m_root;
    platform::FolderSyncTarget m_folder;
};

struct Machine {
    kovi::test::TempRoot root;
    std::unique_ptr<os::PersistentStore> store;
    std::unique_ptr<SyncEngine> engine;
    FlakyFolderTarget* target = nullptr;
    QList<SyncEvent> events;
    int remoteApplied = 0;

    os::Context& ctx() { return store->mainContext(); }
};

class SyncEngineTest : public ::testing::Test {
protected:
    ManualClock clock;
    std::unique_ptr<Defaults> storeDefaults = Defaults::inMemory();
    kovi::test::TempRoot shared;
    SyncWorkerSettings settings;
    // The engine's options besides the worker's settings; the polls of the
    // default are longer than any test.
    SyncEngine::Options engineOptions;

    // Makes each machine's target; the shared folder unless a test says otherwise.
    std::function<std::unique_ptr<platform::SyncTarget>(Machine&)> makeTarget = folderTargetAt(shared.path());

    // A maker of targets over the folder at path (which outlives the machines made with it).
    static std::function<std::unique_ptr<platform::SyncTarget>(Machine&)> folderTargetAt(const QString& path)
    {
        return [path](Machine& m) {
            auto target = std::make_unique<FlakyFolderTarget>(path);
            m.target = target.get();
            return std::unique_ptr<platform::SyncTarget>(std::move(target));
        };
    }

    std::unique_ptr<Machine> machine()
    {
        auto m = std::make_unique<Machine>();
        auto opened = os::PersistentStore::open(store::clipModel(), m->root.file(QStringLiteral("ClipModel.sqlite")),
                                              {clock, *storeDefaults});
        EXPECT_TRUE(opened.ok());
        m->store = std::move(opened.value());
        start(*m);
        return m;
    }

    void start(Machine& m)
    {
        auto target = makeTarget(m);
        SyncEngine::Options options = engineOptions;
        options.worker = settings;
        m.engine = std::make_unique<SyncEngine>(*m.store, std::move(target), clock, options);
        QObject::connect(m.engine.get(), &SyncEngine::syncEvent, [&m](const SyncEvent& e) { m.events.append(e); });
        QObject::connect(m.engine.get(), &SyncEngine::remoteChangesApplied, [&m] { ++m.remoteApplied; });
        const Status s = m.engine->start();
        EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().description().toStdString());
        settle(m); // the first round, started by start()
    }

    // Runs a round and delivers what it posted to the GUI thread.
    void round(Machine& m)
    {
        QFuture<void> f = m.engine->syncNow();
        settle(m, f);
    }

    void settle(Machine& m, QFuture<void> f = {})
    {
        if (!f.isValid())
            f = m.engine->syncNow();
        QElapsedTimer timer;
        timer.start();
        while (!f.isFinished() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(f.isFinished());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Moves the clock in steps of 100 ms, at most by ms, until done(): the
    // machines' own timers and folder watches start their rounds, and each
    // step waits for the rounds under way. Whether done() held.
    bool arrivesWithin(qint64 ms, const std::function<bool()>& done, const QList<Machine*>& machines)
    {
        const auto working = [&] {
            return std::any_of(machines.cbegin(), machines.cend(), [](Machine* m) { return m->engine->isWorking(); });
        };
        QElapsedTimer timer;
        timer.start();
        for (qint64 moved = 0; moved <= ms && timer.elapsed() < 60000; moved += 100) {
            QElapsedTimer step;
            step.start();
            while ((step.elapsed() < 5 || working()) && timer.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::processEvents();
            if (done())
                return true;
            clock.advance(100);
        }
        return false;
    }

    // With a snapshot due after every log: a sends three clips, one log
    // each, which b applies; a's snapshots hold them.
    std::pair<std::unique_ptr<Machine>, std::unique_ptr<Machine>> machinesWithSnapshots()
    {
        settings.logsPerSnapshot = 1;
        settings.snapshotIntervalMs = 0;
        auto a = machine();
        auto b = machine();
        for (int i = 0; i < 3; ++i) {
            auto* clip = a->ctx().insert<store::Clip>();
            clip->setId(QUuid::createUuid());
            clip->setKind(store::ClipKind::Image);
            clip->setTitle(QStringLiteral("clip %1").arg(i));
            EXPECT_TRUE(a->ctx().save().ok());
            round(*a);
            round(*b);
            clock.advance(100);
        }
        return {std::move(a), std::move(b)};
    }

    // Every row of the library as text, rows matched by sync key and
    // references written as keys, sorted: equal texts are equal libraries.
    static QStringList contents(Machine& m)
    {
        auto db = m.store->openConnection();
        EXPECT_TRUE(db.ok());
        os::Connection& c = *db.value();
        SyncSchema schema(store::clipModel());
        SyncKeys keys(c);
        QStringList out;
        for (const SyncedTable& t : schema.tables()) {
            if (t.isJoin()) {
                os::Statement st = c.prepare(QStringLiteral("SELECT \"%1\", \"%2\" FROM \"%3\"").arg(t.leftColumn, t.rightColumn, t.name));
                QList<QPair<qint64, qint64>> rows;
                while (st.step())
                    rows.append({st.int64(0), st.int64(1)});
                st.reset();
                for (const auto& [l, r] : rows)
                    out << t.name + QLatin1Char(' ') + keys.keyOf(t.left->name, l).value_or(QStringLiteral("?")) + QLatin1Char('|') +
                               keys.keyOf(t.right->name, r).value_or(QStringLiteral("?"));
                continue;
            }
            QStringList columns;
            for (const SyncedColumn& col : t.columns)
                columns << QLatin1Char('"') + col.name + QLatin1Char('"');
            os::Statement st = c.prepare(QStringLiteral("SELECT rowid, %1 FROM \"%2\"").arg(columns.join(','), t.name));
            QList<QList<QVariant>> rows;
            while (st.step()) {
                QList<QVariant> row{st.int64(0)};
                for (int i = 0; i < t.columns.size(); ++i)
                    row << (st.isNull(i + 1) ? QVariant() : QVariant(st.text(i + 1)));
                rows.append(row);
            }
            st.reset();
            for (const auto& row : std::as_const(rows)) {
                QStringList fields{t.name, keys.keyOf(t.name, row[0].toLongLong()).value_or(QStringLiteral("?"))};
                for (int i = 0; i < t.columns.size(); ++i) {
                    const QVariant& v = row[i + 1];
                    if (t.columns[i].target && v.isValid())
                        fields << keys.keyOf(t.columns[i].target->name, v.toLongLong()).value_or(QStringLiteral("?"));
                    else
                        fields << (v.isValid() ? v.toString() : QStringLiteral("∅"));
                }
                out << fields.join(QLatin1Char(' '));
            }
        }
        out.sort();
        return out;
    }

    static int count(Machine& m, const QString& entity)
    {
        auto n = m.ctx().count({entity, {}, {}, 0});
        return n.ok() ? n.value() : -1;
    }
};

} // namespace kovi::sync::test
