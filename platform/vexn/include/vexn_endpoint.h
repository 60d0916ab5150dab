/*
 * A transport endpoint: IPv4 address (host order, first octet in the most
 * significant byte: 127.0.0.1 is 0x7f000001) and TCP port (host order), each
 * with a presence bit. The layout and the accessor names are those the record
 * generator gives a message "vexn_endpoint" with fields address = 1 and
 * port = 2 (uint32 each), so the generated record can take this one's place.
 */
#ifndef VEXN_ENDPOINT_H
#define VEXN_ENDPOINT_H

#include <stdbool.h>
#include <stdint.h>
#include <string.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

typedef struct gensc_vexn_endpoint gensc_vexn_endpoint;

struct gensc_vexn_endpoint {
    uint32_t address;
    uint32_t port;
    union {
        struct {
            uint32_t address : 1;
            uint32_t port : 1;
        } has;
        uint32_t has_bits;
    };
};

/* Both fields absent and 0. */
static inline void gensc_vexn_endpoint_init(gensc_vexn_endpoint *r) { memset(r, 0, sizeof *r); }
static inline void gensc_vexn_endpoint_clear_address(gensc_vexn_endpoint *r) {
    r->address = 0u;
    r->has.address = 0;
}
static inline void gensc_vexn_endpoint_set_address(gensc_vexn_endpoint *r, uint32_t v) {
    r->address = v;
    r->has.address = 1;
}
static inline uint32_t gensc_vexn_endpoint_get_address(const gensc_vexn_endpoint *r) { return r->address; }
static inline bool gensc_vexn_endpoint_has_address(const gensc_vexn_endpoint *r) { return r->has.address; }
static inline void gensc_vexn_endpoint_clear_port(gensc_vexn_endpoint *r) {
    r->port = 0u;
    r->has.port = 0;
}
static inline void gensc_vexn_endpoint_set_port(gensc_vexn_endpoint *r, uint32_t v) {
    r->port = v;
    r->has.port = 1;
}
static inline uint32_t gensc_vexn_endpoint_get_port(const gensc_vexn_endpoint *r) { return r->port; }
static inline bool gensc_vexn_endpoint_has_port(const gensc_vexn_endpoint *r) { return r->has.port; }
static inline bool gensc_vexn_endpoint_has_any(const gensc_vexn_endpoint *r) {
    return gensc_vexn_endpoint_has_address(r) || gensc_vexn_endpoint_has_port(r);
}

FABRIC_C_END

#endif
