/*
 * Every absolute path the system opens (data files, logs, marker files,
 * sockets) goes through here, so that a whole simulated router can live under
 * one directory: the path is prefixed with $FABRIC_ROOT (unset or empty: "/").
 */
#ifndef FABRIC_ROOT_H
#define FABRIC_ROOT_H

#include <stddef.h>

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

/* The root in use, without a trailing slash ("" for "/"). Read on every call. */
const char *fabric_root(void);

/*
 * Writes the rooted form of path into buf (len bytes) and returns buf.
 * Returns NULL when path is NULL or the result does not fit; buf is then
 * left an empty string when len > 0.
 */
char *fabric_path(const char *path, char *buf, size_t len);

/* 1 when the rooted form of path exists (marker files). */
int fabric_path_exists(const char *path);

/* Makes the folders that lead to path (path as given, not rooted; path
 * itself is not made) with mode; folders already there are fine. 0, or -1
 * with errno set by the first mkdir that failed. */
int fabric_make_parents(const char *path, unsigned int mode);

#ifdef __cplusplus
}

/* The rooted form of path. */
std::string fabric_path(const std::string &path);
#endif

#endif
