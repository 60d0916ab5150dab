// The supervision timer of both database processes: a timer descriptor on
// the host's event loop. Relative expiries, so clock steps do not move them.
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

#include "fsdb_lib.h"

FABRIC_API int32_t fsdblib_timer_create(loopa_t *loop, loopa_fd_cb_t cb, int32_t *fd_out) {
    const int fd = timerfd_create(CLOCK_REALTIME, 0);
    if (fd < 0) {
        const int err = errno;
        *fd_out = -1;
        return err;
    }
    *fd_out = fd;
    if (loopa_attach_fd(loop, fd, 0, cb, LOOPA_EV_READ, nullptr, 0, 0) != 0) {
        const int err = errno;
        close(fd);
        *fd_out = -1;
        return err;
    }
    return 0;
}

FABRIC_API int32_t fsdblib_timer_start(int32_t fd, uint32_t ms, uint8_t periodic) {
    if (fd == -1) return -1;
    struct itimerspec spec = {};
    spec.it_value.tv_sec = ms / 1000;
    spec.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    if (periodic) spec.it_interval = spec.it_value;
    return timerfd_settime(fd, 0, &spec, nullptr);
}
