/* The fgid manager's records reset between tests, and a fixture with the
 * allocator built from the platform data and logical router 1 present. The
 * stubs the manager calls are the generated fakes of libbrascot and
 * libhovsted (stub_fake.hpp): fgid_server_fake, fgid_driver_server_fake. */
#ifndef FGID_FIXTURE_H
#define FGID_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fabric_test_root.h"
#include "fgid_driver_nexi_server_fake.h"
#include "fgid_internal.h"
#include "fgid_nexi_server_fake.h"

// Every record, handle and buffer of the manager back to its load state.
void fgid_test_reset();

// The allocator's invariants: pool and client bitmaps agree, the free lists
// hold exactly the blocks with a free fgid, the counters count held fgids.
void fgid_check_invariants();

// The programming records of racks 0 and 1 (line-card chassis) and 240
// (fabric-card chassis), present, with their arrays.
void fgid_test_add_racks();

// Whether the manager traced a line holding text in the buffer ("mgbl-info", ...).
bool traced(const char *buffer, const std::string &text);
// The texts of the system messages raised with the record, oldest first.
std::vector<std::string> messages_of(const zeb_msg_rec_t *rec);

class FgidAllocTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static constexpr uint32_t kLr = 1;
    static constexpr uint32_t kSdrFirst = 16384;  // first fgid of the SDR pool
    static constexpr uint32_t kMax = 120832;

    // Registers name in lr on conn (default: a connection of its own); the
    // lr_client_id, with the result in *rc.
    uint32_t register_client(const std::string &name, fgid_client_handle *conn = nullptr, bool resync = false,
                             uint32_t lr = kLr, int *rc = nullptr);
    // Allocates n fgids; the fgids granted, with the result in *rc.
    std::vector<uint32_t> alloc(uint32_t lr_client_id, uint32_t n, uint64_t tran_id, int *rc = nullptr);
    // Releases fgids as a client request on conn; the status of the answer (-1: none).
    int release(uint32_t lr_client_id, const std::vector<uint32_t> &fgids, fgid_client_handle *conn,
                uint64_t tran_id = 99);
    fgid_alloc_client_t *client(uint32_t lr_client_id) { return fgid_alloc_client_node_find(lr_client_id); }
    fgid_pool_cfg_t &sdr() { return fgid_pool_cfg[FGID_SDR_POOL]; }

    fabric_test::TempRoot root_;
    int next_conn_ = 100;
};

#endif
