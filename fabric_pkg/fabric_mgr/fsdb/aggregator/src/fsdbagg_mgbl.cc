// The aggregator's management frame: its registration with the management
// agent (callpoints, actions, the validation point and the configuration
// subscription), what its callpoint handlers share (the plane of a key
// path, card kinds, slot numbering, bundle-port counts), and the actions.
#define FSDBAGG_TP_BASE 900
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "fabric_vardis.h"
#include "fsdbagg_internal.h"
#include "nodeid.h"
#include "vkb.h"
#include "vmx.h"

namespace {

// The card types that carry bundle ports, with a fixed count or none (0).
struct BportCard {
    uint32_t type, ports;
};
constexpr BportCard kBportCards[] = {{4, 0}, {5, 0}, {26, 13}, {27, 48}};

constexpr int kRegNoHandle = 1, kRegFailed = 58;
constexpr const char *kNotSent = "the request could not be sent";

void reset_transitions(uint32_t plane) {
    fsdb_router_db &r = fsdbagg_router_info_db;
    r.uc_plane_transitions[plane] = {};
    r.mc_plane_transitions[plane] = {};
}

int clear_stats(const vardis_hkeypath_t *kp) {
    const uint32_t planes = fabric_hal_max_num_fcs_per_lcc();
    const int plane = get_plane_idx(kp);
    if (plane == static_cast<int>(planes) + 1) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "", "Aggregator to clear stats for all planes.\n");
        uint8_t list[FSDB_MAX_PLANES];
        const uint32_t n = planes < FSDB_MAX_PLANES ? planes : FSDB_MAX_PLANES;
        for (uint32_t i = 0; i < n; i++) list[i] = static_cast<uint8_t>(i);
        if (int rc = fsdbagg_send_plane_stats_clear_req(n, list); rc != 0) {
            FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "Ds", "Plane statistics clear failed for plane id: 0-5, rc: %lx (%s).\n",
                          static_cast<uint64_t>(rc), kNotSent);
            return -1;
        }
        return 0;
    }
    if (plane < 0 || plane >= static_cast<int>(planes)) return 0;
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "d", "Aggregator to clear stats for plane %d.\n", plane);
    const uint8_t one = static_cast<uint8_t>(plane);
    if (int rc = fsdbagg_send_plane_stats_clear_req(1, &one); rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "dDs", "Plane statistics clear failed for plane id: %d, rc: %lx (%s).\n", plane,
                      static_cast<uint64_t>(rc), kNotSent);
        return -1;
    }
    return 0;
}

int clear_transitions(const vardis_hkeypath_t *kp) {
    const int plane = get_plane_idx(kp);
    if (plane < 0) return 0;
    if (plane == static_cast<int>(fabric_hal_max_num_fcs_per_lcc()) + 1) {
        for (uint32_t p = 0; p < FSDB_MAX_PLANES; p++) reset_transitions(p);
    } else if (plane < static_cast<int>(FSDB_MAX_PLANES)) {
        reset_transitions(static_cast<uint32_t>(plane));
    }
    return 0;
}

}  // namespace

int get_plane_idx(const vardis_hkeypath_t *kp) {
    if (kp == nullptr) return -1;
    const int len = kp->len < VARDIS_MAXDEPTH ? kp->len : VARDIS_MAXDEPTH;
    for (int i = 1; i < len; i++) {
        const vardis_value_t &tag = kp->v[i][0];
        const vardis_value_t &key = kp->v[i - 1][0];
        if (tag.type != C_XMLTAG || tag.val.xmltag.tag != FSDBAGG_MGBL_TAG_PLANE) continue;
        if (key.type == C_INT32) return key.val.i32;
        if (key.type != C_BUF) continue;
        const char *text = key.val.buf.ptr != nullptr ? reinterpret_cast<const char *>(key.val.buf.ptr) : "";
        if (strcmp(text, "all") == 0) return static_cast<int>(fabric_hal_max_num_fcs_per_lcc()) + 1;
        int plane = -1;
        return sscanf(text, "%d", &plane) == 1 ? plane : -1;
    }
    return -1;
}

bool fsdbagg_mgbl_is_fabric_card(uint32_t card_type) {
    return card_type == 3 || card_type == 4 || card_type == 5 || card_type == 27;
}

