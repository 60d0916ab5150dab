// The iProc microcode image both plug-ins carry (only fe3200 loads it).
// The real image is the ASIC vendor's; this one is a recognisable stand-in
// of the same shape: 213 64-bit words, low and high halves.
#include "sfe_asic_family.h"

namespace {

constexpr sfe_tcm_image_t make_image(uint32_t tag) {
    sfe_tcm_image_t image{};
    for (uint32_t i = 0; i < SFE_TCM_WORDS; i++) {
        image.w[i] = tag | (i * 0x01010101u & 0x00ffffffu);
    }
    return image;
}

}  // namespace

extern "C" const sfe_tcm_image_t tcm_l = make_image(0xe1000000u);
extern "C" const sfe_tcm_image_t tcm_u = make_image(0xe5000000u);
