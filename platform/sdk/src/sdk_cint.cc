// The shell's directory ("cd") and its script interpreter ("cint"): enough
// of the interpreter to run the driver's register-dump script.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fabric_root.h"
#include "sdk_api.h"
#include "sdk_diag.h"
#include "sdk_model.h"
#include "sdk_soc.h"

namespace {

using Args = std::vector<std::string>;

// The length in bytes at which cmd_cint refuses a script: 1048576 is already too long.
constexpr size_t kMaxScript = 1 << 20;
constexpr const char *kDumpPrefix = "/root/sfe_debug_dump_unit";

std::mutex g_dir_mutex;
// Starts as "/" and is replaced only by results of absolute(), so it is never empty and begins
// with a slash. absolute() relies on this when it looks at the last character.
std::string g_dir = "/";  // the shell's own directory, never the process's

// Returns a copy, so callers can go on using the text after the lock is released.
std::string dir() {
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    return g_dir;
}

// path made absolute from the shell's directory.
std::string absolute(const std::string &path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    const std::string d = dir();
    // Adds a slash only where one is missing: "x" becomes "/x" from "/" and "/a/x" from "/a".
    // Parts such as ".." are joined as they stand, not resolved.
    return d + (d.back() == '/' ? "" : "/") + path;
}

int cmd_cd(int, const Args &args) {
    if (args.size() > 2) {
        return SDK_CMD_USAGE;
    }
    if (args.size() == 1) {
        cli_out("%s\n", dir().c_str());
        return SDK_CMD_OK;
    }
    // absolute() takes g_dir_mutex through dir(), and the mutex is not recursive, so this must
    // come before the lock below.
    const std::string to = absolute(args[1]);
    struct stat st;
    // The check goes through fabric_path, but the directory stored is the unmapped one. Each later
    // use maps it again, so storing the mapped path would map it twice.
    if (stat(fabric_path(to).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        cli_out("cd: no directory %s\n", args[1].c_str());
        return SDK_CMD_FAIL;
    }
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    g_dir = to;
    return SDK_CMD_OK;
}

// ---- The interpreter ----

struct Statement {
    std::string text;
    int line;
};

std::string trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

// Outside quotes, at a comment that starts at i: the index of its last
// character (the loop steps past it), line moved past its newlines; else npos.
size_t comment_end(const std::string &src, size_t i, int *line) {
    if (src[i] != '/' || i + 1 >= src.size()) return std::string::npos;
    if (src[i + 1] == '*') {
        size_t end = src.find("*/", i + 2);
        if (end == std::string::npos) end = src.size();
        for (size_t j = i; j < end; j++) *line += src[j] == '\n';
        return end + 1;
    }
    if (src[i + 1] == '/') {
        while (i < src.size() && src[i] != '\n') i++;
        (*line)++;
        return i;
    }
    return std::string::npos;
}

// The statements of a script, comments left out, each with the line it starts on.
std::vector<Statement> statements(const std::string &src) {
    std::vector<Statement> out;
    std::string cur;
    int line = 1, start = 1;
    bool quoted = false;
    for (size_t i = 0; i < src.size(); i++) {
        const char c = src[i];
        // Comments are looked for only outside quotes, so a "//" inside a printed text stays part
        // of it.
        const size_t skip = quoted ? std::string::npos : comment_end(src, i, &line);
        if (skip != std::string::npos) {
            i = skip;
            continue;
        }
        if (c == '\n') line++;
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) {
            out.push_back({trim(cur), start});
            cur.clear();
            start = line;
            continue;
        }
        if (trim(cur).empty()) start = line;
        cur += c;
    }
    if (!trim(cur).empty()) out.push_back({trim(cur), start});
    return out;
}

bool is_name(const std::string &s) {
    if (s.empty() || !(isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// A number or a variable's value.
bool value_of(const std::map<std::string, long> &vars, const std::string &token, long *out) {
    const std::string t = trim(token);
    auto it = vars.find(t);
    if (it != vars.end()) {
        *out = it->second;
        return true;
    }
    if (t.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    const long v = strtol(t.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

// The arguments of "name(a, b, ...)"; false when the statement is not a call of name.
bool call_args(const std::string &st, const std::string &name, Args *args) {
    if (st.compare(0, name.size(), name) != 0) return false;
    const std::string rest = trim(st.substr(name.size()));
    // The text after the name has to open with '(' straight away, blanks aside, so "printx(1)" is
    // not taken for a call of print.
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return false;
    const std::string inner = rest.substr(1, rest.size() - 2);
    args->clear();
    size_t start = 0;
    // For "0, 1, 2" the commas at 1 and 4 give three arguments, and start then becomes 8, past the
    // size of 7. The test uses <= so that empty parentheses give one empty argument, not none.
    while (start <= inner.size()) {
        size_t comma = inner.find(',', start);
        if (comma == std::string::npos) comma = inner.size();
        args->push_back(trim(inner.substr(start, comma - start)));
        start = comma + 1;
    }
    return true;
}

// The bytes come least significant first, so they are printed from the end. Leading zero bytes are
// dropped and the later ones padded: {0x05, 0x01, 0x00} gives 0x105. The test i > 0 keeps the last
// byte, so an all-zero value prints as 0x0.
std::string hex_bytes(const std::vector<uint8_t> &v) {
    std::string s = "0x";
    char b[4];
    bool lead = true;
    for (size_t i = v.size(); i-- > 0;) {
        if (lead && v[i] == 0 && i > 0) continue;
        snprintf(b, sizeof b, lead ? "%x" : "%02x", v[i]);
        lead = false;
        s += b;
    }
    return s;
}

// Every register and memory size of unit into its dump file.
int regs_dump(long unit, long rack, long slot) {
    if (!soc_unit_valid(static_cast<int>(unit))) {
        cli_out("cint: unit %ld is not attached\n", unit);
        return SDK_CMD_FAIL;
    }
    char name[128];
    // The file name carries rack, slot and unit in that order, while the script passes unit first.
    snprintf(name, sizeof name, "%s_%ld_%ld_%ld.txt", kDumpPrefix, rack, slot, unit);
    const std::string path = fabric_path(std::string(name));
    const std::string parent = path.substr(0, path.rfind('/'));
    (void)mkdir(parent.c_str(), 0755);
    // O_NOFOLLOW makes the open fail if the dump's name is a symbolic link, so the truncation
    // cannot hit the file a link points to. The mkdir result is ignored because a missing
    // directory shows up here as a failed open.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (f == nullptr) {
        // fdopen takes over the descriptor only when it succeeds, so after a failure it has to be
        // closed here.
        if (fd >= 0) close(fd);
        cli_out("cint: cannot write %s\n", name);
        return SDK_CMD_FAIL;
    }
    fprintf(f, "# Debug registers of unit %ld, rack %ld, slot %ld\n", unit, rack, slot);
    for (const sdk::RegDef &r : sdk::unit_regs(static_cast<int>(unit))) {
        std::vector<uint8_t> v(r.bytes());
        // A register that cannot be read is marked in the file and the dump goes on, so one
        // failure does not cost the rest.
        const int rc = sdk::reg_read_bytes(static_cast<int>(unit), r.addr, v.data(), r.bytes());
        fprintf(f, "%-40s addr 0x%012llx width %3u = %s\n", r.name.c_str(), static_cast<unsigned long long>(r.addr),
                r.width, rc == 0 ? hex_bytes(v).c_str() : "(unreadable)");
    }
    for (const sdk::MemDef &m : sdk::unit_mems(static_cast<int>(unit))) {
        fprintf(f, "memory %-33s id %6u entries %6u words %2u\n", m.name.c_str(), m.id, m.entries, m.words);
    }
    fclose(f);
    cli_out("cint: registers of unit %ld written to %s\n", unit, name);
    return SDK_CMD_OK;
}

using Vars = std::map<std::string, long>;

// "[int ]name = value", eq the place of its '='; SDK_CMD_OK or SDK_CMD_FAIL.
int run_assignment(const std::string &file, const Statement &s, size_t eq, Vars *vars) {
    const std::string &st = s.text;
    std::string lhs = trim(st.substr(0, eq));
    if (lhs.compare(0, 4, "int ") == 0) lhs = trim(lhs.substr(4));
    long v = 0;
    if (!is_name(lhs) || !value_of(*vars, st.substr(eq + 1), &v)) {
        cli_out("cint: %s:%d: bad assignment \"%s\"\n", file.c_str(), s.line, st.c_str());
        return SDK_CMD_FAIL;
    }
    (*vars)[lhs] = v;
    return SDK_CMD_OK;
}

// print("text"): true when the statement is one, printed.
bool run_print(const std::string &st) {
    Args args;
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // quote.
    if (!call_args(st, "print", &args) || args.size() != 1 || args[0].size() < 2 || args[0].front() != '"' ||
        args[0].back() != '"') {
        return false;
    }
    cli_out("%s\n", args[0].substr(1, args[0].size() - 2).c_str());
    return true;
}

// sfe_debug_regs_dump(unit, rack, slot), args its three arguments.
int run_regs_dump(const std::string &file, const Statement &s, const Args &args, const Vars &vars) {
    long v[3];
    for (int i = 0; i < 3; i++) {
        if (!value_of(vars, args[i], &v[i])) {
            cli_out("cint: %s:%d: unknown value %s\n", file.c_str(), s.line, args[i].c_str());
            return SDK_CMD_FAIL;
        }
    }
    return regs_dump(v[0], v[1], v[2]);
}

int run_statement(const std::string &file, const Statement &s, Vars *vars) {
    const std::string &st = s.text;
    const size_t eq = st.find('=');
    // The '(' test keeps a call whose text holds an '=', such as print("a=b"), from being read as
    // an assignment.
    if (eq != std::string::npos && st.find('(') == std::string::npos) {
        return run_assignment(file, s, eq, vars);
    }
    if (run_print(st)) return SDK_CMD_OK;
    Args args;
    if (call_args(st, "sfe_debug_regs_dump", &args) && args.size() == 3) {
        return run_regs_dump(file, s, args, *vars);
    }
    cli_out("cint: %s:%d: unknown statement \"%s\"\n", file.c_str(), s.line, st.c_str());
    return SDK_CMD_FAIL;
}

// Variables live for one run only. The first failing statement ends the script, and what earlier
// statements printed or wrote remains.
int run_script(const std::string &file, const std::string &src) {
    Vars vars;
    for (const Statement &s : statements(src)) {
        if (int rc = run_statement(file, s, &vars)) return rc;
    }
    return SDK_CMD_OK;
}

int cmd_cint(int, const Args &args) {
    if (args.size() < 2) {
        return SDK_CMD_USAGE;
    }
    const std::string file = absolute(args[1]);
    const std::string path = fabric_path(file);
    struct stat st;
    // Only regular files are opened, since opening something like a named pipe could block the
    // shell.
    FILE *f = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? fopen(path.c_str(), "re") : nullptr;
    if (f == nullptr) {
        cli_out("cint: cannot read %s\n", args[1].c_str());
        return SDK_CMD_FAIL;
    }
    std::string src;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && src.size() < kMaxScript) src.append(buf, n);
    fclose(f);
    // The read loop stops once the limit is reached, so reaching it means refusal and a cut-off
    // script is never run.
    if (src.size() >= kMaxScript) {
        cli_out("cint: %s is too long\n", args[1].c_str());
        return SDK_CMD_FAIL;
    }
    return run_script(file, src);
}

struct Extra {
    sdk::ShellFn fn;
    const char *usage;
};

// The commands that sdk_diag.cc looks up through shell_extra after its own table. The usage texts
// are string literals, so the pointers handed out stay valid.
const std::map<std::string, Extra> &extras() {
    static const std::map<std::string, Extra> table = {
        {"cd", {cmd_cd, "cd [<dir>]"}},
        {"cint", {cmd_cint, "cint <file> [<arg>...]"}},
    };
    return table;
}

}  // namespace

namespace sdk {

// For an unknown name it returns null and leaves *usage untouched.
ShellFn shell_extra(const std::string &name, const char **usage) {
    auto it = extras().find(name);
    if (it == extras().end()) return nullptr;
    if (usage != nullptr) *usage = it->second.usage;
    return it->second.fn;
}

std::vector<const char *> shell_extra_usages() {
    std::vector<const char *> out;
    for (const auto &e : extras()) out.push_back(e.second.usage);
    return out;
}

}  // namespace sdk
