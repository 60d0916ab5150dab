/* Field kinds of the message records, shared by the engine tables and the
 * test-only type tables. */
#ifndef GENSC_KINDS_H
#define GENSC_KINDS_H

enum gensc_kind {
    GENSC_UINT32 = 0,
    GENSC_UINT64 = 1,
    GENSC_BOOL = 2,
    GENSC_STRING = 3,
    GENSC_MESSAGE = 4,
    GENSC_REP_UINT32 = 5,
    GENSC_REP_UINT64 = 6,
    GENSC_REP_MESSAGE = 7,
    GENSC_PACKED_UINT32 = 8,
};

#endif
