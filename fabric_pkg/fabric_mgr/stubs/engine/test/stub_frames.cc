// Headers and frames as a peer writes and reads them; see ipc_fake.hpp.
#include <errno.h>

#include <cstdlib>
#include <cstring>

#include "fabric_test_endpoint.h"
#include "ipc_fake.hpp"

namespace ipc_fake {

// Turns header structs into the bytes of a frame and back. A frame is a 4-byte big-endian length,
// the encoded header, then the payload; the length counts the header alone, so the payload is
// whatever follows. Building runs from fid() through encode_header() to frame(), and parse_frame()
// undoes it. Each header field travels with its own has_ flag, so a caller sets both. The
// functions keep no state between calls.
const char *init_argv0() { return program_invocation_short_name; }

header fid(uint32_t function_id) {
    header h;
    h.has_function_id = true;
    h.function_id = function_id;
    return h;
}

// r borrows h's strings instead of copying them, so h must outlive both encode calls and r is not
// freed here.
std::string encode_header(const header &h) {
    gensc_nexi_header r;
    memset(&r, 0, sizeof r);
    r.function_id = h.function_id;
    r.request_id = h.request_id;
    r.status = h.status;
    r.last = h.last;
    r.service_name = const_cast<char *>(h.service_name.c_str());
    r.node_address = h.node_address;
    r.pid = h.pid;
    r.version = const_cast<char *>(h.version.c_str());
    r.argv0 = const_cast<char *>(h.argv0.c_str());
    r.unique_id = h.unique_id;
    r.has.function_id = h.has_function_id;
    r.has.request_id = h.has_request_id;
    r.has.status = h.has_status;
    r.has.last = h.has_last;
    r.has.service_name = h.has_service_name;
    r.has.node_address = h.has_node_address;
    r.has.pid = h.has_pid;
    r.has.version = h.has_version;
    r.has.argv0 = h.has_argv0;
    r.has.unique_id = h.has_unique_id;
    // The first call, with no buffer, only gives the size; the second fills the string.
    std::string out(gensc_nexi_header_encode_ext(&r, nullptr, 0, nullptr, nullptr, 0), '\0');
    gensc_nexi_header_encode_ext(&r, out.data(), out.size(), nullptr, nullptr, 0);
    return out;
}

std::string frame(const header &h, const std::string &payload) {
    const std::string hdr = encode_header(h);
    const auto n = static_cast<uint32_t>(hdr.size());
    // Most significant byte first: a 300-byte header (0x12c) gives 00 00 01 2c.
    std::string f{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
    return f + hdr + payload;
}

std::string init_frame(const std::string &service, uint32_t node_address, uint32_t pid, const std::string &version,
                       const std::string &argv0) {
    header h = fid(0x8000);
    // An empty service leaves the name out, while an empty version or argv0 is still marked
    // present.
    h.has_service_name = !service.empty();
    h.service_name = service;
    h.has_node_address = h.has_pid = h.has_version = h.has_argv0 = h.has_unique_id = true;
    h.node_address = node_address;
    h.pid = pid;
    h.version = version;
    h.argv0 = argv0;
    h.unique_id = 99;
    return frame(h);
}

// False leaves *h and *payload untouched; payload may be null.
bool parse_frame(const std::string &f, header *h, std::string *payload) {
    if (f.size() < 4) {
        return false;
    }
    // Unsigned bytes, since a signed char of 0x80 or more would sign-extend and spoil the length.
    const auto *b = reinterpret_cast<const uint8_t *>(f.data());
    const uint32_t n = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    // The size check above keeps this subtraction from wrapping. With 10 bytes, n = 6 passes with
    // an empty payload and n = 7 fails.
    if (n > f.size() - 4) {
        return false;
    }
    gensc_nexi_header r;
    if (gensc_nexi_header_decode_ext(&r, b + 4, n, gensc_std_alloc, nullptr, 0) < 0) {
        gensc_nexi_header_free_ext(&r, gensc_std_release, nullptr, 0);
        return false;
    }
    *h = header{};
    h->has_function_id = r.has.function_id;
    h->function_id = r.function_id;
    h->has_request_id = r.has.request_id;
    h->request_id = r.request_id;
    h->has_status = r.has.status;
    h->status = r.status;
    h->has_last = r.has.last;
    h->last = r.last != 0;
    h->has_service_name = r.has.service_name;
    // A null pointer cannot initialise a std::string; has_service_name still tells absent from
    // empty.
    h->service_name = r.service_name ? r.service_name : "";
    h->has_node_address = r.has.node_address;
    h->node_address = r.node_address;
    h->has_pid = r.has.pid;
    h->pid = r.pid;
    h->has_version = r.has.version;
    h->version = r.version ? r.version : "";
    h->has_argv0 = r.has.argv0;
    h->argv0 = r.argv0 ? r.argv0 : "";
    h->has_unique_id = r.has.unique_id;
    h->unique_id = r.unique_id;
    // Only after the strings are copied into *h, as this releases the decoded ones.
    gensc_nexi_header_free_ext(&r, gensc_std_release, nullptr, 0);
    if (payload != nullptr) {
        *payload = f.substr(4 + n);
    }
    return true;
}

// The bare encoded endpoint, with no length prefix, sized and filled in two calls like a header.
std::string encode_endpoint(uint32_t address, uint32_t port) {
    const gensc_vexn_endpoint ep = fabric_test::endpoint(address, port);
    std::string s(gensc_vexn_endpoint_encode_ext(&ep, nullptr, 0, nullptr, nullptr, 0), '\0');
    gensc_vexn_endpoint_encode_ext(&ep, s.data(), s.size(), nullptr, nullptr, 0);
    return s;
}

}  // namespace ipc_fake
