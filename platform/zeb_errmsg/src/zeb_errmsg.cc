// Raising system messages: one formatted line to the process's log file and
// to syslog(3), and a bounded copy kept for tests.
#include "zeb_errmsg.h"

#include <errno.h>
#include <fcntl.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

#include "fabric_root.h"
#include "zeb_errmsg_test.h"

static_assert(sizeof(zeb_msg_rec_t) == ZEB_MSG_REC_SIZE, "the facility's record size");

namespace {

struct Kept {
    const zeb_msg_rec_t *rec;
    int severity;
    std::string text;
};

std::mutex g_mu;

// Never destroyed: messages may be raised from other libraries' exit paths.
std::deque<Kept> &kept() {
    static auto *k = new std::deque<Kept>;
    return *k;
}

const char *or_empty(const char *s) { return s == nullptr ? "" : s; }

int priority_of(int severity) { return severity < LOG_EMERG ? LOG_EMERG : severity > LOG_DEBUG ? LOG_DEBUG : severity; }

// One write with O_APPEND: lines of several threads or processes never mix.
void append_log(const std::string &line) {
    std::string path = fabric_path(std::string("/var/log/zeb_errmsg.log"));
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    ssize_t w = write(fd, line.data(), line.size());
    (void)w;  // a log that cannot take the line has nowhere to report it
    close(fd);
}

// "<program>[<pid>]: <what>: <text>" to syslog, with the time in front to the log.
void emit(const zeb_msg_rec_t *rec, int severity, const char *what, const char *text) {
    char body[ZEB_MSG_MAX_TEXT + 256];
    snprintf(body, sizeof body, "%s[%d]: %s: %s", program_invocation_short_name, static_cast<int>(getpid()), what,
             text);
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime_r(&ts.tv_sec, &tm));
    char usec[24];
    snprintf(usec, sizeof usec, ".%06ld ", ts.tv_nsec / 1000);
    std::lock_guard<std::mutex> lock(g_mu);
    append_log(std::string(when) + usec + body + "\n");
    syslog(priority_of(severity), "%s", body);
    std::deque<Kept> &k = kept();
    k.push_back({rec, severity, text});
    if (k.size() > ZEB_TEST_KEEP) {
        k.pop_front();
    }
}

}  // namespace

extern "C" {

void zeb_errmsg(const zeb_msg_rec_t *rec, int severity, ...) {
    if (rec == nullptr) {
        return;
    }
    char text[ZEB_MSG_MAX_TEXT];
    va_list ap;
    va_start(ap, severity);
    vsnprintf(text, sizeof text, or_empty(rec->text), ap);
    va_end(ap);
    char what[256];
    snprintf(what, sizeof what, "%.64s/%.64s/%d/%.64s (0x%08x)", or_empty(rec->facility), or_empty(rec->category),
             severity, or_empty(rec->mnemonic), rec->msg_id);
    emit(rec, severity, what, text);
}

int syslog_init(loopa_t *loop) {
    (void)loop;  // messages go out at once; nothing runs on the loop
    return 0;
}

void orvane_syslog(int priority, const char *text) {
    char what[32];
    snprintf(what, sizeof what, "syslog/%d", priority);
    char bounded[ZEB_MSG_MAX_TEXT];
    snprintf(bounded, sizeof bounded, "%s", or_empty(text));
    emit(nullptr, priority, what, bounded);
}

size_t zeb_errmsg_test_count(void) {
    std::lock_guard<std::mutex> lock(g_mu);
    return kept().size();
}

int zeb_errmsg_test_get(size_t i, const zeb_msg_rec_t **rec, int *severity, char *text, size_t len) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (i >= kept().size()) {
        return -1;
    }
    const Kept &m = kept()[i];
    if (rec != nullptr) *rec = m.rec;
    if (severity != nullptr) *severity = m.severity;
    if (text != nullptr && len > 0) snprintf(text, len, "%s", m.text.c_str());
    return 0;
}

void zeb_errmsg_test_clear(void) {
    std::lock_guard<std::mutex> lock(g_mu);
    kept().clear();
}

}  // extern "C"
