// Clang's thread-safety attributes, so that the compiler checks which lock
// guards what (-Wthread-safety; every clang build treats a breach as an
// error). Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define TOLVASTRA_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TOLVASTRA_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) TOLVASTRA_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY TOLVASTRA_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) TOLVASTRA_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) TOLVASTRA_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define ACQUIRE(...) TOLVASTRA_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TOLVASTRA_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TOLVASTRA_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define REQUIRES(...) TOLVASTRA_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TOLVASTRA_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) TOLVASTRA_THREAD_ATTRIBUTE(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TOLVASTRA_THREAD_ATTRIBUTE(no_thread_safety_analysis)
