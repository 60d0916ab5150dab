/*
 * Result codes of the vendor SDK and their texts. Every SDK call answers 0
 * or one of the negative codes below; _shr_errmsg holds the text of code
 * -i at index i (0..22) and a catch-all text at index 23.
 */
#ifndef SDK_SHR_H
#define SDK_SHR_H

#include "fabric_export.h"

FABRIC_C_BEGIN

#define SDK_E_NONE 0
#define SDK_E_INTERNAL (-1)
#define SDK_E_MEMORY (-2)
#define SDK_E_UNIT (-3)
#define SDK_E_PARAM (-4)
#define SDK_E_EMPTY (-5)
#define SDK_E_FULL (-6)
#define SDK_E_NOT_FOUND (-7)
#define SDK_E_EXISTS (-8)
#define SDK_E_TIMEOUT (-9)
#define SDK_E_BUSY (-10)
#define SDK_E_FAIL (-11)
#define SDK_E_DISABLED (-12)
#define SDK_E_BADID (-13)
#define SDK_E_RESOURCE (-14)
#define SDK_E_CONFIG (-15)
#define SDK_E_UNAVAIL (-16)
#define SDK_E_INIT (-17)
#define SDK_E_PORT (-18)
#define SDK_E_IO (-19)
#define SDK_E_ACCESS (-20)
#define SDK_E_NO_HANDLER (-21)
#define SDK_E_PARTIAL (-22)
#define SDK_E_LIMIT (-22) /* the lowest code */

#define SDK_ERRMSG_COUNT 24

/* Texts by -code; index 23 for any code outside 0..-22. */
FABRIC_API extern const char *_shr_errmsg[SDK_ERRMSG_COUNT];

/* The text of an SDK result the way the system picks it. */
static inline const char *sdk_errmsg(int rv) {
    return _shr_errmsg[(rv <= 0 && rv >= SDK_E_LIMIT) ? -rv : SDK_ERRMSG_COUNT - 1];
}

FABRIC_C_END

#endif
