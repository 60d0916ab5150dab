/* A transport endpoint with both fields set, for tests that link vexn. Header only. */
#ifndef FABRIC_TEST_ENDPOINT_H
#define FABRIC_TEST_ENDPOINT_H

#include <stdint.h>

#include "vexn_endpoint.h"

namespace fabric_test {

inline gensc_vexn_endpoint endpoint(uint32_t address, uint32_t port) {
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    gensc_vexn_endpoint_set_address(&ep, address);
    gensc_vexn_endpoint_set_port(&ep, port);
    return ep;
}

}  // namespace fabric_test

#endif
