// The agent's running configuration on disk (see store.hpp).
#include "store.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fabric_root.h"

namespace vstore {

namespace {

using vdata::DNode;
using vschema::Node;
using vschema::Step;
using vschema::Steps;
using vwire::Value;

// Flattens the configuration tree into a list of edits, stores them as one length-prefixed frame,
// and rebuilds a tree by replaying them. save collects the edits with edits_of, frames them and
// swaps the file in by rename; load checks length, type and magic, then hands each edit to
// replay_edit on a fresh tree. Both sides have to agree on the field order: type, magic, count,
// then for each edit an op, a key path and, for kSet, a value.
constexpr uint8_t kFileType = 0x5c;
const char kMagic[] = "vardisd running configuration 1";
constexpr uint8_t kCreate = 1, kSet = 2;

struct Edit {
    uint8_t op;
    Steps steps;
    Value v;
};

// Parents come before their children in out, so an entry is made before its leaves are set. A
// container without presence gets no edit of its own and is left to be made on the way to what
// lies below it. For an entry /a/b{1} with a key leaf and a leaf mtu, the edits are create /a/b{1}
// and set /a/b{1}/mtu.
void edits_of(const DNode &n, const Steps &at, std::vector<Edit> *out) {
    for (const auto &c : n.children) {
        const Node &s = *c->s;
        if (s.kind == vschema::kLeaf && n.s->kind == vschema::kList && n.s->is_key(&s))
            continue;  // made with the entry
        Step st;
        st.node = &s;
        st.keyed = s.kind == vschema::kList;
        st.keys = c->keys;
        Steps here = at;
        here.push_back(st);
        if (s.kind == vschema::kLeaf) {
            out->push_back(s.type == vschema::kEmpty ? Edit{kCreate, here, {}} : Edit{kSet, here, c->value});
            continue;
        }
        if (s.kind == vschema::kList || s.presence) out->push_back({kCreate, here, {}});
        edits_of(*c, here, out);
    }
}

// Reads errno, so it has to run before another call, such as close, can change it.
std::string err_text(const std::string &what, const std::string &file) {
    return what + " " + file + ": " + strerror(errno);
}

// Makes the folders that lead to path.
bool make_parents(const std::string &path, std::string *why) {
    // The search starts at 1 to pass over the leading slash, and what follows the last slash is
    // the file itself. /var/lib/vardis/running.conf makes /var, /var/lib and /var/lib/vardis.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string dir = path.substr(0, at);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = err_text("cannot make", dir);
            return false;
        }
    }
    return true;
}

bool write_all(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::unique_ptr<DNode> empty_tree(const vschema::Schema &schema) {
    auto t = std::make_unique<DNode>();
    t->s = &schema.root();
    return t;
}

}  // namespace

std::string path() {
    const char *p = getenv("VARDIS_STORE");
    // An empty or relative VARDIS_STORE is ignored in favour of the default.
    return fabric_path(std::string(p != nullptr && p[0] == '/' ? p : "/var/lib/vardis/running.conf"));
}

bool save(const DNode &root, const std::string &file, std::string *why) {
    std::vector<Edit> edits;
    edits_of(root, {}, &edits);
    vwire::Writer w(kFileType);
    w.str(kMagic).u32(static_cast<uint32_t>(edits.size()));
    for (const Edit &e : edits) {
        w.u8(e.op).keypath(vschema::to_keypath(e.steps));
        if (e.op == kSet) w.value(e.v);
    }
    const std::string data = w.finish();
    if (data.empty()) {
        *why = "the configuration is too large to store";
        return false;
    }
    if (!make_parents(file, why)) return false;
    // Kept beside the target, so that the rename stays within one folder and replaces the old file
    // in one step.
    const std::string tmp = file + ".new";
    (void)unlink(tmp.c_str());
    // O_EXCL refuses a name that exists, which is why a .new left by an interrupted save is
    // unlinked first.
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = err_text("cannot write", tmp);
        return false;
    }
    // Synced before the rename, so that the final name does not come to point at data that has yet
    // to reach the disk.
    const bool ok = write_all(fd, data) && fsync(fd) == 0;
    if (!ok) *why = err_text("cannot write", tmp);
    close(fd);
    if (ok && rename(tmp.c_str(), file.c_str()) != 0) {
        *why = err_text("cannot replace", file);
        (void)unlink(tmp.c_str());
        return false;
    }
    if (!ok) (void)unlink(tmp.c_str());
    return ok;
}

