/*
 * What the link sources of one plug-in share: the text forms of a link
 * list, the shell command that silences links, and the guarded SDK call.
 */
#ifndef SFE_ASIC_LINKS_H
#define SFE_ASIC_LINKS_H

#include <string>
#include <vector>

#include "sfe_asic_family.h"

namespace sfe_asic {

constexpr size_t kListMax = SFE_TX_DISABLED_STR_LEN - 1;

// The links whose bit is set, ascending; the bitmap is cleared.
inline std::vector<uint32_t> take_links(uint64_t *bitmap) {
    std::vector<uint32_t> links;
    for (uint32_t w = 0; w < SFE_LINK_WORDS; w++) {
        for (uint32_t b = 0; b < 64; b++) {
            if ((bitmap[w] >> b) & 1u) links.push_back(w * 64 + b);
        }
        bitmap[w] = 0;
    }
    return links;
}

// Appends entry with its separator when the whole of it fits: a list cut
// inside an entry would name another link.
inline void append(std::string *text, const std::string &sep, const std::string &entry) {
    if (text->size() + sep.size() + entry.size() <= kListMax) *text += sep + entry;
}

inline std::string sfi(uint32_t link) {
    char text[16];
    snprintf(text, sizeof text, "sfi%u", link);
    return text;
}

// One guarded SDK call: its result (0 when refused) and the caller's status.
template <class F>
int guarded(uint32_t unit, uint32_t *ctxrc, F &&call) {
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(unit);
    const int rv = sfe_sdk_thread_check(unit, ctx) == SFE_RC_OK ? call() : 0;
    *ctxrc = __atomic_load_n(&ctx->ctxrc, __ATOMIC_RELAXED);
    return rv;
}

// ---- The family's own (its src/<family>_links.cc) ----

// The link list of the unit's bitmap in the family's form; the bitmap is cleared.
std::string link_list(sfe_device_ctx_t *dev);

}  // namespace sfe_asic

#endif
