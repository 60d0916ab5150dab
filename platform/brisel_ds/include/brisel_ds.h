/*
 * The directory service: servers publish where their services listen,
 * clients hear of a service's endpoints. A daemon (brisel_dsd) keeps the
 * directory; this library is its client, carried by the transport (vexn) on
 * the caller's event loop.
 *
 * Where the daemon is: the setting BRISEL_DS_ADDR, either "A.B.C.D:PORT"
 * (default "127.0.0.1:7411") or an absolute path, taken under $FABRIC_ROOT,
 * of a file holding that text (the daemon writes it when it listens; read
 * again at every connection attempt). Attempts after the first, after a
 * failed one and after a lost connection wait BRISEL_DS_RETRY_MS
 * milliseconds (default 1000).
 *
 * The handle keeps what it published and registered and replays both to the
 * daemon after every reconnection before it calls the connect callback, so a
 * restarted daemon learns them again; publishing a service name again, or
 * registering a service name and instance again, replaces the earlier one
 * (callers that publish or register again from their connect callback, as
 * the stubs do, change nothing). A publication lives as long as the handle's
 * connection: the daemon withdraws it when the handle is destroyed or its
 * process dies, and tells every registered client.
 *
 * A restarted daemon learns the publications one publisher at a time. So
 * that its first lists do not take a live server from its clients, after a
 * reconnection a registration hears at once only a list that still holds
 * every endpoint it last heard; shorter ones wait four retry delays (half a
 * second at the least), and the latest of them is told then, unless a list
 * that holds them all came meanwhile.
 *
 * Endpoints travel as the bytes of gensc_vexn_endpoint_encode_ext. A
 * published endpoint without a port (or address) is completed before it is
 * sent from the publisher's listening transport: the handle's user context
 * is the server handle of the publishing stub, and <service>_server_get_transport
 * (the stub's getter, bound by name in the process) gives that transport.
 *
 * Threads: every call is made on the thread of the handle's loop (or before
 * the loop runs); every callback runs on that loop, with the directory
 * service's records valid during the call only. A callback may destroy the
 * handle; no callback follows.
 *
 * Results: 0 success, -1 failure.
 */
#ifndef BRISEL_DS_H
#define BRISEL_DS_H

#include <stdint.h>

#include "fabric_export.h"
#include "gensc/gensc_runtime.h"
#include "ktrail.h"
#include "loopa.h"
#include "vexn_endpoint.h"

FABRIC_C_BEGIN

/* ---- Records (fields in order, then a presence bit per field) ---- */

/* One attribute of a published service (the rack server puts its rack number under key 10). */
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
    uint8_t *endpoint; /* gensc_vexn_endpoint_encode_ext bytes */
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
    int32_t service_type; /* 3 when cleared */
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

/* A client's request to hear of a service's endpoints (the instance narrows it). */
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

/* The current endpoints of a registered service, oldest publication first. */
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

/* Every field absent (and the description's service type 3). */
FABRIC_API void gensc_ds_service_attribute_init(gensc_ds_service_attribute *r);
FABRIC_API void gensc_ds_service_info_init(gensc_ds_service_info *r);
FABRIC_API void gensc_ds_service_publish_info_init(gensc_ds_service_publish_info *r);
FABRIC_API void gensc_ds_service_description_init(gensc_ds_service_description *r);
FABRIC_API void gensc_ds_service_registration_init(gensc_ds_service_registration *r);

/*
 * Releases through release everything the record holds: the service name,
 * and the service infos with their endpoint bytes, attributes (string and
 * bytes values) and instances; those fields are left absent. The record
 * itself stays the caller's. flags are not used.
 */
FABRIC_API void gensc_ds_service_publish_info_free_ext(gensc_ds_service_publish_info *rec, gensc_release_fn release,
                                                       void *ctx, uint32_t flags);

/* ---- Client ---- */

typedef struct brisel_ds_handle_s brisel_ds_handle_t;

/* status 0: connected (publications and registrations replayed); else a negative errno of the attempt. */
typedef void (*brisel_ds_connect_cb_t)(brisel_ds_handle_t *ds, int status, void *ctx);
/* status 0: the daemon closed the connection; -1: it failed. A new attempt follows. */
typedef void (*brisel_ds_disconnect_cb_t)(brisel_ds_handle_t *ds, int status, void *ctx);
/* code: a negative errno, -EPROTO when the daemon sent what the handle cannot read. */
typedef void (*brisel_ds_error_cb_t)(brisel_ds_handle_t *ds, int code);
/* The daemon took a publication: (the record published, status 0, its service count, user context). */
typedef void (*brisel_ds_published_service_cb_t)(brisel_ds_handle_t *ds, const void *record, int status, int count,
                                                 void *ctx);
