/*
 * The driver's debug commands, served through the debug agent (wardo.h):
 * two command tables, of which the platform type picks the one published
 * (non-zero: sfedebug_cmd, 0: sfedebug_cmd_tmx). Handlers run on the main
 * loop.
 */
#ifndef SFEDEBUG_H
#define SFEDEBUG_H

#include <stdint.h>

#include "kolvane_info.h"
#include "wardo.h"

FABRIC_C_BEGIN

FABRIC_API extern const wardo_cmd_t sfedebug_cmd[];
FABRIC_API extern const wardo_cmd_t sfedebug_cmd_tmx[];

/*
 * Publishes the table on loop under the program's name, with the role,
 * rack, fabric-card slot (255 with sfedebug_cmd_tmx) and instance 255.
 * 0, or 1 after a critical system-log line when publishing failed.
 */
FABRIC_API int32_t sfedebug_init(loopa_t *loop);

FABRIC_C_END

#endif
