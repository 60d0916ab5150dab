// The buffer file as both the writer and the readers see it (described in
// ktrail.h), and the pieces the writer and the readers share.
#ifndef KTRAIL_LAYOUT_H
#define KTRAIL_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ktrail.h"
#include "ktrail_reader.h"

namespace ktrail_impl {

constexpr char kMagic[8] = {'K', 'T', 'R', 'A', 'I', 'L', '1', '\0'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderSize = 4096;
constexpr uint32_t kChunkSize = 64;
constexpr uint32_t kChunkData = kChunkSize - 8;
constexpr uint64_t kStampBusy = 1ull << 63;
constexpr uint64_t kStampStart = 1ull << 62;
constexpr uint64_t kStampPos = kStampStart - 1;
constexpr uint32_t kFmtNoRoom = 0xffffffffu;
constexpr uint64_t kMaxFileSize = 1ull << 30;

// Record flags (the reader's line flags share the values).
constexpr uint8_t kRecInlineFmt = 0x1;
constexpr uint8_t kRecTruncated = KTRAIL_LINE_TRUNCATED;
constexpr uint8_t kRecSizeMismatch = KTRAIL_LINE_SIZE_MISMATCH;
constexpr uint8_t kRecNullFmt = 0x8;

struct FileHeader {
    char magic[8];
    uint32_t version;
    uint32_t header_size;
    uint32_t chunk_size;
    uint32_t nchunks;
    uint32_t fmt_slots;
    uint32_t fmt_area_size;
    uint64_t slots_off;
    uint64_t area_off;
    uint64_t ring_off;
    uint64_t file_size;
    uint32_t size;
    uint32_t tp_count;
    uint32_t pid;
    uint32_t enabled;
    uint64_t created_ns;
    char name[64];
    char prefix[96];
    char source_dir[256];
    char build_id[48];
    char parent[64];
    char pad[1024 - 616];
    // Written by every writer: a cache line of their own.
    uint64_t head;
    uint64_t clear_pos;
    uint64_t dropped;
    uint32_t fmt_used;
};
static_assert(offsetof(FileHeader, name) == 88);
static_assert(offsetof(FileHeader, parent) == 552);
static_assert(offsetof(FileHeader, head) == 1024);
static_assert(offsetof(FileHeader, fmt_used) == 1048);
static_assert(sizeof(FileHeader) <= kHeaderSize);

struct FmtSlot {
    uint64_t key;
    uint32_t ref;
    uint32_t len;
};
static_assert(sizeof(FmtSlot) == 16);

struct Chunk {
    uint64_t stamp;
    uint8_t data[kChunkData];
};
static_assert(sizeof(Chunk) == kChunkSize);

struct RecordHeader {
    uint16_t len;
    uint8_t flags;
    uint8_t ntypes;
    uint8_t nstored;
    uint8_t pad[3];
    uint32_t tp_id;
    uint32_t tid;
    uint32_t node_id;
    uint32_t fmt_ref;
    uint64_t time_ns;
};
static_assert(sizeof(RecordHeader) == 32);

// Shared memory is touched through these, never through plain loads.
inline uint64_t load_acquire(const uint64_t *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
inline uint32_t load_acquire(const uint32_t *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
inline uint64_t load_relaxed(const uint64_t *p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
inline void store_release(uint64_t *p, uint64_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
inline void store_release(uint32_t *p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

// Copies a header text field, always NUL-terminated.
template <size_t N>
void copy_field(char (&dst)[N], const char *src) {
    size_t n = src == nullptr ? 0 : strnlen(src, N - 1);
    memcpy(dst, src == nullptr ? "" : src, n);
    dst[n] = '\0';
}

// A buffer's memory, checked: the live mapping of the writer or a reader's
// read-only mapping of the file.
struct View {
    const FileHeader *hdr = nullptr;
    const char *area = nullptr;
    const Chunk *ring = nullptr;
    uint32_t nchunks = 0;
    uint32_t area_size = 0;
};

// Checks base[0..len) as a buffer file. false when it is not one.
bool view_open(const void *base, size_t len, View *v);

// Renders every record of v, oldest first; returns the number of lines.
int view_read(const View &v, unsigned flags, ktrail_line_cb_t cb, void *ctx);

void view_info(const View &v, ktrail_buffer_info_t *info);

// One stored argument, as the renderer takes it.
struct Arg {
    char type;  // 'd', 'D' or 's'
    uint64_t value;
    const char *str;
    size_t len;
};

// The values the placeholders $n, $p, $T and $S stand for.
struct Stamp {
    uint32_t node_id;
    uint32_t pid;
    uint32_t tid;
    uint64_t time_ns;
};

// Renders fmt[0..fmt_len) with args into out (cap bytes, NUL-terminated);
// returns the length written.
size_t render(const char *fmt, size_t fmt_len, const Arg *args, size_t nargs, char *out, size_t cap);

// Replaces the placeholders of in[0..len) into out (cap bytes).
size_t expand_placeholders(const char *in, size_t len, const Stamp &st, char *out, size_t cap);

}  // namespace ktrail_impl

#endif
