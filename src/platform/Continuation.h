#pragma once
// Continuations that always run from the receiver's event loop.
//
// QFuture::then(context, f) calls f at once, inside the caller, when the future
// has already finished and context lives on the calling thread. A reply sent
// that way overtakes the events a worker posted before finishing (a worker's
// save reaching the main context, say) and re-enters a caller that expects
// its answer later. afterFinished always goes through the event queue.
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <utility>

namespace kovi::platform {

// Calls done() (or done(result) for a future with a result) on receiver's
// thread once future finishes, from the event loop, unless receiver is gone.
template <typename T, typename F>
void afterFinished(const QFuture<T>& future, QObject* receiver, F&& done)
{
    QFuture<T> watched = future;
    if constexpr (std::is_void_v<T>) {
        watched.then(QtFuture::Launch::Sync,
                     [target = QPointer<QObject>(receiver), done = std::forward<F>(done)]() mutable {
                         if (target)
                             QMetaObject::invokeMethod(target.data(), std::move(done), Qt::QueuedConnection);
                     });
    } else {
        watched.then(QtFuture::Launch::Sync,
                     [target = QPointer<QObject>(receiver), done = std::forward<F>(done)](const T& result) mutable {
                         if (target)
                             QMetaObject::invokeMethod(
                                 target.data(), [done = std::move(done), result]() mutable { done(result); },
                                 Qt::QueuedConnection);
                     });
    }
}

} // namespace kovi::platform
