/*
 * A fabric proxy as the aggregator's tests need one: a client of the
 * "fsdbagg" service (libquessel) that finds the aggregator through the
 * directory, registers as a proxy, sends the proxies' plane and bundle
 * requests and keeps every answer and trap it receives, in arrival order.
 * Each request's cookie is the request id the answer comes back with.
 * Its calls and callbacks run on the loop it is given; read what it kept
 * there too.
 */
#ifndef FSDBAGG_TEST_PROXY_H
#define FSDBAGG_TEST_PROXY_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "fsdbagg_nexi.h"
#include "loopa.h"
#include "pelmar/pelmar.gensc.h"
#include "sorrin/sorrin.gensc.h"

namespace fsdbagg_test {

struct ProxyBundleInfo {
    uint64_t cookie, rc;
    std::string location, local_name, remote_name;
    bool has_remote_name, has_remote_port;
    uint32_t bport_id, plane_id, oper_state, num_links, down_links;
    gensc_fsdbagg_bundle_port_info local_port, remote_port;
};

struct ProxyBportInfo {
    uint64_t cookie, rc;
    uint32_t bport_id, admin_state, oper_state, num_card_bports;
    bool has_bundle_name;
    std::string bundle_name;
};

class Proxy {
public:
    explicit Proxy(loopa_t *loop);
    ~Proxy();
    Proxy(const Proxy &) = delete;
    Proxy &operator=(const Proxy &) = delete;

    int connect();
    // A registration, with the client id when given.
    int register_proxy(std::optional<uint32_t> client_id = std::nullopt, uint64_t cookie = 1);
    int planes_state(const std::vector<uint32_t> &planes, uint64_t cookie = 2);
    int planes_statistics(const std::vector<uint32_t> &planes, bool cumulative, uint64_t cookie = 3);
    // A plane admin change; a field left out is absent from the request.
    int plane_state_change(std::optional<uint32_t> plane, std::optional<uint32_t> admin, uint64_t cookie = 4);
    int card_plane_conn(const gensc_fsdb_asic_identity &asic, uint64_t cookie);
    int bundle_racks(std::optional<uint32_t> rack, uint64_t cookie = 6);
    int bundle_summary(uint64_t cookie = 7);
    int bundle_info(const char *location, uint32_t bport, uint64_t cookie = 8);
    int bport_info(const char *location, uint32_t bport, uint64_t cookie = 9);
    int bport_stats(const char *location, uint32_t bport, uint64_t cookie = 10);
    // A registration for the racks' connection states, as a rack-connection client.
    int register_rack_conn(std::optional<uint32_t> client_id = std::nullopt, uint64_t cookie = 11);
    fsdbagg_handle *handle() const { return h_; }

    bool connected = false;
    int disconnects = 0;
    std::vector<gensc_fabproxy_reg_resp> registered;
    std::vector<std::vector<gensc_fsdbagg_plane_state>> plane_states;
    std::vector<std::vector<gensc_fsdbagg_plane_statistics>> plane_stats;
    struct Change {
        uint32_t status;
        int header_status;
        uint64_t cookie;
    };
    std::vector<Change> changes;
    std::vector<std::pair<uint64_t, gensc_fsdbagg_card_plane_conn_resp>> card_conns;
    std::vector<std::vector<uint32_t>> bundle_rack_lists;
    std::vector<gensc_fsdbagg_system_bundle_summary_response> summaries;
    std::vector<ProxyBundleInfo> bundle_infos;
    std::vector<ProxyBportInfo> bport_infos;
    std::vector<std::pair<uint64_t, gensc_fsdbagg_bport_stats_response>> bport_counts;
    std::vector<gensc_fsdbagg_plane_state_notify> plane_traps;
    std::vector<gensc_fsdbagg_bundle_state_notify> bundle_traps;
    std::vector<gensc_fsdbagg_bundle_downed_link_notify> downed_link_traps;
    std::vector<uint32_t> rack_conn_registered;  // status of each answer
    struct RackConn {
        uint32_t rack, conn_state, chassis, sender;
        std::string serial;
    };
    std::vector<std::vector<RackConn>> rack_conn_lists;  // each rack-connection notification

private:
    fsdbagg_handle *h_ = nullptr;
};

}  // namespace fsdbagg_test

#endif
