/*
 * The vendor SDK's diagnostic shell. A command line holds one or more
 * commands separated by ';'; output goes through the logging layer on layer
 * BSL_LAYER_APPL, source BSL_SOURCE_SHELL (cli_out), so the host's output
 * hook decides where it lands.
 *
 * Commands (a <reg> is a register name of the chip description, '#' and a
 * numeric register id, or an address block << 40 | offset; a <mem> is a
 * memory name or '#' and a numeric memory id; numbers are decimal or 0x hex):
 *   getreg <reg>                     prints "<reg> = 0x<value>"
 *   setreg <reg> <value>             writes the register (read-only bits kept,
 *                                    write-one-to-clear bits cleared)
 *   g <reg>, s <reg> <value>         the same as getreg and setreg
 *   getmem <mem> <index> [<count>]   prints "<mem>[<index>]: 0x<word> ..." per entry
 *   setmem <mem> <index> <word>...   writes one entry, word 0 first
 *   echo <text>                      prints the text
 *   phy <links> TXFIR_MISC_CTL1r SDK_TX_DISABLE=<0|1>
 *                                    transmit off (1) or on of the links (sdk_link_cfg.h)
 *   cd [<dir>]                       shows or changes the shell's directory (its own,
 *                                    never the process's); it starts at "/"
 *   cint <file> [<arg>...]           runs a script of the interpreter (below)
 *   help                             lists the commands
 *   unit [<n>]                       shows or changes the shell's unit (sh_process)
 *   exit, quit                       leaves sh_process
 * Empty lines and lines starting with '#' do nothing. Paths are the
 * router's (fabric_root.h); a relative one starts at the shell's directory.
 *
 * The interpreter runs a small C-like script: statements end with ';',
 * comments are C's. "[int] <name>=<number>;" sets a variable;
 * "print(\"<text>\");" prints the text; "sfe_debug_regs_dump(unit, rack_no,
 * slot_no);" (each argument a variable or a number) writes every register
 * and memory size of that unit into
 * "/root/sfe_debug_dump_unit_<rack>_<slot>_<unit>.txt". Anything else stops
 * the script with "cint: <file>:<line>: ..." (SDK_CMD_FAIL).
 */
#ifndef SDK_DIAG_H
#define SDK_DIAG_H

#include "fabric_export.h"

FABRIC_C_BEGIN

#define SDK_CMD_OK 0
#define SDK_CMD_FAIL (-1)
#define SDK_CMD_USAGE (-2)
#define SDK_CMD_NFND (-3)
#define SDK_CMD_EXIT (-4)

#define SDK_CMD_MAX_LINE 1024

/* Prepares the command table; 0. */
FABRIC_API int diag_init(void);
/*
 * Runs one command line on unit. SDK_CMD_OK, or the first failing command's
 * result (SDK_CMD_NFND for an unknown command, SDK_CMD_EXIT for exit).
 */
FABRIC_API int sh_process_command(int unit, const char *line);
/*
 * The interactive shell: prompts "<prompt>.<unit>> ", reads lines from the
 * shell input (standard input unless sdk_test.h set another) and runs them
 * until exit or the end of the input (eof_exit is accepted and not used).
 * unit -1 starts on the lowest existing unit. Returns 0.
 */
FABRIC_API int sh_process(int unit, const char *prompt, int eof_exit);
/* Sets up the fabric shell commands of unit (the fe9600 family); 0, or SDK_E_UNIT. */
FABRIC_API int cmd_dnxf_sh_init(int unit);
/* Shell output on the calling thread's shell unit. */
FABRIC_API int cli_out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

FABRIC_C_END

#endif