uint32_t fsdbagg_mgbl_bport_count(uint32_t card_type) {
    for (const BportCard &c : kBportCards) {
        if (c.type != card_type) continue;
        if (c.ports != 0) return c.ports;
        return card_type == 4 ? fabric_hal_get_max_lcc_fc_cxps() : fabric_hal_get_max_fcc_fc_cxps();
    }
    return 0;
}

uint32_t fsdbagg_mgbl_log_slot(uint32_t rack_type, uint32_t card_type, uint32_t phy_slot) {
    if (rack_type == FSDB_RACK_KIND_FCC) return static_cast<uint32_t>(fabric_hal_phy_to_log_fc_slot(phy_slot, 1));
    if (card_type == 26) return static_cast<uint32_t>(fabric_hal_phy_to_log_lc_slot(phy_slot));
    return static_cast<uint32_t>(fabric_hal_phy_to_log_fc_slot(phy_slot, 0));
}

uint32_t fsdbagg_mgbl_phy_slot(uint8_t rack_kind, uint8_t slot_kind, uint32_t log_slot) {
    if (rack_kind == FAB_MGBL_RACK_KIND_FCC) return static_cast<uint32_t>(fabric_hal_log_to_phy_fc_slot(log_slot, 1));
    if (slot_kind == FAB_MGBL_SLOT_KIND_LC) return static_cast<uint32_t>(fabric_hal_log_to_phy_lc_slot(log_slot));
    return static_cast<uint32_t>(fabric_hal_log_to_phy_fc_slot(log_slot, 0));
}

int fsdbagg_mgbl_clear_get_elem(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *) {
    vardis_value_t v = {};
    v.type = C_STR;
    v.val.s = const_cast<char *>("clear");
    vardis_data_reply_value(tctx, &v);
    return 0;
}

int fsdbagg_mgbl_clear_get_next(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *, int64_t) {
    vardis_data_reply_next_key(tctx, nullptr, -1, -1);
    return 0;
}

int fsdbagg_mgbl_clear_action(vardis_user_info_t *, vardis_xmltag_t *name, vardis_hkeypath_t *kp, vardis_tag_value_t *,
                              int) {
    const uint32_t tag = name != nullptr ? name->tag : 0;
    if (tag == FSDBAGG_TAG_STATISTICS) return clear_stats(kp);
    if (tag == FSDBAGG_TAG_TRANSITIONS) return clear_transitions(kp);
    FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "", "Bad operation\n");
    return -1;
}

int fsdbagg_mgbl_action_abort(vardis_user_info_t *uinfo) {
    FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "", "Aborting outstanding action\n");
    vardis_action_delayed_reply_error(uinfo, "aborted");
    return 0;
}

// ---- the per-plane upgrade started by the operator or a client ----

int fsdbagg_mgbl_fabric_ap_action(vardis_user_info_t *uinfo, vardis_xmltag_t *name, vardis_hkeypath_t *,
                                  vardis_tag_value_t *, int) {
    const uint32_t tag = name != nullptr ? name->tag : 0;
    if (tag != FSDBAGG_TAG_START && tag != FSDBAGG_TAG_FORCE) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "", "Bad operation\n");
        return -1;
    }
    const bool forced = tag == FSDBAGG_TAG_FORCE;
    const bool started = fsdbagg_proc_ppu_cmd(forced ? 1 : 0) != 0;
    vardis_tag_value_t tv = {};
    tv.tag.tag = FSDBAGG_TAG_RESULT;
    tv.v.type = C_STR;
    tv.v.val.s = const_cast<char *>(!started ? "failed to start."
                                    : forced ? "Forcefully started."
                                             : "successfully started.");
    vardis_action_reply_values(uinfo, &tv, 1);
    return 0;
}

void fsdbagg_ppu_start_notify_cb(fsdbagg_client_handle *, gensc_fsdb_ppu_start_notify *) {
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "", "Got XML request to start PPU\n");
    fsdbagg_proc_ppu_cmd(0);
}

// ---- registration ----

extern "C" {
obk_handle_t *fsdbagg_obk_handle;
obk_handle_t *fsdbagg_standby_obk_handle;
}

