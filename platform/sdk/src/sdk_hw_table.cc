// The router-wide hardware table: one file, mapped shared by the device
// model of every process (sdk_hw.h).
//
// File layout (native byte order): a header, then asic_count ASIC records,
// then port_count port records, each of a fixed size. Words that change
// after creation (power, generations, reset count, persistent values, port
// state) are read and written atomically.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fabric_root.h"
#include "sdk_hw.h"
#include "sdk_model.h"
#include "sdk_shr.h"
#include "sdk_test.h"

namespace sdk {
namespace {

// Compared over all 8 bytes, including the closing zero.
constexpr char kMagic[8] = {'F', 'A', 'B', 'H', 'W', '0', '1', '\0'};
// Must match exactly. The record sizes are checked too, but a layout change that keeps the sizes
// is noticed only if this number moves.
constexpr uint32_t kVersion = 2;
// Both limits are tested in valid before its offset sums, which are done in 64 bits, and they keep
// record indices well inside an int.
constexpr uint32_t kMaxAsics = 1u << 16;
constexpr uint32_t kMaxPorts = 1u << 22;
// Highest link number wire accepts; it fits easily in the 16 bits port_key leaves for the link.
constexpr uint32_t kMaxLink = 255;
// Node stages a far end reports (device types of the connectivity record).
constexpr int kStageFe13 = 1;
constexpr int kStageFe2 = 2;
constexpr int kStageFap = 3;

// Filled by header_of and checked by valid on each mapping. The sizes and offsets stay fixed after
// creation; link_generation is the word here that moves.
struct Header {
    char magic[8];
    uint32_t version;
    uint32_t header_size;
    uint32_t asic_count;
    uint32_t port_count;
    uint32_t asic_size;
    uint32_t port_size;
    uint64_t asic_offset;
    uint64_t port_offset;
    uint64_t file_size;
    uint32_t link_generation;  // atomic: moves with every change a link's state may follow
    uint32_t reserved;
};

// The record is written to the file as raw bytes, so its field order and sizes are part of the
// file format.
struct AsicRec {
    char location[SDK_HW_LOCATION_LEN];
    uint32_t asic;
    uint32_t pd_card_type;
    uint32_t dev_id;
    uint32_t rev_id;
    uint32_t asic_class;
    // 0 for a line-card ASIC (dev_id 0), which has no family; wire and port_records choose their
    // handling by it.
    uint32_t max_links;
    // The ASIC owns the ports from first_port up to, but not including, first_port + port_count.
    uint32_t first_port;
    uint32_t port_count;
    uint32_t power;        // atomic
    uint32_t generation;   // atomic: moves with every hard reset and power change
    uint32_t hard_resets;  // atomic
    uint32_t persist_count;
    // The three arrays run in parallel and only entries below persist_count are meaningful. The
    // reset values are kept in the file so that any process can restore them without the family's
    // register list.
    uint64_t persist_addr[SDK_HW_MAX_PERSIST];
    uint32_t persist_value[SDK_HW_MAX_PERSIST];  // atomic
    uint32_t persist_reset[SDK_HW_MAX_PERSIST];
};

struct PortRec {
    uint32_t asic_index;
    uint32_t link;
    // Index into the whole port table, not a link number; SDK_HW_NO_PORT when nothing is wired.
    // Wired ports point at each other.
    uint32_t peer;
    uint32_t tx_enabled;  // atomic, as the rest below
    uint32_t power;
    uint32_t module_id;
    uint32_t faults;
    uint32_t reserved;
};

// The mapping's mutex excludes only threads of this process. Other processes write the same
// memory, so changing words go through these atomic helpers even with the lock held.
uint32_t load(const uint32_t *w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }
void put(uint32_t *w, uint32_t v) { __atomic_store_n(w, v, __ATOMIC_RELEASE); }
// Generations are compared for being different, not for order, so wrapping past the 32-bit maximum
// does no harm by itself.
void bump(uint32_t *w) { __atomic_fetch_add(w, 1, __ATOMIC_ACQ_REL); }

// What far_ends last found for a record, and at which link generation.
struct FarSeen {
    uint32_t generation = 0;
    std::vector<sdk_model_far_end_t> far;
    std::vector<uint8_t> up;
};

// The mutex guards the pointers and the far_seen cache. hdr, asics and ports point into base and
// are valid only while base is not null, so they must not be kept after the lock is released.
struct Mapping {
    std::mutex mutex;
    void *base = nullptr;
    size_t size = 0;
    Header *hdr = nullptr;
    AsicRec *asics = nullptr;
    PortRec *ports = nullptr;
    // By record: a driver asks for every destination, and the links change far less often.
    std::map<int, FarSeen> far_seen;
};

Mapping &mapping() {
    static Mapping *m = new Mapping;  // outlives every user, also at exit
    return *m;
}

// Call with the mapping's lock held.
void unmap(Mapping &m) {
    if (m.base != nullptr) {
        munmap(m.base, m.size);
    }
    m.base = nullptr;
    m.size = 0;
    m.hdr = nullptr;
    m.asics = nullptr;
    m.ports = nullptr;
    // The cache belongs to the old table. A new table starts again at link generation 0, so a kept
    // entry could match by number and describe links that no longer exist.
    m.far_seen.clear();
}

bool terminated(const char *text, size_t len) { return memchr(text, '\0', len) != nullptr; }

// Everything a reader relies on holds in the mapped file.
bool valid(const void *base, size_t size) {
    // Has to come first: the header fields cannot be read from a file shorter than the header.
    if (size < sizeof(Header)) {
        return false;
    }
    const Header *h = static_cast<const Header *>(base);
    // The equations force the records to lie back to back and to end exactly at the file's size,
    // so once the counts pass, each record index below its count is inside the mapping.
    if (memcmp(h->magic, kMagic, sizeof kMagic) != 0 || h->version != kVersion || h->header_size != sizeof(Header) ||
        h->asic_size != sizeof(AsicRec) || h->port_size != sizeof(PortRec) || h->file_size != size ||
        h->asic_count > kMaxAsics || h->port_count > kMaxPorts || h->asic_offset != sizeof(Header) ||
        h->port_offset != h->asic_offset + static_cast<uint64_t>(h->asic_count) * sizeof(AsicRec) ||
        h->port_offset + static_cast<uint64_t>(h->port_count) * sizeof(PortRec) != size) {
        return false;
    }
    const auto *asics = reinterpret_cast<const AsicRec *>(static_cast<const char *>(base) + h->asic_offset);
    const auto *ports = reinterpret_cast<const PortRec *>(static_cast<const char *>(base) + h->port_offset);
    for (uint32_t i = 0; i < h->asic_count; i++) {
        const AsicRec &a = asics[i];
        // first_port is tested before the subtraction so that it cannot wrap. With 10 ports,
        // first_port 8 and port_count 3, 3 > 10 - 8 refuses the record, where a sum of large
        // values could overflow.
        if (!terminated(a.location, sizeof a.location) || a.persist_count > SDK_HW_MAX_PERSIST ||
            a.first_port > h->port_count || a.port_count > h->port_count - a.first_port) {
            return false;
        }
    }
    for (uint32_t i = 0; i < h->port_count; i++) {
        // sends and far_of index the arrays with asic_index and peer without a further range
        // check, so they depend on this loop.
        if (ports[i].asic_index >= h->asic_count ||
            (ports[i].peer != SDK_HW_NO_PORT && ports[i].peer >= h->port_count)) {
            return false;
        }
    }
    return true;
}

std::string table_path(const char *path) {
    // A given path is used as it stands; only the default goes through fabric_path.
    return path != nullptr ? std::string(path) : fabric_path(std::string(SDK_HW_TABLE_PATH));
}

// Call with the mapping's lock held. 0, SDK_E_NOT_FOUND or SDK_E_IO.
int map_file(Mapping &m, const std::string &path) {
    // The old table goes first, so any failure below leaves no table mapped rather than the
    // previous one.
    unmap(m);
    // Opened for writing as well, since a shared writable mapping needs it; a file that can only
    // be read ends in SDK_E_IO.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? SDK_E_NOT_FOUND : SDK_E_IO;
    }
    struct stat st;
    void *base = MAP_FAILED;
    // An empty file cannot be mapped, so it skips mmap and is reported as SDK_E_IO through the
    // MAP_FAILED start value.
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        base = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (base == MAP_FAILED) {
        return SDK_E_IO;
    }
    size_t size = static_cast<size_t>(st.st_size);
    if (!valid(base, size)) {
        munmap(base, size);
        return SDK_E_IO;
    }
    // The mapping is published only after it has been validated; the offsets used below are the
    // ones valid has just checked.
    m.base = base;
    m.size = size;
    m.hdr = static_cast<Header *>(base);
    m.asics = reinterpret_cast<AsicRec *>(static_cast<char *>(base) + m.hdr->asic_offset);
    m.ports = reinterpret_cast<PortRec *>(static_cast<char *>(base) + m.hdr->port_offset);
    return 0;
}

// The record of index in the mapped table; null without one.
AsicRec *record(Mapping &m, int index) {
    // The base test comes first because hdr is null without a table. Negative indices, such as the
    // -1 that bind returns, are accepted here and give null.
    if (m.base == nullptr || index < 0 || static_cast<uint32_t>(index) >= m.hdr->asic_count) {
        return nullptr;
    }
    return &m.asics[index];
}

void restore_persistent(AsicRec *a) {
    for (uint32_t i = 0; i < a->persist_count; i++) {
        // Each value is stored atomically by itself, so another process may see some registers
        // restored before others.
        put(&a->persist_value[i], a->persist_reset[i]);
    }
}

int make_parents(const std::string &path) {
    // Starts after the first character, so a leading slash is not taken as a directory. For /a/b/t
    // this makes /a and then /a/b; the last component is never created.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // A directory that already exists is fine, also when another process made it a moment ago.
        if (mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) {
            return -1;
        }
    }
    return 0;
}

