// The dump-file, diagnostic-shell and register-dump callpoints: files in
// pages, SDK shell commands with their captured output, and the debug
// registers of an ASIC dumped by an SDK script made from a template.
#include "sfe_mgbl_diag.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "fabric_root.h"
#include "sfe_bsl.h"
#include "sfe_diag.h"
#include "sfe_info.h"
#include "sfe_mgbl_priv.h"
#include "sfe_trace.h"

namespace {

using namespace sfe_mgbl;

constexpr int kTp = SFE_TP_MGBL_DIAG;

constexpr int64_t kPage = SFE_DUMP_PAGE;
constexpr int64_t kBannerLen = sizeof(SFE_PACKET_BANNER) - 1;
constexpr int kNoFile = 52;
constexpr time_t kReuseSec = 2;

static_assert(kBannerLen == 46, "the counter banner's length");

// The full text of the last command run: diagcmd_data keeps 127 characters,
// and two long commands that share them are not the same command.
std::string g_last_cmd;

time_t now_sec() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec;
}

// Takes (take) or frees the capture file's lock; false (traced) when that fails.
bool capture_lock(bool take) {
    const int rc = take ? sfe_mutex_lock(&sfe_diag_file_lock) : sfe_mutex_unlock(&sfe_diag_file_lock);
    if (rc == 0) return true;
    if (take) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "d", " failed to acquire the lock [%d].\n", 1);
    } else {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "d", " failed to free the lock [%d].\n", 1);
    }
    return false;
}

std::string rooted(const char *path) { return fabric_path(std::string(path)); }

// A new file of ours at path: whatever was there is removed, and a link put
// in its place before the open makes the open fail.
int create_fresh(const std::string &path, int flags) {
    (void)unlink(path.c_str());
    return open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// A regular file opened for reading, or null.
FILE *open_regular(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, "r");
    if (f == nullptr) close(fd);
    return f;
}

// The size of a regular file; -1 for anything else.
int64_t regular_size(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

// The file a dump-file request names, rooted; empty when it is not an absolute path.
std::string requested_file(const vardis_hkeypath_t *kp) {
    const vardis_value_t *key = keys_of(kp, KOLVANE_TAG_FILE);
    const char *path = key != nullptr ? buf_text(key) : nullptr;
    if (path == nullptr) return "";
    if (path[0] != '/') {
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 2, "s", "dump file %s: not an absolute path\n", path);
        return "";
    }
    return fabric_path(std::string(path));
}

// Up to len bytes of f at offset into dump_buffer after pos; the bytes read, -1 when the seek fails.
long read_page(FILE *f, long offset, size_t pos, size_t len) {
    if (fseek(f, offset, SEEK_SET) != 0) return -1;
    size_t n = fread(dump_buffer + pos, 1, len, f);
    dump_buffer[pos + n] = '\0';
    return static_cast<long>(n);
}

int reply_page(vardis_trans_ctx_t *tctx, int64_t offset) {
    Leaves l;
    l.text(KOLVANE_TAG_PAGE_TEXT, dump_buffer).i64(KOLVANE_TAG_OFFSET, offset);
    return reply_leaves(tctx, l);
}

int reply_i32_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, uint32_t leaf) {
    if (!MGBL_CHECK(kp->v[0][0].type == C_INT32)) return reply_not_found(tctx);
    Leaves l;
    l.i32(leaf, kp->v[0][0].val.i32);
    return reply_leaves(tctx, l);
}

// The unit of the key path's card and ASIC instance (a C_INT32 key); -1
// when either is missing or names no unit of the rack. The slot is 0 in
// node scope, where the driver serves its own card only. An instance past
// the card's ASIC count counts round the card (instance 4 of a card of
// three is its instance 1); whether this process holds that unit is the
// shell's to check, which runs nothing on a unit it does not serve.
int unit_of(const vardis_hkeypath_t *kp) {
    const vardis_value_t *inst = keys_of(kp, SFE_MGBL_TAG_INSTANCE);
    if (keys_of(kp, SFE_MGBL_TAG_LOCATION) == nullptr || inst == nullptr) return -1;
    uint32_t slot = 0;
    if (!sfe_mgbl_hal.is_kolvane_node_scope() && !card_key(kp, nullptr, &slot)) return -1;
    if (!MGBL_CHECK(inst->type == C_INT32)) return -1;
    const int32_t instance = inst->val.i32;
    // A slot past the rack would wrap, as 8 bits, onto an ASIC of another card.
    if (slot >= SFE_MAX_SLOTS || instance < 0) {
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 3, "dd", "no ASIC at slot %d instance %d\n", static_cast<int>(slot),
                    static_cast<int>(instance));
        return -1;
    }
    return static_cast<int>(sfe_mgbl_unit_get(slot, static_cast<uint32_t>(instance)) & 0xff);
}

