/*
 * The vendor SDK's system abstraction: start-up, threads, mutexes and the
 * assertion handler.
 *
 * SDK mutexes are recursive and know their owner: a give by a thread that
 * does not hold the mutex (a double release among them) is refused with
 * SDK_E_ACCESS and counted (sdk_test.h), never silently accepted.
 */
#ifndef SDK_SAL_H
#define SDK_SAL_H

#include <pthread.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* One-time system and application set-up; 0 or a negative SDK code. */
FABRIC_API int sal_core_init(void);
FABRIC_API int sal_appl_init(void);

/* Threads. */
typedef pthread_t sal_thread_t;
#define SAL_THREAD_ERROR ((sal_thread_t)0)
typedef void (*sal_thread_func_t)(void *arg);

FABRIC_API sal_thread_t sal_thread_self(void);
/* The thread the SDK treats as its main (shell) thread; 0 until set. */
FABRIC_API void sal_thread_main_set(sal_thread_t thread);
FABRIC_API sal_thread_t sal_thread_main_get(void);
/* A detached thread running f(arg); SAL_THREAD_ERROR on failure. */
FABRIC_API sal_thread_t sal_thread_create(const char *name, int stack_size, int priority, sal_thread_func_t f,
                                          void *arg);

/* Mutexes. */
typedef struct sal_mutex_s *sal_mutex_t;
#define sal_mutex_FOREVER (-1)
#define sal_mutex_NOWAIT 0

FABRIC_API sal_mutex_t sal_mutex_create(const char *desc);
FABRIC_API void sal_mutex_destroy(sal_mutex_t m);
/* Waits at most usec microseconds (sal_mutex_FOREVER: no limit). 0, or SDK_E_TIMEOUT / SDK_E_PARAM. */
FABRIC_API int sal_mutex_take(sal_mutex_t m, int usec);
/* 0, or SDK_E_ACCESS when the caller does not hold it, SDK_E_PARAM for a null mutex. */
FABRIC_API int sal_mutex_give(sal_mutex_t m);

/* Assertions: the SDK reports a failed check through the installed handler. */
typedef void (*sal_assert_func_t)(const char *expr, const char *file, int line);
/* A null handler installs the default. */
FABRIC_API void sal_assert_set(sal_assert_func_t handler);
/* The default handler: prints the failed check on standard error and aborts. */
FABRIC_API void _default_assert(const char *expr, const char *file, int line);

FABRIC_C_END

#endif
