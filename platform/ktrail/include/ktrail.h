/*
 * Trace buffers. Every process writes its trace records into named,
 * fixed-size buffers that wrap; a record is rendered to text only when it is
 * read (ktrail_show, ktrail_reader.h), so the call that writes it stays cheap.
 *
 * Writing. ktrail_internal (handle, trace point id, size word, string flag,
 * type string, format, arguments...) stores the time, the thread id, the
 * node id, the trace point id, the arguments in binary form as the type
 * string gives them ("d" 32-bit integer, "D" 64-bit value or pointer, "s"
 * string, at most KTRAIL_MAX_STRING bytes copied) and the format. Any thread
 * may call it without a lock of its own; each thread reserves runs of ring
 * positions with one atomic add, takes its records' positions from them in
 * order and claims the chunks it writes, so concurrent records never mix
 * and each thread's records read in the order it wrote them (records of
 * different threads follow their runs, not their times; a run a thread
 * leaves unused keeps what it held). A trace into a null, closed or unknown
 * handle does nothing. Times
 * come from the cycle counter, scaled and re-anchored on the real-time clock
 * every 50 ms where the counter runs at one rate on every CPU (within a few
 * microseconds of the clock), else from the clock itself.
 * KTRAIL_TRACE computes the size word and string flag from the type string
 * at compile time; every call site uses it.
 *
 * Handles. A handle names a slot and a generation; it is never dereferenced.
 * Opening a name that is already open in the process (same name under the
 * same $FABRIC_ROOT) returns the same handle and counts one more user;
 * ktrail_close drops one user and releases the buffer with the last one,
 * after the writers still inside it are out. Later traces through the old
 * handle do nothing.
 *
 * Storage. Each buffer is a file, mapped shared, at
 *   fabric_path("/var/run/ktrail/<process prefix>/<buffer name>")
 * (characters other than letters, digits and "-_.[]" in either name become
 * '_', as does a leading '.'). The file is created complete under a
 * temporary name and renamed into place, so a reader never sees a partly
 * built or shrinking file. It stays after the process ends or closes the
 * buffer, for post-mortem reading; opening the name again replaces it. The
 * process holds its folder locked while it runs (ktrail_reader.h tells a
 * live process's folder from a dead one's). After ktrail_set_memory_only,
 * buffers live in the process's memory only and no file is written.
 *
 * File layout (native byte order, x86-64; all offsets in bytes):
 *   header, 4096 bytes:
 *     0 magic "KTRAIL1\0"; 8 version (1); 12 header size (4096);
 *     16 chunk size (64); 20 chunk count N; 24 format slot count K;
 *     28 format area size F; 32 slots offset; 40 area offset; 48 ring
 *     offset; 56 file size (all u64 from 32); 64 requested size; 68 trace
 *     point count; 72 writer pid; 76 configuration enabled; 80 creation time
 *     (ns since the epoch); 88 name[64]; 152 process prefix[96];
 *     248 source directory[256]; 504 build id[48]; 552 parent name[64];
 *     1024 head: u64 count of chunks ever reserved; 1032 clear position
 *     (records below it are hidden); 1040 dropped records (u64);
 *     1048 format area bytes used (u32).
 *   format slots, K x 16 bytes: u64 key (the writer's format address, used
 *     only inside the writing process), u32 reference (offset + 1 into the
 *     format area; 0 not ready; 0xffffffff no room), u32 length.
 *   format area, F bytes: NUL-terminated format texts, appended once, never
 *     changed; records refer to them by offset.
 *   ring, N x 64-byte chunks: u64 stamp, 56 data bytes. Stamp: bits 0-61 the
 *     chunk's position + 1 (position = the head value that reserved it,
 *     counting up forever; chunk index = position mod N), bit 62 first chunk
 *     of a record, bit 63 being written. 0: never written.
 *   A record fills ceil(length / 56) consecutive positions; its bytes run
 *   through the data parts of its chunks:
 *     0 u16 length; 2 u8 flags (1 format inline, 2 truncated, 4 size word
 *     did not match the type string, 8 null format); 3 u8 type letters kept;
 *     4 u8 arguments stored; 8 u32 trace point id; 12 u32 thread id; 16 u32
 *     node id; 20 u32 format reference (offset + 1 into the format area, 0
 *     when inline); 24 u64 time (ns since the epoch); 32 the type letters;
 *     then, when inline, u16 format length and the format bytes; then the
 *     arguments in order: "d" 4 bytes, "D" 8 bytes, "s" u16 length and bytes.
 *   A reader takes a chunk when its stamp reads the same, not being written,
 *   before and after copying its data, and a record when all its chunks carry
 *   consecutive positions; older records overwritten in part are dropped.
 *
 * Rendering replaces each printf conversion of the format by the next stored
 * argument (flags, width, precision and the length modifiers hh h l ll j z t
 * of d i u o x X c s p %, * widths); a conversion without an argument left
 * renders as "<?>", arguments beyond the conversions are ignored. Then "$n"
 * becomes the record's node id in hex, "$p" the writer's pid, "$T" the
 * thread id and "$S" the time as seconds.microseconds.
 */
