// ktrail_show: prints trace buffers as text, oldest line first, newest last.
//
//   ktrail_show                        lists the processes that have buffers
//   ktrail_show [-r] <process> [name]  one process's buffers, or one of them
//   ktrail_show [-r] -f <file>         one buffer file
//
// <process> is a folder under $FABRIC_ROOT/var/run/ktrail ("kolvane[1234]"),
// a pid, or a program name that only one such folder carries. -r leaves the
// $n, $p, $T and $S placeholders as written.
#include <dirent.h>
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fabric_root.h"
#include "ktrail_reader.h"

namespace {

const char kUsage[] =
    "usage: ktrail_show [-r] [<process> [<buffer>]]\n"
    "       ktrail_show [-r] -f <file>\n";

std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return out;
    }
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] != '.') {
            out.emplace_back(e->d_name);
        }
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

struct Show {
    ktrail_buffer_info_t info{};
    bool headed = false;

    void head()
    {
        if (!headed) {
            printf("== %s/%s: %u bytes, %u trace points, %llu dropped ==\n", info.prefix, info.name,
                   info.size, info.tp_count, static_cast<unsigned long long>(info.dropped));
            headed = true;
        }
    }
};

// The header is known before the first line arrives.
int print_line(const ktrail_line_t *l, void *ctx)
{
    static_cast<Show *>(ctx)->head();
    time_t secs = static_cast<time_t>(l->time_ns / 1000000000ull);
    struct tm tm;
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime_r(&secs, &tm));
    size_t len = l->text_len;
    if (len > 0 && l->text[len - 1] == '\n') {
        len--;
    }
    printf("%s.%06u %u #%u %.*s\n", when, static_cast<unsigned>(l->time_ns / 1000 % 1000000), l->tid,
           l->tp_id, static_cast<int>(len), l->text);
    return 0;
}

int show_file(const std::string &path, unsigned flags)
{
    Show show;
    int rc = ktrail_read_file(path.c_str(), flags, &show.info, print_line, &show);
    if (rc < 0) {
        fprintf(stderr, "ktrail_show: %s: %s\n", path.c_str(),
                rc == -EINVAL ? "not a trace buffer" : strerror(-rc));
        return 1;
    }
    show.head();
    return 0;
}

// The folder of a process: exact name, "[pid]" suffix, or "name[" prefix.
int find_process(const std::string &root, const std::string &want, std::string *dir)
{
    std::vector<std::string> hits;
    for (const std::string &e : entries(root)) {
        bool pid_match = e.size() > want.size() + 2 && e.back() == ']' &&
                         e.compare(e.size() - want.size() - 1, want.size(), want) == 0 &&
                         e[e.size() - want.size() - 2] == '[';
        if (e == want) {
            *dir = root + "/" + e;
            return 0;
        }
        if (pid_match || e.rfind(want + "[", 0) == 0) {
            hits.push_back(e);
        }
    }
    if (hits.size() == 1) {
        *dir = root + "/" + hits[0];
        return 0;
    }
    fprintf(stderr, "ktrail_show: %s: %s under %s\n", want.c_str(),
            hits.empty() ? "no trace buffers" : "more than one process; name one by pid", root.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    unsigned flags = 0;
    const char *file = nullptr;
    int opt;
    while ((opt = getopt(argc, argv, "rf:h")) != -1) {
        switch (opt) {
        case 'r':
            flags |= KTRAIL_READ_RAW;
            break;
        case 'f':
            file = optarg;
            break;
        default:
            fputs(kUsage, opt == 'h' ? stdout : stderr);
            return opt == 'h' ? 0 : 2;
        }
    }
    if (file != nullptr) {
        return optind == argc ? show_file(file, flags) : (fputs(kUsage, stderr), 2);
    }
    std::string root = fabric_path(std::string("/var/run/ktrail"));
    if (optind == argc) {
        for (const std::string &e : entries(root)) {
            printf("%s\n", e.c_str());
        }
        return 0;
    }
    if (argc - optind > 2) {
        fputs(kUsage, stderr);
        return 2;
    }
    std::string dir;
    if (find_process(root, argv[optind], &dir) != 0) {
        return 1;
    }
    if (argc - optind == 2) {
        return show_file(dir + "/" + argv[optind + 1], flags);
    }
    int rc = 0;
    for (const std::string &e : entries(dir)) {
        rc |= show_file(dir + "/" + e, flags);
    }
    return rc;
}
