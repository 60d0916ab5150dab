// Debug data about the board, collected into a file before a board reload is
// declared: the platform HAL's shell, show and copy commands, one record per
// collection thread, each waited for at most 30 seconds.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fabric_root.h"
#include "nodeid.h"
#include "sfe_info.h"
#include "sfe_links.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"

namespace {

constexpr int kTp = SFE_TP_RELOAD_DBG;
constexpr const char *kShowTool = "/opt/orvane/brisel/bin/show_cmd";
constexpr const char *kStandInDir = "/opt/fabric/reload/";

pthread_mutex_t debug_data_m = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t debug_data_c = PTHREAD_COND_INITIALIZER;
int collection_done = 0;

// The child of the running command, killed when its collection is cut short.
pid_t g_child = -1;

void kill_child(void *) {
    const pid_t child = __atomic_load_n(&g_child, __ATOMIC_ACQUIRE);
    if (child > 0) {
        // Its group, and the child itself should it not have made the group yet.
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        __atomic_store_n(&g_child, -1, __ATOMIC_RELEASE);
    }
}

// The words of a command without a shell: blanks separate, nothing is expanded.
std::vector<std::string> words_of(const std::string &text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') i++;
        size_t j = i;
        while (j < text.size() && text[j] != ' ') j++;
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// The file under the run's root (standard output for none); a link in its place is not followed.
int append_fd(const std::string &file) {
    if (file.empty()) return dup(STDOUT_FILENO);
    return open(fabric_path(file).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// Runs the stand-in script of the command's first word with the other words
// as its arguments, its output appended to file.
int run_stand_in(const std::vector<std::string> &argv, const std::string &file) {
    std::string name = argv[0].substr(argv[0].rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") return -1;
    const std::string script = fabric_path(std::string(kStandInDir) + name);
    struct stat st;
    if (stat(script.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) return -1;
    const int fd = append_fd(file);
    if (fd < 0) return -1;
    std::vector<char *> args;
    args.push_back(const_cast<char *>(script.c_str()));
    for (size_t i = 1; i < argv.size(); i++) args.push_back(const_cast<char *>(argv[i].c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(fd, STDOUT_FILENO);
        execv(script.c_str(), args.data());
        _exit(127);
    }
    close(fd);
    if (pid < 0) return -1;
    __atomic_store_n(&g_child, pid, __ATOMIC_RELEASE);
    int status = 0;
    pid_t w;
    while ((w = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    __atomic_store_n(&g_child, -1, __ATOMIC_RELEASE);
    return w == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "%s.%s.%s": base, location (node id text, else rack_slot) and local time.
void file_name(const char *base, char *location, size_t location_size, char *stamp, size_t stamp_size, char *out,
               size_t size) {
    const kolvane_info_t *k = kolvane_info_p;
    location[0] = '\0';
    if (nodeid_to_str_internal(static_cast<nodeid_t>(k->node_id), location, static_cast<uint32_t>(location_size)) !=
            0 ||
        location[0] == '\0') {
        uint32_t slot = 0;
        (void)nodeid_extract_fields2(static_cast<nodeid_t>(k->node_id), nullptr, nullptr, nullptr, &slot, nullptr);
        snprintf(location, location_size, "%d_%d", static_cast<int>(k->rack_num), static_cast<int>(slot));
    }
    stamp[0] = '\0';
    const time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm) != nullptr && strftime(stamp, stamp_size, "%Y-%m-%d-%H-%M-%S", &tm) != 0) {
        snprintf(out, size, "%s.%s.%s", base, location, stamp);
    } else {
        stamp[0] = '\0';
        snprintf(out, size, "%s.%s", base, location);
    }
}

void run(const std::string &line) { (void)sfe_cmd_runner(line.c_str(), nullptr); }

}  // namespace

// The body of one collection thread: the record's commands into its file.
extern "C" void *sfe_board_reload_debug_thread(void *arg) {
    const sfe_board_reload_cmd_list_t *rec = static_cast<const sfe_board_reload_cmd_list_t *>(arg);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    pthread_cleanup_push(kill_child, nullptr);
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 0, "s", "Collecting %s\n", rec->title);
    const char *base = rec->output_file != nullptr ? rec->output_file : SFE_BOARD_RELOAD_DEFAULT_FILE;
    char location[32];
    char stamp[32];
    char name[SFE_BOARD_RELOAD_NAME_MAX + 1];
    file_name(base, location, sizeof location, stamp, sizeof stamp, name, sizeof name);
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 1, "ssss", "cmd_ofile_real: %s cmd_ofile: %s my_location: %s timestamp_str %s\n",
                 name, base, location, stamp);
    const std::string file = name;
    for (int i = 0; i < SFE_BOARD_RELOAD_MAX_CMDS && rec->shell_cmd[i] != nullptr; i++) {
        const std::string c = rec->shell_cmd[i];
        run("echo '### " + c + " ###' >> " + file);
        const std::string line = c + " >> " + file;
        run(line);
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 2, "ds", "Completed shell command %d: %s\n", i, line.c_str());
    }
    for (int g = 0; g < SFE_BOARD_RELOAD_MAX_GROUPS && rec->show[g].cmd != nullptr; g++) {
        for (int t = 0; t < SFE_BOARD_RELOAD_MAX_TARGETS && rec->show[g].target[t] != nullptr; t++) {
            run("echo '###  ###'");
            const std::string line = std::string("ssh ") + rec->show[g].target[t] + " '" + kShowTool +
                                     " \"terminal length 0; " + rec->show[g].cmd + " " + location + " \"' >> " + file;
            // A line cut to its buffer could lose its quotes or redirection and run something else.
            if (line.size() >= SFE_BOARD_RELOAD_SHOW_LINE) {
                SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "dd", "Show command %d, %d too long, not run\n", g, t);
                continue;
            }
            run(line);
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 4, "dds", "Completed show command %d, %d: %s\n", g, t, line.c_str());
        }
    }
    for (int i = 0; i < SFE_BOARD_RELOAD_MAX_CMDS && rec->copy_cmd[i] != nullptr; i++) {
        run(rec->copy_cmd[i]);
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 5, "ds", "Completed copy command %d: %s\n", i, rec->copy_cmd[i]);
    }
    pthread_cleanup_pop(0);
    // Not cut short while holding the lock.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    pthread_mutex_lock(&debug_data_m);
    collection_done = 1;
    pthread_cond_signal(&debug_data_c);
    pthread_mutex_unlock(&debug_data_m);
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 6, "", "End\n");
    return nullptr;
}

