// The aggregator's system-log catalogue: facility "FSDB_AGG", message id
// 0x1189 << 16 | index, severity word severity << 16 | class (7 for the
// records of failed start-up steps, 6 for the others).
#include "fsdbagg.h"

// Defines one message record per system-log event of the aggregator, each tying a mnemonic,
// severity, class and index to a printf-style text. The macro fixes the facility and the id base,
// so a record gives just what differs; index 13, for example, yields id 0x1189000d. Code that logs
// names a record and passes arguments that must match its text in number, order and type. The
// indices run from 0 to 17 without gap or repeat; a repeated one would give two events the same
// id.
#define FSDBAGG_MSG(name, mnemonic, severity, cls, index, text) \
    ZEB_MSG_REC(fsdb_agg, name, "FSDB_AGG", mnemonic, severity, cls, 0x1189, index, text)

// Logged by fsdbagg_notify_bundle_state_change, which passes rack node id, plane, bundle name and
// UP or DOWN in exactly this order, so a changed conversion here needs the same change in that
// call. The call also passes ZEB_SEV_ERR itself, so the severity stands in both places.
FSDBAGG_MSG(bundle_state_change, "BUNDLE_STATE_CHANGE", ZEB_SEV_ERR, 6, 0,
            "Bundle state change Rack:%X Plane:%u Bundle-name:%s State:%s")
FSDBAGG_MSG(cm_init_failure, "CM_INIT_FAILURE", ZEB_SEV_ERR, 7, 1,
            "FSDB aggregator failed to CM initialization: %s (0x%0x)")
FSDBAGG_MSG(fabric_mode_change, "FABRIC_MODE_CHANGE", ZEB_SEV_ALERT, 6, 2,
            "Required Router reload for fabric mode change, when all RP nodes are Operational")
FSDBAGG_MSG(fra_init_failure, "FRA_INIT_FAILURE", ZEB_SEV_ERR, 7, 3,
            "FSDB aggregator failed to initialize FPD reload aggregator library: 0x%0x")
FSDBAGG_MSG(init_failure, "INIT_FAILURE", ZEB_SEV_ERR, 7, 4, "FSDB aggregator failed initialization: %s (0x%0x)")
FSDBAGG_MSG(missing_plane_config, "MISSING_PLANE_CONFIG", ZEB_SEV_ERR, 6, 5,
            "Plane config is missing or inconsistent: Plane %d")
FSDBAGG_MSG(nm_init_failure, "NM_INIT_FAILURE", ZEB_SEV_ERR, 7, 6,
            "FSDB aggregator failed to NM initialization with code 0x%0x")
FSDBAGG_MSG(plane_updown, "PLANE_UPDOWN", ZEB_SEV_NOTICE, 6, 7, "Plane %d state changed to %s")
FSDBAGG_MSG(pm_init_failure, "PM_INIT_FAILURE", ZEB_SEV_ERR, 7, 8,
            "FSDB server failed to PM initialization: %s (0x%0x)")
FSDBAGG_MSG(ppu_end, "PPU_END", ZEB_SEV_INFO, 6, 9, "Brisel Per Plane Upgrade has completed")
FSDBAGG_MSG(ppu_failure, "PPU_FAILURE", ZEB_SEV_ERR, 7, 10,
            "FSDB aggregator failed to complete Per Plane Upgrade. Last Plane %d")
FSDBAGG_MSG(ppu_not_required, "PPU_NOT_REQUIRED", ZEB_SEV_INFO, 6, 11,
            "FSDB aggregator skipped PPU steps,  PPU need not reload FC cards")
FSDBAGG_MSG(ppu_start, "PPU_START", ZEB_SEV_INFO, 6, 12, "Brisel Per Plane Upgrade has started")
FSDBAGG_MSG(ppu_try_later, "PPU_TRY_LATER", ZEB_SEV_ERR, 6, 13,
            "FPD upgrade in progress, FSDB aggregator could not continue PPU cmd, retry later")
FSDBAGG_MSG(wardo_init_failure, "WARDO_INIT_FAILURE", ZEB_SEV_ERR, 7, 14,
            "FSDB aggregator failed to initialize wardo with error: 0x%0x.")
FSDBAGG_MSG(server_init_failure, "SERVER_INIT_FAILURE", ZEB_SEV_ERR, 7, 15,
            "FSDB aggregator server failed initialization:0x%0x")
FSDBAGG_MSG(standby_dis_failure, "STANDBY_DIS_FAILURE", ZEB_SEV_ERR, 7, 16,
            "FSDB aggregator failed disconnect standby with error: 0x%0x")
FSDBAGG_MSG(standby_init_failure, "STANDBY_INIT_FAILURE", ZEB_SEV_ERR, 7, 17,
            "FSDB aggregator failed to standby init with error: 0x%0x")