// The card location of this process: $FABRIC_NODE without its CPU part.
std::string local_location() {
    const char *node = getenv("FABRIC_NODE");
    std::string loc = node != nullptr ? node : "";
    size_t cpu = loc.rfind("/CPU");
    // The suffix is cut only when /CPU is followed by digits to the end: 0/1/CPU0 becomes 0/1,
    // while 0/1/CPU and 0/1/CPUx stay whole.
    if (cpu != std::string::npos && cpu + 4 < loc.size() &&
        loc.find_first_not_of("0123456789", cpu + 4) == std::string::npos) {
        loc.resize(cpu);
    }
    return loc;
}

}  // namespace

namespace hw {

int bind(uint32_t asic, uint16_t dev_id) {
    std::string loc = local_location();
    // Without a node name no card can be matched, so the table is not even opened.
    if (loc.empty()) {
        return -1;
    }
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Maps the default table on first need and keeps one that is already mapped. After a failure
    // base stays null, so the next call tries again.
    if (m.base == nullptr && map_file(m, table_path(nullptr)) != 0) {
        return -1;
    }
    for (uint32_t i = 0; i < m.hdr->asic_count; i++) {
        const AsicRec &a = m.asics[i];
        // Location, ASIC number and device id must all match. The result is an index into the
        // current table and can mean another record once a different table is mapped.
        if (a.asic == asic && a.dev_id == dev_id && loc == a.location) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

uint32_t link_generation() {
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    // 0 stands for no table, but a freshly created table reads 0 as well.
    return m.base != nullptr ? load(&m.hdr->link_generation) : 0;
}

uint32_t generation(int index) {
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    AsicRec *a = record(m, index);
    return a != nullptr ? load(&a->generation) : 0;
}

bool powered_at(int index, uint32_t *generation) {
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    AsicRec *a = record(m, index);
    // A device without a record counts as powered, at generation 0, so it works without a hardware
    // table.
    if (a == nullptr) {
        *generation = 0;
        return true;
    }
    const bool on = load(&a->power) != 0;
    *generation = load(&a->generation);
    return on;
}

bool persist_read(int index, uint64_t addr, uint32_t *value) {
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    AsicRec *a = record(m, index);
    // The loop does not run without a record, so a missing table and an address that is not
    // persistent both give false, with *value untouched.
    for (uint32_t i = 0; a != nullptr && i < a->persist_count; i++) {
        if (a->persist_addr[i] == addr) {
            *value = load(&a->persist_value[i]);
            return true;
        }
    }
    return false;
}

// The value goes straight to the shared mapping, where other processes see it. False tells the
// caller that the table does not hold this register.
bool persist_write(int index, uint64_t addr, uint32_t value) {
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    AsicRec *a = record(m, index);
    for (uint32_t i = 0; a != nullptr && i < a->persist_count; i++) {
        if (a->persist_addr[i] == addr) {
            put(&a->persist_value[i], value);
            return true;
        }
    }
    return false;
}

// A negative tx_enabled or module_id means leave that word alone, so one function serves both
// setters.
bool port_update(int index, uint32_t link, int tx_enabled, int module_id) {
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    AsicRec *a = record(m, index);
    for (uint32_t i = 0; a != nullptr && i < a->port_count; i++) {
        PortRec &p = m.ports[a->first_port + i];
        if (p.link != link) {
            continue;
        }
        if (tx_enabled >= 0) {
            put(&p.tx_enabled, static_cast<uint32_t>(tx_enabled));
        }
        if (module_id >= 0) {
            put(&p.module_id, static_cast<uint32_t>(module_id));
        }
        // Moved after the stores: a reader that sees the new generation also sees the new values.
        // The other order would let far_ends cache the old state under the new number.
        bump(&m.hdr->link_generation);
        return true;
    }
    return false;
}

namespace {
// The port of record a with link number link; null without one. Call with the lock held.
PortRec *port_of(Mapping &m, AsicRec *a, uint32_t link) {
    // A fabric ASIC has a port per link in link order; link numbers are unique within an ASIC.
    if (a != nullptr && link < a->port_count && m.ports[a->first_port + link].link == link) {
        // Direct hit when the port at offset link carries that link number, as it does for a
        // fabric ASIC.
        return &m.ports[a->first_port + link];
    }
    // Line-card ASICs have ports for wired links only, so offsets and link numbers differ. With
    // links 4 and 9 wired, link 9 is the port at offset 1 and is found by this scan.
    for (uint32_t i = 0; a != nullptr && i < a->port_count; i++) {
        if (m.ports[a->first_port + i].link == link) {
            return &m.ports[a->first_port + i];
        }
    }
    return nullptr;
}

// A port that transmits: powered, on a powered ASIC, without faults; enabled
// when its ASIC is modelled by a driver (a line-card end transmits by itself).
bool sends(Mapping &m, const PortRec &p) {
    // Reading another ASIC's record here is what lets a power change at the far card take a link
    // down.
    const AsicRec &a = m.asics[p.asic_index];
    return load(&a.power) != 0 && load(&p.power) != 0 && load(&p.faults) == 0 &&
           (a.dev_id == 0 || load(&p.tx_enabled) != 0);
}

// Call with the lock held.
bool up(Mapping &m, const PortRec &p) {
    // The peer test must come first, because SDK_HW_NO_PORT is not a valid array index. tx_enabled
    // is tested here as well since sends does not look at it for a line-card port. Both ends must
    // send, so a fault at either end takes the link down for both.
    return p.peer != SDK_HW_NO_PORT && load(&p.tx_enabled) != 0 && sends(m, p) && sends(m, m.ports[p.peer]);
}

void set_bit(uint8_t *mask, uint32_t len, uint32_t link) {
    // Links beyond the caller's mask are dropped silently. Link 13 sets bit 5 of byte 1, so it
    // needs a len of at least 2.
    if (link / 8 < len) {
        mask[link / 8] = static_cast<uint8_t>(mask[link / 8] | (1u << (link % 8)));
    }
}
}  // namespace

bool link_up(int index, uint32_t link) {
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    PortRec *p = port_of(m, record(m, index), link);
    return p != nullptr && up(m, *p);
}

namespace {
// Bit l of mask for every port l of record index that pick chooses.
void mark_ports(int index, uint8_t *mask, uint32_t len, bool (*pick)(Mapping &, const PortRec &)) {
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    AsicRec *a = record(m, index);
    for (uint32_t i = 0; a != nullptr && i < a->port_count; i++) {
        const PortRec &p = m.ports[a->first_port + i];
        // pick runs with the lock held and must not take it again: the mutex is not recursive.
        if (pick(m, p)) {
            set_bit(mask, len, p.link);
        }
    }
}
}  // namespace

// Bits are only added, never cleared, so the caller must pass in a zeroed mask.
void up_links(int index, uint8_t *mask, uint32_t len) { mark_ports(index, mask, len, up); }

namespace {
// What the far end of port p shows (p up; call with the lock held).
FarEnd far_of(Mapping &m, const PortRec &p) {
    // Indexes with peer directly, which is why the port must already have passed up.
    const PortRec &q = m.ports[p.peer];
    const AsicRec &a = m.asics[q.asic_index];
    // Line-card ASICs are FAPs; fabric ASICs of a fabric-card chassis ("F<n>/...") second stage, others FE13.
    return {static_cast<int>(load(&q.module_id)), static_cast<int>(q.link),
            a.dev_id == 0          ? kStageFap
            : a.location[0] == 'F' ? kStageFe2
                                   : kStageFe13};
}
}  // namespace

bool far_end(int index, uint32_t link, FarEnd *out) {
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    PortRec *p = port_of(m, record(m, index), link);
    // When this returns false, *out has not been written.
    if (p == nullptr || !up(m, *p)) {
        return false;
    }
    *out = far_of(m, *p);
    return true;
}

void far_ends(int index, uint32_t count, FarEnd *out, uint8_t *up_out) {
    // Cleared before the record lookup, so an unknown index reports each link as down. Entries of
    // out are written only for up links; the rest keep what the caller had.
    memset(up_out, 0, count);
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    AsicRec *a = record(m, index);
    if (a == nullptr) return;
    // Every change a link's state follows moves the generation after it is
    // made: what was found at this generation still holds.
    const uint32_t generation = load(&m.hdr->link_generation);
    // Creates an empty entry on the first call for this record. Entries are dropped together when
    // the table is unmapped.
    FarSeen &seen = m.far_seen[index];
    // The size test covers a caller asking for a different number of links at the same generation:
    // a result for 128 links cannot answer a call for 256.
    if (seen.up.size() != count || seen.generation != generation) {
        // Stores the generation read before the scan. If another process changes a port during the
        // scan, the header's generation ends up different from this one and the next call scans
        // again.
        seen.generation = generation;
        seen.up.assign(count, 0);
        seen.far.assign(count, FarEnd{-1, -1, 0});
        for (uint32_t i = 0; i < a->port_count; i++) {
            const PortRec &p = m.ports[a->first_port + i];
            // The vectors hold count entries, so a port with a higher link number has no place in
            // them.
            if (p.link >= count) continue;
            seen.up[p.link] = up(m, p) ? 1 : 0;
            if (seen.up[p.link]) seen.far[p.link] = far_of(m, p);
        }
    }
    for (uint32_t l = 0; l < count; l++) {
        // The caller gets copies made under the lock, so a later refill or unmap of the cache does
        // not affect them.
        up_out[l] = seen.up[l];
        if (up_out[l]) out[l] = seen.far[l];
    }
}

// Gives the same link state as far_ends plus light, but reads the ports on each call and neither
// uses nor fills the cache.
void link_views(int index, uint32_t count, FarEnd *out, uint8_t *up_out, uint8_t *light) {
    memset(up_out, 0, count);
    memset(light, 0, count);
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    AsicRec *a = record(m, index);
    for (uint32_t i = 0; a != nullptr && i < a->port_count; i++) {
        const PortRec &p = m.ports[a->first_port + i];
        if (p.link >= count) continue;
        up_out[p.link] = up(m, p) ? 1 : 0;
        if (up_out[p.link]) out[p.link] = far_of(m, p);
        // Light needs a sending far end and no fault here, whatever this end's own transmitter
        // does. With tx_enabled 0 here and a healthy peer, up is 0 and light is 1.
        light[p.link] = p.peer != SDK_HW_NO_PORT && load(&p.faults) == 0 && sends(m, m.ports[p.peer]) ? 1 : 0;
    }
}

bool far_sends(int index, uint32_t link) {
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    PortRec *p = port_of(m, record(m, index), link);
    // The same test as light in link_views, for a single link.
    return p != nullptr && p->peer != SDK_HW_NO_PORT && load(&p->faults) == 0 && sends(m, m.ports[p->peer]);
}

void enabled_ports(int index, uint8_t *mask, uint32_t len) {
    // Looks at the enable word alone: a port without a peer, without power or with a fault still
    // counts. As with up_links, the mask must come in zeroed.
    mark_ports(index, mask, len, [](Mapping &, const PortRec &p) { return load(&p.tx_enabled) != 0; });
}

void reset() {
    Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Other processes keep their own mappings. In this one, the next bind maps the default table
    // again.
    unmap(m);
}

}  // namespace hw
}  // namespace sdk

namespace sdk {
namespace {

// The persistent registers of the family, at their reset values.
void persistent_regs(const ChipFamily *f, AsicRec *r) {
    // The family's register list ends at an entry with a null name.
    for (const ChipReg *reg = f->regs; reg->name != nullptr; reg++) {
        // The bound keeps persist_count within the arrays, and so within what valid accepts. The
        // count starts at 0 from the zeroed record.
        if ((reg->flags & SDK_REG_PERSIST) && r->persist_count < SDK_HW_MAX_PERSIST) {
            r->persist_addr[r->persist_count] = reg->addr;
            r->persist_reset[r->persist_count] = static_cast<uint32_t>(reg->reset);
            r->persist_value[r->persist_count] = static_cast<uint32_t>(reg->reset);
            r->persist_count++;
        }
    }
}

// The records of the described ASICs, each (location, asic) once; 0 or SDK_E_PARAM.
int asic_records(const sdk_hw_asic_desc_t *asics, uint32_t asic_count, std::vector<AsicRec> *recs) {
    std::map<std::pair<std::string, uint32_t>, uint32_t> seen;
    for (uint32_t i = 0; i < asic_count; i++) {
        const sdk_hw_asic_desc_t &d = asics[i];
        // The terminator is checked first because building the string for the duplicate check
        // reads up to it. emplace reports false when the pair was already described.
        if (!terminated(d.location, sizeof d.location) || d.location[0] == '\0' ||
            !seen.emplace(std::make_pair(std::string(d.location), d.asic), i).second) {
            return SDK_E_PARAM;
        }
        // Relies on the caller having sized recs to asic_count with zeroed records: the fields not
        // set here, such as the generations, must start at 0.
        AsicRec &r = (*recs)[i];
        memcpy(r.location, d.location, sizeof r.location);
        r.asic = d.asic;
        r.pd_card_type = d.pd_card_type;
        r.dev_id = d.dev_id;
        r.rev_id = d.rev_id;
        r.power = 1;
        // For dev_id 0 the class, max_links and persist_count stay 0, which later marks the record
        // as a line-card ASIC. A nonzero id needs a known family.
        if (d.dev_id != 0) {
            const ChipFamily *f = family_by_device(d.dev_id);
            if (f == nullptr) {
                return SDK_E_PARAM;
            }
            r.asic_class = f->asic_class;
            r.max_links = f->max_links;
            persistent_regs(f, &r);
        }
    }
    return 0;
}

// One sortable number for an (asic, link) pair: ASIC 2, link 5 gives 0x20005. Links must stay
// below 65536 to be unambiguous, and wire allows at most kMaxLink.
uint64_t port_key(uint32_t asic, uint32_t link) { return (static_cast<uint64_t>(asic) << 16) | link; }

// The links of the description: the wired link numbers of every ASIC and
// the far end of every wired (asic, link) key.
struct Wiring {
    // Indexed by ASIC. Only the keys of the inner maps carry meaning; the values are 0.
    std::vector<std::map<uint32_t, uint32_t>> wired;
    std::map<uint64_t, uint64_t> far;
};

// Each end a link number the ASIC has, wired once; 0 or SDK_E_PARAM.
int wire(const sdk_hw_link_desc_t *links, uint32_t link_count, const std::vector<AsicRec> &recs, Wiring *w) {
    const auto asic_count = static_cast<uint32_t>(recs.size());
    for (uint32_t i = 0; i < link_count; i++) {
        const sdk_hw_link_desc_t &l = links[i];
        // The ASIC numbers are checked before they index anything. A port cannot be wired to
        // itself, but two different links of one ASIC may be joined.
        if (l.asic_a >= asic_count || l.asic_b >= asic_count || l.link_a > kMaxLink || l.link_b > kMaxLink ||
            port_key(l.asic_a, l.link_a) == port_key(l.asic_b, l.link_b)) {
            return SDK_E_PARAM;
        }
        // The first end is recorded before the second is checked, so a link number reused within
        // or across descriptions is refused.
        for (auto [a, la] : {std::make_pair(l.asic_a, l.link_a), std::make_pair(l.asic_b, l.link_b)}) {
            // A max_links of 0 means a line-card ASIC, which may use any link number up to
            // kMaxLink.
            if ((recs[a].max_links != 0 && la >= recs[a].max_links) || w->wired[a].count(la) != 0) {
                return SDK_E_PARAM;
            }
            w->wired[a][la] = 0;
        }
        // Stored in both directions, so that port_records gives the two ports each other as peer.
        w->far[port_key(l.asic_a, l.link_a)] = port_key(l.asic_b, l.link_b);
        w->far[port_key(l.asic_b, l.link_b)] = port_key(l.asic_a, l.link_a);
    }
    return 0;
}

// The link numbers that get a port: every link of a fabric ASIC; the wired links of a line-card ASIC.
std::vector<uint32_t> port_numbers(const AsicRec &r, const std::map<uint32_t, uint32_t> &wired) {
    std::vector<uint32_t> numbers;
    if (r.max_links != 0) {
        // Link l lands at offset l of the ASIC's ports, wired or not, which gives the direct
        // lookup in hw::port_of its hit.
        for (uint32_t l = 0; l < r.max_links; l++) {
            numbers.push_back(l);
        }
    } else {
        // The map is sorted, so the ports follow ascending link numbers whatever order the links
        // were described in.
        for (const auto &w : wired) {
            numbers.push_back(w.first);
        }
    }
    return numbers;
}

// The ports of every ASIC, in ASIC order, each with its peer; 0 or SDK_E_PARAM when too many.
int port_records(std::vector<AsicRec> &recs, const Wiring &w, std::vector<PortRec> *ports) {
    std::map<uint64_t, uint32_t> port_of;
    for (uint32_t i = 0; i < recs.size(); i++) {
        // The ASIC's range starts where the previous one ended, so the ranges neither overlap nor
        // leave gaps.
        recs[i].first_port = static_cast<uint32_t>(ports->size());
        for (uint32_t l : port_numbers(recs[i], w.wired[i])) {
            PortRec p{};
            p.asic_index = i;
            p.link = l;
            p.peer = SDK_HW_NO_PORT;
            p.power = 1;
            p.tx_enabled = recs[i].max_links == 0 ? 1 : 0;  // line-card ends transmit by themselves
            port_of[port_key(i, l)] = static_cast<uint32_t>(ports->size());
            ports->push_back(p);
        }
        recs[i].port_count = static_cast<uint32_t>(ports->size()) - recs[i].first_port;
        // Checked after each ASIC, so the list overshoots by at most one ASIC's ports before the
        // refusal. It is the same limit valid applies when mapping.
        if (ports->size() > kMaxPorts) {
            return SDK_E_PARAM;
        }
    }
    // A second pass, because a peer may belong to an ASIC whose ports come later in the table.
    for (PortRec &p : *ports) {
        auto f = w.far.find(port_key(p.asic_index, p.link));
        if (f != w.far.end()) {
            // The key is always present: wire admits only link numbers for which port_numbers
            // yields a port.
            p.peer = port_of.at(f->second);
        }
    }
    return 0;
}

Header header_of(uint32_t asic_count, size_t port_count) {
    // Zeroed first, so link_generation starts at 0 and no stray bytes reach the file.
    Header h{};
    memcpy(h.magic, kMagic, sizeof h.magic);
    h.version = kVersion;
    h.header_size = sizeof(Header);
    h.asic_count = asic_count;
    h.port_count = static_cast<uint32_t>(port_count);
    h.asic_size = sizeof(AsicRec);
    h.port_size = sizeof(PortRec);
    h.asic_offset = sizeof(Header);
    // These sums must agree with the ones in valid, or the table just written would be refused
    // when it is mapped.
    h.port_offset = h.asic_offset + static_cast<uint64_t>(asic_count) * sizeof(AsicRec);
    h.file_size = h.port_offset + static_cast<uint64_t>(port_count) * sizeof(PortRec);
    return h;
}

// Writes the table beside target and renames it into place whole: a
// mapper never sees a half-written table. 0 or SDK_E_IO.
int write_table(const std::string &target, const Header &h, const std::vector<AsicRec> &recs,
                const std::vector<PortRec> &ports) {
    // The process id keeps two processes from writing the same temporary file, and the same
    // directory keeps the rename within one file system.
    std::string tmp = target + ".tmp." + std::to_string(getpid());
    if (make_parents(target) != 0) {
        return SDK_E_IO;
    }
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return SDK_E_IO;
    }
    // Header, ASICs, ports: the order the offsets in the header describe.
    std::string bytes(reinterpret_cast<const char *>(&h), sizeof h);
    bytes.append(reinterpret_cast<const char *>(recs.data()), recs.size() * sizeof(AsicRec));
    bytes.append(reinterpret_cast<const char *>(ports.data()), ports.size() * sizeof(PortRec));
    // A short write counts as failure; it is not continued.
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // close stands before ok in the expression so that the descriptor is closed even after a
    // failed write, and an error reported by close also fails the table.
    ok = close(fd) == 0 && ok;
    // A process that has the earlier file mapped goes on using that file until it maps the table
    // again.
    if (!ok || rename(tmp.c_str(), target.c_str()) != 0) {
        unlink(tmp.c_str());
        return SDK_E_IO;
    }
    return 0;
}

}  // namespace
}  // namespace sdk

