// Plane statistics at their largest, beyond the first buffer the catalogue
// gives them: one frame, whole, after a second encoding.
#include <unistd.h>

#include "fsdbagg_nexi.h"
#include "fsdbagg_nexi_server.h"
#include "fsdbagg_test_messages.hpp"
#include "stub_test_support.hpp"

STUB_TEST_TABLES(fsdbagg);

namespace {

using namespace stub_test;
using FsdbaggStatistics = service_fixture<fsdbagg_server_tables, fsdbagg_client_tables>;

TEST_F(FsdbaggStatistics, MoreThanTheFirstBufferGoesWholeAfterASecondEncoding) {
    auto *s = static_cast<fsdbagg_server_handle_t *>(make_server(fsdbagg_server_tables));
    vexn_handle_t *t = nullptr;
    auto *c = static_cast<fsdbagg_client_handle_t *>(connected_client(fsdbagg_server_tables, s, &t));
    vexn_fake::set_connected(t, true);
    // Twice the planes the first buffer of 3740 bytes counts on, each at its largest.
    std::vector<gensc_fsdbagg_plane_statistics> planes(64, fsdbagg_test::largest_plane_statistics(UINT32_MAX));
    gensc_fsdbagg_planes_statistics_response m;
    gensc_fsdbagg_planes_statistics_response_init(&m);
    m.plane_statistics = planes.data();
    m.plane_statistics_count = static_cast<uint32_t>(planes.size());
    m.has.plane_statistics = 1;
    const size_t msc = lines("fsdbagg_nexi_server_msc").size();
    ASSERT_EQ(fsdbagg_client_planes_statistics_response(c, &m, 1, 0, 12), 0);
    auto f = vexn_fake::frames(t);
    ASSERT_EQ(f.size(), 2u);  // the INIT and this one
    EXPECT_GT(f.back().bytes.size(), 3740u);
    ipc_fake::header h;
    std::string payload;
    ASSERT_TRUE(ipc_fake::parse_frame(f.back().bytes, &h, &payload));
    EXPECT_EQ(h.function_id, 26u);
    gensc_fsdbagg_planes_statistics_response back;
    ASSERT_GE(gensc_fsdbagg_planes_statistics_response_decode_ext(&back, payload.data(), payload.size(),
                                                                  gensc_std_alloc, nullptr, 0),
              0);
    EXPECT_EQ(back.plane_statistics_count, 64u);
    EXPECT_EQ(back.plane_statistics[63].rx_ce_cells, UINT64_MAX);
    gensc_fsdbagg_planes_statistics_response_free_ext(&back, gensc_std_release, nullptr, 0);
    // One sequence-chart line per encoding, the same pairing both times.
    auto l = lines("fsdbagg_nexi_server_msc");
    ASSERT_EQ(l.size(), msc + 2);
    EXPECT_EQ(l[msc], l[msc + 1]);
    complete_all(t);
    fsdbagg_client_handle_destroy(c);
    fsdbagg_server_handle_destroy(s);
}

}  // namespace
