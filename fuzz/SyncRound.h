#pragma once
// One sync round of a machine over a target in memory that another machine
// wrote to: the target is laid out once by a real round (its mark, this
// machine's logs, state and snapshot), then each input sees a fresh copy of
// it with one file of the other machine ("peer") replaced by the input. The
// round reads every snapshot description and every machine's state while
// it looks for logs it may prune.
#include "FuzzLibrary.h"
#include "FuzzSupport.h"
#include "platform/synctarget/MemorySyncTarget.h"
#include "sync/HybridClock.h"
#include "sync/SyncLayout.h"
#include "sync/SyncWorker.h"
#include "sync/TargetGuard.h"

#include <memory>

namespace kovi::fuzz {

class SyncRound {
public:
    static inline const QString kPeer = QStringLiteral("peer");
    // The peer's snapshot: a name whose clock is this machine's own snapshot's.
    QString peerSnapshot;
    QString ownSnapshot; // "snapshots/<clock>-<device>"

    SyncRound() : m_clock(m_library.clock)
    {
        // The first round sets the target up, sends this machine's first log
        // and its snapshot. Then the peer appears, having applied nothing
        // yet, and a clip is edited: the second round sends the edit and a
        // new snapshot, and keeps the edit's log until the peer's state says
        // the peer has it.
        auto owned = std::make_unique<platform::MemorySyncTarget>();
        platform::MemorySyncTarget& target = *owned;
        sync::GuardedSyncTarget guarded(std::move(owned));
        sync::SyncWorkerSettings first;
        run(guarded, first);
        (void)target.write(sync::layout::stateFile(kPeer), QByteArrayLiteral("{\"positions\":{}}"));
        os::Context& context = m_library.store->mainContext();
        auto* clip = dynamic_cast<store::Clip*>(context.existingObject(m_library.clips.first()));
        if (!clip)
            abort();
        clip->setTitle(QStringLiteral("edited"));
        m_library.clock.advance(1000);
        if (!context.save())
            abort();
        sync::SyncWorkerSettings second;
        second.logsPerSnapshot = 1;
        second.snapshotIntervalMs = 0;
        run(guarded, second);
        m_template = target.files();
        QString own;
        for (auto it = m_template.cbegin(); it != m_template.cend(); ++it)
            if (it.key().startsWith(sync::layout::kSnapshots + QLatin1Char('/')) && it.key().endsWith(QLatin1String(".json")))
                own = it.key();
        if (own.isEmpty())
            abort(); // the round made no snapshot
        // The peer holds a copy of the same library and has applied this machine's logs.
        ownSnapshot = own.chopped(5);
        const QString folder = sync::layout::kSnapshots + QLatin1Char('/');
        peerSnapshot = ownSnapshot.left(folder.size() + 17) + kPeer;
        m_template.insert(peerSnapshot + QStringLiteral(".sqlite"), m_template.value(ownSnapshot + QStringLiteral(".sqlite")));
        m_template.insert(peerSnapshot + QStringLiteral(".json"), m_template.value(own));
    }

    QString device() const { return m_library.engine->deviceId(); }
    const QHash<QString, QByteArray>& files() const { return m_template; }

    // This machine's id is new in every process: seeds name it kDevice.
    static inline const QByteArray kDevice = QByteArrayLiteral("$DEVICE");

    // A round over the laid-out target with one file replaced; the target's
    // files after it.
    QHash<QString, QByteArray> runWith(const QString& path, QByteArray bytes)
    {
        bytes.replace(kDevice, device().toUtf8());
        auto owned = std::make_unique<platform::MemorySyncTarget>();
        platform::MemorySyncTarget& target = *owned;
        sync::GuardedSyncTarget guarded(std::move(owned));
        for (auto it = m_template.cbegin(); it != m_template.cend(); ++it)
            (void)target.write(it.key(), it.key() == path ? bytes : it.value());
        sync::SyncWorkerSettings settings;
        settings.logsPerSnapshot = 1 << 30; // no new copy of the library per input
        run(guarded, settings);
        return target.files();
    }

    // What no file of another machine may make a round do: touch the mark,
    // or remove this machine's snapshot.
    void checkAfter(const QHash<QString, QByteArray>& after) const
    {
        for (const QString& kept : {sync::layout::kFormatFile, ownSnapshot + QStringLiteral(".json"),
                                    ownSnapshot + QStringLiteral(".sqlite")})
            KOVI_FUZZ_CHECK(after.value(kept) == m_template.value(kept));
    }

private:
    void run(sync::GuardedSyncTarget& target, const sync::SyncWorkerSettings& settings)
    {
        const std::atomic_bool stopping{false};
        sync::SyncWorker worker(*m_library.store, target, m_library.schema, m_clock, m_library.clock, device(), settings, {},
                                stopping);
        worker.runRound();
    }

    FuzzLibrary m_library{QStringLiteral("here")};
    sync::HybridClock m_clock;
    QHash<QString, QByteArray> m_template;
};

} // namespace kovi::fuzz
