/*
 * Test access to the system messages this process raised: every raise (and
 * every orvane_syslog, with a null record) is kept in order, the newest
 * ZEB_TEST_KEEP of them.
 */
#ifndef ZEB_ERRMSG_TEST_H
#define ZEB_ERRMSG_TEST_H

#include <stddef.h>

#include "zeb_errmsg.h"

#ifdef __cplusplus
#include <string>
#include <vector>
#endif

#define ZEB_TEST_KEEP 1024

FABRIC_C_BEGIN

/* Number of messages kept. */
FABRIC_API size_t zeb_errmsg_test_count(void);

/*
 * Message i (0 = oldest kept): its record (null for orvane_syslog), the
 * severity raised (the priority for orvane_syslog) and the formatted text
 * into text[len]. 0, or -1 when i is out of range.
 */
FABRIC_API int zeb_errmsg_test_get(size_t i, const zeb_msg_rec_t **rec, int *severity, char *text, size_t len);

/* Forgets every message kept. */
FABRIC_API void zeb_errmsg_test_clear(void);

FABRIC_C_END

#ifdef __cplusplus
struct zeb_test_msg {
    const zeb_msg_rec_t *rec;
    int severity;
    std::string text;
};

/* True when every field of rec past the ones the system fills is zero. */
inline bool zeb_msg_rec_rest_is_zero(const zeb_msg_rec_t *rec) {
    for (unsigned char b : rec->reserved) {
        if (b != 0) return false;
    }
    return true;
}

inline std::vector<zeb_test_msg> zeb_errmsg_test_messages() {
    std::vector<zeb_test_msg> out;
    char text[ZEB_MSG_MAX_TEXT];
    const zeb_msg_rec_t *rec;
    int severity;
    for (size_t i = 0; zeb_errmsg_test_get(i, &rec, &severity, text, sizeof text) == 0; i++) {
        out.push_back({rec, severity, text});
    }
    return out;
}
#endif

#endif
