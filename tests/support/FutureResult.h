#pragma once
// The result of a call run on another thread, the event loop turning
// meanwhile: the call may need this thread (a test server answers on it).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <gtest/gtest.h>

namespace kovi::test {

template <typename T>
T resultServingEvents(QFuture<T> future)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(future.isFinished());
    return future.result();
}

} // namespace kovi::test