namespace {

// The session socket a validation reads the candidate configuration on.
struct ValRecord {
    char spare[512];
    int sock;
};

struct Callpoint {
    const char *name;
    int (*get_elem)(vardis_trans_ctx_t *, vardis_hkeypath_t *);
    int (*get_next)(vardis_trans_ctx_t *, vardis_hkeypath_t *, int64_t);
    int (*get_object)(vardis_trans_ctx_t *, vardis_hkeypath_t *);
};

const Callpoint kCallpoints[] = {
    {"fabric_fsdb_aggr_bundle_cp", nullptr, get_next_bundle, get_object_bundle},
    {"fabric_fsdb_aggr_plane", nullptr, get_next_plane, get_object_plane},
    {"fabric_fsdb_aggr_system_info", nullptr, get_next_system_info, get_object_system_info},
    {"fabric_fsdb_aggr_clear", fsdbagg_mgbl_clear_get_elem, fsdbagg_mgbl_clear_get_next, nullptr},
    {"fabric_health", nullptr, get_next_fabric_health_fsdbagg, get_object_fabric_health_fsdbagg},
};
const Callpoint kStandbyCallpoint = {"fabric_fsdb_aggr_plane_standby", nullptr, get_next_plane, get_object_plane};

struct Actionpoint {
    const char *name;
    int (*action)(vardis_user_info_t *, vardis_xmltag_t *, vardis_hkeypath_t *, vardis_tag_value_t *, int);
};
const Actionpoint kActionpoints[] = {
    {"fabric_fsdb_aggr_clear", fsdbagg_mgbl_clear_action},
    {"fabric_ap", fsdbagg_mgbl_fabric_ap_action},
};

uint64_t register_callpoint(obk_handle_t *h, const Callpoint &cp) {
    obk_data_cbs_t cbs;
    memset(&cbs, 0, sizeof cbs);
    snprintf(cbs.callpoint, sizeof cbs.callpoint, "%s", cp.name);
    cbs.get_elem = cp.get_elem;
    cbs.get_next = cp.get_next;
    cbs.get_object = cp.get_object;
    return obk_oper_register_trans(h, &cbs);
}

// A handle named after the node, with the callbacks both registrations set.
bool create_handle(const char *head, obk_handle_t **h, loopa_t *loop, ktrail_hdl_t trace) {
    const fsdb_router_db &r = fsdbagg_router_info_db;
    char node[32] = "";
    if (r.nodeid != nullptr && nodeid_to_str_internal(fsdbagg_nodeid_value, node, sizeof node) != 0) node[0] = '\0';
    char name[80];
    snprintf(name, sizeof name, "%s_%s_ip%u_p%u", head, node, r.ip_address, static_cast<uint32_t>(getpid()));
    if (uint64_t rc = obk_handle_create(h, loop, name, trace, 0); rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "D", "Failed to create OBK handle, rc: %lx\n", rc);
        *h = nullptr;
        return false;
    }
    obk_set_synchronicity(*h, 2);
    obk_set_abc_callback(*h, fsdbagg_mgbl_abc_cb);
    obk_set_error_callback(*h, fsdbagg_mgbl_error_cb);
    obk_set_oper_disconnect_on_replace(*h, 1);
    return true;
}

int give_up(obk_handle_t **h) {
    obk_handle_destroy(*h);
    *h = nullptr;
    return kRegFailed;
}

int trans_init(obk_handle_t *h, vardis_trans_ctx_t *tctx) {
    auto *rec = static_cast<ValRecord *>(calloc(1, sizeof(ValRecord)));
    if (rec == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "", "fsdbagg_conf_val_obk_trans_init_cb init failed\n");
        return 12;
    }
    // Descriptor 0 is a socket like any other: -1 marks none.
    rec->sock = -1;
    if (uint64_t rc = obk_vmx_connect(h, &rec->sock); rc != 0) {
        rec->sock = -1;
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "D", "VMX socket connection failed, rc %lx\n", rc);
    } else {
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "d", "Connected VMX socket fd %d\n", rec->sock);
    }
    tctx->t_opaque = rec;
    return 0;
}

void trans_finish(vardis_trans_ctx_t *tctx) {
    auto *rec = static_cast<ValRecord *>(tctx->t_opaque);
    if (rec == nullptr) return;
    if (rec->sock >= 0) close(rec->sock);
    free(rec);
    tctx->t_opaque = nullptr;
}

}  // namespace

bool fsdbagg_mgbl_config_read_get(void) { return fsdbagg_router_info_db.mgbl_config_read != 0; }

