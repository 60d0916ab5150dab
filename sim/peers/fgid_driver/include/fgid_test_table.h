/*
 * The fgid table of the test driver (fgid_test_driver): for one (rack,
 * client) the values the manager downloaded ("expected") and what the
 * simulated hardware holds ("hw"), with the revisions. It lives in a file
 * mapped shared, so that it outlives a killed driver process as hardware
 * would; a fresh open (or a changed size, rack or client) starts empty.
 *
 * Downloads write both copies; faults change the hardware copy only, so a
 * check compares the two. Queries are answered from the hardware copy.
 * Single-threaded; not a deliverable.
 */
#ifndef FGID_TEST_TABLE_H
#define FGID_TEST_TABLE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "narvel/narvel.gensc.h"

namespace fgid_test {

struct Entry {
    uint64_t bitmap;
    uint64_t ext;
    uint64_t fcc;
    uint8_t remote;
    uint8_t set;  // ever downloaded
    uint8_t pad[6];
};

struct Header {
    char magic[8];
    uint32_t fgids;
    uint32_t rack;
    uint32_t client;
    uint32_t frdv;  // the manager revision last received
    uint32_t drdv;  // the revision programmed
    uint32_t pad;
};

// What a check found: entries set, entries whose hardware differs, the first of them.
struct CheckResult {
    uint32_t entries = 0;
    uint32_t differ = 0;
    std::vector<uint32_t> first;
};

class Table {
public:
    static constexpr uint32_t kListed = 10;  // differing fgids an answer lists

    Table() = default;
    ~Table();
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // Maps path (created when missing); fresh empties it. False with *error.
    bool open(const std::string &path, uint32_t fgids, uint32_t rack, uint32_t client, bool fresh, std::string *error);

    uint32_t fgids() const { return header_->fgids; }
    Header &header() { return *header_; }
    const Entry &expected(uint32_t fgid) const { return expected_[fgid]; }
    const Entry &hw(uint32_t fgid) const { return hw_[fgid]; }

    // Writes the download's values (fgids out of range are skipped; their
    // number is returned) into both copies, or only into the expected one
    // when lost (the hardware missed them).
    uint32_t apply(const gensc_fgid_download &d, bool lost = false);
    // Both copies and the revisions back to nothing.
    void clear();
    // The hardware entry of fgid gets bitmap (set) or has its bit 0 flipped; false when out of range.
    bool corrupt(uint32_t fgid, bool set, uint64_t bitmap);
    CheckResult check() const;

    // The answer to a bitmap query: one entry per ASIC unit 0..asics-1 (none
    // for an fgid out of range), three bitmap words. Storage for the
    // answer's arrays is kept in the table until the next call.
    void bitmap_answer(const gensc_fgid_mgbl_bitmap_req &req, uint32_t asics, uint32_t slot, uint32_t rack_type,
                       gensc_fgid_driver_mgbl_bitmap_response *out);
    // The answer to a programming-error query: the fgids of the range whose
    // hardware differs from the request's expected bitmap (and extension
    // word, when given); fgids without an expected word are not compared.
    void error_list_answer(const gensc_fgid_prog_err_list_request &req, const std::string &node_name,
                           gensc_fgid_driver_prog_err_list_response *out);

private:
    void sync();

    void *map_ = nullptr;
    size_t size_ = 0;
    Header *header_ = nullptr;
    Entry *expected_ = nullptr;
    Entry *hw_ = nullptr;
    std::vector<gensc_fgid_driver_asic_fgid_info> infos_;
    std::vector<uint64_t> words_, ext_words_;
    std::vector<uint32_t> listed_;
    std::string node_name_;
};

}  // namespace fgid_test

#endif
