/*
 * What the stubs use of the IPC runtime and the directory service that does
 * not exist yet in the tree: the message header record and its codec, the
 * INIT sender, the endpoint codec, the directory-service records and the
 * directory-service client calls. The runtime provides the definitions; the
 * records follow the shape the record generator gives (fields in field
 * order, then a union of presence bits).
 */
#ifndef STUBENG_STUB_IPC_H
#define STUBENG_STUB_IPC_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"
#include "gensc/gensc_runtime.h"
#include "ktrail.h"
#include "loopa.h"
#include "vexn.h"
#include "vexn_endpoint.h"

FABRIC_C_BEGIN

/* Message header of every frame (fields 1..10). */
typedef struct gensc_nexi_header {
    uint32_t function_id;
    uint32_t request_id;
    int32_t status;
    uint8_t last; /* reads 1 when absent */
    char *service_name;
    uint32_t node_address;
    uint32_t pid;
    char *version;
    char *argv0;
    int32_t unique_id;
    union {
        struct {
            unsigned int function_id : 1;
            unsigned int request_id : 1;
            unsigned int status : 1;
            unsigned int last : 1;
            unsigned int service_name : 1;
            unsigned int node_address : 1;
            unsigned int pid : 1;
            unsigned int version : 1;
            unsigned int argv0 : 1;
            unsigned int unique_id : 1;
        } has;
        uint32_t has_bits;
    };
} gensc_nexi_header;

FABRIC_API size_t gensc_nexi_header_encode_ext(const gensc_nexi_header *rec, void *buffer, size_t size,
                                               gensc_segment *segments, uint32_t *segment_count, uint32_t flags);
FABRIC_API int32_t gensc_nexi_header_decode_ext(gensc_nexi_header *rec, const void *data, size_t length,
                                                gensc_alloc_fn alloc, void *ctx, uint32_t flags);
FABRIC_API void gensc_nexi_header_free_ext(gensc_nexi_header *rec, gensc_release_fn release, void *ctx,
                                           uint32_t flags);

/*
 * Builds and sends the INIT frame of a connection: function id, unique id,
 * service name, node address and version as given, plus the process id and
 * program name. The stubs ignore the result.
 */
FABRIC_API int nexi_send_init_msg(vexn_handle_t *h, const char *service_name, uint32_t function_id,
                                  uint32_t unique_id, uint32_t local_address, const char *version);

/* Endpoint codec, for the directory service's endpoint bytes. */
FABRIC_API size_t gensc_vexn_endpoint_encode_ext(const gensc_vexn_endpoint *rec, void *buffer, size_t size,
                                                 gensc_segment *segments, uint32_t *segment_count,
                                                 uint32_t flags);
FABRIC_API int32_t gensc_vexn_endpoint_decode_ext(gensc_vexn_endpoint *rec, const void *data, size_t length,
                                                  gensc_alloc_fn alloc, void *ctx, uint32_t flags);

/* One attribute of a published service. */
typedef struct gensc_ds_service_attribute {
    int32_t key;
    int32_t int_value;
    char *string_value;
    uint8_t *bytes_value;
    uint64_t bytes_value_len;
    union {
        struct {
            unsigned int key : 1;
            unsigned int int_value : 1;
            unsigned int string_value : 1;
            unsigned int bytes_value : 1;
        } has;
        uint32_t has_bits;
    };
} gensc_ds_service_attribute;

/* One published instance of a service. */
typedef struct gensc_ds_service_info {
    int32_t id;
    uint8_t *endpoint;
    uint64_t endpoint_len;
    int32_t service_type;
    gensc_ds_service_attribute *attributes;
    int32_t attributes_count;
    char *service_instance;
    union {
        struct {
            unsigned int id : 1;
            unsigned int endpoint : 1;
            unsigned int service_type : 1;
            unsigned int attributes : 1;
            unsigned int service_instance : 1;
        } has;
        uint32_t has_bits;
    };
} gensc_ds_service_info;

/* What a server hands to brisel_ds_publish_service. */
typedef struct gensc_ds_service_publish_info {
    char *service_name;
    void *reserved;
    gensc_ds_service_info *service_info;
    int32_t service_info_count;
    union {
        struct {
            unsigned int service_name : 1;
            unsigned int reserved : 1;
            unsigned int service_info : 1;
        } has;
        uint32_t has_bits;
    };
} gensc_ds_service_publish_info;

/* What a server application hands to <service>_server_activate. */
typedef struct gensc_ds_service_description {
    gensc_vexn_endpoint endpoint;
    int32_t service_type; /* reads 3 when absent */
    gensc_ds_service_attribute *attributes;
    int32_t attributes_count;
    union {
        struct {
            unsigned int endpoint : 1;
            unsigned int service_type : 1;
            unsigned int attributes : 1;
        } has;
        uint32_t has_bits;
    };
} gensc_ds_service_description;

/* A client's request to hear of a service's endpoints. */
typedef struct gensc_ds_service_registration {
    char *service_name;
    void *reserved;
    int32_t reserved2;
    int32_t reserved3;
    char *service_instance;
    union {
        struct {
            unsigned int service_name : 1;
            unsigned int reserved : 1;
            unsigned int reserved2 : 1;
            unsigned int reserved3 : 1;
            unsigned int service_instance : 1;
        } has;
        uint32_t has_bits;
    };
} gensc_ds_service_registration;

