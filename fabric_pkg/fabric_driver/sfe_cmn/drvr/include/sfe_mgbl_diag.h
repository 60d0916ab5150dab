/*
 * Long-text requests of the management client: pages of a file, commands of
 * the SDK's diagnostic shell with their captured output, and the dump of an
 * ASIC's debug registers through the SDK's script interpreter.
 *
 * Every path below is opened under the router's root (fabric_root.h). The
 * capture file and the register script are made afresh for each run, never
 * through a link another user left in their place, and removed with
 * unlink(2); no text of a request ever reaches a system shell. A file named
 * by a dump-file request is only opened for reading, and only when it is a
 * regular file, so the main loop never blocks on a device or a pipe.
 *
 * All of it runs on the main loop, inside the management request: the loop
 * waits while the SDK runs a command or a script.
 */
#ifndef SFE_MGBL_DIAG_H
#define SFE_MGBL_DIAG_H

#include <stdint.h>

#include "kolvane_info.h"

FABRIC_C_BEGIN

#define SFE_DIAG_CAPTURE_FILE "/tmp/sfe_bcm_cmd_output.txt"
#define SFE_REG_SCRIPT_FILE "/tmp/regs.cint"
/* The installed script template: its name with the interpreter's extension. */
#define SFE_REG_TEMPLATE_FILE "/opt/orvane/brisel/sbin/cint_sfe_debug_collect_lcc.cint"
#define SFE_REG_RESULT_PREFIX "/root/sfe_debug_dump_unit"
#define SFE_REG_RESULT_MIN 1000 /* bytes a result file must exceed to count as a dump */
#define SFE_DUMP_PAGE 1023
#define SFE_PACKET_BANNER "\n**** These counters are clear on read *****\n\n"

/* The text every page reply and the register dump answer with (1,023 characters and the terminator). */
FABRIC_API extern char dump_buffer[SFE_DUMP_PAGE + 1];

/* The capture file cannot be made: the command is not run. */
#define SFE_DIAG_NO_CAPTURE 52

/*
 * Runs one command of the SDK's shell on unit with its output captured in
 * the capture file; records the run in diagcmd_data. 0, 1 when the capture
 * file's lock cannot be taken or released, SFE_DIAG_NO_CAPTURE (traced) when
 * the capture file cannot be made, or the shell entry's result (11 for a
 * command longer than 1,024 characters). A unit the shell does not serve
 * prints nothing: its run gives an empty capture.
 */
FABRIC_API int sfe_exec_diagshell_cmd(uint32_t unit, const char *cmd);

/*
 * Writes the register script for unit, rack number and physical slot from
 * the template and runs it: 0, 52 when the script or the template cannot be
 * opened, or the shell entry's result.
 */
FABRIC_API int sfe_exec_register_dump(uint32_t unit, uint32_t rack, uint32_t slot);
/* Dumps the unit (all 0) or every ASIC of its card; the answer text in dump_buffer. */
FABRIC_API void sfe_mgbl_debug_reg_dump(uint32_t unit, int64_t all);
/* The result file's name of a unit. */
FABRIC_API void sfe_reg_result_name(uint32_t unit, char *text, uint32_t size);

FABRIC_C_END

#endif
