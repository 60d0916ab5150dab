// wardo_peer <name> <rack> <slot>: a process that serves a small debug
// command table for the debug agent's tests; it ends with its input.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "loopa.h"
#include "wardo.h"

namespace {

void display_router(char **) { DPRINTF("router: %d racks\n", 2); }

void display_rack(char **words) {
    // The word list ends with a null entry, so "display rack" has null in words[2], while "display
    // rack 3" has "3" there.
    if (words[2] == nullptr) {
        DPRINTF("Rack number not provided\n");
        return;
    }
    DPRINTF("rack %s\n", words[2]);
}

void echo(char **words) {
    std::string all;
    for (int i = 1; words[i] != nullptr; ++i) all += std::string(i > 1 ? " " : "") + words[i];
    DPRINTF("words: %s\n", all.c_str());
}

void big(char **) {
    const std::string line(1023, 'x');
    // Each line is 1023 characters plus a newline, 1024 bytes, so the whole output is 5 MiB.
    for (int i = 0; i < 5 * 1024; ++i) DPRINTF("%s\n", line.c_str());
}

void set_debug(char **words) {
    // The null test must come before atoi; "0" and a word that is not a number both give false.
    wardo_debug_set(words[2] != nullptr && atoi(words[2]) != 0);
    DPRINTF("debug %s\n", words[2] != nullptr ? words[2] : "?");
}

const wardo_cmd_t kTable[] = {
    {"display router", display_router}, {"display rack <racknum>", display_rack},
    {"echo <word> <word>", echo},       {"big", big},
    {"set debug <0|1>", set_debug},     {nullptr, nullptr},
};

void on_stdin(int fd, uint16_t, void *) {
    char buf[256];
    // End of input or a read error ends the process; bytes that do arrive are dropped.
    if (read(fd, buf, sizeof buf) <= 0) exit(0);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    loopa_t *loop = loopa_create("wardo_peer-loopa", 0);
    if (loop == nullptr || loopa_attach_fd(loop, 0, 0, on_stdin, LOOPA_EV_READ, nullptr, 0, 0) != 0) return 1;
    if (wardo_srvr_init(loop, kTable, argv[1], 1, atoi(argv[2]), atoi(argv[3]), 255) != 0) {
        perror("wardo_srvr_init");
        return 1;
    }
    // Printed once wardo_srvr_init has succeeded, and flushed by hand because output to a pipe is
    // buffered and a parent waiting for the line would hang.
    DPRINTF("READY\n");  // outside a command: standard output
    fflush(stdout);
    loopa_block(loop);
    return 0;
}
