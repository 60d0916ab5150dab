// What the client library and the daemon share: the frames of the directory
// protocol as plain C++ values with their checks, and the setting that says
// where the daemon listens.
#ifndef BRISEL_DS_WIRE_HPP
#define BRISEL_DS_WIRE_HPP

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace ds_wire {

// Bounds a frame must keep; a peer beyond them is misbehaving.
constexpr size_t kMaxName = 255;       // service name
constexpr size_t kMaxText = 1024;      // instance, string values, program
constexpr size_t kMaxBytes = 256;      // endpoint and bytes values
constexpr size_t kMaxServices = 64;    // per publication
constexpr size_t kMaxAttributes = 64;  // per service
constexpr size_t kMaxListed = 4096;    // services in one notify

struct Attribute {
    bool has_key = false, has_int = false, has_string = false, has_bytes = false;
    int32_t key = 0, int_value = 0;
    std::string string_value, bytes;
    bool operator==(const Attribute &) const = default;
};

struct Service {
    bool has_id = false, has_endpoint = false, has_type = false, has_attributes = false, has_instance = false;
    int32_t id = 0;
    std::string endpoint;  // the endpoint codec's bytes
    int32_t type = 0;
    std::vector<Attribute> attributes;
    std::string instance;
    bool operator==(const Service &) const = default;
};

enum class Kind { kHello, kPublish, kPublished, kRegister, kRegistered, kNotify };

struct Frame {
    Kind kind = Kind::kHello;
    uint32_t pid = 0;               // hello
    std::string program;            // hello
    std::string service_name;       // publish, published, register, notify
    std::vector<Service> services;  // publish, notify
    int32_t status = 0;             // published, registered
    uint32_t registration_id = 0;   // register, registered, notify
    bool has_instance = false;      // register
    std::string instance;           // register
    bool deleted = false;           // notify
};

// One transport message holding f: a malloc block of *len bytes, or null.
void *encode(const Frame &f, int *len);
// The frame of one transport message; false (why set) when it is not a
// well-formed frame within the bounds.
bool decode(const void *data, size_t len, Frame *f, const char **why);

// ---- Where the daemon is ----

struct Addr {
    uint32_t address = 0;  // host order
    uint32_t port = 0;
};

constexpr const char *kSettingVar = "BRISEL_DS_ADDR";
constexpr const char *kDefaultAddr = "127.0.0.1:7411";
constexpr const char *kRetryVar = "BRISEL_DS_RETRY_MS";
constexpr uint32_t kDefaultRetryMs = 1000;
// How long the daemon keeps a connection that has sent no frame yet (the
// services' setting of the same name).
constexpr const char *kHandshakeVar = "FABRIC_HANDSHAKE_MS";
constexpr uint32_t kDefaultHandshakeMs = 10000;

// "A.B.C.D:PORT".
bool parse_addr(const std::string &text, Addr *a);
std::string addr_text(const Addr &a);

// The setting: an address (*file left empty), or a file under $FABRIC_ROOT
// (*file its real path). False when it is neither.
bool read_setting(Addr *a, std::string *file);
// The address a file holds; false when it is missing or holds none.
bool read_addr_file(const std::string &path, Addr *a);
// Replaces the file's content at once (folders made as needed). With
// exclusive, only when there is no such file: false with errno EEXIST when
// there is.
bool write_addr_file(const std::string &path, const Addr &a, bool exclusive = false);
// Whether something accepts connections at a (waits up to timeout_ms).
bool reachable(const Addr &a, int timeout_ms);
uint32_t retry_ms();
uint32_t handshake_ms();

}  // namespace ds_wire

#endif
