#pragma once

// Where data passes to another thread through GLib (a thread pool, an idle
// source), the hand-over is told to ThreadSanitizer: GLib's own locks are
// futexes in an uninstrumented library, which it cannot see, and it would
// take every such hand-over for a race. Nothing in other builds.
namespace penrill {

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

// Before giving what `token` stands for to another thread.
inline void handing_over(const void* token) { __tsan_release(const_cast<void*>(token)); }
// On the thread that receives it, before touching it.
inline void taking_over(const void* token) { __tsan_acquire(const_cast<void*>(token)); }
#else
inline void handing_over(const void*) {}
inline void taking_over(const void*) {}
#endif

}  // namespace penrill
