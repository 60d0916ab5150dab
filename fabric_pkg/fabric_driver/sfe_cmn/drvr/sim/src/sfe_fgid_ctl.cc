// The "fgid" control-channel command and state section: the fgid client's
// state, one fgid's image entry beside every unit's table entry, and the
// check of every unit's table against the image (the answer the fgid
// manager's consistency checker reads).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ctlchan.h"
#include "sfe_fgid.h"
#include "sfe_hal_fgid.h"
#include "sfe_sim_ctl_parts.h"

namespace {

// Compares the fgid table image in DMA memory with the tables read back from the valid units. Both
// subcommands copy the image words under the image lock, release it, and only then read the units
// through get_fgids_bitmap_from_MCT. The check covers every fgid below max_fgids and gives a
// summary, show prints one fgid's words side by side, and the state section prints the client's
// state machine instead.
const char kUsage[] = "fgid check | fgid show <fgid>: the fgid client's table image against the units' tables";
// Most fgids asked of a unit in one read; it also sizes the two receive buffers in check, so a
// larger range per read needs larger buffers.
constexpr uint32_t kChunk = 8192;
constexpr uint32_t kListed = 10;

kolvane_info_t &info() { return *kolvane_info_p; }

// Words 0 and 1 of the image entry of fgid; false without an image.
bool image_words(uint32_t fgid, uint64_t *w0, uint64_t *w1) {
    const uint32_t g = sfe_hal_get_my_fabric_group();
    const auto *image = static_cast<const uint8_t *>(sfe_fgid_dma_context.dma_group[g].dma_mem);
    if (image == nullptr || fgid >= info().max_fgids) return false;
    // Entries lie a group-dependent width apart, so the offset is fgid times that width, not times
    // 16; only the first 16 bytes of an entry are copied. The size_t cast keeps the product from
    // being computed in 32 bits.
    const uint8_t *at = image + static_cast<size_t>(fgid) * sfe_fgid_entry_width(static_cast<int>(g));
    memcpy(w0, at, 8);
    memcpy(w1, at + 8, 8);
    return true;
}

// Results are kept per fgid, not per unit: an fgid that is wrong in three units counts once in
// "differ". Words 0 and 1 of fgid f sit at image[2f] and image[2f + 1]. Without an image the copy
// stays zero, so non-zero unit entries then count as differing.
int check(ctlchan_out_t *out) {
    const uint32_t max = info().max_fgids;
    std::vector<uint8_t> differs(max, 0);
    std::vector<uint64_t> image(2ull * max, 0), words(kChunk), ext(kChunk);
    uint32_t entries = 0;
    // A copy of the image: the units' tables are read without the image lock,
    // since a running DMA holds their memory locks until the main loop polls it.
    sfe_fgid_image_lock();
    for (uint32_t f = 0; f < max; f++) {
        (void)image_words(f, &image[2ull * f], &image[2ull * f + 1]);
        if ((image[2ull * f] | image[2ull * f + 1]) != 0) entries++;
    }
    sfe_fgid_image_unlock();
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (info().device[u].is_valid != 1) continue;
        for (uint32_t first = 0; first < max; first += kChunk) {
            // The last chunk may be short: with 20000 fgids the ranges are 0..8191, 8192..16383
            // and 16384..19999. Both ends are inclusive, hence the minus one.
            const uint32_t last = std::min(first + kChunk, max) - 1;
            const bool read = get_fgids_bitmap_from_MCT(u, first, last, words.data(), ext.data()) == 0;
            for (uint32_t f = first; f <= last; f++) {
                // The receive buffers start again at 0 for each chunk, while the image is indexed
                // by the whole fgid. A failed read marks the full chunk as differing, and testing
                // it first keeps stale words of an earlier read from being compared.
                if (!read || words[f - first] != image[2ull * f] || ext[f - first] != image[2ull * f + 1])
                    differs[f] = 1;
            }
        }
    }
    uint32_t differ = 0;
    std::string list;
    for (uint32_t f = 0; f < max; f++) {
        if (!differs[f]) continue;
        // The increment runs for every differing fgid, so the total stays exact while only the
        // first ten are named; 3, 7 and 9 print as "differ 3 fgids 3,7,9".
        if (differ++ < kListed) list += (list.empty() ? " fgids " : ",") + std::to_string(f);
    }
    ctlchan_print(out, "rack %u client %u entries %u differ %u%s", info().rack_num, sfe_fgid_client_id(), entries,
                  differ, list.c_str());
    return 0;
}

