// libFuzzer target of the directory protocol's frames, as the daemon and the
// client library read them (ds_wire::decode): what decodes must be within
// the bounds, encode again and decode to the same frame. Seeded from frames
// of every kind as both ends write them (ds_wire::encode).
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "ds_wire.hpp"
#include "fabric_fuzz.h"

namespace {

using fabric_fuzz::fail;

using ds_wire::Frame;
using ds_wire::Kind;

// Compares field by field, so the round-trip check sees just the fields named here. A field added
// to Frame has to be added here too, or its loss in encoding would pass unnoticed.
bool same(const Frame &a, const Frame &b) {
    return a.kind == b.kind && a.pid == b.pid && a.program == b.program && a.service_name == b.service_name &&
           a.services == b.services && a.status == b.status && a.registration_id == b.registration_id &&
           a.has_instance == b.has_instance && a.instance == b.instance && a.deleted == b.deleted;
}

// Copies the encoded buffer by its length, since a frame may hold zero bytes, and then frees it
// because encode hands over a malloc block.
std::string bytes_of(const Frame &f) {
    int len = 0;
    void *b = ds_wire::encode(f, &len);
    if (b == nullptr) fail("a frame that does not encode");
    std::string s(static_cast<char *>(b), static_cast<size_t>(len));
    free(b);
    return s;
}

void seeds(fabric_fuzz::Seeds &out) {
    ds_wire::Service s;
    s.has_id = s.has_endpoint = s.has_type = s.has_attributes = s.has_instance = true;
    s.id = 3;
    s.endpoint = std::string("\x08\x01\x10\x7f", 4);
    s.type = 1;
    s.instance = "rack0";
    ds_wire::Attribute a;
    a.has_key = a.has_int = a.has_string = a.has_bytes = true;
    a.key = 1;
    a.int_value = 2;
    a.string_value = "v";
    // The explicit length keeps both bytes. Built from the literal alone, the string would end at
    // the leading zero and be empty.
    a.bytes = std::string("\0\1", 2);
    s.attributes = {a};
    Frame hello;
    hello.kind = Kind::kHello;
    hello.pid = 4242;
    hello.program = "peer";
    Frame publish;
    publish.kind = Kind::kPublish;
    publish.service_name = "fsdb";
    publish.services = {s, s};
    Frame published;
    published.kind = Kind::kPublished;
    published.service_name = "fsdb";
    published.status = -1;
    Frame reg;
    reg.kind = Kind::kRegister;
    reg.service_name = "fgid";
    reg.registration_id = 7;
    reg.has_instance = true;
    reg.instance = "rack0";
    Frame registered;
    registered.kind = Kind::kRegistered;
    registered.registration_id = 7;
    // Starts as a copy of publish, so this seed also carries the service name and both service
    // entries.
    Frame notify = publish;
    notify.kind = Kind::kNotify;
    notify.registration_id = 7;
    notify.deleted = true;
    const Frame *frames[] = {&hello, &publish, &published, &reg, &registered, &notify};
    for (size_t i = 0; i < sizeof frames / sizeof frames[0]; i++)
        out.add("frame-" + std::to_string(i), bytes_of(*frames[i]));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fabric_fuzz::seed_mode(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Decoding reads a heap copy of exactly size bytes, so a read past the end leaves the block,
    // where an address sanitizer can report it.
    std::vector<uint8_t> in(data, data + size);
    Frame f;
    const char *why = nullptr;
    if (!ds_wire::decode(in.data(), in.size(), &f, &why)) {
        // Refusing an input is a normal result, but the decoder must then have set why.
        if (why == nullptr) fail("refused without a reason");
        return 0;
    }
    if (f.service_name.size() > ds_wire::kMaxName || f.program.size() > ds_wire::kMaxText ||
        f.instance.size() > ds_wire::kMaxText || f.services.size() > ds_wire::kMaxListed) {
        fail("a frame beyond the bounds decoded");
    }
    // The new bytes are not compared with the input. Only the two decoded frames must agree, so an
    // input may spell the same frame differently.
    const std::string again = bytes_of(f);
    Frame g;
    if (!ds_wire::decode(again.data(), again.size(), &g, &why) || !same(f, g)) fail("a frame that does not round-trip");
    return 0;
}
