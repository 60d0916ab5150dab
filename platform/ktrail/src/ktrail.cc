// The writing side: the process's buffer table, opening and closing buffer
// files, and the record path that every trace call takes.
#include "ktrail.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "fabric_root.h"
#include "ktrail_layout.h"
#include "ktrail_test.h"

using namespace ktrail_impl;

namespace {

constexpr uint32_t kMaxBuffers = 1024;
constexpr size_t kMaxPath = 512;
constexpr uint32_t kFmtProbes = 16;
constexpr uint32_t kMaxRecordChunks = (KTRAIL_MAX_RECORD + kChunkData - 1) / kChunkData;

// One slot of the table. word and inflight are touched by writers without
// the table lock; the rest is set under the lock before word goes live and
// stays unchanged until the buffer is released.
// What a record touches comes first, in one cache line.
struct alignas(64) Buffer {
    uint64_t word;      // generation << 1 | live
    uint32_t inflight;  // writers inside the mapping
    uint32_t nchunks;
    uint64_t clears;  // times the buffer was cleared: runs reserved before are left
    FileHeader *hdr;
    FmtSlot *slots;
    char *area;
    Chunk *ring;
    uint32_t nslots;
    uint32_t area_size;
    int users;
    uint64_t open_seq;
    char name[KTRAIL_MAX_NAME + 1];
    char path[kMaxPath];
    void *map;
    size_t map_len;
};
static_assert(offsetof(Buffer, area_size) + sizeof(uint32_t) <= 64);

Buffer g_buf[kMaxBuffers];
pthread_mutex_t g_mu = PTHREAD_MUTEX_INITIALIZER;
uint64_t g_open_seq;
uint32_t g_node_id;
char g_name[64];
char g_prefix[96];
pid_t g_prefix_pid;
bool g_memory_only;
// The process's folder, held with a shared lock while the process lives, so
// that a reader can tell a live writer's folder from a dead one's.
int g_folder_fd = -1;
pid_t g_folder_pid;

// A run of ring positions one thread reserved in one buffer: its records
// take consecutive positions from it without touching the shared head, so
// writers on one buffer do not contend for the head's cache line. Each
// writer's positions still only grow, so a reader sees its records in order.
struct Block {
    uintptr_t hdl;           // the buffer's handle; 0 none
    uint64_t next;           // next free position
    uint64_t end;            // first position past the block
    uint64_t clears;         // the buffer's clears when it was reserved
    uint64_t checked_until;  // record time until which the head need not be looked at
};
constexpr uint32_t kBlocks = 4;            // buffers a thread keeps a block in at once
constexpr uint32_t kMinBlockChunks = 32;   // chunks reserved at a time, at least
constexpr uint32_t kMaxBlockChunks = 512;  // and at most
constexpr uint32_t kBlockRing = 64;        // rings of fewer than this many blocks reserve per record
constexpr uint32_t kPrefetchChunks = 3;    // chunks past a record fetched for the thread's next one
constexpr uint64_t kRunCheckNs = 100000;   // how long a run is taken as not left behind

// Per-thread announcements of the buffer a writer is inside (its handle
// value), two deep for a trace from a signal handler. A closer waits for
// every announcement of the handle it retires; writers touch only their own
// cache line. Threads beyond the table use the buffer's shared counter. The
// blocks belong to the thread's outermost trace (a trace from a signal
// handler reserves on its own).
constexpr uint32_t kMaxHazards = 4096;
struct alignas(64) Hazard {
    uint64_t word[2];
    uint32_t depth;
    uint32_t owned;
    Block block[kBlocks];
};
Hazard g_hazard[kMaxHazards];
uint32_t g_hazard_top;  // slots ever handed out
// With the kernel's process-wide barrier a writer's announcement needs no
// fence of its own: the closer makes every thread fence instead.
bool g_asym;
bool g_tsc;  // the time-stamp counter runs at one rate on every CPU

bool register_membarrier() { return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0; }

// Initial-exec: these are read on every trace.
__attribute__((tls_model("initial-exec"))) thread_local uint32_t t_tid;
__attribute__((tls_model("initial-exec"))) thread_local Hazard *t_hazard;
__attribute__((tls_model("initial-exec"))) thread_local bool t_hazard_none;

// Gives the thread's slot back when the thread ends.
struct HazardOwner {
    bool armed = false;
    ~HazardOwner() {
        if (t_hazard != nullptr) {
            __atomic_store_n(&t_hazard->owned, 0u, __ATOMIC_RELEASE);
            t_hazard = nullptr;
        }
        t_hazard_none = true;  // later traces of this thread: the shared counter
    }
};
thread_local HazardOwner t_hazard_owner;

Hazard *claim_hazard() {
    for (uint32_t i = 0; i < kMaxHazards; i++) {
        uint32_t expected = 0;
        if (__atomic_compare_exchange_n(&g_hazard[i].owned, &expected, 1u, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
            uint32_t top = __atomic_load_n(&g_hazard_top, __ATOMIC_RELAXED);
            while (top < i + 1 &&
                   !__atomic_compare_exchange_n(&g_hazard_top, &top, i + 1, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
            }
            t_hazard_owner.armed = true;  // registers the release at thread exit
            return &g_hazard[i];
        }
    }
    return nullptr;
}

Hazard *my_hazard() {
    if (t_hazard == nullptr && !t_hazard_none) {
        t_hazard = claim_hazard();
        t_hazard_none = t_hazard == nullptr;
    }
    return t_hazard;
}

struct FailOpen {
    bool on;
    bool any;
    char name[KTRAIL_MAX_NAME + 1];
    unsigned skip;
    int result;
} g_fail;

struct Lock {
    Lock() { pthread_mutex_lock(&g_mu); }
    ~Lock() { pthread_mutex_unlock(&g_mu); }
};

void atfork_prepare() { pthread_mutex_lock(&g_mu); }
void atfork_parent() { pthread_mutex_unlock(&g_mu); }
// Only the forking thread lives on in the child: what the others announced
// would hold every close forever.
void atfork_child() {
    pthread_mutex_init(&g_mu, nullptr);
    t_tid = 0;
    g_prefix_pid = 0;
    if (g_folder_fd >= 0) {
        close(g_folder_fd);  // the parent's lock stays with the parent
        g_folder_fd = -1;
    }
    for (Hazard &h : g_hazard) {
        if (&h != t_hazard) {
            h = Hazard{};
        } else {
            // The parent's writers go on with the positions reserved so far.
            std::fill(std::begin(h.block), std::end(h.block), Block{});
        }
    }
    for (Buffer &b : g_buf) {
        b.inflight = 0;
    }
    g_asym = g_asym && register_membarrier();  // the child is a new process to the kernel
}

bool invariant_tsc();

__attribute__((constructor)) void init_library() {
    g_asym = register_membarrier();
    g_tsc = invariant_tsc();
    pthread_atfork(atfork_prepare, atfork_parent, atfork_child);
}

uint32_t thread_id() {
    if (t_tid == 0) {
        t_tid = static_cast<uint32_t>(gettid());
    }
    return t_tid;
}

uint64_t clock_ns() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Record times: the time-stamp counter scaled from an anchor that is taken
// again from the real-time clock every 50 ms (the rate measured between
// anchors), at less than half the cost of a clock read. Anchor and rate sit under a sequence word: odd while one
// thread re-anchors, when the others read the clock themselves.
struct TscAnchor {
    uint32_t seq;
    uint64_t tsc;
    uint64_t ns;
    uint64_t mult;   // ns per tick, 32.32 fixed point; 0 until measured
    uint64_t until;  // tick after which to re-anchor
};
TscAnchor g_anchor;

#if defined(__x86_64__)
bool invariant_tsc() {
    unsigned a, b, c, d;
    return __get_cpuid(0x80000007, &a, &b, &c, &d) != 0 && (d & (1u << 8)) != 0;
}

uint64_t reanchor() {
    uint64_t ns = clock_ns();
    uint64_t tsc = __rdtsc();
    uint32_t s = __atomic_load_n(&g_anchor.seq, __ATOMIC_RELAXED);
    if ((s & 1) != 0 ||
        !__atomic_compare_exchange_n(&g_anchor.seq, &s, s + 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        return ns;
    }
    __atomic_thread_fence(__ATOMIC_RELEASE);
    uint64_t prev_tsc = __atomic_load_n(&g_anchor.tsc, __ATOMIC_RELAXED);
    uint64_t prev_ns = __atomic_load_n(&g_anchor.ns, __ATOMIC_RELAXED);
    uint64_t mult = __atomic_load_n(&g_anchor.mult, __ATOMIC_RELAXED);
    // A rate needs 10 ms between anchors; until then every call reads the
    // clock. A counter far behind the anchor (reset by a suspend) starts over.
    if (prev_tsc == 0 || (tsc < prev_tsc && prev_tsc - tsc > (1ull << 32))) {
        mult = 0;
        prev_tsc = tsc;
        __atomic_store_n(&g_anchor.tsc, tsc, __ATOMIC_RELAXED);
        __atomic_store_n(&g_anchor.ns, ns, __ATOMIC_RELAXED);
    } else if (tsc > prev_tsc && ns >= prev_ns + 10000000) {
        mult = static_cast<uint64_t>((static_cast<unsigned __int128>(ns - prev_ns) << 32) / (tsc - prev_tsc));
        prev_tsc = tsc;
        __atomic_store_n(&g_anchor.tsc, tsc, __ATOMIC_RELAXED);
        __atomic_store_n(&g_anchor.ns, ns, __ATOMIC_RELAXED);
    }
    uint64_t until = 0;
    if (mult != 0) {
        until = prev_tsc + static_cast<uint64_t>((static_cast<unsigned __int128>(50000000) << 32) / mult);
    }
    __atomic_store_n(&g_anchor.mult, mult, __ATOMIC_RELAXED);
    __atomic_store_n(&g_anchor.until, until, __ATOMIC_RELAXED);
    __atomic_store_n(&g_anchor.seq, s + 2, __ATOMIC_RELEASE);
    return ns;
}

uint64_t now_ns() {
    if (!g_tsc) {
        return clock_ns();
    }
    uint64_t t = __rdtsc();
    uint32_t s = __atomic_load_n(&g_anchor.seq, __ATOMIC_ACQUIRE);
    uint64_t tsc = __atomic_load_n(&g_anchor.tsc, __ATOMIC_RELAXED);
    uint64_t ns = __atomic_load_n(&g_anchor.ns, __ATOMIC_RELAXED);
    uint64_t mult = __atomic_load_n(&g_anchor.mult, __ATOMIC_RELAXED);
    uint64_t until = __atomic_load_n(&g_anchor.until, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if ((s & 1) == 0 && __atomic_load_n(&g_anchor.seq, __ATOMIC_RELAXED) == s && mult != 0 && t >= tsc && t < until) {
        return ns + static_cast<uint64_t>((static_cast<unsigned __int128>(t - tsc) * mult) >> 32);
    }
    return reanchor();
}
#else
bool invariant_tsc() { return false; }
uint64_t now_ns() { return clock_ns(); }
#endif

const char *prefix_locked() {
    pid_t pid = getpid();
    if (pid != g_prefix_pid) {
        const char *name = g_name[0] != '\0' ? g_name : program_invocation_short_name;
        snprintf(g_prefix, sizeof g_prefix, "%s[%d]", name, static_cast<int>(pid));
        g_prefix_pid = pid;
    }
    return g_prefix;
}

// A name as a single, harmless path component.
std::string file_component(const char *s) {
    std::string out(s);
    for (char &c : out) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                  c == '.' || c == '[' || c == ']';
        if (!ok) {
            c = '_';
        }
    }
    if (!out.empty() && out[0] == '.') {
        out[0] = '_';
    }
    return out;
}

ktrail_hdl_t make_handle(uint32_t idx, uint64_t word) {
    uint64_t gen = (word >> 1) & 0xffffffffu;
    return reinterpret_cast<ktrail_hdl_t>(static_cast<uintptr_t>(gen << 16 | (idx + 1)));
}

// The slot a handle names and the word it must show while open.
Buffer *slot_of(ktrail_hdl_t hdl, uint64_t *want) {
    uintptr_t v = reinterpret_cast<uintptr_t>(hdl);
    uint32_t idx = static_cast<uint32_t>(v & 0xffff);
    if (idx == 0 || idx > kMaxBuffers || (v >> 48) != 0) {
        return nullptr;
    }
    *want = (static_cast<uint64_t>(v >> 16) << 1) | 1;
    return &g_buf[idx - 1];
}

// Keeps an open buffer's mapping from being released until unpin. The
// re-check after announcing ourselves pairs with close's store-then-wait.
struct Pin {
    Buffer *b = nullptr;
    uint64_t *hazard = nullptr;  // null: counted in b->inflight
};

Pin pin(ktrail_hdl_t hdl) {
    uint64_t want;
    Buffer *b = slot_of(hdl, &want);
    if (b == nullptr || __atomic_load_n(&b->word, __ATOMIC_ACQUIRE) != want) {
        return {};
    }
    Hazard *hz = my_hazard();
    if (hz != nullptr && hz->depth < 2) {
        uint64_t *slot = &hz->word[hz->depth++];
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        if (g_asym) {
            __atomic_store_n(slot, reinterpret_cast<uintptr_t>(hdl), __ATOMIC_RELAXED);
            __atomic_signal_fence(__ATOMIC_SEQ_CST);
        } else {
            __atomic_store_n(slot, reinterpret_cast<uintptr_t>(hdl), __ATOMIC_SEQ_CST);
        }
        if (__atomic_load_n(&b->word, __ATOMIC_SEQ_CST) != want) {
            __atomic_store_n(slot, 0, __ATOMIC_RELEASE);
            hz->depth--;
            return {};
        }
        return {b, slot};
    }
    __atomic_fetch_add(&b->inflight, 1, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&b->word, __ATOMIC_SEQ_CST) != want) {
        __atomic_fetch_sub(&b->inflight, 1, __ATOMIC_RELEASE);
        return {};
    }
    return {b, nullptr};
}

void unpin(const Pin &p) {
    if (p.hazard != nullptr) {
        __atomic_store_n(p.hazard, 0, __ATOMIC_RELEASE);
        t_hazard->depth--;
    } else {
        __atomic_fetch_sub(&p.b->inflight, 1, __ATOMIC_RELEASE);
    }
}

bool live(const Buffer &b) { return (__atomic_load_n(&b.word, __ATOMIC_ACQUIRE) & 1) != 0; }

// The open buffer of this name: the one at path when given, else the newest.
Buffer *find_locked(const char *name, const char *path) {
    Buffer *best = nullptr;
    for (Buffer &b : g_buf) {
        if (!live(b) || strcmp(b.name, name) != 0) {
            continue;
        }
        if (path != nullptr && strcmp(b.path, path) == 0) {
            return &b;
        }
        if (best == nullptr || b.open_seq > best->open_seq) {
            best = &b;
        }
    }
    return path != nullptr ? nullptr : best;
}

std::string path_for(const char *name, std::string *dir) {
    *dir = fabric_path("/var/run/ktrail/" + file_component(prefix_locked()));
    return *dir + "/" + file_component(name);
}

// Injected failure for an open of name, or 0.
int injected_failure_locked(const char *name) {
    if (!g_fail.on || (!g_fail.any && strcmp(g_fail.name, name) != 0)) {
        return 0;
    }
    if (g_fail.skip > 0) {
        g_fail.skip--;
        return 0;
    }
    return g_fail.result;
}

struct Geometry {
    uint32_t nchunks, nslots, area;
    uint64_t slots_off, area_off, ring_off, total;
};

Geometry geometry(uint32_t size) {
    Geometry g{};
    g.nchunks = size / kChunkSize;
    g.area = std::clamp<uint32_t>((size / 8 + 63) / 64 * 64, 4096, 65536);
    g.nslots = 64;
    while (g.nslots * 2 <= g.area / 32 && g.nslots < 2048) {
        g.nslots *= 2;
    }
    g.slots_off = kHeaderSize;
    g.area_off = g.slots_off + uint64_t{g.nslots} * sizeof(FmtSlot);
    g.ring_off = g.area_off + g.area;
    g.total = g.ring_off + uint64_t{g.nchunks} * kChunkSize;
    return g;
}

// Builds the file complete under a temporary name, then renames it into
// place: readers only ever map whole files, and none shrinks under them.
// Makes the process's folder and holds it locked. A reader pruning dead
// folders locks a folder exclusively while it removes it; a writer that
// waited for such a lock finds the folder gone and makes it again.
int hold_folder(const std::string &dir) {
    const pid_t pid = getpid();
    if (g_folder_fd >= 0 && g_folder_pid == pid) {
        struct stat held, now;
        if (fstat(g_folder_fd, &held) == 0 && stat(dir.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
            held.st_dev == now.st_dev) {
            return 0;
        }
        close(g_folder_fd);  // removed, or another root's folder
        g_folder_fd = -1;
    }
    for (int attempt = 0; attempt < 3; attempt++) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            return -ec.value();
        }
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            continue;  // removed between the two calls
        }
        struct stat held, now;
        if (flock(fd, LOCK_SH) == 0 && fstat(fd, &held) == 0 && stat(dir.c_str(), &now) == 0 &&
            held.st_ino == now.st_ino && held.st_dev == now.st_dev) {
            g_folder_fd = fd;
            g_folder_pid = pid;
            return 0;
        }
        close(fd);
    }
    return -EAGAIN;
}

// The mapping of a new buffer: a file under dir, complete under a temporary
// name (*tmp) until it is renamed into place, or memory only.
int map_storage(const std::string &dir, const char *name, uint64_t total, std::string *tmp, void **map) {
    *map = MAP_FAILED;
    if (g_memory_only) {
        *map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        return *map == MAP_FAILED ? -errno : 0;
    }
    int rc = hold_folder(dir);
    if (rc != 0) {
        return rc;
    }
    *tmp = dir + "/.tmp-" + file_component(name) + "-XXXXXX";
    int fd = mkostemp(tmp->data(), O_CLOEXEC);
    if (fd < 0) {
        tmp->clear();
        return -errno;
    }
    // Blocks are allocated now so that a full disk fails here, not as a
    // fault in the middle of a trace call.
    rc = -posix_fallocate(fd, 0, static_cast<off_t>(total));
    if (rc == 0 && fchmod(fd, 0644) != 0) {
        rc = -errno;
    }
    if (rc == 0) {
        *map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (*map == MAP_FAILED) {
            rc = -errno;
        } else {
            // The file holds nothing yet: without this the first store into
            // the header reads ahead (allocates and zeroes) a window of pages
            // that may never be written. Only a hint: its failure is harmless.
            (void)madvise(*map, total, MADV_RANDOM);
        }
    }
    close(fd);
    if (rc != 0) {
        unlink(tmp->c_str());
        tmp->clear();
    }
    return rc;
}

int create_file(Buffer *b, const std::string &dir, const char *name, uint32_t size, uint32_t tp_count,
                const char *source_dir, const char *build_id, const char *parent) {
    Geometry g = geometry(size);
    std::string tmp;
    void *map = MAP_FAILED;
    int rc = map_storage(dir, name, g.total, &tmp, &map);
    if (rc != 0) {
        return rc;
    }
    auto *hdr = static_cast<FileHeader *>(map);
    memcpy(hdr->magic, kMagic, sizeof kMagic);
    hdr->version = kVersion;
    hdr->header_size = kHeaderSize;
    hdr->chunk_size = kChunkSize;
    hdr->nchunks = g.nchunks;
    hdr->fmt_slots = g.nslots;
    hdr->fmt_area_size = g.area;
    hdr->slots_off = g.slots_off;
    hdr->area_off = g.area_off;
    hdr->ring_off = g.ring_off;
    hdr->file_size = g.total;
    hdr->size = size;
    hdr->tp_count = tp_count;
    hdr->pid = static_cast<uint32_t>(getpid());
    hdr->created_ns = clock_ns();
    copy_field(hdr->name, name);
    copy_field(hdr->prefix, prefix_locked());
    copy_field(hdr->source_dir, source_dir);
    copy_field(hdr->build_id, build_id);
    copy_field(hdr->parent, parent);
    std::string path = dir + "/" + file_component(name);
    if (!tmp.empty() && rename(tmp.c_str(), path.c_str()) != 0) {
        rc = -errno;
        munmap(map, g.total);
        unlink(tmp.c_str());
        return rc;
    }
    auto *base = static_cast<char *>(map);
    b->map = map;
    b->map_len = g.total;
    b->hdr = hdr;
    b->slots = reinterpret_cast<FmtSlot *>(base + g.slots_off);
    b->area = base + g.area_off;
    b->ring = reinterpret_cast<Chunk *>(base + g.ring_off);
    b->nchunks = g.nchunks;
    b->nslots = g.nslots;
    b->area_size = g.area;
    return 0;
}

// The text of a format stored once in the buffer: its reference (offset + 1
// into the format area), or 0 when the record must carry the text itself.
uint32_t publish_format(Buffer *b, FmtSlot *s, const char *fmt) {
    size_t len = strnlen(fmt, KTRAIL_MAX_FORMAT);
    uint32_t off = 0;
    if (len < KTRAIL_MAX_FORMAT) {
        off = __atomic_fetch_add(&b->hdr->fmt_used, static_cast<uint32_t>(len + 1), __ATOMIC_RELAXED);
    }
    if (len >= KTRAIL_MAX_FORMAT || off + len + 1 > b->area_size) {
        store_release(&s->ref, kFmtNoRoom);
        return 0;
    }
    memcpy(b->area + off, fmt, len + 1);
    __atomic_store_n(&s->len, static_cast<uint32_t>(len), __ATOMIC_RELAXED);
    store_release(&s->ref, off + 1);
    return off + 1;
}

uint32_t intern_format(Buffer *b, const char *fmt) {
    uint64_t key = reinterpret_cast<uintptr_t>(fmt);
    uint32_t mask = b->nslots - 1;
    uint32_t h = static_cast<uint32_t>(((key >> 3) * 0x9E3779B97F4A7C15ull) >> 40);
    for (uint32_t probe = 0; probe < kFmtProbes; probe++) {
        FmtSlot *s = &b->slots[(h + probe) & mask];
        uint64_t k = load_acquire(&s->key);
        if (k == 0) {
            uint64_t expected = 0;
            if (__atomic_compare_exchange_n(&s->key, &expected, key, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
                return publish_format(b, s, fmt);
            }
            k = expected;
        }
        if (k != key) {
            continue;
        }
        uint32_t ref = load_acquire(&s->ref);
        if (ref == 0 || ref == kFmtNoRoom) {
            return 0;
        }
        uint32_t len = __atomic_load_n(&s->len, __ATOMIC_RELAXED);
        // The address may now hold another text (a buffer reused as format).
        return strncmp(b->area + ref - 1, fmt, len + 1) == 0 ? ref : 0;
    }
    return 0;
}

// Bounded record assembly.
struct RecordWriter {
    uint8_t *p;
    size_t cap;
    size_t n = sizeof(RecordHeader);

    size_t room() const { return cap - n; }
    bool put(const void *src, size_t len) {
        if (len > room()) {
            return false;
        }
        memcpy(p + n, src, len);
        n += len;
        return true;
    }
    bool put_text(const char *s, size_t len) {
        uint16_t l = static_cast<uint16_t>(len);
        return room() >= 2 + len && put(&l, 2) && put(s, len);
    }
};

bool known_type(char c) { return c == 'd' || c == 'D' || c == 's'; }

// A block of another buffer that is still open stays that buffer's: taking
// it over would leave the rest of its run unused at every switch, and a
// thread tracing into two such buffers in turn would burn a run per record.
bool held_by_other(const Block *blk, uintptr_t hdl) {
    if (blk->hdl == hdl || blk->hdl == 0) {
        return false;
    }
    uint64_t want;
    const Buffer *other = slot_of(reinterpret_cast<ktrail_hdl_t>(blk->hdl), &want);
    return other != nullptr && __atomic_load_n(&other->word, __ATOMIC_ACQUIRE) == want;
}

// The block of a ring of n chunks: a kBlockRing-th of it, a power of two
// within the bounds. Writers meet at the ends of their blocks (the shared
// head, and lines and prefetches that cross into another writer's block),
// so large rings take long blocks.
uint32_t block_chunks(uint32_t n) {
    uint32_t c = kMinBlockChunks;
    while (c < kMaxBlockChunks && 2 * c * kBlockRing <= n) c *= 2;
    return c;
}

// k positions for a record: from the thread's block of the buffer when it
// has one (blk), else straight from the head. A block is left when the
// buffer was cleared since it was reserved or the head ran half the ring
// ahead of it (its records would land among old ones and soon be
// overwritten; looked at once per kRunCheckNs of record time, so that
// writers do not read the head's cache line for every record); a record
// that does not fit its rest takes a new block, one that continues the old
// when no other writer reserved in between, so a lone writer leaves no gaps.
uint64_t reserve(Buffer *b, uint32_t k, Block *blk, uintptr_t hdl, uint64_t now) {
    uint64_t *head = &b->hdr->head;
    const uint32_t n = b->nchunks;
    const uint32_t chunks = block_chunks(n);
    if (blk == nullptr || n < kBlockRing * kMinBlockChunks || k >= chunks || held_by_other(blk, hdl)) {
        return __atomic_fetch_add(head, k, __ATOMIC_RELAXED);
    }
    const uint64_t clears = __atomic_load_n(&b->clears, __ATOMIC_RELAXED);
    bool usable = blk->hdl == hdl && blk->clears == clears;
    if (usable && (now >= blk->checked_until || now + kRunCheckNs < blk->checked_until)) {
        usable = load_relaxed(head) - blk->next < n / 2;
        blk->checked_until = now + kRunCheckNs;
    }
    uint64_t pos;
    if (usable && blk->end - blk->next >= k) {
        pos = blk->next;
    } else {
        uint64_t h = load_relaxed(head);
        if (usable && blk->end == h &&
            __atomic_compare_exchange_n(head, &h, h + chunks, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
            pos = blk->next;
            blk->end = h + chunks;
        } else {
            pos = __atomic_fetch_add(head, chunks, __ATOMIC_RELAXED);
            *blk = Block{hdl, pos, pos + chunks, clears, now + kRunCheckNs};
        }
    }
    blk->next = pos + k;
    return pos;
}

// Places the record in the ring: reserve positions, claim each chunk (a
// writer lapped by a full turn of the ring must not write over the newer
// one), copy, then commit every chunk.
int commit(Buffer *b, const uint8_t *rec, size_t len, Block *blk, uintptr_t hdl, uint64_t now) {
    uint32_t k = static_cast<uint32_t>((len + kChunkData - 1) / kChunkData);
    uint64_t pos = reserve(b, k, blk, hdl, now);
    uint32_t n = b->nchunks;
    uint32_t idx0 = static_cast<uint32_t>(pos % n);
    uint64_t old[kMaxRecordChunks];
    uint32_t claimed = 0;
    for (uint32_t idx = idx0; claimed < k; claimed++, idx = idx + 1 == n ? 0 : idx + 1) {
        uint64_t *stamp = &b->ring[idx].stamp;
        uint64_t want = pos + claimed + 1;
        uint64_t cur = load_relaxed(stamp);
        bool ok = false;
        while ((cur & kStampBusy) == 0 && (cur & kStampPos) < want) {
            if (__atomic_compare_exchange_n(stamp, &cur, want | kStampBusy, true, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
                ok = true;
                break;
            }
        }
        if (!ok) {
            for (uint32_t j = 0, i = idx0; j < claimed; j++, i = i + 1 == n ? 0 : i + 1) {
                store_release(&b->ring[i].stamp, old[j]);
            }
            __atomic_fetch_add(&b->hdr->dropped, 1, __ATOMIC_RELAXED);
            return -1;
        }
        old[claimed] = cur;
    }
    __atomic_thread_fence(__ATOMIC_RELEASE);
    for (uint32_t j = 0, idx = idx0; j < k; j++, idx = idx + 1 == n ? 0 : idx + 1) {
        size_t off = size_t{j} * kChunkData;
        memcpy(b->ring[idx].data, rec + off, std::min<size_t>(kChunkData, len - off));
    }
    for (uint32_t j = 0, idx = idx0; j < k; j++, idx = idx + 1 == n ? 0 : idx + 1) {
        store_release(&b->ring[idx].stamp, (pos + j + 1) | (j == 0 ? kStampStart : 0));
    }
    // The thread's next record goes to the lines after this one, which a
    // ring much larger than the cache has long let go: fetch them while the
    // thread does other work, within its own block only.
    if (blk != nullptr && blk->hdl == hdl && blk->next == pos + k) {
        for (uint64_t q = pos + k; q < blk->end && q < pos + k + kPrefetchChunks; q++) {
            __builtin_prefetch(&b->ring[q % n], 1, 3);
        }
    } else {
        // Positions straight from the head: the next record, of whichever
        // writer, lands on the line after this one.
        const uint32_t next = idx0 + k;  // k is at most n
        __builtin_prefetch(&b->ring[next >= n ? next - n : next], 1, 3);
    }
    return 0;
}

// A format cache word: the buffer's handle (generation and slot) above
// kCacheRefBits, the format's reference below.
constexpr unsigned kCacheRefBits = 20;
static_assert(65536 < (1u << kCacheRefBits), "a reference must fit below the handle");
static_assert(kMaxBuffers < 2048, "a slot number must fit in 11 bits");

uint64_t cache_key(uintptr_t hdl) { return ((uint64_t{hdl >> 16} << 11) | (hdl & 0x7ff)) << kCacheRefBits; }

uint32_t cached_format(Buffer *b, const char *fmt, uintptr_t hdl, ktrail_fmt_cache_t *cache) {
    if (cache == nullptr) {
        return intern_format(b, fmt);
    }
    const uint64_t key = cache_key(hdl);
    // Acquire and release: the text behind a reference a thread takes from
    // the cache is as visible to it as when it found the reference itself.
    const uint64_t c = __atomic_load_n(&cache->word, __ATOMIC_ACQUIRE);
    if ((c & ~((uint64_t{1} << kCacheRefBits) - 1)) == key) {
        return static_cast<uint32_t>(c - key);
    }
    uint32_t ref = intern_format(b, fmt);
    if (ref != 0) {
        __atomic_store_n(&cache->word, key | ref, __ATOMIC_RELEASE);
    }
    return ref;
}

// The letters that can be read, flagging a record whose size word or string flag disagrees with them.
size_t scan_types(const char *types, int size_word, int str_flag, RecordHeader &h) {
    // The size word and string flag of the letters, in the same pass.
    size_t ntypes = 0;
    int words = 0;
    int strings = 0;
    for (char c; ntypes < KTRAIL_MAX_ARGS && known_type(c = types[ntypes]); ntypes++) {
        words += ktrail_type_words(c);
        strings |= c == 's' ? 1 : 0;
    }
    bool mismatch = size_word != ktrail_size_word_of(words) || str_flag != strings;
    if (types[ntypes] != '\0') {
        h.flags |= kRecTruncated;  // arguments past an unknown letter cannot be read
        mismatch = size_word != ktrail_size_word(types) || str_flag != ktrail_string_flag(types);
    }
    if (mismatch) {
        h.flags |= kRecSizeMismatch;
    }
    return ntypes;
}

// One argument of letter t; false when it does not fit.
bool put_arg(RecordWriter &w, RecordHeader &h, char t, va_list *ap) {
    if (t == 'd') {
        int32_t v = va_arg(*ap, int32_t);
        return w.put(&v, sizeof v);
    }
    if (t == 'D') {
        uint64_t v = va_arg(*ap, uint64_t);
        return w.put(&v, sizeof v);
    }
    const char *s = va_arg(*ap, const char *);
    if (s == nullptr) {
        s = "(null)";
    }
    size_t len = strnlen(s, KTRAIL_MAX_STRING);
    if (len + 2 > w.room() && w.room() > 2) {
        len = w.room() - 2;  // the last argument that fits is cut, not lost
        h.flags |= kRecTruncated;
    }
    return w.put_text(s, len);
}

// The arguments of the first ntypes letters as far as they fit; returns how many went in.
size_t put_args(RecordWriter &w, RecordHeader &h, const char *types, size_t ntypes, va_list *ap) {
    size_t stored = 0;
    for (; stored < ntypes; stored++) {
        if (!put_arg(w, h, types[stored], ap)) {
            h.flags |= kRecTruncated;
            break;
        }
    }
    return stored;
}

int write_record(Buffer *b, Block *blk, uintptr_t hdl, uint32_t tp_id, int size_word, int str_flag, const char *types,
                 const char *fmt, ktrail_fmt_cache_t *cache, va_list ap) {
    alignas(8) uint8_t rec[KTRAIL_MAX_RECORD];
    RecordWriter w{rec, std::min<size_t>(sizeof rec, size_t{b->nchunks} * kChunkData)};
    // Filled in place: a copy of it built apart would be read back wide
    // right after its narrow stores, which the processor cannot forward.
    RecordHeader &h = *new (rec) RecordHeader{};
    if (types == nullptr) {
        types = "";
    }
    size_t ntypes = scan_types(types, size_word, str_flag, h);
    if (fmt == nullptr) {
        h.flags |= kRecNullFmt | kRecInlineFmt;
        fmt = "";
    } else {
        h.fmt_ref = cached_format(b, fmt, hdl, cache);
        if (h.fmt_ref == 0) {
            h.flags |= kRecInlineFmt;
        }
    }
    size_t fixed = (h.flags & kRecInlineFmt) ? 2 : 0;
    if (ntypes + fixed > w.room()) {
        ntypes = w.room() - fixed;
        h.flags |= kRecTruncated;
    }
    w.put(types, ntypes);
    if (h.flags & kRecInlineFmt) {
        size_t flen = strnlen(fmt, KTRAIL_MAX_FORMAT);
        if (flen + 2 > w.room()) {
            flen = w.room() - 2;
            h.flags |= kRecTruncated;
        }
        w.put_text(fmt, flen);
    }
    va_list args;
    va_copy(args, ap);
    size_t stored = put_args(w, h, types, ntypes, &args);
    va_end(args);
    h.len = static_cast<uint16_t>(w.n);
    h.ntypes = static_cast<uint8_t>(ntypes);
    h.nstored = static_cast<uint8_t>(stored);
    h.tp_id = tp_id;
    h.tid = thread_id();
    h.node_id = __atomic_load_n(&g_node_id, __ATOMIC_RELAXED);
    h.time_ns = now_ns();
    return commit(b, rec, w.n, blk, hdl, h.time_ns);
}

// Releases a slot whose last user has gone: no new writer can pin it once
// the word changes, and the mapping goes once the current ones are out.
void release_locked(Buffer *b) {
    uint64_t w = __atomic_load_n(&b->word, __ATOMIC_RELAXED);
    uintptr_t hdl = reinterpret_cast<uintptr_t>(make_handle(static_cast<uint32_t>(b - g_buf), w));
    __atomic_store_n(&b->word, (((w >> 1) + 1) & 0xffffffffu) << 1, __ATOMIC_SEQ_CST);
    if (g_asym) {
        syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    }
    uint32_t top = __atomic_load_n(&g_hazard_top, __ATOMIC_SEQ_CST);
    for (uint32_t i = 0; i < top; i++) {
        for (uint64_t &slot : g_hazard[i].word) {
            while (__atomic_load_n(&slot, __ATOMIC_SEQ_CST) == hdl) {
                sched_yield();
            }
        }
    }
    while (__atomic_load_n(&b->inflight, __ATOMIC_SEQ_CST) != 0) {
        sched_yield();
    }
    munmap(b->map, b->map_len);
    b->map = nullptr;
    b->hdr = nullptr;
    b->users = 0;
}

}  // namespace

extern "C" {

void ktrail_set_process_name(const char *name) {
    Lock lock;
    const uint32_t pid = static_cast<uint32_t>(getpid());
    for (const Buffer &b : g_buf) {
        if (live(b) && b.hdr != nullptr && b.hdr->pid == pid) {
            return;  // the open buffers keep their folder, and so do later ones
        }
    }
    copy_field(g_name, name);
    g_prefix_pid = 0;
}

void ktrail_set_memory_only(void) {
    Lock lock;
    g_memory_only = true;
}

const char *ktrail_get_process_prefix(void) {
    Lock lock;
    return prefix_locked();
}

uint32_t ktrail_get_node_id(void) { return __atomic_load_n(&g_node_id, __ATOMIC_RELAXED); }

void ktrail_set_node_id(uint32_t node_id) { __atomic_store_n(&g_node_id, node_id, __ATOMIC_RELAXED); }

int ktrail_open_internal(ktrail_hdl_t *hdl, const char *name, uint32_t size, uint32_t tp_count, const char *source_dir,
                         const char *build_id, ktrail_hdl_t parent) {
    if (hdl == nullptr || name == nullptr || name[0] == '\0' || size < KTRAIL_MIN_SIZE || size > KTRAIL_MAX_SIZE) {
        return -EINVAL;
    }
    if (strlen(name) > KTRAIL_MAX_NAME) {
        return -ENAMETOOLONG;
    }
    Lock lock;
    int rc = injected_failure_locked(name);
    if (rc != 0) {
        return rc;
    }
    std::string dir;
    std::string path = path_for(name, &dir);
    if (path.size() >= kMaxPath) {
        return -ENAMETOOLONG;
    }
    if (Buffer *b = find_locked(name, path.c_str())) {
        b->users++;
        *hdl = make_handle(static_cast<uint32_t>(b - g_buf), b->word);
        return 0;
    }
    Buffer *b = std::find_if(std::begin(g_buf), std::end(g_buf), [](const Buffer &x) { return !live(x); });
    if (b == std::end(g_buf)) {
        return -ENOSPC;
    }
    char parent_name[KTRAIL_MAX_NAME + 1] = "";
    uint64_t want;
    Buffer *pb = parent != nullptr ? slot_of(parent, &want) : nullptr;
    if (pb != nullptr && __atomic_load_n(&pb->word, __ATOMIC_ACQUIRE) == want) {
        copy_field(parent_name, pb->name);
    }
    rc = create_file(b, dir, name, size, tp_count, source_dir, build_id, parent_name);
    if (rc != 0) {
        return rc;
    }
    copy_field(b->name, name);
    copy_field(b->path, path.c_str());
    b->users = 1;
    b->open_seq = ++g_open_seq;
    uint64_t word = ((((b->word >> 1) + 1) & 0xffffffffu) << 1) | 1;
    __atomic_store_n(&b->word, word, __ATOMIC_RELEASE);
    *hdl = make_handle(static_cast<uint32_t>(b - g_buf), word);
    return 0;
}

int ktrail_enable_configuration(ktrail_hdl_t hdl, loopa_t *loop) {
    Pin p = pin(hdl);
    if (p.b == nullptr) {
        return -EINVAL;
    }
    (void)loop;  // records are written directly; nothing is scheduled on it
    __atomic_store_n(&p.b->hdr->enabled, 1u, __ATOMIC_RELAXED);
    unpin(p);
    return 0;
}

}  // extern "C"

namespace {

int trace_v(ktrail_fmt_cache_t *cache, ktrail_hdl_t hdl, uint32_t tp_id, int size_word, int str_flag, const char *types,
            const char *fmt, va_list ap) {
    Pin p = pin(hdl);
    if (p.b == nullptr) {
        return -1;
    }
    // The outermost trace of a thread with a slot uses the thread's block of
    // the buffer (the slot the handle maps to).
    const uintptr_t v = reinterpret_cast<uintptr_t>(hdl);
    Block *blk =
        p.hazard != nullptr && p.hazard == &t_hazard->word[0] ? &t_hazard->block[(v & 0xffff) % kBlocks] : nullptr;
    int rc = write_record(p.b, blk, v, tp_id, size_word, str_flag, types, fmt, cache, ap);
    unpin(p);
    return rc;
}

}  // namespace

extern "C" {

int ktrail_internal_v(ktrail_hdl_t hdl, uint32_t tp_id, int size_word, int str_flag, const char *types, const char *fmt,
                      va_list ap) {
    return trace_v(nullptr, hdl, tp_id, size_word, str_flag, types, fmt, ap);
}

int ktrail_internal_cached(ktrail_fmt_cache_t *cache, ktrail_hdl_t hdl, uint32_t tp_id, int size_word, int str_flag,
                           const char *types, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int rc = trace_v(cache, hdl, tp_id, size_word, str_flag, types, fmt, ap);
    va_end(ap);
    return rc;
}

int ktrail_internal(ktrail_hdl_t hdl, uint32_t tp_id, int size_word, int str_flag, const char *types, const char *fmt,
                    ...) {
    va_list ap;
    va_start(ap, fmt);
    int rc = ktrail_internal_v(hdl, tp_id, size_word, str_flag, types, fmt, ap);
    va_end(ap);
    return rc;
}

int ktrail_close(ktrail_hdl_t hdl) {
    uint64_t want;
    Buffer *b = slot_of(hdl, &want);
    if (b == nullptr) {
        return -EINVAL;
    }
    Lock lock;
    if (__atomic_load_n(&b->word, __ATOMIC_ACQUIRE) != want) {
        return -EINVAL;
    }
    if (--b->users == 0) {
        release_locked(b);
    }
    return 0;
}

// Test access.

static Pin pin_by_name(const char *name) {
    if (name == nullptr) {
        return {};
    }
    Lock lock;
    std::string dir;
    std::string path = path_for(name, &dir);
    Buffer *b = find_locked(name, path.c_str());
    if (b == nullptr) {
        b = find_locked(name, nullptr);
    }
    return b == nullptr
               ? Pin{}
               : pin(make_handle(static_cast<uint32_t>(b - g_buf), __atomic_load_n(&b->word, __ATOMIC_RELAXED)));
}

int ktrail_test_read(const char *name, unsigned flags, ktrail_line_cb_t cb, void *ctx) {
    Pin p = pin_by_name(name);
    if (p.b == nullptr) {
        return -ENOENT;
    }
    View v;
    int rc = view_open(p.b->map, p.b->map_len, &v) ? view_read(v, flags, cb, ctx) : -EINVAL;
    unpin(p);
    return rc;
}

int ktrail_test_clear(const char *name) {
    Pin p = pin_by_name(name);
    if (p.b == nullptr) {
        return -ENOENT;
    }
    __atomic_fetch_add(&p.b->clears, 1, __ATOMIC_RELAXED);
    store_release(&p.b->hdr->clear_pos, __atomic_load_n(&p.b->hdr->head, __ATOMIC_ACQUIRE));
    unpin(p);
    return 0;
}

int ktrail_test_path(const char *name, char *buf, size_t len) {
    Pin p = pin_by_name(name);
    if (p.b == nullptr) {
        return -ENOENT;
    }
    int rc = snprintf(buf, len, "%s", p.b->path) < static_cast<int>(len) ? 0 : -ENAMETOOLONG;
    unpin(p);
    return rc;
}

void ktrail_test_fail_open(const char *name, unsigned skip, int result) {
    Lock lock;
    g_fail.on = result != 0;
    g_fail.any = name == nullptr;
    copy_field(g_fail.name, name);
    g_fail.skip = skip;
    g_fail.result = result;
}

}  // extern "C"