namespace {

// The command part and the file of "<command> >> <file>".
void split_redirect(const std::string &line, std::string *cmd, std::string *file) {
    const size_t at = line.rfind(" >> ");
    if (at == std::string::npos) {
        *cmd = line;
        file->clear();
        return;
    }
    *cmd = line.substr(0, at);
    *file = line.substr(at + 4);
}

}  // namespace

extern "C" {

int sfe_board_reload_wait_sec = SFE_BOARD_RELOAD_WAIT_SEC;

int sfe_cmd_runner_default(const char *line, const char *out_file) {
    if (line == nullptr) return -1;
    std::string cmd, file;
    split_redirect(line, &cmd, &file);
    if (out_file != nullptr) file = out_file;
    // Marker lines are written here, never through a shell.
    if (cmd.rfind("echo '", 0) == 0 && cmd.size() >= 7 && cmd.back() == '\'') {
        const std::string text = cmd.substr(6, cmd.size() - 7) + "\n";
        const int fd = append_fd(file);
        if (fd < 0) return -1;
        const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return ok ? 0 : -1;
    }
    const std::vector<std::string> argv = words_of(cmd);
    // Nothing leaves the machine: remote shells and copies are not run.
    if (argv.empty() || argv[0] == "ssh" || argv[0] == "scp") return -1;
    return run_stand_in(argv, file);
}

FABRIC_API sfe_cmd_runner_t sfe_cmd_runner = sfe_cmd_runner_default;

void sfe_board_reload_file_name(const char *base, char *out, size_t size) {
    char location[32];
    char stamp[32];
    file_name(base, location, sizeof location, stamp, sizeof stamp, out, size);
}

FABRIC_API void sfe_board_reload_debug_collect(void) {
    const sfe_board_reload_cmd_list_t *list = sfe_hal_get_board_reload_cmd_list();
    if (list == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 7, "", "No reload command list from PD\n");
        return;
    }
    for (const sfe_board_reload_cmd_list_t *rec = list; rec->title != nullptr; rec++) {
        int rc = pthread_mutex_lock(&debug_data_m);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "d", "pthread_mutex_lock failed rc %d\n", rc);
            return;
        }
        collection_done = 0;
        pthread_t thread;
        rc = pthread_create(&thread, nullptr, sfe_board_reload_debug_thread,
                            const_cast<sfe_board_reload_cmd_list_t *>(rec));
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 9, "d", "pthread_create failed rc %d\n", rc);
            pthread_mutex_unlock(&debug_data_m);
            return;
        }
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += sfe_board_reload_wait_sec;
        int wait_rc = 0;
        // A spurious wake-up is not the end of the collection.
        while (collection_done == 0 && wait_rc != ETIMEDOUT) {
            wait_rc = pthread_cond_timedwait(&debug_data_c, &debug_data_m, &until);
        }
        const int done = collection_done;
        pthread_mutex_unlock(&debug_data_m);
        if (done == 1) {
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 10, "", "debug collected\n");
        } else {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 11, "d", "timed out waiting for %ds to collect the data\n",
                        sfe_board_reload_wait_sec);
            // The thread's cleanup ends the command it was waiting for; then it is joined, not left behind.
            pthread_cancel(thread);
        }
        pthread_join(thread, nullptr);
    }
}

}  // extern "C"
