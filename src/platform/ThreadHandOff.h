#pragma once
// Work handed from one thread to another through Qt's event queue, whose lock
// is inside Qt and unseen by ThreadSanitizer (Qt is not built with it): the
// thread that hands over marks what it wrote as released on a key, the one
// that takes over marks it acquired on the same key, so that the sanitizer
// sees the order Qt's lock gives. Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
#define KOVI_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KOVI_THREAD_SANITIZER 1
#endif
#endif

#ifdef KOVI_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <functional>
#include <utility>

namespace kovi::platform {

// Before posting: everything this thread wrote so far goes with the key.
inline void handOff([[maybe_unused]] const void* key)
{
#ifdef KOVI_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(key));
#endif
}

// Where the posted work runs: what was handed off with the key is seen.
inline void takeOver([[maybe_unused]] const void* key)
{
#ifdef KOVI_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(key));
#endif
}

// A call handed to another thread (a queued call, a QtConcurrent task) that
// is its own key: each copy or move takes over from its source, on whatever
// thread Qt makes it, and hands off once its own memory is written; the call
// takes over on its own address, which it gets as an argument, before it
// reads any of it.
template <typename Fn>
class HandedOffCall {
public:
    explicit HandedOffCall(Fn fn) : m_fn(std::move(fn)) { handOff(this); }
    HandedOffCall(HandedOffCall&& other) : m_fn((takeOver(&other), std::move(other.m_fn))) { handOff(this); }
    HandedOffCall(const HandedOffCall& other) : m_fn((takeOver(&other), other.m_fn)) { handOff(this); }
    HandedOffCall& operator=(const HandedOffCall&) = delete;
    HandedOffCall& operator=(HandedOffCall&&) = delete;
    // Qt drops the call where its last reference goes: on the receiving
    // thread, on the posting one (once the call ran, or never ran when its
    // receiver went first).
    ~HandedOffCall() { takeOver(this); }

    decltype(auto) operator()()
    {
        takeOver(this);
        const Ended ended{this};
        return m_fn();
    }

private:
    // What the call did goes with it to where Qt drops it.
    struct Ended {
        const HandedOffCall* call;
        ~Ended() { handOff(call); }
    };

    Fn m_fn;
};

// Runs fn on receiver's thread through its event queue, with what this
// thread wrote before the call seen there.
template <typename Fn>
void postHandedOff(QObject* receiver, Fn fn)
{
    QMetaObject::invokeMethod(receiver, HandedOffCall<Fn>(std::move(fn)), Qt::QueuedConnection);
}

// Starts work on pool, with what this thread wrote before the start seen by
// it. The task is its own key: the pool thread gets it as the argument of
// run(), so the hand-off is taken over before any of the task's memory is
// read there (a lambda's captures are that memory).
inline void startHandedOff(QThreadPool& pool, std::function<void()> work)
{
    class Task final : public QRunnable {
    public:
        explicit Task(std::function<void()> work) : m_work(std::move(work)) { handOff(this); }
        void run() override
        {
            takeOver(this);
            m_work();
        }

    private:
        std::function<void()> m_work;
    };
    pool.start(new Task(std::move(work)));
}

} // namespace kovi::platform
