// The simulated PCI bus of this process's card and its dump file.
#include "pcibus.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "ctlchan.h"
#include "fabric_root.h"
#include "simrouter.h"
#include "simrouter_standin.h"

namespace {

using simrouter::fail;

// One row of the board table. Bus 0 marks an unused slot, so a board on bus 0 cannot be described
// here, and a board with more than six ASICs needs a larger array.
struct Board {
    uint32_t pd_card_type;
    uint16_t device_id;
    uint8_t rev_id;
    std::array<uint8_t, 6> buses;  // in ASIC order; 0 ends
};

constexpr Board kBoards[] = {
    {27002, 0x8950, 2, {1}},           {27003, 0x8950, 2, {1, 2}},        {27004, 0x8950, 2, {1, 2, 3, 4, 5, 6}},
    {27037, 0x8790, 1, {1, 4, 2}},     {27042, 0x8790, 1, {1, 4}},        {27043, 0x8790, 1, {1}},
    {0x60020100, 0x8950, 2, {17, 15}}, {0x60020101, 0x8950, 2, {17, 15}}, {0x60020102, 0x8950, 2, {17, 15}},
    {0x60020204, 0x8950, 2, {1}},      {0x60020205, 0x8950, 2, {1}},
};

const Board *board_of(uint32_t pd_card_type) {
    for (const Board &b : kBoards)
        if (b.pd_card_type == pd_card_type) return &b;
    return nullptr;
}

// Counts the nonzero entries rather than stopping at the first zero, so build() can index
// 0..count-1 only while the zeros stay at the end: {1, 4, 2, 0, 0, 0} gives 3.
uint32_t asic_count(const Board &b) {
    return static_cast<uint32_t>(std::count_if(b.buses.begin(), b.buses.end(), [](uint8_t v) { return v != 0; }));
}

// The identity, revision and address are held twice, decoded in f and as register bytes in config.
// make_func() and place() write both; the dump takes its header ids from f and its hex lines from
// config, so a change to one side must reach the other.
struct Func {
    pcibus_func_t f;
    std::array<uint8_t, PCIBUS_CONFIG_SIZE> config;
};

// The mutex guards all the other fields. funcs stays sorted by key() with no two functions at one
// address, and next_asic only grows between rebuilds, so a removed ASIC's position is not handed
// out again until then.
struct Bus {
    std::mutex mutex;
    bool built = false;
    std::string node;
    uint16_t device_id = 0;  // the board's
    uint8_t rev_id = 0;
    uint32_t next_asic = 0;
    std::vector<Func> funcs;  // in bus order
};

Bus g_bus;

ktrail_hdl_t trace_handle() {
    static ktrail_hdl_t hdl = simrouter::open_trace("pcibus");
    return hdl;
}

#define BUS_TRACE(types, fmt, ...) KTRAIL_TRACE(trace_handle(), 0, types, fmt, __VA_ARGS__)

// Configuration space is little-endian: vendor 0x14e4 at offset 0 is stored as the bytes e4 14.
void put16(Func &fn, uint32_t off, uint16_t v) {
    fn.config[off] = static_cast<uint8_t>(v);
    fn.config[off + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(Func &fn, uint32_t off, uint32_t v) {
    put16(fn, off, static_cast<uint16_t>(v));
    put16(fn, off + 2, static_cast<uint16_t>(v >> 16));
}

// The top byte is cast before the shift because it would otherwise be promoted to int, and a value
// such as 0xd0 << 24 does not fit in one. The lower three bytes fit.
uint32_t get32(const Func &fn, uint32_t off) {
    return fn.config[off] | fn.config[off + 1] << 8 | fn.config[off + 2] << 16 |
           static_cast<uint32_t>(fn.config[off + 3]) << 24;
}

// The address-dependent words: BARs and interrupt line.
void place(Func &fn, uint8_t bus, uint8_t device, uint8_t function) {
    fn.f.bus = bus;
    fn.f.device = device;
    fn.f.function = function;
    // The fields occupy separate bits, so OR is enough and distinct addresses give distinct
    // windows. Bus 9, device 0, function 1 gives 0x09000000 | 0x800000 | 0x1000 = 0x09801000,
    // hence the physical address 0x3809801000.
    const uint32_t low = static_cast<uint32_t>(bus) << 24 | 0x800000u | static_cast<uint32_t>(device) << 16 |
                         static_cast<uint32_t>(function) << 12;
    fn.f.phys_addr = 0x3800000000ull | low;
    put32(fn, 0x10, 0xd0000000u + (static_cast<uint32_t>(bus) << 20));
    // The low four bits of a memory BAR are flags. low has its bottom 12 bits clear, so adding
    // them leaves the address intact: bus 4 reads back as 0x0480000c. phys_addr is kept without
    // the flags.
    put32(fn, 0x18, low | 0xCu);  // 64-bit, prefetchable
    put32(fn, 0x1c, static_cast<uint32_t>(fn.f.phys_addr >> 32));
    fn.config[0x3c] = static_cast<uint8_t>(16 + bus);
}

// Starts from an all-zero function, so any register not set here reads as 0. The class 0x0280 is
// split with the subclass 0x80 at 0x0a and the base class 0x02 at 0x0b; place() then fills in what
// depends on the address.
Func make_func(uint32_t asic, uint16_t device_id, uint8_t rev_id, uint8_t bus) {
    Func fn{};
    fn.f.asic = asic;
    fn.f.in_dump = 1;
    fn.f.vendor_id = PCIBUS_VENDOR;
    fn.f.device_id = device_id;
    fn.f.rev_id = rev_id;
    put16(fn, 0x00, PCIBUS_VENDOR);
    put16(fn, 0x02, device_id);
    put16(fn, 0x04, 0x0002);
    fn.config[0x08] = rev_id;
    fn.config[0x0a] = 0x80;
    fn.config[0x0b] = 0x02;
    put16(fn, 0x2c, PCIBUS_VENDOR);
    put16(fn, 0x2e, device_id);
    fn.config[0x3d] = 1;
    place(fn, bus, 0, 0);
    return fn;
}

// Bus, device and function in descending weight, so comparing keys as numbers gives bus order:
// 09:00.1 is 0x090001 and sorts after 04:00.0, 0x040000.
uint32_t key(const pcibus_func_t &f) { return static_cast<uint32_t>(f.bus) << 16 | f.device << 8 | f.function; }

// Moves the elements, so a Func pointer taken from find() may name another function afterwards.
// Callers must finish with it before sorting.
void sort_funcs(Bus &b) {
    std::sort(b.funcs.begin(), b.funcs.end(), [](const Func &x, const Func &y) { return key(x.f) < key(y.f); });
}

// Replaces the slash of a node name among others, so "0/FC0" becomes "0_FC0" and stays one file
// name instead of adding a directory level.
std::string sanitize(const std::string &s) {
    std::string out = s;
    for (char &c : out)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
    return out;
}

// The environment is read at each call, so a changed variable takes effect at the next write. Its
// value is used as it stands, without fabric_path(); an empty value counts as unset.
std::string dump_path_of(const std::string &node) {
    const char *env = getenv(PCIBUS_ENV_DUMP);
    if (env != nullptr && env[0] != '\0') return env;
    return fabric_path("/run/fabric/" + sanitize(node.empty() ? "none" : node) + "-pci.dump");
}

// Writes the dump of the bus (mutex held).
int write_dump(const Bus &b) {
    const std::string path = dump_path_of(b.node);
    std::string text;
    // Large enough for the longest line, a hex row of 3 + 16 * 3 = 51 characters, so n below stays
    // a valid offset into the buffer.
    char line[96];
    for (const Func &fn : b.funcs) {
        if (!fn.f.in_dump) continue;
        snprintf(line, sizeof line, "%02x:%02x.%x Class %02x%02x: %04x:%04x (rev %02x)\n", fn.f.bus, fn.f.device,
                 fn.f.function, fn.config[0x0b], fn.config[0x0a], fn.f.vendor_id, fn.f.device_id, fn.f.rev_id);
        text += line;
        for (uint32_t off = 0; off < PCIBUS_CONFIG_SIZE; off += 16) {
            int n = snprintf(line, sizeof line, "%02x:", off);
            for (uint32_t i = 0; i < 16; i++) n += snprintf(line + n, sizeof line - n, " %02x", fn.config[off + i]);
            text += line;
            text += '\n';
        }
        text += '\n';
    }
    // The temporary file lies in the same directory as the dump, so rename() replaces the dump in
    // one step and a reader finds either the old text or the new, not a partial one.
    const std::string tmp = path + ".tmp";
    if (fabric_make_parents(path.c_str(), 0755) != 0) return -1;
    FILE *f = fopen(tmp.c_str(), "w");
    if (f == nullptr) return -1;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose() flushes the buffered text, so a full disk may show up only here. It stands first in
    // the expression so that the file is closed even when fwrite() failed.
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

// Called after each change with the mutex held. A failure does not undo the change; it is traced
// and then reported as EIO, with fail() last so that tracing cannot disturb errno.
int rewrite(const Bus &b) {
    if (write_dump(b) == 0) return 0;
    BUS_TRACE("s", "cannot write the dump %s", dump_path_of(b.node).c_str());
    return fail(EIO);
}

// The bus as the description gives it (mutex held).
void build(Bus &b) {
    // Set before the lookup, so a missing node, description or card also counts as built: the bus
    // stays empty until pcibus_restore() rather than being looked up again on each call.
    b.built = true;
    b.funcs.clear();
    b.device_id = 0;
    b.rev_id = 0;
    b.next_asic = 0;
    const char *node = getenv("FABRIC_NODE");
    b.node = node != nullptr ? node : "";
    simrouter_t *r = nullptr;
    char err[256] = "";
    simrouter_card_t card;
    if (b.node.empty()) {
        BUS_TRACE("s", "%s", "no FABRIC_NODE: the bus is empty");
    } else if (simrouter_default(&r, err, sizeof err) != SIMROUTER_OK) {
        BUS_TRACE("s", "no router description: %s", err);
    } else if (simrouter_card_find(r, b.node.c_str(), &card) != SIMROUTER_OK || !card.present) {
        BUS_TRACE("s", "no card %s present: the bus is empty", b.node.c_str());
    } else if (const Board *board = board_of(card.pd_card_type)) {
        b.device_id = board->device_id;
        b.rev_id = board->rev_id;
        // The first added function follows the board's own: with three ASICs at 0..2 it gets
        // position 3.
        b.next_asic = asic_count(*board);
        for (uint32_t i = 0; i < b.next_asic; i++)
            b.funcs.push_back(make_func(i, board->device_id, board->rev_id, board->buses[i]));
        sort_funcs(b);
    }
    BUS_TRACE("sd", "bus of %s: %d functions", b.node.c_str(), static_cast<int>(b.funcs.size()));
}

// The mutex must be held. The bus is built and dumped on first use; a failed write is ignored here
// so that calls which only read the bus still work without a dump.
Bus &bus_locked() {
    if (!g_bus.built) {
        build(g_bus);
        (void)rewrite(g_bus);
    }
    return g_bus;
}

// Searches by position because funcs is in bus order, not ASIC order. The pointer is good only
// until funcs is next added to, erased from or sorted.
Func *find(Bus &b, uint32_t asic) {
    for (Func &fn : b.funcs)
        if (fn.f.asic == asic) return &fn;
    return nullptr;
}

// except leaves out the function being moved, so that a move to its own present address is not a
// conflict; an add passes null.
bool taken(const Bus &b, uint32_t bus, uint32_t device, uint32_t function, const Func *except) {
    for (const Func &fn : b.funcs)
        if (&fn != except && fn.f.bus == bus && fn.f.device == device && fn.f.function == function) return true;
    return false;
}

// ---- control channel ----

const char *kUsage =
    "pci state | hide <asic> | remove <asic> | add <bus> [<device>] | move <asic> <bus> [<function>] | restore: "
    "the simulated PCI bus";

// Uses the public calls, which each take the mutex, so it must not run with the mutex held. The
// bus may change between the two calls.
void print_state(ctlchan_out_t *out, void *) {
    std::vector<pcibus_func_t> fs(PCIBUS_MAX_FUNCTIONS);
    uint32_t n = 0;
    pcibus_functions(fs.data(), PCIBUS_MAX_FUNCTIONS, &n);
    char path[512] = "";
    pcibus_dump_path(path, sizeof path);
    ctlchan_print(out, "%u function%s, dump %s", n, n == 1 ? "" : "s", path);
    for (uint32_t i = 0; i < n && i < fs.size(); i++) {
        const pcibus_func_t &f = fs[i];
        ctlchan_print(out, "asic %u %02x:%02x.%x %04x:%04x rev %02x phys 0x%llx%s", f.asic, f.bus, f.device, f.function,
                      f.vendor_id, f.device_id, f.rev_id, static_cast<unsigned long long>(f.phys_addr),
                      f.in_dump ? "" : " (hidden from the dump)");
    }
}

int command(int argc, char **argv, ctlchan_out_t *out, void *) {
    const std::string sub = argc > 1 ? argv[1] : "";
    uint32_t a = 0, b = 0, c = 0;
    // A missing, malformed or too large number makes this false, which sends the command to the
    // usage message before any pcibus call. An optional argument left out stays 0: the board's
    // device id for add, function 0 for move.
    auto num = [&](int i, uint32_t max, uint32_t *v) { return i < argc && simrouter::parse_number(argv[i], max, v); };
    int rc;
    if (sub == "state" && argc == 2) {
        print_state(out, nullptr);
        return 0;
    } else if ((sub == "hide" || sub == "remove") && argc == 3 && num(2, UINT32_MAX, &a)) {
        rc = sub == "hide" ? pcibus_hide(a) : pcibus_remove(a);
    } else if (sub == "add" && (argc == 3 || argc == 4) && num(2, 255, &a) && (argc == 3 || num(3, 0xffff, &b))) {
        rc = pcibus_add(a, b, &c);
        if (rc == 0) ctlchan_print(out, "asic %u on bus %u", c, a);
    } else if (sub == "move" && (argc == 4 || argc == 5) && num(2, UINT32_MAX, &a) && num(3, 255, &b) &&
               (argc == 4 || num(4, 7, &c))) {
        rc = pcibus_move(a, b, c);
    } else if (sub == "restore" && argc == 2) {
        rc = pcibus_restore();
    } else {
        return ctlchan_error(out, "usage: %s", kUsage);
    }
    if (rc != 0) return ctlchan_error(out, "%s", errno == ENOENT ? "no such asic" : strerror(errno));
    return 0;
}

// Registers the commands when the program is loaded, with no init call. g_commands is defined
// after g_bus, so the bus is constructed before a command can reach it.
struct Commands {
    Commands() {
        ctlchan_register("pci", kUsage, command, nullptr);
        ctlchan_register_state("pcibus", print_state, nullptr);
    }
} g_commands;

}  // namespace

FABRIC_C_BEGIN

FABRIC_API uint32_t pcibus_board_asics(uint32_t pd_card_type) {
    const Board *b = board_of(pd_card_type);
    return b != nullptr ? asic_count(*b) : 0;
}

FABRIC_API int pcibus_functions(pcibus_func_t *out, uint32_t max, uint32_t *count) {
    // A null out is allowed with max 0, which asks for the count alone. The count is the full
    // number even when fewer were copied: max 1 on a bus of three copies one and reports 3.
    if (count == nullptr || (out == nullptr && max != 0)) return fail(EINVAL);
    std::lock_guard<std::mutex> lock(g_bus.mutex);
    Bus &b = bus_locked();
    for (uint32_t i = 0; i < max && i < b.funcs.size(); i++) out[i] = b.funcs[i].f;
    *count = static_cast<uint32_t>(b.funcs.size());
    return 0;
}

FABRIC_API int pcibus_config_read(uint32_t asic, uint32_t offset, uint32_t *value) {
    // Checking the unaligned offset is enough: the largest one, 255, rounds down to 0xfc, whose
    // four bytes end at the last byte of the array.
    if (value == nullptr || offset >= PCIBUS_CONFIG_SIZE) return fail(EINVAL);
    std::lock_guard<std::mutex> lock(g_bus.mutex);
    Func *fn = find(bus_locked(), asic);
    if (fn == nullptr) return fail(ENOENT);
    *value = get32(*fn, offset & ~3u);
    return 0;
}

FABRIC_API int pcibus_config_write(uint32_t asic, uint32_t offset, uint32_t value) {
    if (offset >= PCIBUS_CONFIG_SIZE) return fail(EINVAL);
    std::lock_guard<std::mutex> lock(g_bus.mutex);
    Bus &b = bus_locked();
    Func *fn = find(b, asic);
    if (fn == nullptr) return fail(ENOENT);
    offset &= ~3u;
    // Compared after the rounding, so a write to 0x0a is ignored too, and reported as success.
    // These dwords mirror the ids and revision in f, which would otherwise disagree with them.
    if (offset == 0x00 || offset == 0x08 || offset == 0x2c) return 0;  // identity
    put32(*fn, offset, value);
    return rewrite(b);
}

FABRIC_API int pcibus_dump_path(char *buf, size_t len) {
    if (buf == nullptr) return fail(EINVAL);
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_bus.mutex);
        path = dump_path_of(bus_locked().node);
    }
    if (snprintf(buf, len, "%s", path.c_str()) >= static_cast<int>(len)) return fail(EINVAL);
    return 0;
}

FABRIC_API int pcibus_hide(uint32_t asic) {
    std::lock_guard<std::mutex> lock(g_bus.mutex);
    Bus &b = bus_locked();
    Func *fn = find(b, asic);
    if (fn == nullptr) return fail(ENOENT);
    // Nothing but a rebuild sets this back; a moved function stays hidden, as place() does not
    // touch it.
    fn->f.in_dump = 0;
    BUS_TRACE("d", "asic %d hidden from the dump", static_cast<int>(asic));
    return rewrite(b);
}

FABRIC_API int pcibus_remove(uint32_t asic) {
    std::lock_guard<std::mutex> lock(g_bus.mutex);
    Bus &b = bus_locked();
    Func *fn = find(b, asic);
    if (fn == nullptr) return fail(ENOENT);
    b.funcs.erase(b.funcs.begin() + (fn - b.funcs.data()));
    BUS_TRACE("d", "asic %d removed", static_cast<int>(asic));
    return rewrite(b);
}

FABRIC_API int pcibus_add(uint32_t bus, uint32_t device_id, uint32_t *asic) {
    if (bus > 255 || device_id > 0xffff) return fail(EINVAL);
    std::lock_guard<std::mutex> lock(g_bus.mutex);
    Bus &b = bus_locked();
    if (b.funcs.size() >= PCIBUS_MAX_FUNCTIONS || taken(b, bus, 0, 0, nullptr)) return fail(EINVAL);
    // Device id 0 means the board's own. On an empty bus there is no board to copy from, so 0x8790
    // with revision 1 is used.
    const uint16_t id = device_id != 0 ? static_cast<uint16_t>(device_id) : (b.device_id != 0 ? b.device_id : 0x8790);
    const uint8_t rev = b.rev_id != 0 ? b.rev_id : 1;
    const uint32_t n = b.next_asic++;
    b.funcs.push_back(make_func(n, id, rev, static_cast<uint8_t>(bus)));
    sort_funcs(b);
    if (asic != nullptr) *asic = n;
    BUS_TRACE("dd", "asic %d added on bus %d", static_cast<int>(n), static_cast<int>(bus));
    return rewrite(b);
}

FABRIC_API int pcibus_move(uint32_t asic, uint32_t bus, uint32_t function) {
    if (bus > 255 || function > 7) return fail(EINVAL);
    std::lock_guard<std::mutex> lock(g_bus.mutex);
    Bus &b = bus_locked();
    Func *fn = find(b, asic);
    if (fn == nullptr) return fail(ENOENT);
    // The function keeps its device number, so only its bus and function are checked anew. The
    // check comes before place(), so a refused move changes nothing.
    if (taken(b, bus, fn->f.device, function, fn)) return fail(EINVAL);
    place(*fn, static_cast<uint8_t>(bus), fn->f.device, static_cast<uint8_t>(function));
    sort_funcs(b);
    BUS_TRACE("ddd", "asic %d moved to bus %d function %d", static_cast<int>(asic), static_cast<int>(bus),
              static_cast<int>(function));
    return rewrite(b);
}

FABRIC_API int pcibus_restore(void) {
    // Takes g_bus directly, since bus_locked() would build and dump the bus a first time if this
    // were the first call.
    std::lock_guard<std::mutex> lock(g_bus.mutex);
    build(g_bus);
    return rewrite(g_bus);
}

FABRIC_C_END
