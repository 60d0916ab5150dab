/*
 * The commands of the fgid client program, one per line:
 *
 *   register <client name> <logical router> [<logical router id>] [resync]
 *   unregister
 *   alloc <count> [<transaction id>]
 *   program <fgid> <rack>:<bitmap>[,<rack>:<bitmap>...] [<ack type>]
 *   free <fgid>[,<fgid>...] | free all
 *   stats system | stats pool <pool id> | stats sdr <logical router>
 *   stats app <client id> <logical router>
 *   sdr add|delete <logical router> <logical router id> [<minmax>]
 *
 * Numbers are decimal ("010" is ten); a bitmap may also be 0x-prefixed
 * hexadecimal. A rack is 0..254 and its bitmap a 64-bit word. Blank lines
 * and lines starting with '#' are no commands. "free all" releases every
 * fgid this client was granted and has not released. "sdr" asks what the
 * logical-router manager asks: add (or change) or delete a logical router;
 * minmax, its most fgids, is 4294967295 when not given. The manager keeps 40
 * characters of a client name and 32 of a logical router's; a longer name
 * is sent as it is, with a note that the manager cuts it. Program-internal
 * header (C++).
 */
#ifndef FGID_CLIENT_CMD_H
#define FGID_CLIENT_CMD_H

#include <cstdint>
#include <string>
#include <vector>

namespace fgid_client {

enum class op {
    register_client,
    unregister,
    alloc,
    program,
    release,
    stats_system,
    stats_pool,
    stats_sdr,
    stats_app,
    sdr_request
};

struct rack_bitmap {
    uint32_t rack;
    uint64_t bitmap;
};

struct command {
    op what = op::stats_system;
    std::string name;  // register: the client's name
    std::string sdr;   // register, stats sdr, stats app, sdr: the logical router
    uint32_t number =
        0;  // register, sdr: logical-router id; alloc: count; program: fgid; stats pool/app: pool/client id
    bool resync = false;             // register: the client can resynchronise
    uint64_t tran_id = 0;            // alloc: given transaction id; 0 takes the next one
    std::vector<uint32_t> fgids;     // free
    bool all = false;                // free all
    std::vector<rack_bitmap> racks;  // program
    uint32_t ack_type = 1;           // program
    uint32_t operation = 0;          // sdr: 1 add, 2 delete
    uint32_t minmax = UINT32_MAX;    // sdr
    std::vector<std::string> notes;  // names the manager cuts short
};

enum class parsed { ok, empty, bad };

// One line; on bad, *error says why.
parsed parse(const std::string &line, command *out, std::string *error);

// The commands and their arguments, a line each, for the program's help.
extern const char *const help_text;

// A decimal number up to max: digits only, no sign, nothing after them.
bool decimal(const std::string &s, uint64_t max, uint64_t *out);

// The rack bitmaps of a program command as the message carries them: one
// word per rack from 0 to the highest rack named.
std::vector<uint64_t> rack_words(const std::vector<rack_bitmap> &racks);

// "4096,4097" ("-" for none).
std::string list(const uint32_t *v, uint32_t n);

}  // namespace fgid_client

#endif