namespace {

// The whole file, at most one frame and a little more; false when it cannot
// be read (a missing file reads as empty and *missing).
bool read_file(const std::string &file, std::string *data, bool *missing, std::string *why) {
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        if (!*missing) *why = err_text("cannot read", file);
        return *missing;
    }
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && data->size() <= vwire::kMaxFrame + 4) data->append(buf, n);
    // n is 0 at the end of the file, negative on an error, and still positive when the file
    // outgrew the limit; the last two count as failures.
    const bool read_ok = n == 0;
    close(fd);
    if (!read_ok) *why = err_text("cannot read", file);
    return read_ok;
}

// Replays one stored edit; the fault when the schema does not take it.
bool replay_edit(const vschema::Schema &schema, DNode *tree, uint8_t op, const vwire::KeyPath &kp, const Value &v,
                 std::string *fault) {
    Steps steps;
    int code = 0;
    bool ok = vschema::from_keypath(schema, kp, &steps, fault) && !steps.empty();
    if (ok && op == kSet) {
        const Node &leaf = *steps.back().node;
        // The schema may have changed since the file was written, so the leaf may have another
        // type by now or be no leaf at all.
        ok = leaf.kind == vschema::kLeaf && leaf.type != vschema::kEmpty && vschema::value_fits(v, leaf.type);
        if (!ok) *fault = vschema::show(steps) + " does not take the value " + v.show();
    }
    if (ok) {
        ok = op == kSet ? vdata::set(*tree, steps, v, true, &code, fault)
                        : vdata::create(*tree, steps, true, &code, fault);
    }
    return ok;
}

}  // namespace

bool load(const vschema::Schema &schema, const std::string &file, std::unique_ptr<DNode> *out,
          std::vector<std::string> *skipped, std::string *why) {
    *out = empty_tree(schema);
    std::string data;
    bool missing = false;
    if (!read_file(file, &data, &missing, why)) return false;
    if (missing) return true;
    uint32_t len = 0;
    // The first four bytes give the payload's length, high byte first, and must match the file's
    // size exactly. A 300-byte file has to start with 00 00 01 28, which is 296.
    for (size_t i = 0; i < 4 && i < data.size(); ++i) len = len << 8 | static_cast<unsigned char>(data[i]);
    if (data.size() < 5 || len != data.size() - 4) {
        *why = file + " is not a stored configuration (its length does not match)";
        return false;
    }
    const std::string payload = data.substr(4);
    vwire::Reader r(payload);
    if (r.u8() != kFileType || r.str(vwire::kMaxName) != kMagic) {
        *why = file + " is not a stored configuration";
        return false;
    }
    const uint32_t count = r.u32();
    // Built aside and moved to *out at the very end, so a file that proves damaged halfway leaves
    // the empty tree in *out.
    std::unique_ptr<DNode> tree = empty_tree(schema);
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint8_t op = r.u8();
        const vwire::KeyPath kp = r.keypath();
        Value v;
        if (op == kSet) v = r.value();
        if (!r.ok() || (op != kCreate && op != kSet)) break;
        std::string fault;
        // A refused edit does not end the load: its fields have been read, so the reader already
        // stands at the next one.
        if (!replay_edit(schema, tree.get(), op, kp, v, &fault)) {
            skipped->push_back("edit " + std::to_string(i) + ": " + fault);
        }
    }
    if (!r.done()) {
        *why = file + " is cut short or damaged";
        return false;
    }
    *out = std::move(tree);
    return true;
}

}  // namespace vstore
