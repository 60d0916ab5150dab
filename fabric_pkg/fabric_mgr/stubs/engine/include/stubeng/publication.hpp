// The publication the fabric services' servers hand to their stub's
// activate: the node's address (the directory fills in the port the server
// listens on), service type 2 and the attributes {10: rack number}, {1: 1},
// {2: 1}. Header only; the record points into the storage it is built in.
#ifndef STUBENG_PUBLICATION_HPP
#define STUBENG_PUBLICATION_HPP

#include <cstdint>
#include <cstring>

#include "brisel_ds.h"

namespace stubeng {

struct publication {
    gensc_ds_service_description desc;
    gensc_ds_service_attribute attrs[3];

    void build(uint32_t address, uint32_t rack) {
        memset(this, 0, sizeof *this);
        gensc_vexn_endpoint_set_address(&desc.endpoint, address);
        desc.has.endpoint = 1;
        desc.service_type = 2;
        desc.has.service_type = 1;
        const int32_t kv[3][2] = {{10, static_cast<int32_t>(rack)}, {1, 1}, {2, 1}};
        for (int i = 0; i < 3; i++) {
            attrs[i].key = kv[i][0];
            attrs[i].int_value = kv[i][1];
            attrs[i].has.key = 1;
            attrs[i].has.int_value = 1;
        }
        desc.attributes = attrs;
        desc.attributes_count = 3;
        desc.has.attributes = 1;
    }
};

}  // namespace stubeng

#endif
