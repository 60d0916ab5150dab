// What the test peer programs of the stub tests share: their endpoint from
// the command line, one line of report on standard output, and serving until
// the test closes their input. Header only.
#ifndef STUBENG_TEST_STUB_TEST_SERVER_HPP
#define STUBENG_TEST_STUB_TEST_SERVER_HPP

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "loopa.h"
#include "vexn_endpoint.h"

namespace stub_test {

// The endpoint of "<program> <IPv4 address> [port]" (no port or 0: an
// ephemeral one); false, with a line on standard error, when it does not parse.
inline bool endpoint_of_args(int argc, char **argv, gensc_vexn_endpoint *ep)
{
    in_addr addr{};
    if (argc < 2 || inet_pton(AF_INET, argv[1], &addr) != 1) {
        fprintf(stderr, "usage: %s <IPv4 address> [port]\n", argv[0]);
        return false;
    }
    gensc_vexn_endpoint_init(ep);
    gensc_vexn_endpoint_set_address(ep, ntohl(addr.s_addr));
    gensc_vexn_endpoint_set_port(ep, argc > 2 ? static_cast<uint32_t>(atoi(argv[2])) : 0);
    return true;
}

inline void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    fflush(stdout);
}

// Runs loop until standard input ends, then calls finish (which releases
// the program's handles) and destroys the loop; the loop's result.
inline int serve_until_input_ends(loopa_t *loop, void (*finish)())
{
    static loopa_t *serving;
    static void (*done)();
    serving = loop;
    done = finish;
    loopa_attach_fd(
        loop, STDIN_FILENO, 0,
        [](int fd, uint16_t, void *) {
            char buf[256];
            if (read(fd, buf, sizeof buf) > 0) {
                return;
            }
            done();
            loopa_destroy(serving);
        },
        LOOPA_EV_READ, nullptr, 0, 0);
    return loopa_block(loop);
}

}  // namespace stub_test

#endif
