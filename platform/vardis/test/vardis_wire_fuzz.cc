// libFuzzer target of the management agent's message fields, as its
// clients and the daemon read them (vwire::Reader): the first byte picks
// what the rest is read as (a value, values, a key path, tag values, a
// change tree, a data tree). What reads whole is written again (Writer),
// and that must read whole and write the same bytes. Seeded with fields
// written by Writer as the daemon and the libraries write them.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fabric_fuzz.h"
#include "wire.hpp"

namespace {

using fabric_fuzz::fail;

using vwire::Reader;
using vwire::Writer;

enum what : uint8_t { W_VALUE, W_VALUES, W_KEYPATH, W_TAG_VALUES, W_CHANGES, W_TREE, what_count };

// Reads one field of kind w from r and writes it to out; false when it did not read whole.
bool reread(uint8_t w, Reader &r, Writer &out) {
    switch (w) {
    case W_VALUE:
        out.value(r.value());
        break;
    case W_VALUES:
        out.values(r.values(vwire::kMaxItems));
        break;
    case W_KEYPATH:
        out.keypath(r.keypath());
        break;
    case W_TAG_VALUES:
        out.tag_values(r.tag_values());
        break;
    case W_CHANGES: {
        std::vector<vwire::Change> c;
        if (!vwire::decode(r, &c)) return false;
        vwire::encode(out, c);
        break;
    }
    default: {
        vwire::Tree t;
        if (!vwire::decode(r, &t)) return false;
        vwire::encode(out, t);
        break;
    }
    }
    return r.done();
}

// The payload of a message: without its length and type.
std::string body(const std::string &message) { return message.size() >= 5 ? message.substr(5) : ""; }

void seeds(fabric_fuzz::Seeds &out) {
    vwire::Value s = vwire::Value::str("eth0"), n = vwire::Value::int32(-7), t = vwire::Value::xmltag(12, 3),
                 b = vwire::Value::boolean(true);
    vwire::KeyPath kp;
    kp.rows.push_back({t});
    kp.rows.push_back({s, n});
    std::vector<vwire::TagValue> tvs{{1, 0, s}, {2, 3, n}};
    vwire::Change leaf;
    leaf.op = vwire::kMopValueSet;
    leaf.kp = kp;
    leaf.has_old = leaf.has_new = true;
    leaf.old_value = n;
    leaf.new_value = b;
    vwire::Change node;
    node.op = vwire::kMopModified;
    node.kp = kp;
    node.children = {leaf, leaf};
    vwire::Tree tree;
    tree.name = "interfaces";
    tree.tag = 5;
    vwire::Tree entry;
    entry.name = "interface";
    entry.entry = true;
    entry.keys = {s};
    vwire::Tree value;
    value.name = "mtu";
    value.leaf = true;
    value.value = n;
    entry.children = {value};
    tree.children = {entry, entry};
    const auto seed = [&](uint8_t w, Writer &&wr) {
        out.add("field-" + std::to_string(w), std::string(1, w) + body(wr.finish()));
    };
    seed(W_VALUE, std::move(Writer(0).value(s)));
    seed(W_VALUES, std::move(Writer(0).values({s, n, t, b})));
    seed(W_KEYPATH, std::move(Writer(0).keypath(kp)));
    seed(W_TAG_VALUES, std::move(Writer(0).tag_values(tvs)));
    Writer c(0);
    vwire::encode(c, std::vector<vwire::Change>{node, leaf});
    seed(W_CHANGES, std::move(c));
    Writer tr(0);
    vwire::encode(tr, tree);
    seed(W_TREE, std::move(tr));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fabric_fuzz::seed_mode(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t w = data[0] % what_count;
    const std::string in(reinterpret_cast<const char *>(data + 1), size - 1);
    Reader r(in);
    Writer once(0);
    if (!reread(w, r, once)) return 0;
    const std::string first = once.finish();
    if (first.empty()) return 0;              // over the frame limit
    const std::string written = body(first);  // the reader points into it
    Reader again(written);
    Writer twice(0);
    if (!reread(w, again, twice)) fail("what was written does not read whole");
    if (twice.finish() != first) fail("what was read twice writes other bytes");
    return 0;
}
