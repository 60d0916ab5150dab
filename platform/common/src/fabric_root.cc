/*
 * Places system paths under the directory named by FABRIC_ROOT. Both forms of fabric_path read the
 * variable afresh, drop its trailing slashes through root_len and add a slash where the path does
 * not start with one; fabric_path_exists builds on the string form. fabric_make_parents stands
 * apart, as it adds no root.
 */
#include "fabric_root.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" const char *fabric_root(void) {
    const char *root = getenv("FABRIC_ROOT");
    if (root == nullptr || root[0] == '\0' || strcmp(root, "/") == 0) {
        return "";
    }
    return root;
}

static size_t root_len(const char *root) {
    size_t n = strlen(root);
    // Only the length shrinks, since the string belongs to the environment: "/r///" gives 2, so
    // callers copy just "/r".
    while (n > 0 && root[n - 1] == '/') {
        n--;
    }
    return n;
}

extern "C" char *fabric_path(const char *path, char *buf, size_t len) {
    if (buf != nullptr && len > 0) {
        buf[0] = '\0';
    }
    if (path == nullptr || buf == nullptr || len == 0) {
        return nullptr;
    }
    const char *root = fabric_root();
    size_t rlen = root_len(root);
    const char *sep = (path[0] == '/') ? "" : "/";
    size_t plen = strlen(path);
    size_t need = rlen + strlen(sep) + plen;
    // The extra byte is the terminating NUL: "/some/root" and "/a" need 12 characters, so 13 bytes
    // are enough and 12 are not.
    if (need + 1 > len) {
        return nullptr;
    }
    memcpy(buf, root, rlen);
    memcpy(buf + rlen, sep, strlen(sep));
    memcpy(buf + rlen + strlen(sep), path, plen + 1);
    return buf;
}

extern "C" int fabric_path_exists(const char *path) {
    if (path == nullptr) {
        return 0;
    }
    std::string p = fabric_path(std::string(path));
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? 1 : 0;
}

std::string fabric_path(const std::string &path) {
    const char *root = fabric_root();
    std::string out(root, root_len(root));
    if (path.empty() || path[0] != '/') {
        out += '/';
    }
    out += path;
    return out;
}

extern "C" int fabric_make_parents(const char *path, unsigned int mode) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const std::string p = path;
    // Searching from 1 skips the leading slash, which would otherwise yield an empty folder name.
    for (size_t at = p.find('/', 1); at != std::string::npos; at = p.find('/', at + 1)) {
        if (mkdir(p.substr(0, at).c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            return -1;
        }
    }
    return 0;
}
