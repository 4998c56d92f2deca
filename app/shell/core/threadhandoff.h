#pragma once

// Hand-offs between threads through Qt's event queue, stated for ThreadSanitizer.
//
// A queued signal, a call posted with QMetaObject::invokeMethod, QThread::start and QThread::wait are
// ordered by Qt's own mutexes and wait conditions; on Linux those use futex calls directly, so the
// sanitizer cannot see the ordering and reports the handed-over data (a queued argument, a slot
// object, a posted functor, an object used again after its thread ended) as raced. The sending side
// calls handoffRelease(token) just before the hand-off and the receiving side handoffAcquire(token)
// before it touches what was handed over, with the same token: the object handed over or the QObject
// that receives it (a receiver acquires in its event(), before Qt calls the slot).
// What Qt builds inside the post itself comes after any release of the sender: a posted functor's slot
// object, or a queued argument of a type of ours copied by Qt. So calls are posted by name, and such an
// argument's copy states its own hand-off (xyParam). In a build without ThreadSanitizer both are empty.
#ifdef ZECAM_TSAN
#include <sanitizer/tsan_interface.h>
#endif

inline void handoffRelease(const void* token) {
#ifdef ZECAM_TSAN
    __tsan_release(const_cast<void*>(token));
#else
    (void)token;
#endif
}

inline void handoffAcquire(const void* token) {
#ifdef ZECAM_TSAN
    __tsan_acquire(const_cast<void*>(token));
#else
    (void)token;
#endif
}