fsdb_router_db *fsdbagg_mgbl_config_read_set(uint8_t value) {
    fsdbagg_router_info_db.mgbl_config_read = value;
    return &fsdbagg_router_info_db;
}

int fsdbagg_mgbl_init(loopa_t *loop, ktrail_hdl_t trace) {
    // One registration per process: a later activation keeps it and the
    // configuration already read.
    if (fsdbagg_obk_handle != nullptr) return 0;
    fsdbagg_mgbl_config_read_set(0);
    if (!create_handle("fsdbagg_daemon", &fsdbagg_obk_handle, loop, trace)) return kRegNoHandle;
    obk_handle_t *h = fsdbagg_obk_handle;
    obk_set_conf_shutdown_callback(h, fsdbagg_mgbl_conf_shutdown_cb);
    uint64_t rc = 0;
    for (const Callpoint &cp : kCallpoints) {
        if ((rc = register_callpoint(h, cp)) != 0) {
            if (&cp == kCallpoints)
                FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "D", "obk_oper_resgiter_trans failed for bundle, rc: %lx\n", rc);
            else
                FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "D", "obk_oper_resgiter_trans failed, rc: %lx\n", rc);
            return give_up(&fsdbagg_obk_handle);
        }
    }
    for (const Actionpoint &ap : kActionpoints) {
        obk_action_cbs_t cbs;
        memset(&cbs, 0, sizeof cbs);
        snprintf(cbs.actionpoint, sizeof cbs.actionpoint, "%s", ap.name);
        cbs.action = ap.action;
        cbs.abort = fsdbagg_mgbl_action_abort;
        if ((rc = obk_oper_register_action(h, &cbs)) != 0) {
            FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "D", "obk_oper_resgiter_action failed, rc: %lx\n", rc);
            return give_up(&fsdbagg_obk_handle);
        }
    }
    obk_set_trans_validate_init_callback(h, fsdbagg_conf_val_obk_trans_validate_init_cb);
    obk_set_trans_validate_stop_callback(h, fsdbagg_conf_val_obk_trans_validate_stop_cb);
    obk_valpoint_cbs_t vp;
    memset(&vp, 0, sizeof vp);
    snprintf(vp.valpoint, sizeof vp.valpoint, "%s", "fsdbagg_plane_instance_vp");
    vp.validate = fsdbagg_validate_plane_instance;
    if ((rc = obk_oper_register_valpoint(h, &vp)) != 0) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "D", "obk_oper_register_valpoint failed, rc: %lx\n", rc);
        return kRegNoHandle;
    }
    if ((rc = obk_oper_activate(h)) != 0) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "D", "obk_oper_activate failed, rc: %lx\n", rc);
        return give_up(&fsdbagg_obk_handle);
    }
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "", "fsdbagg mgbl (oper) registration completed\n");
    if ((rc = obk_conf_register_namespace(h, nullptr, fsdbagg_mgbl_config_read_cb, FSDBAGG_MGBL_NS,
                                          FSDBAGG_MGBL_NS_PATH)) != 0) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "D", "obk_conf_register_namespace failed, rc: %lx\n", rc);
        return give_up(&fsdbagg_obk_handle);
    }
    obk_set_sub_priority(h, 3);
    if ((rc = obk_conf_activate(h)) != 0) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "D", "obk_oper_activate failed, rc: %lx\n", rc);
        return give_up(&fsdbagg_obk_handle);
    }
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "", "fsdbagg mgbl (config) registration completed\n");
    // The fabric proxies' plane changes are written back through this handle.
    fsdbagg_vmx_init(h);
    return 0;
}

int fsdbagg_mgbl_standby_init(loopa_t *loop, ktrail_hdl_t trace) {
    if (fsdbagg_standby_obk_handle != nullptr) return 0;
    if (!create_handle("fsdbagg_standby_daemon", &fsdbagg_standby_obk_handle, loop, trace)) return kRegNoHandle;
    obk_handle_t *h = fsdbagg_standby_obk_handle;
    uint64_t rc = register_callpoint(h, kStandbyCallpoint);
    if (rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "D", "obk_oper_resgiter_trans failed, rc: %lx\n", rc);
        return give_up(&fsdbagg_standby_obk_handle);
    }
    if ((rc = obk_oper_activate(h)) != 0) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "D", "obk_oper_activate failed, rc: %lx\n", rc);
        return give_up(&fsdbagg_standby_obk_handle);
    }
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "", "fsdbagg standby mgbl (oper) registration completed\n");
    fsdbagg_standby_mgbl_stop_service_fn_p = fsdbagg_standby_mgbl_stop_service;
    return 0;
}

