/*
 * Looks up the hooks attached to a store and queues work for the main thread's event loop.
 */
#include "StoreHooks.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kovi::store {

StoreHooks* attachedHooks(const os::PersistentStore& store)
{
    return dynamic_cast<StoreHooks*>(store.extensions());
}

const StoreHooks& hooksOf(const os::Context& context)
{
    // Static because a reference to it is returned; its functions are empty, so callers test a
    // hook before calling it.
    static const StoreHooks none;
    const StoreHooks* hooks = attachedHooks(context.store());
    return hooks ? *hooks : none;
}

void runOnMainThreadLater(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

} // namespace kovi::store
