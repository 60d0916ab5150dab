// A loopback port kept bound but not listening: a connect to it is refused,
// and a server started meanwhile gets another port. For tests that need a
// port where nothing answers, also while other tests run beside them.
#ifndef FABRIC_TEST_PORT_H
#define FABRIC_TEST_PORT_H

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace fabric_test {

class PortHold {
public:
    explicit PortHold(uint32_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << strerror(errno);
    }
    ~PortHold() { close(fd_); }
    PortHold(const PortHold &) = delete;
    PortHold &operator=(const PortHold &) = delete;

private:
    int fd_;
};

}  // namespace fabric_test

#endif
