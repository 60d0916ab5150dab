// Error-checking mutex wrappers (a second lock by the owner and an unlock by
// another thread fail at once instead of blocking or corrupting), and the
// process-wide exit code and main loop.
#include <pthread.h>

#include "sfe_info.h"

extern "C" {

int sfe_mutex_init(pthread_mutex_t *mutex) {
    pthread_mutexattr_t attr;
    if (mutex == nullptr || pthread_mutexattr_init(&attr) != 0) {
        return 1;
    }
    int rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    if (rc == 0) {
        rc = pthread_mutex_init(mutex, &attr);
    }
    pthread_mutexattr_destroy(&attr);
    return rc == 0 ? 0 : 1;
}

int sfe_mutex_lock(pthread_mutex_t *mutex) { return mutex != nullptr && pthread_mutex_lock(mutex) == 0 ? 0 : 1; }

int sfe_mutex_unlock(pthread_mutex_t *mutex) { return mutex != nullptr && pthread_mutex_unlock(mutex) == 0 ? 0 : 1; }

int sfe_mutex_destroy(pthread_mutex_t *mutex) { return mutex != nullptr && pthread_mutex_destroy(mutex) == 0 ? 0 : 1; }

FABRIC_API int32_t g_sfe_exit_code = -1;

void sfe_set_exit_code(int32_t code) { __atomic_store_n(&g_sfe_exit_code, code, __ATOMIC_RELAXED); }

FABRIC_API loopa_t *sfe_loopa_get(void) { return kolvane_info_p->main_loopa; }

}  // extern "C"