#ifndef KTRAIL_H
#define KTRAIL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
#endif

FABRIC_C_BEGIN

typedef struct ktrail_hdl_s *ktrail_hdl_t;

/* Bounds of what one record keeps. */
#define KTRAIL_MAX_STRING 256  /* bytes of one string argument */
#define KTRAIL_MAX_FORMAT 512  /* bytes of a format */
#define KTRAIL_MAX_ARGS 32     /* type letters */
#define KTRAIL_MAX_RECORD 2048 /* bytes of a whole record */
#define KTRAIL_MAX_NAME 63     /* characters of a buffer name */
#define KTRAIL_MIN_SIZE 64     /* smallest buffer: one chunk */
#define KTRAIL_MAX_SIZE (256u << 20)

/*
 * The program's short name; call once before opening buffers. While the
 * process has a buffer open, a later call changes nothing: all its buffers
 * stay in one folder (a library that names its host process again does not
 * split them over two).
 */
FABRIC_API void ktrail_set_process_name(const char *name);

/*
 * Buffers opened after this call are kept in the process's memory only: no
 * file or folder is written, and no other process can read them. For
 * programs that must not write where their user does not own the place.
 */
FABRIC_API void ktrail_set_memory_only(void);

/*
 * "<short name>[<pid>]"; the name defaults to the program's invocation name.
 * The text lives in the library and changes only with the name or a fork.
 */
FABRIC_API const char *ktrail_get_process_prefix(void);

/* The process-wide node id stamped on every record (0 until set). */
FABRIC_API uint32_t ktrail_get_node_id(void);
FABRIC_API void ktrail_set_node_id(uint32_t node_id);

/*
 * Opens the buffer name of size bytes (KTRAIL_MIN_SIZE..KTRAIL_MAX_SIZE) and
 * writes its handle to *hdl. tp_count is the number of trace point ids the
 * caller uses; source_dir and build_id describe the caller and parent its
 * parent buffer (may be null); they are kept in the buffer's header.
 * Returns 0, or a negative errno with *hdl left as it was: -EINVAL (null
 * handle pointer or name, empty name, size out of range), -ENAMETOOLONG,
 * -ENOSPC (too many buffers), or the error of creating the file.
 */
FABRIC_API int ktrail_open_internal(ktrail_hdl_t *hdl, const char *name, uint32_t size, uint32_t tp_count,
                                    const char *source_dir, const char *build_id, ktrail_hdl_t parent);

/* Marks the buffer configurable at run time (shown in its header). 0, or -EINVAL. */
FABRIC_API int ktrail_enable_configuration(ktrail_hdl_t hdl, loopa_t *loop);

/*
 * Writes one record. size_word and str_flag are what KTRAIL_TRACE computes
 * from types; a record whose values differ is flagged. 0 when written, -1
 * when the handle is not open or the record was dropped.
 */
FABRIC_API int ktrail_internal(ktrail_hdl_t hdl, uint32_t tp_id, int size_word, int str_flag, const char *types,
                               const char *fmt, ...);
FABRIC_API int ktrail_internal_v(ktrail_hdl_t hdl, uint32_t tp_id, int size_word, int str_flag, const char *types,
                                 const char *fmt, va_list ap);

/*
 * Where a format's place in a buffer is remembered between records: kept by
 * the caller beside a format whose text never changes while the cache lives
 * (zero at first; any thread may use it). A record through it skips looking
 * the format up and comparing its text; one cache serves one format.
 */
typedef struct {
    uint64_t word;
} ktrail_fmt_cache_t;

/* ktrail_internal for a format kept with cache. */
FABRIC_API int ktrail_internal_cached(ktrail_fmt_cache_t *cache, ktrail_hdl_t hdl, uint32_t tp_id, int size_word,
                                      int str_flag, const char *types, const char *fmt, ...);

/* Drops one user of the buffer; the last releases it. 0, or -EINVAL. */
FABRIC_API int ktrail_close(ktrail_hdl_t hdl);

#ifdef __cplusplus
#define KTRAIL_CONSTEXPR constexpr
#else
#define KTRAIL_CONSTEXPR
#endif

/* The 32-bit words of an argument of type letter c: "d" one, "D" two. */
static inline KTRAIL_CONSTEXPR int ktrail_type_words(char c) { return c == 'd' ? 1 : c == 'D' ? 2 : 0; }

