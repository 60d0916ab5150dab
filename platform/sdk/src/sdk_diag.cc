// The SDK's diagnostic shell over the simulated devices.
#include "sdk_diag.h"

#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "sdk_api.h"
#include "sdk_bsl.h"
#include "sdk_model.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace {

using Args = std::vector<std::string>;
typedef int (*command_fn)(int unit, const Args &args);

struct Command {
    command_fn fn;
    const char *usage;
};

// The unit the calling thread's shell output belongs to.
thread_local int shell_unit = -1;

// Null stands for stdin. sh_process loads it again before each line, so a change takes effect at
// the next read.
std::atomic<FILE *> shell_input{nullptr};

// strtoull accepts a minus sign and wraps the value, so "-1" would become the largest number; the
// first test refuses it. Base 0 allows 0x and octal forms, and trailing text such as "12z" fails.
// *out is written only on success.
bool parse_u64(const std::string &text, uint64_t *out) {
    if (text.empty() || text[0] == '-') {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    unsigned long long v = strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    *out = v;
    return true;
}

bool parse_u32(const std::string &text, uint32_t *out) {
    uint64_t v = 0;
    if (!parse_u64(text, &v) || v > 0xffffffffull) {
        return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// A register token: name, '#' id, or address.
bool resolve_reg(int unit, const std::string &token, uint64_t *addr) {
    sdk::RegDef def;
    uint32_t id = 0;
    if (token.size() > 1 && token[0] == '#') {
        if (!parse_u32(token.substr(1), &id) || !sdk::reg_by_id(unit, id, &def)) {
            return false;
        }
        *addr = def.addr;
        return true;
    }
    if (sdk::reg_by_name(unit, token, &def)) {
        *addr = def.addr;
        return true;
    }
    return parse_u64(token, addr);
}

bool resolve_mem(int unit, const std::string &token, sdk::MemDef *def) {
    uint32_t id = 0;
    if (token.size() > 1 && token[0] == '#') {
        return parse_u32(token.substr(1), &id) && sdk::mem_by_id(unit, id, def);
    }
    return sdk::mem_by_name(unit, token, def);
}

int need_unit(int unit, const Args &args) {
    if (!soc_unit_valid(unit)) {
        cli_out("%s: unit %d is not attached\n", args[0].c_str(), unit);
        return SDK_CMD_FAIL;
    }
    return SDK_CMD_OK;
}

// Checks the argument count and the unit and finds the register or memory of args[1].
template <class Found>
int start_command(int unit, const Args &args, size_t min_args, size_t max_args, const char *what,
                  bool (*resolve)(int, const std::string &, Found *), Found *found) {
    if (args.size() < min_args || args.size() > max_args) {
        return SDK_CMD_USAGE;
    }
    if (need_unit(unit, args) != SDK_CMD_OK) {
        return SDK_CMD_FAIL;
    }
    if (!resolve(unit, args[1], found)) {
        cli_out("%s: unknown %s %s\n", args[0].c_str(), what, args[1].c_str());
        return SDK_CMD_FAIL;
    }
    return SDK_CMD_OK;
}

int reg_command(int unit, const Args &args, size_t nargs, uint64_t *addr) {
    return start_command(unit, args, nargs, nargs, "register", resolve_reg, addr);
}

int cmd_getreg(int unit, const Args &args) {
    uint64_t addr = 0;
    uint64_t value = 0;
    // This form, used across the commands, relies on SDK_CMD_OK being zero: any other code ends
    // the command.
    if (int rc = reg_command(unit, args, 2, &addr)) {
        return rc;
    }
    if (int rc = sdk::reg_read(unit, addr, &value)) {
        cli_out("getreg: %s\n", sdk_errmsg(rc));
        return SDK_CMD_FAIL;
    }
    cli_out("%s = 0x%llx\n", args[1].c_str(), static_cast<unsigned long long>(value));
    return SDK_CMD_OK;
}

int cmd_setreg(int unit, const Args &args) {
    uint64_t addr = 0;
    uint64_t value = 0;
    if (int rc = reg_command(unit, args, 3, &addr)) {
        return rc;
    }
    // The value is parsed before the write, so a bad one leaves the register unchanged.
    if (!parse_u64(args[2], &value)) {
        cli_out("setreg: bad value %s\n", args[2].c_str());
        return SDK_CMD_FAIL;
    }
    if (int rc = sdk::reg_write(unit, addr, value)) {
        cli_out("setreg: %s\n", sdk_errmsg(rc));
        return SDK_CMD_FAIL;
    }
    return SDK_CMD_OK;
}

int mem_command(int unit, const Args &args, size_t min_args, size_t max_args, sdk::MemDef *def) {
    return start_command(unit, args, min_args, max_args, "memory", resolve_mem, def);
}

int cmd_getmem(int unit, const Args &args) {
    sdk::MemDef def;
    uint32_t index = 0;
    uint32_t count = 1;
    if (int rc = mem_command(unit, args, 3, 4, &def)) {
        return rc;
    }
    // The order matters: index < entries is established before entries - index is computed, so the
    // subtraction cannot wrap. With 100 entries and index 98, a count of 2 passes and 3 is
    // refused. Comparing index + count instead could overflow for large counts.
    if (!parse_u32(args[2], &index) || (args.size() == 4 && !parse_u32(args[3], &count)) || index >= def.entries ||
        count > def.entries - index) {
        cli_out("getmem: bad index or count\n");
        return SDK_CMD_FAIL;
    }
    for (uint32_t i = index; i < index + count; i++) {
        std::vector<uint32_t> words;
        // A failed read ends the command, but the entries already printed stay printed.
        if (int rc = sdk::mem_read(unit, def.id, i, &words)) {
            cli_out("getmem: %s\n", sdk_errmsg(rc));
            return SDK_CMD_FAIL;
        }
        std::string line;
        char word[16];
        for (uint32_t w : words) {
            snprintf(word, sizeof word, " 0x%08x", w);
            line += word;
        }
        cli_out("%s[%u]:%s\n", args[1].c_str(), i, line.c_str());
    }
    return SDK_CMD_OK;
}

int cmd_setmem(int unit, const Args &args) {
    sdk::MemDef def;
    uint32_t index = 0;
    if (int rc = mem_command(unit, args, 4, SIZE_MAX, &def)) {
        return rc;
    }
    // At least four arguments are guaranteed above, so args.size() - 3 is the number of words and
    // is never below 1.
    if (!parse_u32(args[2], &index) || index >= def.entries || args.size() - 3 > def.words) {
        cli_out("setmem: bad index or too many words\n");
        return SDK_CMD_FAIL;
    }
    // All words are parsed before the single write, so a bad word leaves the entry untouched.
    std::vector<uint32_t> words;
    for (size_t i = 3; i < args.size(); i++) {
        uint32_t w = 0;
        if (!parse_u32(args[i], &w)) {
            cli_out("setmem: bad word %s\n", args[i].c_str());
            return SDK_CMD_FAIL;
        }
        words.push_back(w);
    }
    if (int rc = sdk::mem_write(unit, def.id, index, words)) {
        cli_out("setmem: %s\n", sdk_errmsg(rc));
        return SDK_CMD_FAIL;
    }
    return SDK_CMD_OK;
}

int cmd_echo(int, const Args &args) {
    std::string text;
    // The words were split at blanks, so a run of spaces in the input comes out as one.
    for (size_t i = 1; i < args.size(); i++) {
        text += (i > 1 ? " " : "") + args[i];
    }
    cli_out("%s\n", text.c_str());
    return SDK_CMD_OK;
}

int cmd_exit(int, const Args &) { return SDK_CMD_EXIT; }

// Declared early because the table below refers to it, while its body walks that same table.
int cmd_help(int unit, const Args &args);

// Built on the first call, which diag_init makes ahead of time. Short names share the function of
// the long one and differ only in the usage text.
const std::map<std::string, Command> &commands() {
    static const std::map<std::string, Command> table = {
        {"getreg", {cmd_getreg, "getreg <reg>"}},
        {"g", {cmd_getreg, "g <reg> (getreg)"}},
        {"setreg", {cmd_setreg, "setreg <reg> <value>"}},
        {"s", {cmd_setreg, "s <reg> <value> (setreg)"}},
        {"getmem", {cmd_getmem, "getmem <mem> <index> [<count>]"}},
        {"setmem", {cmd_setmem, "setmem <mem> <index> <word>..."}},
        {"echo", {cmd_echo, "echo <text>"}},
        {"phy", {sdk::link_cfg::shell_phy, "phy <links> TXFIR_MISC_CTL1r SDK_TX_DISABLE=<0|1>"}},
        {"help", {cmd_help, "help"}},
        {"exit", {cmd_exit, "exit"}},
        {"quit", {cmd_exit, "quit"}},
    };
    return table;
}

int cmd_help(int, const Args &) {
    for (const auto &[name, cmd] : commands()) {
        cli_out("  %s\n", cmd.usage);
    }
    for (const char *usage : sdk::shell_extra_usages()) {
        cli_out("  %s\n", usage);
    }
    // "unit" is in neither table because sh_process handles it itself, so it is listed by hand.
    // Passed to sh_process_command it is an unknown command.
    cli_out("  unit [<n>]\n");
    return SDK_CMD_OK;
}

Args split_words(const std::string &text) {
    Args args;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        args.push_back(word);
    }
    return args;
}

// Blank text and text starting with '#' succeed without doing anything. This table is searched
// before the extra commands, so a name present in both would run the one from here. A command asks
// for its usage line by returning SDK_CMD_USAGE.
int run_one(int unit, const std::string &text) {
    Args args = split_words(text);
    if (args.empty() || args[0][0] == '#') {
        return SDK_CMD_OK;
    }
    auto it = commands().find(args[0]);
    Command cmd{nullptr, nullptr};
    if (it != commands().end()) {
        cmd = it->second;
    } else {
        cmd.fn = sdk::shell_extra(args[0], &cmd.usage);
    }
    if (cmd.fn == nullptr) {
        cli_out("Unknown command: %s\n", args[0].c_str());
        return SDK_CMD_NFND;
    }
    int rc = cmd.fn(unit, args);
    if (rc == SDK_CMD_USAGE) {
        cli_out("Usage: %s\n", cmd.usage);
    }
    return rc;
}

}  // namespace

extern "C" {

int diag_init(void) {
    (void)commands();
    return 0;
}

int sh_process_command(int unit, const char *line) {
    if (line == nullptr) {
        return SDK_CMD_FAIL;
    }
    if (strlen(line) > SDK_CMD_MAX_LINE) {
        return SDK_CMD_FAIL;
    }
    // Runs before the line is recorded, so a nonzero result leaves no record and no command runs.
    if (int rc = sdk::fault("sh_process_command", unit)) {
        return rc;
    }
    sdk::shell_record(unit, line);
    // Saved and restored instead of reset, so a call made while another command runs on this
    // thread gives the outer one its unit back.
    int saved = shell_unit;
    shell_unit = unit;
    int result = SDK_CMD_OK;
    std::string text(line);
    size_t start = 0;
    // Runs the parts between ';' in order and stops at the first that is not SDK_CMD_OK. In "echo
    // a;exit;echo b" the exit code ends the loop, the second echo does not run, and sh_process
    // sees SDK_CMD_EXIT. A trailing ';' leaves an empty last part, which succeeds.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        int rc = run_one(unit, one);
        if (rc != SDK_CMD_OK) {
            result = rc;
            break;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    shell_unit = saved;
    return result;
}

int sh_process(int unit, const char *prompt, int eof_exit) {
    diag_init();
    // A negative unit means the first one that sdk::first_unit reports.
    int current = unit >= 0 ? unit : sdk::first_unit();
    const char *p = prompt != nullptr ? prompt : "";
    // Two extra bytes leave room for the newline and the terminating zero after a line of the
    // maximum length.
    char line[SDK_CMD_MAX_LINE + 2];
    for (;;) {
        // The prompt goes out through cli_out too, so the unit is set just for that call.
        int saved = shell_unit;
        shell_unit = current;
        cli_out("%s.%d> ", p, current);
        shell_unit = saved;
        FILE *in = shell_input.load();
        if (fgets(line, sizeof line, in != nullptr ? in : stdin) == nullptr) {
            (void)eof_exit;  // nothing more can arrive: end the shell either way
            return 0;
        }
        line[strcspn(line, "\r\n")] = '\0';
        Args args = split_words(line);
        // Handled here because current is local to this loop, out of reach of a table command. A
        // number that is not an attached unit keeps the current one, and the unit in force is
        // printed in each case.
        if (!args.empty() && args[0] == "unit") {
            uint32_t n = 0;
            shell_unit = current;
            if (args.size() == 2 && parse_u32(args[1], &n) && soc_unit_valid(static_cast<int>(n))) {
                current = static_cast<int>(n);
            } else if (args.size() != 1) {
                cli_out("unit: no unit %s\n", args[1].c_str());
            }
            cli_out("unit %d\n", current);
            shell_unit = saved;
            continue;
        }
        // Only the exit code ends the shell. Other results are dropped, since a failed command
        // should not close the session.
        if (sh_process_command(current, line) == SDK_CMD_EXIT) {
            return 0;
        }
    }
}

// Shell output is an ordinary log message, so the hooks or the threshold for this layer and source
// decide whether and where it appears; when it is filtered out the result is 0. The file and line
// passed along are those of this function, not of its caller.
int cli_out(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int rc =
        bsl_vlog(BSL_LAYER_APPL, BSL_SOURCE_SHELL, BSL_SEV_INFO, shell_unit, "cli_out", __FILE__, __LINE__, fmt, ap);
    va_end(ap);
    return rc;
}

int cmd_dnxf_sh_init(int unit) {
    if (int rc = sdk::fault("cmd_dnxf_sh_init", unit)) {
        return rc;
    }
    return sdk::shell_fabric_init(unit);
}

// The stream stays the caller's: it is not closed here, so it must remain open while a shell may
// read from it.
void sdk_test_shell_input(FILE *in) { shell_input.store(in); }

}  // extern "C"
