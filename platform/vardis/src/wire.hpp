// The agent's protocol, shared by the daemon, its client libraries and its
// tool: frames, the C++ forms of values and key paths, and the socket.
//
// Every message is a 4-byte big-endian length and that many bytes: a
// message type, then its fields in order. Integers are little-endian, texts
// a u32 length and the bytes. Readers check every length against what is
// left and against the bounds below; a message that does not read whole is
// malformed and its sender is dropped.
//
// Connections: a library handle (obk) keeps one connection on its event
// loop for registrations, requests to its callbacks and their answers;
// sessions (vkb, vmx, the tool) are blocking connections with one request
// at a time. Requests carry an id; the daemon answers each with kResult
// (id, code, text, then what the request asks for).
#ifndef VARDIS_WIRE_HPP
#define VARDIS_WIRE_HPP

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "vardis.h"

namespace vwire {

constexpr uint32_t kMaxFrame = 16u << 20;
constexpr uint32_t kMaxText = 1u << 20;  // one text value
constexpr uint32_t kMaxName = 255;       // callpoint, client and node names
constexpr uint32_t kMaxPath = 4096;      // a path text
constexpr uint32_t kMaxItems = 65536;    // values of a reply, nodes of a tree

enum Msg : uint8_t {
    // library handle to daemon
    kHello = 1,       // str name, u32 pid
    kRegCallpoint,    // rid, str name, u8 handlers, u8 ranged [u8 n, n values, n values, str path]
    kRegAction,       // rid, str name
    kRegValpoint,     // rid, str name
    kOperActivate,    // rid, u8 disconnect_on_replace
    kSubscribe,       // rid, u32 ns, str path, i32 priority -> u32 subscription
    kConfActivate,    // rid: every subscription hears a first notification
    kConfShutdown,    // rid: the subscriptions go
    kVmxActivate,     // rid, then kVmxActivated
    kReplyNextKey,    // rid, i32 n, n values, i64 next
    kReplyTagValues,  // rid, tag values
    kReplyValue,      // rid, value
    kReplyNotFound,   // rid
    kReplyError,      // rid, str text
    kReplyAction,     // rid, tag values
    kReplyStatus,     // rid, i32 code, str text (validation)
    kSubDone,         // u32 subscription: its oldest change set is handled
    // session to daemon, answered by kResult
    kSetNamespace = 40,  // rid, u32 ns
    kCd,                 // rid, str path
    kExists,             // rid, str path -> u8
    kNumInstances,       // rid, str path -> i32
    kGet,                // rid, str path -> value
    kDiff,               // rid, u32 subscription -> change tree
    kUserSession,        // rid, str user, str context, u32 n, n str groups
    kStartTrans,         // rid, i32 db, i32 mode, str location -> u32 transaction
    kTransNamespace,     // rid, u32 th, u32 ns
    kTransExists,        // rid, u32 th, str path -> u8
    kTransCreate,        // rid, u32 th, str path
    kTransDelete,        // rid, u32 th, str path
    kTransSet,           // rid, u32 th, str path, str value text
    kApply,              // rid, u32 th
    kFinish,             // rid, u32 th
    kEndUserSession,     // rid
    kAttach,             // rid, u32 ns, u32 th
    kDetach,             // rid, u32 th
    kSchema,             // rid, str path -> key path, schema tree
    kOper,               // rid, u8 op, key path, i64 next -> the callpoint's answer
    kAction,             // rid, str path, u32 n, n (str name, str value) -> tag values
    kConfig,             // rid, str path -> data tree
    kRegistrations,      // rid -> u32 n, n (str kind, str name, str client, u32 pid, str range)
    // daemon to library handle
    kResult = 80,   // rid, i32 code, str text, then the request's answer
    kCall,          // rid, u8 op, str callpoint, key path, i64 next
    kActionCall,    // rid, str actionpoint, u32 tag, u32 ns, key path, tag values
    kActionAbort,   // rid
    kValidateInit,  // rid, u32 th
    kValidate,      // rid, u32 th, str valpoint, key path, value
    kValidateStop,  // rid, u32 th
    kSubNotify,     // u32 subscription
    kVmxActivated,  // -
    kError,         // u64 code: for the error callback
};

// Data request operations (kCall, kOper).
enum Op : uint8_t { kGetElem = 1, kGetNext = 2, kGetObject = 3 };

// Handler slots a callpoint fills (kRegCallpoint).
enum Handlers : uint8_t { kHasGetElem = 1, kHasGetNext = 2, kHasGetObject = 4 };

// A value that owns its text.
struct Value {
    uint32_t type = C_NONE;
    uint32_t tag = 0, ns = 0;  // C_XMLTAG
    int64_t i = 0;             // C_INT32, C_INT64, C_BOOL
    uint64_t u = 0;            // C_UINT8, C_UINT32, C_UINT64
    std::string text;          // C_STR, C_BUF

    static Value xmltag(uint32_t tag, uint32_t ns = 0);
    static Value str(const std::string &s, uint32_t type = C_BUF);
    static Value int32(int32_t v);
    static Value boolean(bool v);

