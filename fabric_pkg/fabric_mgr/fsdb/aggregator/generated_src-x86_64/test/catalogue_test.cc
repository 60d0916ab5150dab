// The "fsdbagg" catalogue as the service's message tables give it, on the
// descriptors the stubs carry: ids out of declaration order, the gaps, the
// pairs whose numbers do not line up, the 921-slot server table, the trace
// points. (Row against row, first buffers and setters: the generic suite.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fsdbagg_nexi.h"
#include "fsdbagg_nexi_server.h"
#include "stubeng/stubeng.hpp"

extern const stubeng::side &fsdbagg_server_side;
extern const stubeng::side &fsdbagg_client_side;

namespace {

using stubeng::kind;

TEST(FsdbaggCatalogue, IdsGapsAndKindsOfEachDirection) {
    struct {
        const stubeng::side *sender;
        std::vector<uint32_t> declared;  // ids of the rows from `first`, in declaration order
        size_t first;
        uint32_t top;
        std::set<uint32_t> gaps;  // below the largest id
        size_t requests, responses, notifies;
    } dirs[] = {{&fsdbagg_server_side, {25, 28, 26, 27}, 24, 46, {45}, 19, 18, 8},
                {&fsdbagg_client_side, {1, 2, 30, 3}, 0, 45, {43, 44}, 17, 19, 7}};
    for (auto &d : dirs) {
        SCOPED_TRACE(d.sender->build_path);
        std::map<kind, size_t> n;
        std::set<uint32_t> ids;
        for (uint32_t i = 0; i < d.sender->tx_count; i++) {
            ids.insert(d.sender->tx[i].id);
            n[d.sender->tx[i].k]++;
        }
        EXPECT_EQ(n[kind::request], d.requests);
        EXPECT_EQ(n[kind::response], d.responses);
        EXPECT_EQ(n[kind::notify], d.notifies);
        EXPECT_EQ(*ids.rbegin(), d.top);
        for (uint32_t id = 1; id <= d.top; id++) {
            EXPECT_EQ(ids.count(id) == 0, d.gaps.count(id) == 1) << "id " << id;
        }
        for (size_t k = 0; k < d.declared.size(); k++) {
            EXPECT_EQ(d.sender->tx[d.first + k].id, d.declared[k]);
        }
    }
}

TEST(FsdbaggCatalogue, PairsWhoseNumbersDoNotLineUp) {
    std::map<std::string, uint32_t> answers;  // response -> the id of the request it answers
    for (const stubeng::side *sd : {&fsdbagg_server_side, &fsdbagg_client_side}) {
        for (uint32_t i = 0; i < sd->rx_count; i++) {
            if (sd->rx[i].k == kind::response) answers[sd->rx[i].iface] = sd->rx[i].answers;
        }
    }
    EXPECT_EQ(answers["client_planes_state_response"], 25u);
    EXPECT_EQ(answers["client_planes_statistics_response"], 26u);
    EXPECT_EQ(answers["set_plane_admin_response"], 4u);
    EXPECT_EQ(answers["fabid_pla_info_response"], 30u);
    // The one response that answers none.
    EXPECT_EQ(answers["fsdb_unregistered"], stubeng::no_request);
    EXPECT_EQ(
        std::count_if(answers.begin(), answers.end(), [](const auto &a) { return a.second == stubeng::no_request; }),
        1);
}

TEST(FsdbaggCatalogue, TablesHaveTheirSlotsInDeclarationOrderAndTheirTracePoints) {
    // Slots of fsdbagg_server_callbacks_t; a response array spans 47.
    const std::pair<const char *, uint32_t> slots[] = {
        {"fsdb_register", 4},
        {"set_link_admin_response", 5},
        {"set_plane_admin_response", 52},
        {"valid_fabid_response", 99},
        {"topo_update_response", 146},
        {"topo_response", 193},
        {"asic_admin_response", 240},
        {"card_admin_response", 287},
        {"standby_card_admin_response", 334},
        {"asic_oper_response", 381},
        {"cxp_admin_response", 428},
        {"ucmc_ratio_response", 475},
        {"get_reach_mask_response", 522},
        {"asic_pla_response", 569},
        {"sync_done_response", 616},
        {"slot_ready_msg", 663},
        {"set_link_error_request", 664},
        {"asic_pla_notify", 665},
        {"plane_stats_notify", 666},
        {"bport_stats_notify", 667},
        {"link_stats_get_rsp", 668},
        {"link_stats_clr_rsp", 715},
        {"bport_stats_clr_rsp", 762},
        {"plane_stats_clr_rsp", 809},
        {"client_topo_update_request", 856},
        {"client_planes_state_request", 857},
        {"client_planes_statistics_request", 858},
        {"fabproxy_register", 859},
        {"fabid_pla_info_response", 860},
        {"client_card_plane_conn_request", 907},
        {"rack_conn_state_register", 908},
        {"fsdb_rack_conn_notify", 909},
        {"client_racks_conn_state_request", 910},
        {"client_system_bundle_summary_request", 911},
        {"ppu_start_notify", 912},
        {"client_bundle_rack_request", 913},
        {"client_bundle_info_request", 914},
        {"client_bport_info_request", 915},
        {"client_bport_stats_request", 916},
        {"drvr_version_notify", 917},
        {"bport_info_update_notify", 918},
        {"client_plane_state_change_request", 919},
        {"client_bundle_connection_update_request", 920},
    };
    const stubeng::side &sd = fsdbagg_server_side;
    ASSERT_EQ(sd.rx_count, std::size(slots));
    for (uint32_t i = 0; i < sd.rx_count; i++) {
        EXPECT_STREQ(sd.rx[i].iface, slots[i].first);
        EXPECT_EQ(sd.rx[i].slot, slots[i].second) << slots[i].first;
    }
    using fn = void (*)();
    EXPECT_EQ(sizeof(fsdbagg_server_callbacks_t), 921 * sizeof(fn));
    // The trace points of each library, and where its senders' begin.
    EXPECT_EQ(fsdbagg_server_side.tp_count, 747u);
    EXPECT_EQ(fsdbagg_client_side.tp_count, 778u);
    EXPECT_EQ(fsdbagg_server_side.tx[0].tp, 278u);
    EXPECT_EQ(fsdbagg_client_side.tx[0].tp, 331u);
    EXPECT_EQ(offsetof(fsdbagg_server_callbacks_t, flow_resume), 3 * sizeof(fn));
    EXPECT_EQ(sizeof(fsdbagg_server_callbacks_t{}.set_link_admin_response) / sizeof(fn), 47u);
    // The client: five fixed slots, then rows of 46 for the responses.
    EXPECT_EQ(sizeof(fsdbagg_callbacks_t), (5 + 27 + 18 * 46) * sizeof(fn));
    EXPECT_EQ(offsetof(fsdbagg_callbacks_t, fsdb_registered), 5 * sizeof(fn));
    EXPECT_EQ(sizeof(fsdbagg_callbacks_t{}.fsdb_registered) / sizeof(fn), 46u);
}

}  // namespace