using sdk::mapping;

extern "C" {

int sdk_hw_table_create(const char *path, const sdk_hw_asic_desc_t *asics, uint32_t asic_count,
                        const sdk_hw_link_desc_t *links, uint32_t link_count) {
    if ((asics == nullptr && asic_count != 0) || (links == nullptr && link_count != 0) || asic_count > sdk::kMaxAsics) {
        return SDK_E_PARAM;
    }
    // Value-initialised, so the records start as zeros, as asic_records expects.
    std::vector<sdk::AsicRec> recs(asic_count);
    sdk::Wiring w{std::vector<std::map<uint32_t, uint32_t>>(asic_count), {}};
    std::vector<sdk::PortRec> ports;
    // The order matters: asic_records sets max_links, wire checks link numbers against it, and
    // port_records needs both the limits and the wiring. A bad description is refused before any
    // file is touched.
    if (sdk::asic_records(asics, asic_count, &recs) != 0 || sdk::wire(links, link_count, recs, &w) != 0 ||
        sdk::port_records(recs, w, &ports) != 0) {
        return SDK_E_PARAM;
    }
    std::string target = sdk::table_path(path);
    if (int rc = sdk::write_table(target, sdk::header_of(asic_count, ports.size()), recs, ports)) {
        return rc;
    }
    sdk::Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Replaces whatever table this process had mapped, and validates the new file as for any other
    // open.
    return sdk::map_file(m, target);
}

int sdk_hw_table_open(void) {
    sdk::Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Maps afresh even when a table is already open, which picks up a file replaced since. On
    // failure no table remains mapped.
    return sdk::map_file(m, sdk::table_path(nullptr));
}

void sdk_hw_table_close(void) { sdk::hw::reset(); }

uint32_t sdk_hw_asic_count(void) {
    sdk::Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.base != nullptr ? m.hdr->asic_count : 0;
}

uint32_t sdk_hw_port_count(void) {
    sdk::Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.base != nullptr ? m.hdr->port_count : 0;
}

int sdk_hw_asic_find(const char *location, uint32_t asic) {
    if (location == nullptr) {
        return SDK_E_PARAM;
    }
    sdk::Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Unlike bind, this does not compare the device id, since asic_records lets each (location,
    // asic) pair occur only once.
    for (uint32_t i = 0; m.base != nullptr && i < m.hdr->asic_count; i++) {
        if (m.asics[i].asic == asic && strcmp(m.asics[i].location, location) == 0) {
            return static_cast<int>(i);
        }
    }
    return SDK_E_NOT_FOUND;
}

int sdk_hw_asic_get(uint32_t index, sdk_hw_asic_t *out) {
    if (out == nullptr) {
        return SDK_E_PARAM;
    }
    sdk::Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    sdk::AsicRec *a = sdk::record(m, static_cast<int>(index));
    // An index above INT32_MAX turns negative in the cast, so record has already refused it.
    if (a == nullptr || index > INT32_MAX) {
        return SDK_E_NOT_FOUND;
    }
    *out = {};
    out->index = index;
    memcpy(out->location, a->location, sizeof out->location);
    out->asic = a->asic;
    out->pd_card_type = a->pd_card_type;
    out->dev_id = static_cast<uint16_t>(a->dev_id);
    out->rev_id = static_cast<uint16_t>(a->rev_id);
    out->asic_class = a->asic_class;
    out->power = sdk::load(&a->power);
    out->hard_resets = sdk::load(&a->hard_resets);
    out->first_port = a->first_port;
    out->port_count = a->port_count;
    out->persist_count = a->persist_count;
    // Entries past persist_count stay at the zeros set above.
    for (uint32_t i = 0; i < a->persist_count; i++) {
        out->persist_addr[i] = a->persist_addr[i];
        out->persist_value[i] = sdk::load(&a->persist_value[i]);
    }
    return 0;
}

int sdk_hw_port_get(uint32_t port, sdk_hw_port_t *out) {
    if (out == nullptr) {
        return SDK_E_PARAM;
    }
    sdk::Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.base == nullptr || port >= m.hdr->port_count) {
        return SDK_E_NOT_FOUND;
    }
    sdk::PortRec &p = m.ports[port];
    out->asic_index = p.asic_index;
    out->link = p.link;
    out->peer = p.peer;
    // The words are loaded one by one, so a change by another process may fall between them.
    out->tx_enabled = sdk::load(&p.tx_enabled);
    out->power = sdk::load(&p.power);
    out->module_id = sdk::load(&p.module_id);
    out->faults = sdk::load(&p.faults);
    return 0;
}

int sdk_hw_hard_reset(uint32_t index) {
    sdk::Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    sdk::AsicRec *a = sdk::record(m, static_cast<int>(index));
    if (a == nullptr || index > INT32_MAX) {
        return SDK_E_NOT_FOUND;
    }
    // The registers are restored before the generation moves, so a process that notices the new
    // generation reads the reset values. Port words and link_generation stay as they are.
    sdk::restore_persistent(a);
    sdk::bump(&a->hard_resets);
    sdk::bump(&a->generation);
    return 0;
}

int sdk_hw_port_faults_set(uint32_t index, uint32_t link, uint32_t faults) {
    sdk::Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    sdk::PortRec *p = sdk::hw::port_of(m, sdk::record(m, static_cast<int>(index)), link);
    if (p == nullptr || index > INT32_MAX) {
        return SDK_E_NOT_FOUND;
    }
    // Replaces the whole word: 0 clears the faults, and any other value stops the port from
    // sending.
    sdk::put(&p->faults, faults);
    sdk::bump(&m.hdr->link_generation);
    return 0;
}

int sdk_hw_port_tx_set(uint32_t index, uint32_t link, int on) {
    if (index > INT32_MAX) {
        return SDK_E_NOT_FOUND;
    }
    // on is reduced to 0 or 1 because a negative value would tell port_update to leave the word
    // alone. The -1 does just that for the module id.
    return sdk::hw::port_update(static_cast<int>(index), link, on != 0 ? 1 : 0, -1) ? 0 : SDK_E_NOT_FOUND;
}

int sdk_hw_port_module_set(uint32_t index, uint32_t link, uint32_t module_id) {
    // A larger module id would turn negative in the cast, and port_update would take it as no
    // change.
    if (index > INT32_MAX || module_id > INT32_MAX) {
        return SDK_E_PARAM;
    }
    return sdk::hw::port_update(static_cast<int>(index), link, -1, static_cast<int>(module_id)) ? 0 : SDK_E_NOT_FOUND;
}

int sdk_hw_power_set(uint32_t index, int on) {
    sdk::Mapping &m = mapping();
    std::lock_guard<std::mutex> lock(m.mutex);
    sdk::AsicRec *a = sdk::record(m, static_cast<int>(index));
    if (a == nullptr || index > INT32_MAX) {
        return SDK_E_NOT_FOUND;
    }
    // Persistent registers survive while the ASIC has power, so switching off resets them and
    // switching on leaves them alone.
    if (!on) {
        sdk::restore_persistent(a);
    }
    // The power word is stored before both generations move. link_generation moves too, since each
    // link with an end on this ASIC depends on its power.
    sdk::put(&a->power, on ? 1u : 0u);
    sdk::bump(&a->generation);
    sdk::bump(&m.hdr->link_generation);
    return 0;
}

}  // extern "C"
