/*
 * Keeps the sync engine, its event record and the network policy together and ties them to the
 * store's hooks. The order is installStoreHooks(), opening the store, then storeOpened().
 */
#include "SyncEngineHost.h"

#include "platform/NetworkPathMonitor.h"
#include "store/StoreHooks.h"
#include "sync/CloudSyncEvents.h"
#include "sync/NetworkPolicy.h"
#include "sync/SyncEngine.h"
#include "sync/SyncInstall.h"

namespace kovi::app {

SyncEngineHost::SyncEngineHost(Defaults& defaults, Clock& clock)
    : m_defaults(defaults),
      m_clock(clock),
      m_events(std::make_unique<sync::CloudSyncEvents>(defaults, clock)),
      m_pathMonitor(std::make_unique<QtNetworkPathMonitor>()),
      m_networkPolicy(std::make_unique<sync::NetworkPolicy>(*m_pathMonitor))
{
}

SyncEngineHost::~SyncEngineHost()
{
    // The engine goes first; the hooks are then emptied, so the store cannot call back into a
    // destroyed host. The hooks must therefore outlive this object.
    stopEngine();
    if (!m_hooks)
        return;
    m_hooks->isSyncActive = {};
    m_hooks->trackHistory = {};
    m_hooks->startMirroring = {};
}

void SyncEngineHost::installStoreHooks(store::StoreHooks& hooks)
{
    m_hooks = &hooks;
    sync::installSyncHooks(hooks, m_defaults, m_clock, m_engine);
}

void SyncEngineHost::storeOpened()
{
    // There is no engine when no sync target is configured.
    if (m_engine)
        QObject::connect(m_engine.get(), &sync::SyncEngine::syncEvent, m_events.get(), &sync::CloudSyncEvents::handle);
}

void SyncEngineHost::stopEngine() { m_engine.reset(); }

} // namespace kovi::app
