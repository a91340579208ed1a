#pragma once
// One sync round of a machine over a target in memory that another machine
// wrote to: the target is laid out once by a real round (its mark, this
// machine's logs, state and snapshot), then each input sees a fresh copy of
// it with one file of the other machine ("peer") replaced by the input. The
// round reads every snapshot description and every machine's state while
// it looks for logs it may prune.
#include "FuzzLibrary.h"
#include "platform/synctarget/MemorySyncTarget.h"
#include "sync/HybridClock.h"
#include "sync/SyncLayout.h"
#include "sync/SyncWorker.h"

namespace kovi::fuzz {

class SyncRound {
public:
    static inline const QString kPeer = QStringLiteral("peer");
    // The peer's snapshot: a name whose clock is this machine's own snapshot's.
    QString peerSnapshot;

    SyncRound() : m_clock(m_library.clock)
    {
        platform::MemorySyncTarget target;
        sync::SyncWorkerSettings first;
        first.logsPerSnapshot = 1;
        first.snapshotIntervalMs = 0;
        run(target, first);
        m_template = target.files();
        QString own;
        for (auto it = m_template.cbegin(); it != m_template.cend(); ++it)
            if (it.key().startsWith(sync::layout::kSnapshots + QLatin1Char('/')) && it.key().endsWith(QLatin1String(".json")))
                own = it.key();
        if (own.isEmpty())
            abort(); // the round made no snapshot
        // The peer holds a copy of the same library and has applied this machine's logs.
        const QString ownBase = own.chopped(5); // "snapshots/<clock>-<device>"
        const QString folder = sync::layout::kSnapshots + QLatin1Char('/');
        peerSnapshot = ownBase.left(folder.size() + 17) + kPeer;
        m_template.insert(peerSnapshot + QStringLiteral(".sqlite"), m_template.value(ownBase + QStringLiteral(".sqlite")));
        m_template.insert(peerSnapshot + QStringLiteral(".json"), m_template.value(own));
        m_template.insert(sync::layout::stateFile(kPeer), m_template.value(sync::layout::stateFile(device())));
    }

    QString device() const { return m_library.engine->deviceId(); }
    const QHash<QString, QByteArray>& files() const { return m_template; }

    // A round over the laid-out target with one file replaced.
    void runWith(const QString& path, const QByteArray& bytes)
    {
        platform::MemorySyncTarget target;
        for (auto it = m_template.cbegin(); it != m_template.cend(); ++it)
            (void)target.write(it.key(), it.key() == path ? bytes : it.value());
        sync::SyncWorkerSettings settings;
        settings.logsPerSnapshot = 1 << 30; // no new copy of the library per input
        run(target, settings);
    }

private:
    void run(platform::SyncTarget& target, const sync::SyncWorkerSettings& settings)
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
