// The driver's plain-text debug log: time-stamped lines in one file that
// rewinds when it grows too large, and a backup directory of old logs.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <string>
#include <vector>

#include "fabric_root.h"
#include "sfe_info.h"
#include "sfe_trace.h"

namespace {

// Writes time-stamped messages to one shared log file and moves finished logs into a numbered
// backup directory. sfe_debug_init creates the directory and mutex and publishes the open file;
// sfe_debug_msg writes to it, and sfe_debug_deinit takes it away again. The atomic file pointer
// doubles as the on/off switch, tested without the lock for speed and read again under it before
// use. sfe_debug_log_backup closes the log first, so logging stays off afterwards until
// sfe_debug_init is called again.
constexpr int kTp = SFE_TP_DEBUG_LOG;
constexpr const char *kLogMatch = "sfe_log";  // the prefix without its underscore

// The log mutex is created once and never destroyed, so a writer that races
// with a close never uses a destroyed mutex; the open file is read under it.
pthread_mutex_t log_mutex;
// pthread_once runs the creation a single time even when several threads arrive together. Its
// result is kept in log_mutex_rc, so a failed creation is reported to every later caller and is
// not tried again.
pthread_once_t log_mutex_once = PTHREAD_ONCE_INIT;
int log_mutex_rc = -1;
std::atomic<FILE *> log_file{nullptr};
// Messages written since the last size check, changed under log_mutex.
unsigned log_count;

void log_mutex_create() { log_mutex_rc = sfe_mutex_init(&log_mutex); }

int ensure_log_mutex() {
    pthread_once(&log_mutex_once, log_mutex_create);
    return log_mutex_rc;
}

std::string rooted(const char *path) { return fabric_path(std::string(path)); }

std::string current_log_path() {
    char name[PATH_MAX];
    snprintf(name, sizeof name, "%s/%s_1", rooted(SFE_DEBUG_DIR).c_str(), SFE_DEBUG_PREFIX);
    return name;
}

std::string backup_path(const std::string &dir, int n) {
    char name[PATH_MAX];
    snprintf(name, sizeof name, "%s/%s%d", dir.c_str(), SFE_DEBUG_PREFIX, n);
    return name;
}

// This is a prefix test, so any entry whose name starts with sfe_log counts as a log, whatever
// follows.
bool is_log_name(const char *name) { return strncmp(name, kLogMatch, strlen(kLogMatch)) == 0; }

// The backup number of a name: its third underscore-separated piece.
int backup_number(const char *name) {
    char copy[NAME_MAX + 1];
    snprintf(copy, sizeof copy, "%s", name);
    char *save = nullptr;
    // For sfe_log_12 the pieces are sfe, log and 12, and the loop steps twice to reach 12.
    // strtok_r merges neighbouring underscores, so sfe_log__1 gives 1. A name without a third
    // piece, or with one that does not start with a number, gives 0.
    char *piece = strtok_r(copy, "_", &save);
    for (int i = 0; piece != nullptr && i < 2; i++) {
        piece = strtok_r(nullptr, "_", &save);
    }
    return piece != nullptr ? atoi(piece) : 0;
}

// Log file names of a directory in directory order; false when it cannot be read.
bool list_logs(const std::string &dir, std::vector<std::string> *names) {
    // Names are appended to the vector without clearing it. A directory that cannot be opened
    // leaves it untouched, which keeps an unreadable directory distinct from an empty one.
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return false;
    }
    while (struct dirent *e = readdir(d)) {
        if (is_log_name(e->d_name)) {
            names->push_back(e->d_name);
        }
    }
    closedir(d);
    return true;
}

void time_prefix(char *buf, size_t len) {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    if (asctime_r(&tm, buf) == nullptr || len < 26) {
        buf[0] = '\0';
    }
}

}  // namespace

