// Usage figures for "fgid" clients: the whole system, a pool, a logical
// router, one client. A request that names nothing known gets an answer
// with no field set.
#define FGID_TP_BASE 300
#include <string.h>

#include "fgid_internal.h"

namespace {

// The first logical router, in index order, whose name is exactly name.
const fgid_alloc_lr_t *lr_by_name(const char *name, uint32_t *index) {
    if (name == nullptr) return nullptr;
    for (uint32_t i = 0; i < FGID_MAX_LR; i++) {
        const fgid_alloc_lr_t *lr = fgid_system_alloc.lr[i];
        if (lr != nullptr && strcmp(lr->lr_name, name) == 0) {
            *index = i;
            return lr;
        }
    }
    return nullptr;
}

}  // namespace

void fgid_client_system_stat_request_cb(fgid_client_handle *h, gensc_fgid_stat_system_req *, uint32_t request_id) {
    gensc_fgid_stat_system_resp resp;
    gensc_fgid_stat_system_resp_init(&resp);
    gensc_fgid_stat_system_resp_set_total_fgids(&resp, fgid_system_alloc.total_fgids);
    gensc_fgid_stat_system_resp_set_utilization(&resp, fgid_system_alloc.utilization);
    gensc_fgid_stat_system_resp_set_hwm_inuse_fgids(&resp, fgid_system_alloc.hwm_inuse_fgids);
    FGID_ANSWER(fgid_client_system_stat_resp, h, &resp, request_id);
}

void fgid_client_pool_stat_request_cb(fgid_client_handle *h, gensc_fgid_stat_pool_req *msg, uint32_t request_id) {
    gensc_fgid_stat_pool_resp resp;
    gensc_fgid_stat_pool_resp_init(&resp);
    const fgid_pool_cfg_t *p = msg != nullptr ? fgid_alloc_get_pool_statistics(msg->pool_id) : nullptr;
    if (p != nullptr) {
        gensc_fgid_stat_pool_resp_set_pool_id(&resp, p->pool_id);
        gensc_fgid_stat_pool_resp_set_pool_name(&resp, p->name);
        gensc_fgid_stat_pool_resp_set_pool_type(&resp, p->type);
        gensc_fgid_stat_pool_resp_set_total_fgids(&resp, p->total_fgids);
        gensc_fgid_stat_pool_resp_set_utilization(&resp, p->utilization);
        gensc_fgid_stat_pool_resp_set_hwm_inuse_fgids(&resp, p->hwm_inuse_fgids);
    }
    FGID_ANSWER(fgid_client_pool_stat_resp, h, &resp, request_id);
}

void fgid_client_sdr_stat_request_cb(fgid_client_handle *h, gensc_fgid_stat_sdr_req *msg, uint32_t request_id) {
    gensc_fgid_stat_sdr_resp resp;
    gensc_fgid_stat_sdr_resp_init(&resp);
    uint32_t index = 0;
    const fgid_alloc_lr_t *lr = msg != nullptr && msg->has.sdr_name ? lr_by_name(msg->sdr_name, &index) : nullptr;
    if (lr != nullptr) {
        gensc_fgid_stat_sdr_resp_set_sdr_id(&resp, index);
        gensc_fgid_stat_sdr_resp_set_utilization(&resp, lr->utilization);
        gensc_fgid_stat_sdr_resp_set_hwm_inuse_fgids(&resp, lr->hwm);
    }
    FGID_ANSWER(fgid_client_sdr_stat_resp, h, &resp, request_id);
}

void fgid_client_app_stat_request_cb(fgid_client_handle *h, gensc_fgid_stat_app_req *msg, uint32_t request_id) {
    gensc_fgid_stat_app_resp resp;
    gensc_fgid_stat_app_resp_init(&resp);
    uint32_t index = 0;
    const fgid_alloc_lr_t *lr = msg != nullptr && msg->has.sdr_name ? lr_by_name(msg->sdr_name, &index) : nullptr;
    const fgid_alloc_client_t *client = nullptr;
    for (uint32_t s = 0; lr != nullptr && s < FGID_MAX_LR_CLIENTS && client == nullptr; s++) {
        const fgid_alloc_client_t *c = lr->clients[s];
        if (c != nullptr && c->client_id >= 0 && static_cast<uint32_t>(c->client_id) == msg->client_id) client = c;
    }
    if (client != nullptr) {
        gensc_fgid_stat_app_resp_set_client_name(&resp, client->client_name);
        gensc_fgid_stat_app_resp_set_client_id(&resp, msg->client_id);
        gensc_fgid_stat_app_resp_set_pool_id(&resp, client->pool_id);
        gensc_fgid_stat_app_resp_set_utilization(&resp, client->utilization);
        gensc_fgid_stat_app_resp_set_hwm_inuse_fgids(&resp, client->hwm);
    }
    FGID_ANSWER(fgid_client_app_stat_resp, h, &resp, request_id);
}
