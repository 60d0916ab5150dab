/*
 * Keeps a table of fgid entries in a shared file mapping: one header, then what was downloaded,
 * then what the hardware is taken to hold. open() has to succeed first, because the rest works
 * through the pointers it sets. apply() writes both halves, or only the first for a lost download,
 * corrupt() changes only the hardware half, and check() compares the two. The two answer methods
 * read the hardware half and build their arrays in members of the table, which the next answer of
 * the same kind refills.
 */
#include "fgid_test_table.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fgid_test {
namespace {

// Eight bytes without a terminating null, so they are compared and copied by sizeof, not as a
// string.
constexpr char kMagic[8] = {'F', 'G', 'I', 'D', 'T', 'B', 'L', '1'};

// Two entries per fgid, one expected and one for the hardware: 4096 fgids need the header plus
// 8192 entries. The 2ull makes the product 64 bits wide, so a large count does not wrap.
size_t file_size(uint32_t fgids) { return sizeof(Header) + 2ull * fgids * sizeof(Entry); }

}  // namespace

Table::~Table() {
    if (map_ != nullptr) munmap(map_, size_);
}

bool Table::open(const std::string &path, uint32_t fgids, uint32_t rack, uint32_t client, bool fresh,
                 std::string *error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st = {};
    const size_t size = file_size(fgids);
    // Only a file of exactly the right size is kept. One just created has size 0 and so is sized
    // like a fresh one: cut to 0 first, so that the old bytes are gone and the regrown file reads
    // as zeroes.
    bool reuse = !fresh && fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == size;
    // A sparse file: only what is written takes room.
    if (!reuse && (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        *error = "cannot size " + path + ": " + strerror(errno);
        close(fd);
        return false;
    }
    void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // A mapping stays valid without its descriptor, so it is closed here whether or not the
    // mapping worked.
    close(fd);
    if (map == MAP_FAILED) {
        *error = "cannot map " + path + ": " + strerror(errno);
        return false;
    }
    map_ = map;
    size_ = size;
    header_ = static_cast<Header *>(map);
    expected_ = reinterpret_cast<Entry *>(header_ + 1);
    hw_ = expected_ + fgids;
    // The right size is not enough: a file left by another rack or client is wiped and labelled
    // anew. When all of it matches, both halves and the header's frdv and drdv stay as they were.
    if (!reuse || memcmp(header_->magic, kMagic, sizeof kMagic) != 0 || header_->fgids != fgids ||
        header_->rack != rack || header_->client != client) {
        memset(map, 0, size);
        memcpy(header_->magic, kMagic, sizeof kMagic);
        header_->fgids = fgids;
        header_->rack = rack;
        header_->client = client;
    }
    return true;
}

// Returns how many values lay outside the table; the others are applied all the same. With lost
// set the hardware half keeps its old entry, which check() then finds.
uint32_t Table::apply(const gensc_fgid_download &d, bool lost) {
    uint32_t skipped = 0;
    for (uint32_t i = 0; i < d.fgid_values_count; i++) {
        const gensc_fgid_value &v = d.fgid_values[i];
        if (v.fgid >= fgids()) {
            skipped++;
            continue;
        }
        // The entry is built whole and replaces the old one, so nothing of an earlier download
        // remains. If an fgid comes twice in one message, the last value holds.
        Entry e = {};
        e.bitmap = v.bitmap;
        e.ext = v.bitmap_ext;
        e.fcc = v.fcc_bitmap;
        e.remote = v.is_remote_rack;
        e.set = 1;
        expected_[v.fgid] = e;
        if (!lost) hw_[v.fgid] = e;
    }
    return skipped;
}

void Table::clear() {
    // hw_ starts where expected_ ends, so this one memset clears both halves. The header's magic,
    // size, rack and client stay, and the file still matches at the next open.
    memset(expected_, 0, 2ull * fgids() * sizeof(Entry));
    header_->frdv = header_->drdv = 0;
}

// Without set, the lowest bit is flipped (0x3 becomes 0x2) and the bitmap argument is ignored.
// Marking the entry as set makes check() count it even if it was never downloaded.
bool Table::corrupt(uint32_t fgid, bool set, uint64_t bitmap) {
    if (fgid >= fgids()) return false;
    hw_[fgid].bitmap = set ? bitmap : hw_[fgid].bitmap ^ 1;
    hw_[fgid].set = 1;
    return true;
}

CheckResult Table::check() const {
    CheckResult r;
    for (uint32_t f = 0; f < fgids(); f++) {
        const Entry &e = expected_[f], &h = hw_[f];
        if (!e.set && !h.set) continue;
        r.entries++;
        if (e.bitmap == h.bitmap && e.ext == h.ext && e.fcc == h.fcc && e.remote == h.remote) continue;
        // differ counts on past kListed while the list stops there, so the list holds the lowest
        // differing fgids.
        if (r.differ++ < kListed) r.first.push_back(f);
    }
    return r;
}

void Table::bitmap_answer(const gensc_fgid_mgbl_bitmap_req &req, uint32_t asics, uint32_t slot, uint32_t rack_type,
                          gensc_fgid_driver_mgbl_bitmap_response *out) {
    gensc_fgid_driver_mgbl_bitmap_response_init(out);
    gensc_fgid_driver_mgbl_bitmap_response_set_fgid(out, req.fgid);
    infos_.clear();
    // Both arrays get their full size, three words per unit, before addresses into them are taken;
    // growing them in the loop could move them.
    words_.assign(3ull * asics, 0);
    ext_words_.assign(3ull * asics, 0);
    if (!req.has.fgid || req.fgid >= fgids()) return;
    for (uint32_t unit = 0; unit < asics; unit++) {
        gensc_fgid_driver_asic_fgid_info info;
        gensc_fgid_driver_asic_fgid_info_init(&info);
        gensc_fgid_driver_asic_fgid_info_set_unit(&info, unit);
        gensc_fgid_driver_asic_fgid_info_set_rack(&info, header_->rack);
        gensc_fgid_driver_asic_fgid_info_set_rack_type(&info, rack_type);
        gensc_fgid_driver_asic_fgid_info_set_slot(&info, slot);
        gensc_fgid_driver_asic_fgid_info_set_instance(&info, unit);
        gensc_fgid_driver_asic_fgid_info_set_fgid_asic_type(&info, 2);
        gensc_fgid_driver_asic_fgid_info_set_asic_class(&info, 2);
        // As the router's node-scoped drivers answer: the entry {bitmap | ext << 48,
        // ext >> 16} split at bit 48, the part above sent as extension words when not 0.
        const Entry &h = hw_[req.fgid];
        // With bitmap 0x9 and ext 0x12345, w0 is 0x2345 << 48 | 0x9 and up is 0x12345, so the
        // first word sent is 0x9 and the second 0x12345. The third stays 0.
        const uint64_t w0 = h.bitmap | (h.ext << 48), up = ((h.ext >> 16) << 16) | (w0 >> 48);
        words_[3ull * unit] = w0 & 0xffffffffffffull;
        words_[3ull * unit + 1] = up;
        gensc_fgid_driver_asic_fgid_info_set_bitmap(&info, &words_[3ull * unit], 3);
        if (up != 0) {
            ext_words_[3ull * unit] = up;
            gensc_fgid_driver_asic_fgid_info_set_bitmap_ext(&info, &ext_words_[3ull * unit], 3);
        }
        infos_.push_back(info);
    }
    if (!infos_.empty())
        gensc_fgid_driver_mgbl_bitmap_response_set_asic_infos(out, infos_.data(), static_cast<uint32_t>(infos_.size()));
}

void Table::error_list_answer(const gensc_fgid_prog_err_list_request &req, const std::string &node_name,
                              gensc_fgid_driver_prog_err_list_response *out) {
    gensc_fgid_driver_prog_err_list_response_init(out);
    gensc_fgid_driver_prog_err_list_response_set_rack(out, req.rack);
    gensc_fgid_driver_prog_err_list_response_set_start_fgid(out, req.start_fgid);
    gensc_fgid_driver_prog_err_list_response_set_end_fgid(out, req.end_fgid);
    listed_.clear();
    uint32_t total = 0;
    const uint64_t words = req.has.bitmaps && req.bitmaps != nullptr ? req.bitmaps_count : 0;
    const uint64_t exts = req.has.bitmaps_ext && req.bitmaps_ext != nullptr ? req.bitmaps_ext_count : 0;
    // f is the fgid and i its place in the request's arrays. The walk ends at the first limit met:
    // the end asked for, the table's size or the bitmaps given.
    for (uint64_t f = req.start_fgid, i = 0; f <= req.end_fgid && f < fgids() && i < words; f++, i++) {
        const Entry &h = hw_[f];
        // Past the end of the extension list, an fgid is judged by its bitmap alone.
        if (h.bitmap == req.bitmaps[i] && (i >= exts || h.ext == req.bitmaps_ext[i])) continue;
        if (total++ < kListed) listed_.push_back(static_cast<uint32_t>(f));
    }
    gensc_fgid_driver_prog_err_list_response_set_total(out, total);
    if (!listed_.empty())
        gensc_fgid_driver_prog_err_list_response_set_fgids(out, listed_.data(), static_cast<uint32_t>(listed_.size()));
    // The table's own copy, so the pointer does not depend on the caller's string, which may be a
    // temporary.
    node_name_ = node_name;
    gensc_fgid_driver_prog_err_list_response_set_node_name(out, node_name_.c_str());
}

}  // namespace fgid_test
