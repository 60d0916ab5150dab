/*
 * The IPC runtime's records and the INIT frame.
 *
 * - gensc_nexi_header: the header at the front of every frame (4-byte
 *   big-endian header length, header, payload), with the generated codec
 *   gensc_nexi_header_encode_ext, _decode_ext, _duplicate and _free_ext
 *   (the codec contract of the message codecs: encode returns the length the
 *   whole encoding needs, also beyond the capacity, writing nothing past it;
 *   decode clears the record first and is negative on malformed input).
 *   status and unique_id hold signed values in unsigned fields.
 * - the endpoint codec: gensc_vexn_endpoint (the transport's record) in the
 *   bytes a directory publication carries, at most NEXI_ENDPOINT_MAX_ENCODED.
 * - nexi_send_init_msg: the INIT frame of a connection.
 */
#ifndef NEXI_RECORDS_H
#define NEXI_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"
#include "nexi/proto/nexi.gensc.h"
#include "vexn.h"

FABRIC_C_BEGIN

/* Function id of INIT, in both directions of every service. */
#define NEXI_INIT_FUNCTION_ID 0x8000u
/* Longest endpoint encoding: two fields of one tag byte and five varint bytes. */
#define NEXI_ENDPOINT_MAX_ENCODED 12u

/* Codec of the endpoint record; same contract as the generated codecs. */
FABRIC_API size_t gensc_vexn_endpoint_encode_ext(const gensc_vexn_endpoint *rec, void *buffer, size_t size,
                                                 gensc_segment *segments, uint32_t *segment_count, uint32_t flags);
FABRIC_API int32_t gensc_vexn_endpoint_decode_ext(gensc_vexn_endpoint *rec, const void *data, size_t length,
                                                  gensc_alloc_fn alloc, void *ctx, uint32_t flags);

/*
 * Builds the INIT frame of a connection and hands it to the transport: a
 * header with function_id, unique_id, service_name (absent when null),
 * node_address and version (absent when null) as given, pid the process id
 * and argv0 the program's short name; no payload. Called with or without the
 * handle's mutex held (it takes no lock). 0 when the transport took the
 * frame (it frees it after sending), -1 otherwise (nothing left allocated).
 */
FABRIC_API int nexi_send_init_msg(vexn_handle_t *h, const char *service_name, uint32_t function_id, uint32_t unique_id,
                                  uint32_t local_address, const char *version);

FABRIC_C_END

#endif