extern "C" {

int sfe_debug_init(void) {
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 0, "", "sfe_debug_init is called\n");
    std::string dir = rooted(SFE_DEBUG_DIR);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 1, "d", "sfe_debug_init stat failed, creating dir, %d\n", errno);
        // mkdir makes one level, so the parent directory must already exist.
        int rc = mkdir(dir.c_str(), 0770);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "dd", "sfe_debug_init mkdir failed, errno %d rv %d\n", errno, rc);
            return -1;
        }
    }
    int rc = ensure_log_mutex();
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "sd", "%s - failed to initialize the lock [%d].\n", "sfe_debug_init", rc);
        return rc;
    }
    // Mode w+ empties an existing file, so a previous log has to be moved by sfe_debug_log_backup
    // beforehand if it is to be kept.
    FILE *f = fopen(current_log_path().c_str(), "w+");
    // A failed open is not an error for the caller: the null pointer is published below, the
    // function returns 0, and sfe_debug_msg then drops its messages.
    if (f == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 4, "dd", "sfe_debug_init fopen failed %d %d\n", errno, 0);
    }
    rc = sfe_mutex_lock(&log_mutex);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "sd", "%s - failed to acquire the lock [%d].\n", "sfe_debug_init", rc);
        if (f != nullptr) {
            fclose(f);
        }
        return rc;
    }
    // The exchange happens under the mutex, so no writer is using the old file when it is closed.
    // This also lets a repeated init replace the file without leaking the first one.
    FILE *old = log_file.exchange(f);
    if (old != nullptr) {
        fclose(old);
    }
    log_count = 0;
    rc = sfe_mutex_unlock(&log_mutex);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 6, "sd", "%s - failed to free the lock [%d].\n", "sfe_debug_init", rc);
        return rc;
    }
    return 0;
}

void sfe_debug_deinit(void) {
    // A non-null file implies that sfe_debug_init got past creating the mutex, so this test also
    // keeps the lock below from being taken before the mutex exists.
    if (log_file.load() == nullptr) {
        return;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 7, "", "sfe_debug_deinit is called \n");
    int rc = sfe_mutex_lock(&log_mutex);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "sd", "%s - failed to acquire the lock [%d].\n", "sfe_debug_deinit", rc);
        return;
    }
    // Another thread may have closed the file between the first test and the lock; the exchange
    // then yields null and nothing is closed twice.
    FILE *f = log_file.exchange(nullptr);
    if (f != nullptr) {
        fclose(f);
    }
    rc = sfe_mutex_unlock(&log_mutex);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 9, "sd", "%s - failed to free the lock [%d].\n", "sfe_debug_deinit", rc);
    }
}

FABRIC_API void sfe_debug_msg(int level, const char *fmt, ...) {
    // Levels above 1 are dropped, and so is everything while the log is closed. The test costs no
    // lock, which keeps disabled messages cheap.
    if (log_file.load() == nullptr || level > 1) {
        return;
    }
    int rc = sfe_mutex_lock(&log_mutex);
    if (rc != 0) {
        // Trace buffers only: the log itself is what failed.
        SFE_TRC_BUF(SFE_TRC_MAIN, SFE_TRC_KIND_ERROR, kTp + 10, "sd", "%s - failed to acquire the lock [%d].\n",
                    "sfe_debug_msg", rc);
        return;
    }
    // The pointer is read again because a close may have run while this thread waited for the
    // mutex.
    FILE *f = log_file.load();
    if (f != nullptr) {
        char text[SFE_DEBUG_MSG_LEN];
        va_list ap;
        va_start(ap, fmt);
        // Longer messages are cut to fit the buffer, terminator included.
        vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        char now[64];
        time_prefix(now, sizeof now);
        // The first 19 characters of the asctime text, such as "Thu Jan  1 00:00:00", leave out
        // the year and its newline. No newline is added after the message, so the caller's format
        // must bring its own.
        fprintf(f, "%.19s %s", now, text);
        // Flushing each line hands it to the system at once, so lines already logged survive a
        // crash of the process.
        fflush(f);
        // The position is looked at once per batch: with a check value of N, on message N+1. The
        // file can therefore pass the size limit by up to a batch before it rewinds.
        if (++log_count > SFE_DEBUG_WRAP_CHECK) {
            long pos = ftell(f);
            if (pos > SFE_DEBUG_WRAP_SIZE) {
                SFE_TRC_BUF(SFE_TRC_MAIN, SFE_TRC_KIND_INFO, kTp + 11, "dd",
                            "sfe_debug_msg adjust log size wrapping after limit %d, current pos is %d\n",
                            SFE_DEBUG_WRAP_SIZE, static_cast<int>(pos));
                // Rewinding does not shorten the file. New lines overwrite the oldest from the
                // start, and older text remains after the write position, so the time stamps show
                // where the newest line ends.
                fseek(f, 0, SEEK_SET);
            }
            log_count = 0;
        }
    }
    rc = sfe_mutex_unlock(&log_mutex);
    if (rc != 0) {
        SFE_TRC_BUF(SFE_TRC_MAIN, SFE_TRC_KIND_ERROR, kTp + 12, "sd", "%s - failed to free the lock [%d].\n",
                    "sfe_debug_msg", rc);
    }
}

