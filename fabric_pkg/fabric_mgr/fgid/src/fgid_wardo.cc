// The manager's debug commands, served through the debug agent in both
// roles: displays of the logical routers, pools and clients, a client's
// fgids as ranges, and the period of the programming consistency check.
// The handlers only read the records (the timer command excepted).
#define FGID_TP_BASE 1600
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <syslog.h>

#include <vector>

#include "fabric_quenby_private.h"
#include "fgid_mgbl.h"
#include "wardo.h"

namespace {

// Cap on the runs print_ranges shows; a longer list ends with its last fgid instead of the
// remaining runs.
constexpr uint32_t kRunsShown = 60;
constexpr uint32_t kRunsFirstLine = 6;

void display_router(char **) { DPRINTF("FGID Lumbra Router info:\n"); }
void display_card(char **) { DPRINTF("FGID Lumbra Card info:\n"); }

// Word i of a bitmap of n words; 0 past its end.
uint32_t word_at(const uint32_t *bits, uint32_t n, uint32_t i) { return bits != nullptr && i < n ? bits[i] : 0; }
// One bitmap word covers one block of 32 fgids, so a pool of 104448 fgids has 3264 words. An id
// outside the pool table gives 0, which makes word_at answer 0 for every index, so a bad id is
// never used to index the table.
uint32_t pool_words(uint32_t pool_id) {
    return pool_id < FGID_NUM_POOLS ? fgid_pool_cfg[pool_id].total_fgids / FGID_BLOCK_SIZE : 0;
}

void fgid_internal_display(char **) {
    DPRINTF("\n\n===================  LR_ALLOC Dispaly ==========");
    for (uint32_t l = 0; l < FGID_MAX_LR - 1; l++) {
        const fgid_alloc_lr_t *lr = fgid_system_alloc.lr[l];
        DPRINTF("\nLR ID %d    %p", l, static_cast<const void *>(lr));
        if (lr == nullptr) continue;
        DPRINTF("\n  lr_id= 0x%x lr_name= %s", lr->lr_id, lr->lr_name);
        DPRINTF("\n  utilization %d num_clients %d", lr->utilization, lr->num_clients);
        for (uint32_t s = 0; s < FGID_MAX_LR_CLIENTS; s++) {
            const fgid_alloc_client_t *c = lr->clients[s];
            DPRINTF("\n       client id %d    %p", s, static_cast<const void *>(c));
            if (c == nullptr) continue;
            // The client's pool_id is not checked here: an unknown pool gives 0 words, and the
            // bitmap then prints as zeros instead of being read.
            const uint32_t words = pool_words(c->pool_id);
            DPRINTF("\n            usage_bitmap= 0x%x", word_at(c->usage_bitmap, words, 0));
            DPRINTF("\n         utilization: 0x%x", c->utilization);
            DPRINTF("\n        usage_bitmap=");
            // Eight words cover the first 256 fgids of the client's pool. A set bit means not
            // held, so an untouched block shows 0xffffffff, while 0 means a block held in full or
            // a word past the bitmap's end.
            for (uint32_t i = 0; i < 8; i++) DPRINTF(" 0x%8x ", word_at(c->usage_bitmap, words, i));
        }
    }
}

void fgid_pool_display(char **) {
    DPRINTF("\n\n============== POOL DISPLAY ================");
    for (uint32_t i = 0; i < FGID_NUM_POOLS; i++) {
        const fgid_pool_cfg_t &p = fgid_pool_cfg[i];
        DPRINTF("\n\nPool %d ID %d name %s", i, p.pool_id, p.name);
        DPRINTF("\nstart_block %d", p.start_block);
        DPRINTF("\nend_block %d", p.end_block);
        DPRINTF("\ntype %d %s", p.type, p.type != 0 ? "Shared" : "Dedicated");
        DPRINTF("\ntotal_fgids %d", p.total_fgids);
        DPRINTF("\nutilization %d", p.utilization);
        DPRINTF("\nhwm_inuse_fgids %d", p.hwm_inuse_fgids);
        DPRINTF("\npermit_state %d ", p.permit_state);
        DPRINTF("\nno_reg_clients %d", p.no_reg_clients);
        DPRINTF("\nUsage Bitmap:");
        // The block number printed is relative to the pool: block 0 of a pool whose start_block is
        // 512 is system block 512. Sixteen words cover its first 512 fgids.
        for (uint32_t w = 0; w < 16; w++) DPRINTF("\n  block %2d 0x%8x", w, word_at(p.usage_bitmap, pool_words(i), w));
        DPRINTF("\nLR Table:");
        DPRINTF("\n    LR ID     ");
        for (uint32_t l = 0; l < FGID_MAX_LR; l++)
            DPRINTF("\n      %d      %p", l, static_cast<void *>(p.lr_clients[l]));
        // A router's entry is a byte array indexed by client slot; it is null where the pool has
        // no such router, so it must be tested before the bytes are read.
        for (uint32_t l = 0; l < FGID_MAX_LR; l++) {
            const uint8_t *reg = p.lr_clients[l];
            if (reg == nullptr) continue;
            DPRINTF("\nPool %d LR ID %d configured:", i, l);
            DPRINTF("\nno_mark_done = %x", reg[0]);
            // poolutil is the pool's total and repeats on each line; it is not the client's own
            // use.
            for (uint32_t s = 0; s < FGID_MAX_LR_CLIENTS; s++)
                DPRINTF("\n  Client ID %d   registered %x, poolutil: %d ", s, reg[s], p.utilization);
        }
    }
}

// The client of an lr_client_id, traced under this command's name.
fgid_alloc_client_t *fgid_wardo_node_find(uint32_t lr_client_id) {
    // The router number sits in bits 8 to 11 and the client slot in the low eight bits: 0x105 is
    // router 1, slot 5. Higher bits are dropped, so 0x1105 finds the same client.
    const uint32_t l = (lr_client_id >> 8) & 0xfu, s = lr_client_id & 0xffu;
    // The masks still let through routers up to 15 and slots up to 255, so both are checked
    // against the table sizes before they index anything.
    if (l >= FGID_MAX_LR || s >= FGID_MAX_LR_CLIENTS) {
        FGID_TRACE(FGID_ALOC_ERR, "sdd", "FGID %s Invalid lr %d  or client_id lr_client_id 0x%x\n", __func__, l,
                   lr_client_id);
        return nullptr;
    }
    const fgid_alloc_lr_t *lr = fgid_system_alloc.lr[l];
    fgid_alloc_client_t *c = lr != nullptr ? lr->clients[s] : nullptr;
    // A slot can hold a record whose client_id is -1; it counts as no client, just as an empty
    // slot does.
    if (c == nullptr || c->client_id == -1) {
        FGID_TRACE(FGID_ALOC_ERR, "sdd", "FGID %s Unable to find lr %d lr_client_id 0x%x\n", __func__, l, lr_client_id);
        return nullptr;
    }
    return c;
}

// Prints 32 words, eight to a line, which is 1024 fgids from the start of the pool. A shorter
// bitmap is filled up with zeros by word_at, so n must be the bitmap's real length.
void print_words(const uint32_t *bits, uint32_t n) {
    for (uint32_t w = 0; w < 32; w++) {
        if (w % 8 == 0) DPRINTF("\n");
        DPRINTF("0x%8x ", word_at(bits, n, w));
    }
}

void fgid_internal_client_usage_display(char **words) {
    // The id is the fourth word of "display fgid lr <lr_client_id>", hence index 3.
    if (words[3] == nullptr) {
        DPRINTF("lr client id not provided\n");
        return;
    }
    // The id is read as decimal although the messages print it in hex: client 0x100 is entered as
    // 256.
    const uint32_t v = static_cast<uint32_t>(strtoul(words[3], nullptr, 10));
    const uint32_t l = (v >> 8) & 0xf, s = v & 0xff;
    if (l > FGID_MAX_LR - 1 || s > FGID_MAX_LR_CLIENTS - 1) {
        DPRINTF("\n%s Invalid lr_client_id %x lr_id %d client_id %d", __func__, v, l, s);
        return;
    }
    // The router and the slot are tested here, ahead of fgid_wardo_node_find, because that
    // function reports to the trace and the operator would see nothing.
    const fgid_alloc_lr_t *lr = fgid_system_alloc.lr[l];
    if (lr == nullptr) {
        DPRINTF("\n%s: LR %d not configured  lr_client_id= %x", __func__, l, v);
        return;
    }
    if (lr->clients[s] == nullptr) {
        DPRINTF("\n%s: Client %d not configured  lr_client_id= %x", __func__, s, v);
        return;
    }
    const fgid_alloc_client_t *c = fgid_wardo_node_find(v);
    // Reached with no client when the record's client_id is -1. The pool id must be in range
    // before it indexes the pool table below.
    if (c == nullptr || c->pool_id >= FGID_NUM_POOLS) return;
    const fgid_pool_cfg_t &p = fgid_pool_cfg[c->pool_id];
    DPRINTF("\n\nLR %d Client %d FGIDs allocated %d first free block %d Pool usage bitmap:", l, s, c->utilization,
            p.first_free_block);
    // Both bitmaps are laid out from the pool's first block, so equal positions mean the same
    // fgid: a bit clear in the pool's but set in the client's is taken, though not by this client.
    print_words(p.usage_bitmap, pool_words(c->pool_id));
    DPRINTF("\nClient usage bitmap:");
    print_words(c->usage_bitmap, pool_words(c->pool_id));
}

// A sorted fgid list as runs: " a " or " a-b ", six runs on the first line
// and one a line after that, at most 60 of them.
void print_ranges(const std::vector<uint32_t> &fgids) {
    DPRINTF("\n   ");
    uint32_t run = 0;
    // Each pass prints one run: j moves to the last fgid that follows on without a gap, and i
    // resumes after it. The list 5, 6, 7, 9 gives 5-7 and then 9. It must be ascending and free of
    // duplicates, since a repeated value would start a new run. An empty list prints no run.
    for (size_t i = 0; i < fgids.size();) {
        size_t j = i;
        while (j + 1 < fgids.size() && fgids[j + 1] == fgids[j] + 1) j++;
        // Tested before a run is printed, so a list of exactly 60 runs is shown whole and the
        // closing line appears from the 61st on.
        if (run == kRunsShown) {
            DPRINTF("\n   ");
            DPRINTF(" And So on.. last fgid %d\n", fgids.back());
            return;
        }
        // run counts from 0, so the seventh run is the first to start a line of its own.
        if (run >= kRunsFirstLine) DPRINTF("\n   ");
        if (i == j)
            DPRINTF(" %d ", fgids[i]);
        else if (j + 1 == fgids.size())
            DPRINTF(" %d-%d \n", fgids[i], fgids[j]);
        else
            DPRINTF(" %d-%d ", fgids[i], fgids[j]);
        run++;
        i = j + 1;
    }
}

// The fgids a client holds, in order.
std::vector<uint32_t> held_fgids(const fgid_alloc_client_t *c, const fgid_pool_cfg_t &p) {
    std::vector<uint32_t> held;
    // A client without a bitmap holds nothing and gives an empty list.
    for (uint32_t w = 0; c->usage_bitmap != nullptr && w < pool_words(c->pool_id); w++) {
        // All bits set means nothing held in this block, so its 32 bits need no separate test.
        if (c->usage_bitmap[w] == 0xffffffffu) continue;
        // A clear bit is a held fgid. With start_block 512, word 1 and bit 3 give (512 + 1) * 32 +
        // 3 = 16419. Going by word and then by bit leaves the list ascending, as print_ranges
        // requires.
        for (uint32_t b = 0; b < FGID_BLOCK_SIZE; b++)
            if ((c->usage_bitmap[w] & (1u << b)) == 0) held.push_back((p.start_block + w) * FGID_BLOCK_SIZE + b);
    }
    return held;
}

// Those of the fgids programmed in rack 0.
std::vector<uint32_t> programmed_fgids(const std::vector<uint32_t> &held) {
    std::vector<uint32_t> programmed;
    for (uint32_t f : held) {
        // Cleared for every fgid, so one that is past the programmed range, and so not looked up,
        // counts as not programmed instead of inheriting the previous result.
        uint64_t bitmap = 0, ext = 0;
        if (f < fgid_prog_max_fgid()) fgid_prog_rack_bitmap_get(0, f, &bitmap, &ext);
        if (bitmap != 0 || ext != 0) programmed.push_back(f);
    }
    return programmed;
}

void display_client_detail(uint32_t s, const fgid_alloc_client_t *c) {
    // Indexes the pool table with the client's pool_id unchecked; the caller must have tested it.
    const std::vector<uint32_t> held = held_fgids(c, fgid_pool_cfg[c->pool_id]);
    // util is the counter kept in the record, while numfgids is recounted from the bitmap, so a
    // difference shows that the two have drifted apart.
    DPRINTF("   Idx %d ID: 0x%x Name : %s util : %d avid %d numfgids %d\n", s, c->client_id, c->client_name,
            c->utilization, c->avid, static_cast<uint32_t>(held.size()));
    DPRINTF("   FGIDS Allocated: %d ", static_cast<uint32_t>(held.size()));
    print_ranges(held);
    DPRINTF("\n");
    const std::vector<uint32_t> programmed = programmed_fgids(held);
    DPRINTF("   FGIDS Programmed: %d", static_cast<uint32_t>(programmed.size()));
    print_ranges(programmed);
    DPRINTF("\n");
}

void fgid_client_detail_display(char **) {
    for (uint32_t l = 0; l < FGID_MAX_LR; l++) {
        const fgid_alloc_lr_t *lr = fgid_system_alloc.lr[l];
        if (lr == nullptr) continue;
        DPRINTF("LRID %d Name : %s minmax : %d util = %d\n", l, lr->lr_name, lr->minmax, lr->utilization);
        for (uint32_t s = 0; s < FGID_MAX_LR_CLIENTS; s++) {
            const fgid_alloc_client_t *c = lr->clients[s];
            if (c != nullptr && c->pool_id < FGID_NUM_POOLS) display_client_detail(s, c);
        }
    }
}

void fgid_consistency_check_timer_set(char **words) {
    if (!fabric_hal_support_fgid_prog_consistency_check()) {
        DPRINTF("Fgid consistency check not supported for this platform.\n");
        return;
    }
    // Without an argument the command leaves the timer as it is and prints nothing.
    if (words[1] == nullptr) return;
    tickr_timer_t &timer = fgid_mgr_info.consistency_timer;
    // Stops the timer but leaves fgid_consistency_period_fn at the last period chosen.
    if (strcmp(words[1], "disable") == 0) {
        DPRINTF("Disabling FGID consistency checker. Note: effective for current active FGID manager only.\n");
        if (tickr_running(&timer)) tickr_stop(&timer);
        return;
    }
    unsigned value = 0;
    if (sscanf(words[1], "%u", &value) != 1) {
        DPRINTF("Usage: consistency_check_timer <1|5|10|disable>\n");
        // Zero matches none of the periods below, so unreadable input prints the usage and then
        // the supported values, and changes nothing.
        value = 0;
    }
    const tickr_time_t *(*period)(void) = value == 1    ? timer_const_1_min_fcn
                                          : value == 5  ? timer_const_5_min_fcn
                                          : value == 10 ? timer_const_10_min_fcn
                                                        : nullptr;
    // Returns before the stored period or the timer is touched, so a refused value leaves a
    // running check going as before.
    if (period == nullptr) {
        DPRINTF("Supported timeouts 1,5 or 10\n");
        return;
    }
    DPRINTF("Consistency check timeout: %d\n", value);
    fgid_consistency_period_fn = period;
    // The earlier run is stopped first, so the new period counts from this command. A timer that
    // was disabled is started again here.
    if (tickr_running(&timer)) tickr_stop(&timer);
    tickr_start(&timer, period());
}

}  // namespace

// The handlers pick arguments by position in these texts: the id of "display fgid lr" is words[3],
// the period is words[1]. Adding or removing a word in a command means changing the index in its
// handler.
const wardo_cmd_t fgid_cmd[10] = {
    {"display router", display_router},
    {"display card rack <rack> <card>", display_card},
    {"display fgid internal", fgid_internal_display},
    {"display fgid pool", fgid_pool_display},
    {"display fgid lr <lr_client_id>", fgid_internal_client_usage_display},
    {"detail client", fgid_client_detail_display},
    {"consistency_check_timer <1|5|10|disable>", fgid_consistency_check_timer_set},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
};

int fab_fgid_wardo_init(void) {
    // The role is read once, here, so my_role must be settled before this call. Whatever is not
    // active is served as 2.
    const int role = fgid_mgr_info.my_role == FGID_ROLE_ACTIVE ? 1 : 2;
    if (wardo_srvr_init(fgid_loopa, fgid_cmd, program_invocation_short_name, role, 255, 255, 255) != 0) {
        orvane_syslog(LOG_CRIT, "failed to wardo_srvr_init");
        return 1;
    }
    return 0;
}