int show(uint32_t fgid, ctlchan_out_t *out) {
    uint64_t w0 = 0, w1 = 0;
    sfe_fgid_image_lock();
    const bool have = image_words(fgid, &w0, &w1);
    sfe_fgid_image_unlock();
    if (!have) return ctlchan_error(out, "fgid %u: no image entry", fgid);
    std::string line = "fgid " + std::to_string(fgid);
    char buf[64];
    snprintf(buf, sizeof buf, " image 0x%llx 0x%llx", static_cast<unsigned long long>(w0),
             static_cast<unsigned long long>(w1));
    line += buf;
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (info().device[u].is_valid != 1) continue;
        uint64_t t0 = 0, t1 = 0;
        // First and last are the same fgid, so one word in each output is enough. A unit that
        // cannot be read is noted in the line and the remaining units still follow.
        if (get_fgids_bitmap_from_MCT(u, fgid, fgid, &t0, &t1) != 0) {
            snprintf(buf, sizeof buf, " unit %u unreadable", u);
        } else {
            snprintf(buf, sizeof buf, " unit %u 0x%llx 0x%llx", u, static_cast<unsigned long long>(t0),
                     static_cast<unsigned long long>(t1));
        }
        line += buf;
    }
    ctlchan_print(out, "%s", line.c_str());
    return 0;
}

int command(int argc, char **argv, ctlchan_out_t *out, void *) {
    if (argc == 2 && strcmp(argv[1], "check") == 0) return check(out);
    if (argc == 3 && strcmp(argv[1], "show") == 0) {
        uint64_t f = 0;
        // The upper bound makes the later cast to 32 bits lossless; whether the fgid lies below
        // max_fgids is decided in image_words.
        if (ctlchan_parse_u64(argv[2], 0, 0, UINT32_MAX, &f) != 0) return ctlchan_error(out, "bad fgid %s", argv[2]);
        return show(static_cast<uint32_t>(f), out);
    }
    return ctlchan_error(out, "usage: %s", kUsage);
}

void state(ctlchan_out_t *out, void *) {
    const sfe_fgid_fsm_context_t &c = sfe_fgid_fsm_context;
    const kolvane_info_t &k = info();
    ctlchan_print(out,
                  "client %u rack %u connected %u registered %u connections %u state %s mode %s frdv %u drdv %u idt %u "
                  "mgr_idt %u flush_pending %u asic_init_pending 0x%llx timeouts %u",
                  sfe_fgid_client_id(), k.rack_num, k.svc_connected[SFE_SVC_FGID], k.svc_registered[SFE_SVC_FGID],
                  k.svc_connect_count[SFE_SVC_FGID], sfe_fgid_state_name(c.state), sfe_fgid_mode_name(c.mode), c.frdv,
                  c.drdv, c.idt, c.mgr_idt, c.flush_pending, static_cast<unsigned long long>(c.asic_init_pending),
                  c.timeout_count);
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (k.device[u].is_valid == 1)
            ctlchan_print(out, "unit %u download %u recovery %u", u, k.device[u].fgid_dnld_state,
                          k.fgid_dma_recovery_active[u]);
    }
}

}  // namespace

void sfe_fgid_ctl_register() {
    (void)ctlchan_register("fgid", kUsage, command, nullptr);
    (void)ctlchan_register_state("fgid", state, nullptr);
}
