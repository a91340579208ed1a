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

} // namespace kovi::platform