int sfe_debug_log_backup(void) {
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 13, "", "sfe_debug_log_backup is called\n");
    std::string dir = rooted(SFE_DEBUG_DIR);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 14, "sd", "sfe_debug_log_backup stat failed on %s (errno %d), abort.\n",
                    dir.c_str(), errno);
        return -1;
    }
    // The log is closed before its file is renamed; otherwise the open stream would go on writing
    // into the backup.
    sfe_debug_deinit();

    std::string backup = rooted(SFE_DEBUG_BACKUP_DIR);
    if (stat(backup.c_str(), &st) != 0) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 15, "sd", "sfe_debug_log_backup %s (errno %d) path dont exist, create.\n",
                     backup.c_str(), errno);
        int rc = mkdir(backup.c_str(), 0770);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 16, "dd", "sfe_debug_log_backup mkdir failed (errno %d) rc %d\n", errno,
                        rc);
            return -1;
        }
    }

    std::vector<std::string> backups;
    if (!list_logs(backup, &backups)) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 17, "d", "sfe_debug_log_backup sfe_debug_backup_get_fcount failed, rc %d\n",
                    -1);
        return -1;
    }
    int count = static_cast<int>(backups.size());
    // These starting values serve an empty backup directory: the next number becomes 1, which is
    // also the smallest.
    int smallest = 1;
    int largest = 0;
    // The first name seeds both bounds, and the order of the listing does not matter. Backups 4, 7
    // and 5 give smallest 4 and largest 7, so new ones start at 8.
    for (size_t i = 0; i < backups.size(); i++) {
        int n = backup_number(backups[i].c_str());
        smallest = i == 0 || n < smallest ? n : smallest;
        largest = i == 0 || n > largest ? n : largest;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 18, "dd", "sfe_debug_log_backup sfe_debug_backup_get_fcount is %d, fmax %d\n",
                 count, largest);

    std::vector<std::string> logs;
    int moved = 0;
    // An unreadable log directory is traced and treated as holding no logs, and the trimming below
    // still runs.
    if (!list_logs(dir, &logs)) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 19, "d", "sfe_debug_log_backup f_count negative %d\n", -1);
    }
    int next = largest + 1;
    for (const std::string &name : logs) {
        std::string from = dir + "/" + name;
        if (rename(from.c_str(), backup_path(backup, next).c_str()) != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 20, "d", "sfe_debug_backup_logs rename failed %d.\n", errno);
        } else {
            moved++;
        }
        next++;
    }

    int total = count + moved;
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 21, "d", "sfe_debug_log_backup final_fcount is %d\n", total);
    // Only files that were really moved count towards the total. Trimming goes upwards from the
    // smallest number found before the move: three too many with a smallest of 4 means removing 4,
    // 5 and 6. A failed removal is traced and does not change the result of 0.
    if (total > SFE_DEBUG_MAX_BACKUPS) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 22, "dd", "sfe_debug_log_backup delete xtra logsfinal_count %d, max %d\n",
                     total, SFE_DEBUG_MAX_BACKUPS);
        for (int i = 0; i < total - SFE_DEBUG_MAX_BACKUPS; i++) {
            int rc = remove(backup_path(backup, smallest + i).c_str());
            if (rc != 0) {
                SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 23, "dd", "sfe_debug_backup_del_extra_files remove failed %d %d\n",
                            errno, rc);
            }
        }
    }
    return 0;
}

}  // extern "C"
