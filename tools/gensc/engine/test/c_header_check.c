/* The generated declarations and accessors compile as C11 too. */
#include "engine/test/codec_test.gensc.h"
#include "engine/test/codec_test_ext.gensc.h"

/* Round-trips one record through the C accessors and codec, returning its encoded length, or -1 if
   decoding or a compared value fails. */
int gensc_c_header_check(void);

int gensc_c_header_check(void) {
    gensc_cx_outer o;
    gensc_cx_outer_init(&o);
    gensc_ct_leaf_set_a(gensc_cx_outer_get_leaf(&o), 300);
    gensc_cx_outer_set_n(&o, 1);
    uint8_t buf[16];
    /* Seven bytes: 0A 03 08 AC 02 for the leaf, as 300 needs two varint bytes, then two for n. */
    size_t n = gensc_cx_outer_encode_ext(&o, buf, sizeof buf, NULL, NULL, 0);
    gensc_cx_outer back;
    if (gensc_cx_outer_decode_ext(&back, buf, n, gensc_std_alloc, NULL, 0) != 0) return -1;
    /* Nothing was encoded for all, so its ones come from the decoder's initialisation. */
    int ok = gensc_cx_outer_has_leaf(&back) && back.leaf.a == 300 && back.has.n && back.all.ack_type == 1 &&
             gensc_cx_outer_get_all(&back)->one25 == 1;
    gensc_cx_outer_free_ext(&back, gensc_std_release, NULL, 0);
    return ok ? (int)n : -1;
}
