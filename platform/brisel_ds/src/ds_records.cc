// The directory records' helpers: in the client library, and linked alone
// by tests that put a double in place of the client.
#include <string.h>

#include "brisel_ds.h"

// Zero-fills the directory records and releases what a publish record owns. Zeroing clears
// pointers, counts and presence bits together, so the free function finds nothing to release in a
// publish record that was only initialised.
void gensc_ds_service_attribute_init(gensc_ds_service_attribute *r) { memset(r, 0, sizeof *r); }
void gensc_ds_service_info_init(gensc_ds_service_info *r) { memset(r, 0, sizeof *r); }
void gensc_ds_service_publish_info_init(gensc_ds_service_publish_info *r) { memset(r, 0, sizeof *r); }
void gensc_ds_service_registration_init(gensc_ds_service_registration *r) { memset(r, 0, sizeof *r); }
void gensc_ds_service_description_init(gensc_ds_service_description *r) {
    memset(r, 0, sizeof *r);
    // The one record here that does not start all zero: a caller that leaves service_type alone
    // gets 3.
    r->service_type = 3;
}

void gensc_ds_service_publish_info_free_ext(gensc_ds_service_publish_info *rec, gensc_release_fn release, void *ctx,
                                            uint32_t) {
    if (rec == nullptr || release == nullptr) return;
    // Works from the inside out, because the pointers to texts and endpoints live inside the
    // arrays released after them.
    for (int32_t i = 0; rec->service_info != nullptr && i < rec->service_info_count; ++i) {
        gensc_ds_service_info *s = &rec->service_info[i];
        for (int32_t k = 0; s->attributes != nullptr && k < s->attributes_count; ++k) {
            if (s->attributes[k].string_value != nullptr) release(s->attributes[k].string_value, ctx);
            if (s->attributes[k].bytes_value != nullptr) release(s->attributes[k].bytes_value, ctx);
        }
        if (s->attributes != nullptr) release(s->attributes, ctx);
        if (s->endpoint != nullptr) release(s->endpoint, ctx);
        if (s->service_instance != nullptr) release(s->service_instance, ctx);
    }
    if (rec->service_info != nullptr) release(rec->service_info, ctx);
    if (rec->service_name != nullptr) release(rec->service_name, ctx);
    // With pointers and count cleared, a second call finds nothing to release; the struct itself
    // stays with the caller.
    rec->service_name = nullptr;
    rec->service_info = nullptr;
    rec->service_info_count = 0;
    rec->has.service_name = rec->has.service_info = 0;
}
