// Texts of the SDK's result codes.
#include "sdk_shr.h"

// Gives each result code its text by position: a code from 0 to -22 is found at its negated value,
// so -9 is entry 9, "Operation timed out". Entry 23 serves all other codes and must stay last.
// SDK_ERRMSG_COUNT has to match the list, since a larger count would leave null pointers at the
// end.
const char *_shr_errmsg[SDK_ERRMSG_COUNT] = {
    "Ok",                         /* 0 */
    "Internal error",             /* -1 */
    "Out of memory",              /* -2 */
    "Invalid unit",               /* -3 */
    "Invalid parameter",          /* -4 */
    "Table empty",                /* -5 */
    "Table full",                 /* -6 */
    "Entry not found",            /* -7 */
    "Entry exists",               /* -8 */
    "Operation timed out",        /* -9 */
    "Resource busy",              /* -10 */
    "Operation failed",           /* -11 */
    "Operation disabled",         /* -12 */
    "Invalid identifier",         /* -13 */
    "No resources for operation", /* -14 */
    "Invalid configuration",      /* -15 */
    "Feature unavailable",        /* -16 */
    "Feature not initialized",    /* -17 */
    "Invalid port",               /* -18 */
    "Device access error",        /* -19 */
    "Access refused",             /* -20 */
    "No handler",                 /* -21 */
    "Operation partly done",      /* -22 */
    "Unknown error",              /* anything else */
};
