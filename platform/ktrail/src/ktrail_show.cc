// ktrail_show: prints trace buffers as text, oldest line first, newest last.
//
//   ktrail_show                        lists the processes that have buffers,
//                                      marking those that are gone
//   ktrail_show [-r] <process> [name]  one process's buffers, or one of them
//   ktrail_show [-r] -f <file>         one buffer file
//   ktrail_show --prune                removes the buffers of processes that are gone
//
// <process> is a folder under $FABRIC_ROOT/var/run/ktrail ("kolvane[1234]"),
// a pid, or a program name that only one such folder carries. -r leaves the
// $n, $p, $T and $S placeholders as written.
//
// Exit status: 0 done, 1 a buffer or process could not be read or removed,
// 2 bad usage.
#include <dirent.h>
#include <errno.h>
#include <getopt.h>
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
    "       ktrail_show [-r] -f <file>\n"
    "       ktrail_show --prune\n"
    "Prints the trace buffers under $FABRIC_ROOT/var/run/ktrail. Without a process it lists the\n"
    "processes that have buffers, \"(gone)\" after those that no longer run. <process> is a folder\n"
    "name (\"fgid_client[1234]\"), a pid or a program name.\n"
    "  -r, --raw         leave the $n, $p, $T and $S placeholders as written\n"
    "  -f, --file FILE   print one buffer file\n"
    "      --prune       remove the buffers of the processes that are gone\n"
    "  -h, --help        print this and exit\n";

int usage_error(const char *why) {
    fprintf(stderr, "ktrail_show: %s\n%s", why, kUsage);
    return 2;
}

std::vector<std::string> entries(const std::string &dir) {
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

    void head() {
        if (!headed) {
            printf("== %s/%s: %u bytes, %u trace points, %llu dropped ==\n", info.prefix, info.name, info.size,
                   info.tp_count, static_cast<unsigned long long>(info.dropped));
            headed = true;
        }
    }
};

// The header is known before the first line arrives.
int print_line(const ktrail_line_t *l, void *ctx) {
    static_cast<Show *>(ctx)->head();
    time_t secs = static_cast<time_t>(l->time_ns / 1000000000ull);
    struct tm tm;
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime_r(&secs, &tm));
    size_t len = l->text_len;
    if (len > 0 && l->text[len - 1] == '\n') {
        len--;
    }
    printf("%s.%06u %u #%u %.*s\n", when, static_cast<unsigned>(l->time_ns / 1000 % 1000000), l->tid, l->tp_id,
           static_cast<int>(len), l->text);
    return 0;
}

int show_file(const std::string &path, unsigned flags) {
    Show show;
    int rc = ktrail_read_file(path.c_str(), flags, &show.info, print_line, &show);
    if (rc < 0) {
        fprintf(stderr, "ktrail_show: %s: %s\n", path.c_str(), rc == -EINVAL ? "not a trace buffer" : strerror(-rc));
        return 1;
    }
    show.head();
    return 0;
}

// The folder of a process: exact name, "[pid]" suffix, or "name[" prefix.
int find_process(const std::string &root, const std::string &want, std::string *dir) {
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

// The listing: each process folder, "(gone)" after those whose process ended.
int list(const std::string &root) {
    for (const std::string &e : entries(root)) {
        printf("%s%s\n", e.c_str(), ktrail_folder_live((root + "/" + e).c_str()) == 0 ? " (gone)" : "");
    }
    return 0;
}

int prune(const std::string &root) {
    int rc = 0;
    for (const std::string &e : entries(root)) {
        const std::string dir = root + "/" + e;
        if (ktrail_folder_live(dir.c_str()) != 0) {
            continue;
        }
        int r = ktrail_folder_remove(dir.c_str());
        if (r == 0) {
            printf("removed %s\n", e.c_str());
        } else if (r != -EBUSY) {  // its process started again meanwhile
            fprintf(stderr, "ktrail_show: cannot remove %s: %s\n", dir.c_str(), strerror(-r));
            rc = 1;
        }
    }
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    static const option kOptions[] = {{"raw", no_argument, nullptr, 'r'},
                                      {"file", required_argument, nullptr, 'f'},
                                      {"prune", no_argument, nullptr, 'p'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    unsigned flags = 0;
    const char *file = nullptr;
    bool pruning = false;
    int opt;
    opterr = 0;
    while ((opt = getopt_long(argc, argv, "+:rf:h", kOptions, nullptr)) != -1) {
        switch (opt) {
        case 'r':
            flags |= KTRAIL_READ_RAW;
            break;
        case 'f':
            file = optarg;
            break;
        case 'p':
            pruning = true;
            break;
        case 'h':
            fputs(kUsage, stdout);
            return 0;
        case ':':
            return usage_error((std::string(argv[optind - 1]) + " needs a value").c_str());
        default:
            return usage_error((std::string("unknown option ") + argv[optind - 1]).c_str());
        }
    }
    if (file != nullptr) {
        if (optind != argc || pruning) {
            return usage_error("-f takes no process");
        }
        return show_file(file, flags);
    }
    std::string root = fabric_path(std::string("/var/run/ktrail"));
    if (pruning) {
        if (optind != argc || flags != 0) {
            return usage_error("--prune takes nothing else");
        }
        return prune(root);
    }
    if (optind == argc) {
        return list(root);
    }
    if (argc - optind > 2) {
        return usage_error("too many arguments");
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