/* The current endpoints of a registered service. */
typedef struct gensc_ds_service_notification {
    char *service_name;
    gensc_ds_service_info *service_info;
    int32_t service_info_count;
    union {
        struct {
            unsigned int service_name : 1;
            unsigned int service_info : 1;
        } has;
        uint32_t has_bits;
    };
} gensc_ds_service_notification;

/* The answer to a registration. */
typedef struct gensc_ds_registration_result {
    char *service_name;
    int32_t registration_id;
    union {
        struct {
            unsigned int service_name : 1;
            unsigned int registration_id : 1;
        } has;
        uint32_t has_bits;
    };
} gensc_ds_registration_result;

/* Releases the service infos (endpoint bytes, attributes, strings); not the record. */
FABRIC_API void gensc_ds_service_publish_info_free_ext(gensc_ds_service_publish_info *rec,
                                                       gensc_release_fn release, void *ctx, uint32_t flags);

/* Directory-service client. */
typedef struct brisel_ds_handle_s brisel_ds_handle_t;

typedef void (*brisel_ds_connect_cb_t)(brisel_ds_handle_t *ds, int status, void *ctx);
typedef void (*brisel_ds_disconnect_cb_t)(brisel_ds_handle_t *ds, int status, void *ctx);
typedef void (*brisel_ds_error_cb_t)(brisel_ds_handle_t *ds, int code);
typedef void (*brisel_ds_published_service_cb_t)(brisel_ds_handle_t *ds, const void *record, int a, int b,
                                                 void *ptr);
typedef void (*brisel_ds_registered_service_cb_t)(brisel_ds_handle_t *ds, const gensc_ds_registration_result *res,
                                                  int a, int status, void *ctx);
typedef int (*brisel_ds_notify_service_cb_t)(brisel_ds_handle_t *ds, const gensc_ds_service_notification *n);
typedef void (*brisel_ds_notify_deleted_service_cb_t)(brisel_ds_handle_t *ds, const void *record);
typedef void (*brisel_ds_unregistered_service_cb_t)(brisel_ds_handle_t *ds, const void *record, int a, int b,
                                                    void *ptr);
/* Stored and handed over by the stubs; its use is the directory service's. */
typedef void *(*brisel_ds_endpoint_factory_t)(void *ctx);

FABRIC_API int brisel_ds_handle_create(brisel_ds_handle_t **slot, loopa_t *loop, void *ctx);
FABRIC_API int brisel_ds_handle_destroy(brisel_ds_handle_t *ds);
FABRIC_API int brisel_ds_set_ktrail_info_parent_handle(brisel_ds_handle_t *ds, ktrail_hdl_t parent);
FABRIC_API int brisel_ds_set_ktrail_parent_handle(brisel_ds_handle_t *ds, ktrail_hdl_t parent);
FABRIC_API int brisel_ds_set_user_context(brisel_ds_handle_t *ds, void *ctx);
FABRIC_API void *brisel_ds_get_user_context(brisel_ds_handle_t *ds);
FABRIC_API int brisel_ds_set_ds_endpoint_factory(brisel_ds_handle_t *ds, brisel_ds_endpoint_factory_t fn,
                                                 void *ctx);
FABRIC_API int brisel_ds_set_option(brisel_ds_handle_t *ds, int option, const char *value);
FABRIC_API int brisel_ds_set_connect_callback(brisel_ds_handle_t *ds, brisel_ds_connect_cb_t cb);
FABRIC_API int brisel_ds_set_disconnect_callback(brisel_ds_handle_t *ds, brisel_ds_disconnect_cb_t cb);
FABRIC_API int brisel_ds_set_error_callback(brisel_ds_handle_t *ds, brisel_ds_error_cb_t cb);
FABRIC_API int brisel_ds_set_published_service_callback(brisel_ds_handle_t *ds,
                                                        brisel_ds_published_service_cb_t cb);
FABRIC_API int brisel_ds_set_notify_service_callback(brisel_ds_handle_t *ds, brisel_ds_notify_service_cb_t cb);
FABRIC_API int brisel_ds_set_notify_deleted_service_callback(brisel_ds_handle_t *ds,
                                                             brisel_ds_notify_deleted_service_cb_t cb);
FABRIC_API int brisel_ds_set_registered_service_callback(brisel_ds_handle_t *ds,
                                                         brisel_ds_registered_service_cb_t cb);
FABRIC_API int brisel_ds_set_unregistered_service_callback(brisel_ds_handle_t *ds,
                                                           brisel_ds_unregistered_service_cb_t cb);
FABRIC_API int brisel_ds_connect(brisel_ds_handle_t *ds, void *ctx);
FABRIC_API int brisel_ds_publish_service(brisel_ds_handle_t *ds, gensc_ds_service_publish_info *info, int flags);
FABRIC_API int brisel_ds_register_service_notification(brisel_ds_handle_t *ds,
                                                       gensc_ds_service_registration *reg, void *ctx);

FABRIC_C_END

#endif
