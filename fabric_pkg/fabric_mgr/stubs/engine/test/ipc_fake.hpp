// What the stub unit tests put around the stubs beside the fake transport:
// a scriptable directory service in place of the client library, headers
// and frames as a peer writes and reads them (through the runtime's codec),
// and endpoint encodings longer than the codec writes.
#ifndef STUBENG_TEST_IPC_FAKE_HPP
#define STUBENG_TEST_IPC_FAKE_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "brisel_ds.h"
#include "nexi_records.h"

namespace ipc_fake {

// The program name nexi_send_init_msg puts in INIT: this program's.
const char *init_argv0();

// A header as the tests build and read it (presence by field).
struct header {
    bool has_function_id = false, has_request_id = false, has_status = false, has_last = false;
    uint32_t function_id = 0, request_id = 0;
    int32_t status = 0;
    bool last = true;
    bool has_service_name = false, has_version = false, has_argv0 = false;
    std::string service_name, version, argv0;
    uint32_t node_address = 0, pid = 0;
    int32_t unique_id = 0;
    bool has_node_address = false, has_pid = false, has_unique_id = false;
};

header fid(uint32_t function_id);
std::string encode_header(const header &h);
// A whole frame: 4-byte big-endian header length, header, payload.
std::string frame(const header &h, const std::string &payload = "");
std::string init_frame(const std::string &service, uint32_t node_address = 0x7f000001, uint32_t pid = 4242,
                       const std::string &version = "0.0.1", const std::string &argv0 = "peer");
// Splits a frame; false when it is not one.
bool parse_frame(const std::string &frame, header *h, std::string *payload);

// Directory service.
namespace ds {

struct published {
    std::string service_name;
    int32_t service_type = 0;
    std::string endpoint;  // encoded bytes
    bool has_instance = false;
    std::string instance;
    struct attribute {
        int32_t key, int_value;
        bool has_string;
        std::string string_value;
        bool has_bytes;
        std::string bytes_value;
    };
    std::vector<attribute> attributes;
};

struct registration {
    std::string service_name;
    bool has_instance = false;
    std::string instance;
};

void reset();
// Handles created, oldest first (destroyed ones included).
std::vector<brisel_ds_handle_t *> handles();
bool destroyed(brisel_ds_handle_t *h);
void *context(brisel_ds_handle_t *h);
std::string option4(brisel_ds_handle_t *h);
std::vector<published> publications(brisel_ds_handle_t *h);
std::vector<registration> registrations(brisel_ds_handle_t *h);
// The next `times` calls of fn answer rc (brisel_ds_handle_create,
// brisel_ds_connect, brisel_ds_publish_service).
void script(const std::string &fn, int rc, int times = 1);

// Callbacks as the directory service would make them.
void fire_connect(brisel_ds_handle_t *h, int status);
void fire_registered(brisel_ds_handle_t *h, int status, int32_t registration_id = 7);
// The current endpoints of the service; each entry's bytes as given.
int fire_notify(brisel_ds_handle_t *h, const std::vector<std::string> &endpoint_bytes);
void fire_deleted(brisel_ds_handle_t *h);
void fire_error(brisel_ds_handle_t *h, int code);

}  // namespace ds

std::string encode_endpoint(uint32_t address, uint32_t port);
// Encoded endpoints get this many more bytes (an unknown field) from now on.
void set_endpoint_padding(size_t bytes);

}  // namespace ipc_fake

#endif