    bool is_text() const { return type == C_STR || type == C_BUF; }
    bool is_signed() const { return type == C_INT32 || type == C_INT64; }
    bool is_unsigned() const { return type == C_UINT8 || type == C_UINT32 || type == C_UINT64; }
    // The C form; its pointers are into this value.
    vardis_value_t view() const;
    // Readable text: texts as they are, numbers in decimal, booleans true/false.
    std::string show() const;
    // Same kind and payload; text kinds compare as texts.
    bool operator==(const Value &o) const;
};

// Ordering of keys of one kind (texts as texts, numbers by value).
int compare(const Value &a, const Value &b);

// The C value in owned form; false for an unknown kind or a null text.
bool from_c(const vardis_value_t &v, Value *out);

using Row = std::vector<Value>;

// rows[0] is the innermost element.
struct KeyPath {
    std::vector<Row> rows;
};
// The C form, pointing into kp; false when it has too many rows or keys.
bool to_c(const KeyPath &kp, vardis_hkeypath_t *out);
bool from_c(const vardis_hkeypath_t &in, KeyPath *out);

struct TagValue {
    uint32_t tag = 0, ns = 0;
    Value v;
};

// Operations of a change (the MOP_* values of vkb.h).
enum Mop : uint8_t { kMopCreated = 1, kMopDeleted, kMopModified, kMopValueSet, kMopMovedAfter, kMopAttrSet };

// One change of a commit, as a subscriber iterates it: the operation
// (Mop), the node's key path, its old and new value (leaves) and,
// for a node whose content changed, the changes below it.
struct Change {
    uint8_t op = 0;
    KeyPath kp;
    bool has_old = false, has_new = false;
    Value old_value, new_value;
    std::vector<Change> children;
};

// A tree of data, as the tool prints it: a node's name and tag, for a list
// entry its keys, for a leaf its value.
struct Tree {
    std::string name;
    uint32_t tag = 0;
    bool entry = false, leaf = false;
    std::vector<Value> keys;
    Value value;
    std::vector<Tree> children;
};

class Writer;
class Reader;
void encode(Writer &w, const std::vector<Change> &changes);
bool decode(Reader &r, std::vector<Change> *changes);
void encode(Writer &w, const Tree &t);
bool decode(Reader &r, Tree *t);

class Writer {
public:
    explicit Writer(uint8_t type);
    Writer &u8(uint8_t v);
    Writer &u32(uint32_t v);
    Writer &i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Writer &u64(uint64_t v);
    Writer &i64(int64_t v) { return u64(static_cast<uint64_t>(v)); }
    Writer &str(const std::string &s);
    Writer &value(const Value &v);
    Writer &values(const std::vector<Value> &vs);
    Writer &keypath(const KeyPath &kp);
    Writer &tag_values(const std::vector<TagValue> &tvs);
    // The whole message, length first. Empty when it is over kMaxFrame.
    std::string finish();

private:
    std::string b_;
};

class Reader {
public:
    // payload: a message without its length.
    explicit Reader(const std::string &payload) : p_(payload.data()), end_(payload.data() + payload.size()) {}
    uint8_t u8();
    uint32_t u32();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64();
    int64_t i64() { return static_cast<int64_t>(u64()); }
    std::string str(uint32_t max = kMaxText);
    Value value();
    std::vector<Value> values(uint32_t max);
    KeyPath keypath();
    std::vector<TagValue> tag_values();
    // Marks the message malformed.
    void fail() { ok_ = false; }
    bool ok() const { return ok_; }
    // Everything read, nothing left over.
    bool done() const { return ok_ && p_ == end_; }

private:
    bool take(size_t n, const char **at);
    const char *p_, *end_;
    bool ok_ = true;
};

// ---- The socket ----

constexpr const char *kSocketVar = "VARDIS_SOCKET";
constexpr const char *kDefaultSocket = "/run/vardis/vardisd.sock";
constexpr const char *kCallTimeoutVar = "VARDIS_CALL_TIMEOUT_MS";
constexpr int kDefaultCallTimeoutMs = 10000;
constexpr const char *kHandshakeVar = "FABRIC_HANDSHAKE_MS";
constexpr int kDefaultHandshakeMs = 10000;

// The daemon's socket: the setting (an absolute path, taken under
// $FABRIC_ROOT), or the default under $FABRIC_ROOT.
std::string socket_path();
// How long the daemon waits for a client's answer.
int call_timeout_ms();
// How long the daemon keeps a connection that has sent nothing yet.
int handshake_ms();
// How long a session waits for the daemon: longer, so the daemon's own
// timeout is what a caller sees.
int session_timeout_ms();

// A blocking connection to the daemon, or -1 (errno set).
int connect_agent();
// A blocking connection to a Unix socket, or -1 (errno set).
int connect_socket(const std::string &path);
// A non-blocking listening Unix socket at path, its folders made. A socket
// file left there is replaced, unless a live server answers on it
// (EADDRINUSE) and keep_live is set. -1 with errno on failure.
int listen_socket(const std::string &path, bool keep_live);
// Writes all of data; false on error or when the peer is gone.
bool write_all(int fd, const std::string &data);
// The next message of a blocking socket, without its length: 0, -1 lost or
// malformed, -2 nothing within timeout_ms.
int read_frame(int fd, std::string *payload, int timeout_ms);

// Messages out of a non-blocking stream.
class FrameIn {
public:
    // Reads what the socket has: false when it ended or failed.
    bool fill(int fd);
    // 1 and the next whole message, 0 when more is needed, -1 malformed.
    int next(std::string *payload);

private:
    std::string buf_;
    size_t off_ = 0;
};

// A session's answer.
struct Result {
    int code = 0;
    std::string text;
    std::string payload;  // the whole message
    Reader rest() const;  // positioned after the code and text
};
// Sends a request (built by Writer with rid first) on a blocking session
// socket and waits for its kResult: 0 and the result, or -1 (connection
// lost, malformed or late).
int call(int fd, uint32_t rid, const std::string &request, Result *res);

}  // namespace vwire

#endif