const char *command_of(const vardis_hkeypath_t *kp) {
    const vardis_value_t *cmd = keys_of(kp, KOLVANE_TAG_COMMAND);
    return cmd != nullptr ? buf_text(cmd) : nullptr;
}

bool is_packet(const char *cmd) { return cmd != nullptr && strcasestr(cmd, "packet") != nullptr; }

// Bytes of the capture file's first line when it names the capture file
// itself (that line is left out of the pages), else 0.
long capture_skip(FILE *f) {
    char line[kPage + 1];
    if (fseek(f, 0, SEEK_SET) != 0 || fgets(line, sizeof line, f) == nullptr) return 0;
    return strstr(line, SFE_DIAG_CAPTURE_FILE) != nullptr ? static_cast<long>(strlen(line)) : 0;
}

// The capture file's size past a left-out first line; -1 without the file.
int64_t capture_size() {
    FILE *f = open_regular(rooted(SFE_DIAG_CAPTURE_FILE));
    if (f == nullptr) return -1;
    const long skip = capture_skip(f);
    struct stat st;
    const int64_t size = fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) - skip : -1;
    fclose(f);
    return size;
}

// ---- Register dump ----

void append(const std::string &line) {
    const size_t used = strlen(dump_buffer);
    if (used + line.size() < sizeof dump_buffer) memcpy(dump_buffer + used, line.c_str(), line.size() + 1);
}

std::string dump_line(uint32_t unit, bool one) {
    char name[128];
    sfe_reg_result_name(unit, name, sizeof name);
    char line[256];
    if (regular_size(rooted(name)) <= SFE_REG_RESULT_MIN) {
        snprintf(line, sizeof line, "Failed to dump the debug registers for instance: %d \n", static_cast<int>(unit));
    } else {
        snprintf(
            line, sizeof line,
            one ? "Successfully dumped the debug registers into %s \n" : "Successfully dumped the registers into %s \n",
            name);
    }
    return line;
}

bool same_rack_slot(uint32_t unit, const sfe_asic_id_t &id) {
    const sfe_device_ctx_t &d = kolvane_info_p->device[unit];
    return d.is_valid == 1 && d.asic_id.rack_num == id.rack_num && d.asic_id.phy_slot_num == id.phy_slot_num;
}

}  // namespace

extern "C" {

char dump_buffer[SFE_DUMP_PAGE + 1];

int sfe_exec_diagshell_cmd(uint32_t unit, const char *cmd) {
    if (!capture_lock(true)) return 1;
    const int fd = create_fresh(rooted(SFE_DIAG_CAPTURE_FILE), O_RDWR | O_APPEND);
    const int err = errno;
    sfe_bcm_diag_log = fd >= 0 ? fdopen(fd, "a+") : nullptr;
    if (fd >= 0 && sfe_bcm_diag_log == nullptr) close(fd);
    if (!capture_lock(false)) return 1;
    // Without its capture the output would go where the requester never
    // sees it: the command is not run, and the request fails.
    if (sfe_bcm_diag_log == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 9, "ss", "cannot open the capture file %s: %s\n", SFE_DIAG_CAPTURE_FILE,
                    strerror(fd >= 0 ? ENOMEM : err));
        return SFE_DIAG_NO_CAPTURE;
    }

    const int rc = bcm_diag_shell_cmd_exec(static_cast<int>(unit), cmd);

    if (!capture_lock(true)) return 1;
    if (sfe_bcm_diag_log != nullptr) fclose(sfe_bcm_diag_log);
    sfe_bcm_diag_log = nullptr;
    if (!capture_lock(false)) return 1;
    if (rc != 0) return rc;
    diagcmd_data.unit = static_cast<int32_t>(unit);
    snprintf(diagcmd_data.cmd, sizeof diagcmd_data.cmd, "%s", cmd);
    diagcmd_data.exec_time = now_sec();
    g_last_cmd = cmd;
    return 0;
}

void sfe_reg_result_name(uint32_t unit, char *text, uint32_t size) {
    const sfe_asic_id_t &id = kolvane_info_p->device[unit < SFE_MAX_UNITS ? unit : 0].asic_id;
    snprintf(text, size, "%s_%d_%d_%d.txt", SFE_REG_RESULT_PREFIX, static_cast<int>(id.rack_num),
             static_cast<int>(id.phy_slot_num), static_cast<int>(unit));
}