void fsdbagg_standby_mgbl_stop_service(void) {
    if (fsdbagg_standby_obk_handle == nullptr) return;
    obk_handle_destroy(fsdbagg_standby_obk_handle);
    fsdbagg_standby_obk_handle = nullptr;
}

void fsdbagg_mgbl_abc_cb(obk_handle_t *) {}

void fsdbagg_mgbl_error_cb(obk_handle_t *h, uint64_t code) {
    if (code != OBK_ERR_AGENT_RESTART && code != OBK_ERR_SUB_RESET) return;
    fsdbagg_mgbl_config_read_set(0);
    obk_conf_shutdown(h);
    obk_conf_activate(h);
}

void fsdbagg_mgbl_conf_shutdown_cb(void) { fsdbagg_mgbl_config_read_set(0); }

int fsdbagg_mgbl_config_read_cb(int subsock, int datasock, void *, uint32_t ns, int subid) {
    fsdb_router_db &r = fsdbagg_router_info_db;
    if (vkb_set_namespace(datasock, ns) != 0) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "", "Cannot set namespace\n");
        return -1;
    }
    if (fsdbagg_mgbl_config_read_get()) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "sdd", "%s FSDBAGG mgbl diff read (ha_role %d old_ha_role %d\n", __func__,
                      r.ha_role, r.old_ha_role);
        vkb_diff_iterate(subsock, subid, fsdbagg_conf_diff_iter_cb, VKB_ITER_WANT_PREV, &datasock);
        return 0;
    }
    fsdbagg_mgbl_read_full_config(datasock);
    fsdbagg_mgbl_config_read_set(1);
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "sdd", "%s FSDBAGG mgbl read full config done (ha_role %d old_ha_role %d\n",
                  __func__, r.ha_role, r.old_ha_role);
    if (r.ha_role == FSDB_HA_ROLE_ACTIVE) fsdbagg_service_activate_actual();
    return 0;
}

// The trace of a validation socket's attach or detach (rc its result): done
// and failed read "<func><done> VMX socket fd .." and "<func><failed> failed, rv ..".
static int vmx_traced(int rc, const char *done, const char *failed, const char *func, int sock,
                      vardis_trans_ctx_t *tctx) {
    if (rc == 0) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "ssdD", "%s%s VMX socket fd %d, vtco %p\n", func, done, sock,
                      static_cast<void *>(tctx));
    } else {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "ssdD", "%s%s failed, rv %d, vtco %p\n", func, failed, rc,
                      static_cast<void *>(tctx));
    }
    return rc;
}

int fsdbagg_conf_val_obk_trans_validate_init_cb(obk_handle_t *h, vardis_trans_ctx_t *tctx) {
    if (tctx->t_opaque == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "", "no TIcb yet, so we have to call trans_init_cb\n");
        if (int rc = trans_init(h, tctx); rc != 0) return rc;
    }
    const auto *rec = static_cast<const ValRecord *>(tctx->t_opaque);
    if (rec->sock < 0) return -1;
    return vmx_traced(vmx_attach(rec->sock, FSDBAGG_MGBL_NS, tctx), ":Attached", ":VMX socket attach", __func__,
                      rec->sock, tctx);
}

int fsdbagg_conf_val_obk_trans_validate_stop_cb(obk_handle_t *, vardis_trans_ctx_t *tctx) {
    const auto *rec = static_cast<const ValRecord *>(tctx->t_opaque);
    int rc = -1;
    if (rec != nullptr && rec->sock >= 0) {
        rc = vmx_traced(vmx_detach(rec->sock, tctx), ": Detached", ": VMX socket detach", __func__, rec->sock, tctx);
    }
    trans_finish(tctx);
    return rc;
}

void fsdbagg_mgbl_reset(void) {
    if (fsdbagg_obk_handle != nullptr) obk_handle_destroy(fsdbagg_obk_handle);
    fsdbagg_obk_handle = nullptr;
    fsdbagg_standby_mgbl_stop_service();
    fsdbagg_router_info_db.mgbl_config_read = 0;
}
