#include "StoreHooks.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kovi::store {

StoreHooks& storeHooks()
{
    static StoreHooks hooks;
    return hooks;
}

void runOnMainThreadLater(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

} // namespace kovi::store