int sfe_exec_register_dump(uint32_t unit, uint32_t rack, uint32_t slot) {
    // The result of this run only: an older file would read as a dump.
    char result[128];
    sfe_reg_result_name(unit, result, sizeof result);
    (void)unlink(rooted(result).c_str());
    const std::string script_path = rooted(SFE_REG_SCRIPT_FILE);
    const int fd = create_fresh(script_path, O_WRONLY);
    FILE *script = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (script == nullptr) {
        if (fd >= 0) close(fd);
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 4, "ss", "%s: Failed to create the file %s \n", "sfe_exec_register_dump",
                    SFE_REG_SCRIPT_FILE);
        return kNoFile;
    }
    FILE *tmpl = fopen(rooted(SFE_REG_TEMPLATE_FILE).c_str(), "re");
    if (tmpl == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 5, "ss", "%s: Failed to open the file %s \n", "sfe_exec_register_dump",
                    SFE_REG_TEMPLATE_FILE);
        fclose(script);
        return kNoFile;
    }
    char piece[128];
    while (fgets(piece, sizeof piece, tmpl) != nullptr) {
        if (strstr(piece, "unit=") != nullptr) {
            fprintf(script, "unit=%d;\n", static_cast<int>(unit));
        } else if (strstr(piece, "rack_no=") != nullptr) {
            fprintf(script, "rack_no=%d;\n", static_cast<int>(rack));
        } else if (strstr(piece, "slot_no=") != nullptr) {
            fprintf(script, "slot_no=%d;\n", static_cast<int>(slot));
        } else {
            fputs(piece, script);
        }
    }
    fflush(script);
    auto close_both = [&] {
        fclose(script);
        fclose(tmpl);
    };
    int rc = bcm_diag_shell_cmd_exec(static_cast<int>(unit), "cd /tmp");
    if (rc != 0) {
        close_both();
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 6, "sd", "%s: Invalid bds_unit_no = %d \n", "sfe_exec_register_dump",
                    static_cast<int>(unit));
        return rc;
    }
    // The script that runs is the one just written, not one put in its place.
    struct stat ours, there;
    if (fstat(fileno(script), &ours) != 0 || lstat(script_path.c_str(), &there) != 0 || ours.st_dev != there.st_dev ||
        ours.st_ino != there.st_ino) {
        close_both();
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 7, "ss", "%s: Failed to create the file %s \n", "sfe_exec_register_dump",
                    SFE_REG_SCRIPT_FILE);
        return kNoFile;
    }
    char cmd[64];
    snprintf(cmd, sizeof cmd, "cint %s ", SFE_REG_SCRIPT_FILE);
    rc = bcm_diag_shell_cmd_exec(static_cast<int>(unit), cmd);
    if (rc != 0) {
        close_both();
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 8, "s", "%s: Failed to run the Cint \n", "sfe_exec_register_dump");
        return rc;
    }
    fprintf(script, "/*show_option = %d */", static_cast<int>(unit));
    close_both();
    return 0;
}

void sfe_mgbl_debug_reg_dump(uint32_t unit, int64_t all) {
    dump_buffer[0] = '\0';
    const kolvane_info_t *k = kolvane_info_p;
    if (unit >= SFE_MAX_UNITS || !fab_mgbl_bit_is_set(k->hotplug_asics_mask, unit)) return;
    const sfe_asic_id_t id = k->device[unit].asic_id;
    if (all == 0) {
        if (sfe_exec_register_dump(unit, id.rack_num, id.phy_slot_num) == 0) append(dump_line(unit, true));
        return;
    }
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (!same_rack_slot(u, id)) continue;
        (void)sfe_exec_register_dump(u, id.rack_num, id.phy_slot_num);
        append(dump_line(u, false));
    }
}

}  // extern "C"

// The lists of the dump-file, diagnostic-shell and register callpoints.
namespace sfe_mgbl {

int dump_pages_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    const std::string path = requested_file(kp);
    const int64_t size = path.empty() ? -1 : regular_size(path);
    const int64_t offset = next == -1 ? 0 : next;
    if (size < 0 || offset < 0 || size < offset) return reply_end(tctx);
    return reply_key(tctx, C_INT64, offset, offset + kPage);
}

int dump_page_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    if (!MGBL_CHECK(kp->v[0][0].type == C_INT64)) return reply_not_found(tctx);
    const int64_t offset = kp->v[0][0].val.i64;
    const std::string path = requested_file(kp);
    FILE *f = path.empty() || offset < 0 ? nullptr : open_regular(path);
    if (f == nullptr) return reply_not_found(tctx);
    const long n = read_page(f, static_cast<long>(offset), 0, static_cast<size_t>(kPage));
    fclose(f);
    return n < 0 ? reply_not_found(tctx) : reply_page(tctx, offset);
}

