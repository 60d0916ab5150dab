// The reading side: checks a buffer's memory, takes a consistent copy of its
// ring while writers may still be at work, and renders the records. The same
// code serves another process's file and this process's own buffers.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ktrail_layout.h"

namespace ktrail_impl {

bool view_open(const void *base, size_t len, View *v) {
    if (base == nullptr || len < kHeaderSize) {
        return false;
    }
    const auto *h = static_cast<const FileHeader *>(base);
    // Each field is read once; a hostile writer changing the header later
    // cannot move what the view has checked.
    uint32_t nchunks = h->nchunks;
    uint32_t nslots = h->fmt_slots;
    uint32_t area = h->fmt_area_size;
    uint64_t slots_off = h->slots_off;
    uint64_t area_off = h->area_off;
    uint64_t ring_off = h->ring_off;
    if (memcmp(h->magic, kMagic, sizeof kMagic) != 0 || h->version != kVersion || h->header_size != kHeaderSize ||
        h->chunk_size != kChunkSize || nchunks == 0 || area > (1u << 20) || slots_off != kHeaderSize ||
        area_off != slots_off + uint64_t{nslots} * sizeof(FmtSlot) || ring_off != area_off + area ||
        ring_off % 8 != 0 || ring_off + uint64_t{nchunks} * kChunkSize > len) {
        return false;
    }
    const auto *bytes = static_cast<const char *>(base);
    v->hdr = h;
    v->area = bytes + area_off;
    v->ring = reinterpret_cast<const Chunk *>(bytes + ring_off);
    v->nchunks = nchunks;
    v->area_size = area;
    return true;
}

void view_info(const View &v, ktrail_buffer_info_t *info) {
    const FileHeader *h = v.hdr;
    copy_field(info->name, h->name);
    copy_field(info->prefix, h->prefix);
    copy_field(info->source_dir, h->source_dir);
    copy_field(info->build_id, h->build_id);
    copy_field(info->parent, h->parent);
    info->size = h->size;
    info->tp_count = h->tp_count;
    info->pid = h->pid;
    info->enabled = h->enabled;
    info->dropped = load_acquire(&h->dropped);
    info->created_ns = h->created_ns;
}

namespace {

// A record's bytes, checked field by field as they are taken.
struct RecordReader {
    const uint8_t *p;
    size_t len;
    size_t n = sizeof(RecordHeader);

