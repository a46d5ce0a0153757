#pragma once
// Clang's thread-safety attributes (-Wthread-safety): which lock guards a member and which locks a
// function needs or must not hold, checked at compile time. Other compilers see nothing.

#if defined(__clang__)
#define KESTRUN_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define KESTRUN_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) KESTRUN_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY KESTRUN_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) KESTRUN_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) KESTRUN_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) KESTRUN_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) KESTRUN_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define REQUIRES(...) KESTRUN_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KESTRUN_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KESTRUN_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KESTRUN_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) KESTRUN_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) KESTRUN_THREAD_ATTRIBUTE(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS KESTRUN_THREAD_ATTRIBUTE(no_thread_safety_analysis)
