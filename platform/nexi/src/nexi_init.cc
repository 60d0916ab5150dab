// The INIT frame and the endpoint codec, over the generated runtime records.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "nexi_records.h"

namespace {

void to_wire(const gensc_vexn_endpoint *ep, gensc_vexn_endpoint_wire *w) {
    gensc_vexn_endpoint_wire_init(w);
    if (gensc_vexn_endpoint_has_address(ep)) gensc_vexn_endpoint_wire_set_address(w, ep->address);
    if (gensc_vexn_endpoint_has_port(ep)) gensc_vexn_endpoint_wire_set_port(w, ep->port);
}

}  // namespace

size_t gensc_vexn_endpoint_encode_ext(const gensc_vexn_endpoint *rec, void *buffer, size_t size,
                                      gensc_segment *segments, uint32_t *segment_count, uint32_t flags) {
    gensc_vexn_endpoint_wire w;
    to_wire(rec, &w);
    return gensc_vexn_endpoint_wire_encode_ext(&w, buffer, size, segments, segment_count, flags);
}

int32_t gensc_vexn_endpoint_decode_ext(gensc_vexn_endpoint *rec, const void *data, size_t length, gensc_alloc_fn alloc,
                                       void *ctx, uint32_t flags) {
    gensc_vexn_endpoint_wire w;
    int32_t rc = gensc_vexn_endpoint_wire_decode_ext(&w, data, length, alloc, ctx, flags);
    gensc_vexn_endpoint_init(rec);
    if (rc < 0) return rc;
    if (gensc_vexn_endpoint_wire_has_address(&w)) gensc_vexn_endpoint_set_address(rec, w.address);
    if (gensc_vexn_endpoint_wire_has_port(&w)) gensc_vexn_endpoint_set_port(rec, w.port);
    return rc;
}

int nexi_send_init_msg(vexn_handle_t *h, const char *service_name, uint32_t function_id, uint32_t unique_id,
                       uint32_t local_address, const char *version) {
    if (h == nullptr) return -1;
    gensc_nexi_header hdr;
    gensc_nexi_header_init(&hdr);
    gensc_nexi_header_set_function_id(&hdr, function_id);
    gensc_nexi_header_set_unique_id(&hdr, unique_id);
    if (service_name != nullptr) gensc_nexi_header_set_service_name(&hdr, service_name);
    gensc_nexi_header_set_node_address(&hdr, local_address);
    gensc_nexi_header_set_pid(&hdr, static_cast<uint32_t>(getpid()));
    if (version != nullptr) gensc_nexi_header_set_version(&hdr, version);
    gensc_nexi_header_set_argv0(&hdr, program_invocation_short_name);

    const size_t hlen = gensc_nexi_header_encode_ext(&hdr, nullptr, 0, nullptr, nullptr, 0);
    if (hlen > VEXN_MAX_MESSAGE - 4) return -1;
    const size_t len = 4 + hlen;
    auto *buf = static_cast<uint8_t *>(malloc(len));
    if (buf == nullptr) return -1;
    if (gensc_nexi_header_encode_ext(&hdr, buf + 4, hlen, nullptr, nullptr, 0) != hlen) {
        free(buf);
        return -1;
    }
    buf[0] = static_cast<uint8_t>(hlen >> 24);
    buf[1] = static_cast<uint8_t>(hlen >> 16);
    buf[2] = static_cast<uint8_t>(hlen >> 8);
    buf[3] = static_cast<uint8_t>(hlen);
    if (vexn_send(h, buf, static_cast<int>(len), 0, 0) != 0) {
        free(buf);
        return -1;
    }
    return 0;
}