    const uint8_t *take(size_t k) {
        if (k > len - n) {
            return nullptr;
        }
        const uint8_t *at = p + n;
        n += k;
        return at;
    }
    bool text(const char **s, size_t *l) {
        uint16_t k;
        const uint8_t *at = take(2);
        if (at == nullptr) {
            return false;
        }
        memcpy(&k, at, 2);
        *s = reinterpret_cast<const char *>(take(k));
        *l = k;
        return *s != nullptr;
    }
};

// The format of a record: stored inline or a reference into the format area.
bool record_format(const View &v, const RecordHeader &h, RecordReader &r, const char **fmt, size_t *fmt_len) {
    if (h.flags & kRecInlineFmt) {
        return r.text(fmt, fmt_len);
    }
    if (h.fmt_ref == 0 || h.fmt_ref - 1 >= v.area_size) {
        return false;
    }
    *fmt = v.area + (h.fmt_ref - 1);
    *fmt_len = strnlen(*fmt, std::min<size_t>(v.area_size - (h.fmt_ref - 1), KTRAIL_MAX_FORMAT));
    return true;
}

// One stored argument of letter type; false when the record ends before it.
bool read_arg(RecordReader &r, char type, Arg *a) {
    *a = Arg{type, 0, nullptr, 0};
    if (a->type == 's') {
        return r.text(&a->str, &a->len);
    }
    size_t k = a->type == 'd' ? 4 : a->type == 'D' ? 8 : 0;
    const uint8_t *at = k == 0 ? nullptr : r.take(k);
    if (at == nullptr) {
        return false;
    }
    if (k == 4) {
        uint32_t x;
        memcpy(&x, at, 4);
        a->value = x;
    } else {
        memcpy(&a->value, at, 8);
    }
    return true;
}

// Renders one assembled record into line; false when it does not parse.
bool render_record(const View &v, const uint8_t *rec, size_t len, unsigned flags, char *text, ktrail_line_t *line) {
    RecordHeader h;
    memcpy(&h, rec, sizeof h);
    RecordReader r{rec, len};
    const char *types = reinterpret_cast<const char *>(r.take(h.ntypes));
    if (types == nullptr || h.nstored > h.ntypes || h.ntypes > KTRAIL_MAX_ARGS) {
        return false;
    }
    const char *fmt;
    size_t fmt_len;
    if (!record_format(v, h, r, &fmt, &fmt_len)) {
        return false;
    }
    Arg args[KTRAIL_MAX_ARGS];
    for (size_t i = 0; i < h.nstored; i++) {
        if (!read_arg(r, types[i], &args[i])) {
            return false;
        }
    }
    char formatted[KTRAIL_MAX_LINE];
    size_t n = render(fmt, fmt_len, args, h.nstored, formatted, sizeof formatted);
    line->pid = v.hdr->pid;
    line->tid = h.tid;
    line->tp_id = h.tp_id;
    line->node_id = h.node_id;
    line->time_ns = h.time_ns;
    line->flags = h.flags & (KTRAIL_LINE_TRUNCATED | KTRAIL_LINE_SIZE_MISMATCH);
    if (flags & KTRAIL_READ_RAW) {
        memcpy(text, formatted, n + 1);
    } else {
        Stamp st{h.node_id, line->pid, h.tid, h.time_ns};
        n = expand_placeholders(formatted, n, st, text, KTRAIL_MAX_LINE);
    }
    line->text = text;
    line->text_len = n;
    return true;
}

// A chunk counts only when its stamp reads the same, and not being
// written, on both sides of copying its data.
void snapshot_chunks(const View &v, std::vector<Chunk> &snap) {
    for (uint32_t i = 0; i < v.nchunks; i++) {
        const Chunk &c = v.ring[i];
        uint64_t s1 = load_acquire(&c.stamp);
        snap[i].stamp = 0;
        if (s1 == 0 || (s1 & kStampBusy) != 0) {
            continue;
        }
        memcpy(snap[i].data, c.data, kChunkData);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (load_relaxed(&c.stamp) == s1) {
            snap[i].stamp = s1;
        }
    }
}

// The first chunks of the records written since the last clear, oldest first.
std::vector<std::pair<uint64_t, uint32_t>> record_starts(const View &v, const std::vector<Chunk> &snap) {
    const uint32_t n = v.nchunks;
    uint64_t clear = load_acquire(&v.hdr->clear_pos);
    std::vector<std::pair<uint64_t, uint32_t>> starts;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t s = snap[i].stamp;
        if ((s & kStampStart) == 0) {
            continue;
        }
        uint64_t pos = (s & kStampPos) - 1;
        if (pos >= clear && pos % n == i) {
            starts.emplace_back(pos, i);
        }
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

// The record starting at chunk i into line; false when later records overwrote part of it.
bool read_record_at(const View &v, const std::vector<Chunk> &snap, uint64_t pos, uint32_t i, unsigned flags,
                    uint8_t *rec, char *text, ktrail_line_t *line) {
    const uint32_t n = v.nchunks;
    uint16_t len;
    memcpy(&len, snap[i].data, 2);
    uint32_t k = (len + kChunkData - 1) / kChunkData;
    line->seq = pos;
    bool sane = len >= sizeof(RecordHeader) && len <= KTRAIL_MAX_RECORD && k <= n;
    if (sane) {
        bool complete = true;
        for (uint32_t j = 1; j < k; j++) {
            complete = complete && snap[(i + j) % n].stamp == pos + j + 1;
        }
        if (!complete) {
            return false;
        }
        for (uint32_t j = 0; j < k; j++) {
            size_t off = size_t{j} * kChunkData;
            memcpy(rec + off, snap[(i + j) % n].data, std::min<size_t>(kChunkData, len - off));
        }
        sane = render_record(v, rec, len, flags, text, line);
    }
    if (!sane) {
        static const char kCorrupt[] = "<corrupt record>";
        line->flags = KTRAIL_LINE_CORRUPT;
        line->text = kCorrupt;
        line->text_len = sizeof kCorrupt - 1;
    }
    return true;
}

}  // namespace

int view_read(const View &v, unsigned flags, ktrail_line_cb_t cb, void *ctx) {
    std::vector<Chunk> snap(v.nchunks);
    snapshot_chunks(v, snap);
    int count = 0;
    uint8_t rec[KTRAIL_MAX_RECORD];
    char text[KTRAIL_MAX_LINE];
    for (auto [pos, i] : record_starts(v, snap)) {
        ktrail_line_t line{};
        if (!read_record_at(v, snap, pos, i, flags, rec, text, &line)) {
            continue;  // overwritten in part by later records
        }
        count++;
        if (cb != nullptr && cb(&line, ctx) != 0) {
            break;
        }
    }
    return count;
}

}  // namespace ktrail_impl

using namespace ktrail_impl;

extern "C" int ktrail_read_file(const char *path, unsigned flags, ktrail_buffer_info_t *info, ktrail_line_cb_t cb,
                                void *ctx) {
    if (path == nullptr) {
        return -EINVAL;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kHeaderSize) ||
        static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
        close(fd);
        return -EINVAL;
    }
    size_t len = static_cast<size_t>(st.st_size);
    void *map = mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
    int err = errno;
    close(fd);
    if (map == MAP_FAILED) {
        return -err;
    }
    View v;
    int rc = -EINVAL;
    if (view_open(map, len, &v)) {
        if (info != nullptr) {
            view_info(v, info);
        }
        rc = view_read(v, flags, cb, ctx);
    }
    munmap(map, len);
    return rc;
}

namespace {

// Opens dir into *fd locked exclusively: 0; 1 when a live writer holds it
// (*fd closed); or a negative errno.
int lock_folder(const char *dir, int *fd) {
    if (dir == nullptr) {
        return -EINVAL;
    }
    *fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (*fd < 0) {
        return -errno;
    }
    if (flock(*fd, LOCK_EX | LOCK_NB) == 0) {
        return 0;
    }
    int rc = errno == EWOULDBLOCK ? 1 : -errno;
    close(*fd);
    *fd = -1;
    return rc;
}

}  // namespace

extern "C" {

// A live writer holds its folder with a shared lock for as long as it runs.
int ktrail_folder_live(const char *dir) {
    int fd = -1;
    int rc = lock_folder(dir, &fd);
    if (fd >= 0) {
        close(fd);
    }
    return rc;
}

int ktrail_folder_remove(const char *dir) {
    // Held while the files go: a writer starting meanwhile waits, then finds
    // the folder gone and makes a new one.
    int fd = -1;
    int rc = lock_folder(dir, &fd);
    if (rc != 0) {
        return rc == 1 ? -EBUSY : rc;
    }
    if (DIR *d = fdopendir(dup(fd))) {
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 && unlinkat(dirfd(d), e->d_name, 0) != 0 &&
                rc == 0) {
                rc = -errno;
            }
        }
        closedir(d);
    } else {
        rc = -errno;
    }
    if (rc == 0 && rmdir(dir) != 0) {
        rc = -errno;
    }
    close(fd);
    return rc;
}

}  // extern "C"