/* The daemon took a registration: (result, 0, status 0, the registration's context). */
typedef void (*brisel_ds_registered_service_cb_t)(brisel_ds_handle_t *ds, const gensc_ds_registration_result *res,
                                                  int a, int status, void *ctx);
/* The current endpoints of a registered service; an empty list: none left. Result not used. */
typedef int (*brisel_ds_notify_service_cb_t)(brisel_ds_handle_t *ds, const gensc_ds_service_notification *n);
/* The services of a withdrawn publication (a gensc_ds_service_notification); the new list follows. */
typedef void (*brisel_ds_notify_deleted_service_cb_t)(brisel_ds_handle_t *ds, const void *record);
/* Kept for the stubs; this directory has no unregistration and never calls it. */
typedef void (*brisel_ds_unregistered_service_cb_t)(brisel_ds_handle_t *ds, const void *record, int a, int b,
                                                    void *ptr);
/* Stored; this directory does not call it. */
typedef void *(*brisel_ds_endpoint_factory_t)(void *ctx);

/* A handle on loop in *slot (ctx its user context); -1 with *slot null. */
FABRIC_API int brisel_ds_handle_create(brisel_ds_handle_t **slot, loopa_t *loop, void *ctx);
/* Withdraws its publications, ends its connection; no callback follows. Released on a later loop turn. */
FABRIC_API int brisel_ds_handle_destroy(brisel_ds_handle_t *ds);
/* Buffers for the handle's info and error trace lines. */
FABRIC_API int brisel_ds_set_ktrail_info_parent_handle(brisel_ds_handle_t *ds, ktrail_hdl_t parent);
FABRIC_API int brisel_ds_set_ktrail_parent_handle(brisel_ds_handle_t *ds, ktrail_hdl_t parent);
FABRIC_API int brisel_ds_set_user_context(brisel_ds_handle_t *ds, void *ctx);
FABRIC_API void *brisel_ds_get_user_context(brisel_ds_handle_t *ds);
FABRIC_API int brisel_ds_set_ds_endpoint_factory(brisel_ds_handle_t *ds, brisel_ds_endpoint_factory_t fn, void *ctx);
/* Option 4: a string, copied and kept; -1 for other options. */
FABRIC_API int brisel_ds_set_option(brisel_ds_handle_t *ds, int option, const char *value);
FABRIC_API int brisel_ds_set_connect_callback(brisel_ds_handle_t *ds, brisel_ds_connect_cb_t cb);
FABRIC_API int brisel_ds_set_disconnect_callback(brisel_ds_handle_t *ds, brisel_ds_disconnect_cb_t cb);
FABRIC_API int brisel_ds_set_error_callback(brisel_ds_handle_t *ds, brisel_ds_error_cb_t cb);
FABRIC_API int brisel_ds_set_published_service_callback(brisel_ds_handle_t *ds, brisel_ds_published_service_cb_t cb);
FABRIC_API int brisel_ds_set_notify_service_callback(brisel_ds_handle_t *ds, brisel_ds_notify_service_cb_t cb);
FABRIC_API int brisel_ds_set_notify_deleted_service_callback(brisel_ds_handle_t *ds,
                                                             brisel_ds_notify_deleted_service_cb_t cb);
FABRIC_API int brisel_ds_set_registered_service_callback(brisel_ds_handle_t *ds, brisel_ds_registered_service_cb_t cb);
FABRIC_API int brisel_ds_set_unregistered_service_callback(brisel_ds_handle_t *ds,
                                                           brisel_ds_unregistered_service_cb_t cb);
/*
 * Starts connecting to the daemon, and keeps it connected until the handle
 * is destroyed; ctx goes to the connect and disconnect callbacks. 0 when
 * under way (also when it already was: ctx is replaced); -1 when the
 * setting cannot be read as an address or a path.
 */
FABRIC_API int brisel_ds_connect(brisel_ds_handle_t *ds, void *ctx);
/*
 * Publishes the service infos of info under its service name (a service
 * without infos withdraws that name). The record is read during the call
 * and handed back to the published-service callback, so it must stay valid
 * until the handle is destroyed or the name is published again. 0 when sent
 * or kept for the connection under way; -1 for a record without a name, with
 * a negative count, or with more infos, attributes or text than the daemon
 * takes.
 */
FABRIC_API int brisel_ds_publish_service(brisel_ds_handle_t *ds, gensc_ds_service_publish_info *info, int flags);
/*
 * Registers for the service (and instance) of reg, read during the call; ctx
 * goes to the registered-service callback. The notify-service callback then
 * gets the current endpoints, and again after every change. -1 without a
 * service name.
 */
FABRIC_API int brisel_ds_register_service_notification(brisel_ds_handle_t *ds, gensc_ds_service_registration *reg,
                                                       void *ctx);

FABRIC_C_END

#endif
