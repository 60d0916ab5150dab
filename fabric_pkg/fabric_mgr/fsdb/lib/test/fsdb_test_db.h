// A router record with racks and cards for the library's tests.
#ifndef FSDB_TEST_DB_H
#define FSDB_TEST_DB_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fsdb_lib.h"

namespace fsdb_test {

// The router record, registered with the library for the life of the fixture.
class TestDb : public ::testing::Test {
protected:
    TestDb();
    ~TestDb() override;

    // A zero-filled, initialised rack record.
    fsdb_rack_db *add_rack(uint32_t rack);
    // A present card with num_asics ASICs of num_links valid link pairs, every
    // link end named (identity, stage 1, no CXP). Adds the rack when missing.
    fsdb_card_db *add_card(uint32_t rack, uint32_t slot, uint32_t card_type, uint32_t num_asics, uint32_t num_links);
    // Plane reachability records of every ASIC of the card (with reach tables).
    void add_pla(fsdb_card_db *card);
    fsdb_peer_rack_db *add_peer(uint32_t rack, uint32_t peer);

    fsdb_router_db &router() { return *router_; }

private:
    struct Free {
        void operator()(void *p) const { free(p); }
    };
    std::unique_ptr<fsdb_router_db, Free> router_;
    std::vector<std::unique_ptr<void, Free>> owned_;
};

inline bool bit(const fsdb_link_bitmap &m, uint32_t n) { return (m.word[n / 64] >> (n % 64)) & 1u; }
inline bool empty(const fsdb_link_bitmap &m) { return !(m.word[0] | m.word[1] | m.word[2] | m.word[3]); }

}  // namespace fsdb_test

#endif