namespace {

// The first call of a walk runs the command, unless the output of the
// same command is still to be read: kRan, or the handler's result.
constexpr int kRan = -1;
int run_command(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, const char *cmd) {
    const int unit = unit_of(kp);
    if (unit < 0 || cmd == nullptr) return reply_end(tctx);
    if (!sfe_mgbl_need_exec_diagcmd(unit, cmd) && g_last_cmd == cmd) return kRan;
    const int rc = sfe_exec_diagshell_cmd(static_cast<uint32_t>(unit), cmd);
    if (rc == 1) return 1;  // the lock: no reply, as the library expects
    if (rc == SFE_DIAG_NO_CAPTURE) {
        vardis_delayed_reply_error(tctx, "cannot open the capture file " SFE_DIAG_CAPTURE_FILE);
        return 0;
    }
    return rc != 0 ? reply_end(tctx) : kRan;
}

// Past the end: the output stays for a repeat of the request within 2 s.
int capture_end(vardis_trans_ctx_t *tctx) {
    if (now_sec() > diagcmd_data.exec_time + kReuseSec) {
        if (!capture_lock(true)) return 1;
        (void)unlink(rooted(SFE_DIAG_CAPTURE_FILE).c_str());
        if (!capture_lock(false)) return 1;
    }
    return reply_end(tctx);
}

}  // namespace

int diag_pages_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    const char *cmd = command_of(kp);
    if (next == -1) {
        const int rc = run_command(tctx, kp, cmd);
        if (rc != kRan) return rc;
    }
    const int64_t size = capture_size();
    if (size < 0 || next < -1) return reply_end(tctx);
    const int64_t offset = next == -1 ? 0 : next;
    if (size < offset) return capture_end(tctx);
    const int64_t step = next == -1 && is_packet(cmd) ? kPage - kBannerLen : kPage;
    return reply_key(tctx, C_INT64, offset, offset + step);
}

int diag_page_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    if (!MGBL_CHECK(kp->v[0][0].type == C_INT64)) return reply_not_found(tctx);
    const int64_t offset = kp->v[0][0].val.i64;
    const char *cmd = command_of(kp);
    if (offset < 0 || cmd == nullptr) return reply_not_found(tctx);
    FILE *f = open_regular(rooted(SFE_DIAG_CAPTURE_FILE));
    if (f == nullptr) return reply_not_found(tctx);
    const long skip = capture_skip(f);
    size_t pos = 0;
    if (offset == 0 && is_packet(cmd)) {
        memcpy(dump_buffer, SFE_PACKET_BANNER, kBannerLen);
        pos = kBannerLen;
    }
    const long n = read_page(f, skip + static_cast<long>(offset), pos, static_cast<size_t>(kPage) - pos);
    fclose(f);
    if (n < 0) return reply_not_found(tctx);
    if (n == 0 && offset == 0) snprintf(dump_buffer + pos, sizeof dump_buffer - pos, "\n");
    return reply_page(tctx, offset);
}

int diag_instance_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    return reply_i32_entry(tctx, kp, KOLVANE_TAG_DIAGSHELL_LOCATION_INSTANCE_INST);
}

int regs_dumps_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    return next == -1 ? reply_key(tctx, C_INT64, 0, 1) : reply_end(tctx);
}

int regs_dump_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    if (!MGBL_CHECK(kp->v[0][0].type == C_INT64)) return reply_not_found(tctx);
    const int64_t all = kp->v[0][0].val.i64;
    const int unit = unit_of(kp);
    if (unit < 0) return reply_not_found(tctx);
    sfe_mgbl_debug_reg_dump(static_cast<uint32_t>(unit), all);
    return reply_page(tctx, all);
}

// The instances of the ASICs present.
int regs_instances_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    if (next < -1) return reply_end(tctx);
    for (int64_t i = next == -1 ? 0 : next; i < 6; i++) {
        if (!fab_mgbl_bit_is_set(kolvane_info_p->hotplug_asics_mask, static_cast<uint32_t>(i))) continue;
        return reply_key(tctx, C_INT32, static_cast<int32_t>(i), i + 1);
    }
    return reply_end(tctx);
}

int regs_instance_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    return reply_i32_entry(tctx, kp, KOLVANE_TAG_REGISTER_LOCATION_INSTANCE_INST);
}

int dump_file_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    return reply_key_text(tctx, kp, KOLVANE_TAG_PATH);
}

int diag_command_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    return reply_key_text(tctx, kp, KOLVANE_TAG_CMD);
}

}  // namespace sfe_mgbl