/* The size word of arguments of that many words: 4 plus them, plus 1 more when they are 6 or more. */
static inline KTRAIL_CONSTEXPR int ktrail_size_word_of(int words) { return 4 + words + (words >= 6 ? 1 : 0); }

/* The size word of a type string. */
static inline KTRAIL_CONSTEXPR int ktrail_size_word(const char *types) {
    int words = 0;
    for (const char *t = types; *t != '\0'; t++) {
        words += ktrail_type_words(*t);
    }
    return ktrail_size_word_of(words);
}

/* 1 when the type string has a string argument. */
static inline KTRAIL_CONSTEXPR int ktrail_string_flag(const char *types) {
    for (const char *t = types; *t != '\0'; t++) {
        if (*t == 's') {
            return 1;
        }
    }
    return 0;
}

FABRIC_C_END

#ifdef __cplusplus
namespace ktrail {

template <class... A>
struct arg_pack {};
/* Unevaluated: gives the decayed types of a call's arguments. */
template <class... A>
arg_pack<A...> args_of(A...);

template <class T>
constexpr bool is_char_ptr() {
    if constexpr (std::is_pointer_v<T>) {
        using C = std::remove_cv_t<std::remove_pointer_t<T>>;
        return std::is_same_v<C, char> || std::is_same_v<C, signed char> || std::is_same_v<C, unsigned char>;
    }
    return false;
}

/* Whether an argument of type T may stand for type letter c. */
template <class T>
constexpr bool fits_letter(char c) {
    constexpr bool null = std::is_null_pointer_v<T>;
    constexpr bool integral = std::is_integral_v<T> || std::is_enum_v<T>;
    switch (c) {
    case 's':
        return null || is_char_ptr<T>();
    case 'd':
        return integral && sizeof(T) <= 4;
    case 'D':
        return null || std::is_pointer_v<T> || (integral && sizeof(T) == 8);
    default:
        return false;
    }
}

template <class... A>
constexpr bool types_match(const char *types, arg_pack<A...>) {
    std::size_t n = 0;
    while (types[n] != '\0') {
        n++;
    }
    if (n != sizeof...(A)) {
        return false;
    }
    std::size_t i = 0;
    return (fits_letter<A>(types[i++]) && ... && true);
}

/* Whether a format expression of type F is an array or pointer of constant characters. */
template <class F>
constexpr bool const_text() {
    using T = std::remove_reference_t<F>;
    if constexpr (std::is_array_v<T>) {
        return std::is_const_v<std::remove_extent_t<T>>;
    } else if constexpr (std::is_pointer_v<T>) {
        return std::is_const_v<std::remove_pointer_t<T>>;
    }
    return false;
}

}  // namespace ktrail

#define KTRAIL_CHECK_ARGS(types, ...) \
    static_assert(ktrail::types_match(types, decltype(ktrail::args_of(__VA_ARGS__)){}), \
                  "trace arguments do not match the type string " types)
#define KTRAIL_SIZE_ARGS(types) \
    std::integral_constant<int, ktrail_size_word(types)>::value, \
        std::integral_constant<int, ktrail_string_flag(types)>::value, (types)

/*
 * The one way to trace: the size word and string flag come from the literal
 * type string at compile time, and the arguments must match it in number and
 * kind ("d" integers of up to 32 bits, "D" 64-bit integers and pointers, "s"
 * character pointers). A format at a constant address of constant text (a
 * literal) keeps its place in the buffer in a cache of the call site.
 */
#define KTRAIL_TRACE(hdl, id, types, fmt, ...) \
    do { \
        KTRAIL_CHECK_ARGS(types, __VA_ARGS__); \
        if (__builtin_constant_p(fmt) && ktrail::const_text<decltype((fmt))>()) { \
            static ktrail_fmt_cache_t ktrail_site_cache_; \
            ktrail_internal_cached(&ktrail_site_cache_, (hdl), (id), KTRAIL_SIZE_ARGS(types), \
                                   (fmt)__VA_OPT__(, ) __VA_ARGS__); \
        } else { \
            ktrail_internal((hdl), (id), KTRAIL_SIZE_ARGS(types), (fmt)__VA_OPT__(, ) __VA_ARGS__); \
        } \
    } while (0)

/* KTRAIL_TRACE with the caller's cache (a ktrail_fmt_cache_t *) for fmt. */
#define KTRAIL_TRACE_CACHED(cache, hdl, id, types, fmt, ...) \
    do { \
        KTRAIL_CHECK_ARGS(types, __VA_ARGS__); \
        ktrail_internal_cached((cache), (hdl), (id), KTRAIL_SIZE_ARGS(types), (fmt)__VA_OPT__(, ) __VA_ARGS__); \
    } while (0)
#endif

#endif
