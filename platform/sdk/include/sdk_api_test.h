/*
 * Test access to what the SDK's own layers hold (libsdk): what a unit's
 * initialisation set up and the tuning calls it recorded, the shell's
 * input, the SDK log file, the assertion handler and mutex misuse. The
 * simulated hardware's test access is sdk_test.h.
 */
#ifndef SDK_API_TEST_H
#define SDK_API_TEST_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "fabric_export.h"
#include "sdk_sal.h"

FABRIC_C_BEGIN

/* What a unit's initialisation set up (sdk_bcm.h). */
typedef struct sdk_test_unit_state_s {
    int reset_done; /* soc_reset_init */
    int soc_done;   /* soc_misc_init or soc_init */
    int bcm_done;   /* bcm_init */
    uint32_t soc_inits;
    uint32_t bcm_inits;
    int modid; /* -1 none */
    int scache_registered;
    uint64_t ports_enabled[4];
} sdk_test_unit_state_t;
/* 0, or -1 without the unit. */
FABRIC_API int sdk_test_unit_state(int unit, sdk_test_unit_state_t *out);
/* The unit's recorded tuning and memory calls (sdk_bcm.h), oldest first. */
FABRIC_API size_t sdk_test_call_count(int unit);
FABRIC_API int sdk_test_call_line(int unit, size_t i, char *buf, size_t len);
FABRIC_API void sdk_test_reset_calls(int unit);
/* Sets the feature word of the unit's control record (0x100000: warm reload); 0, or -1. */
FABRIC_API int sdk_test_unit_features(int unit, uint32_t features);

/* Shell: where sh_process reads its lines (null: standard input). */
FABRIC_API void sdk_test_shell_input(FILE *in);
/* Opens (path non-null) or closes (null) the file of the "logfile" sink. 0, or -1. */
FABRIC_API int sdk_test_logfile(const char *path);

/* The assertion handler now installed. */
FABRIC_API sal_assert_func_t sdk_test_assert_handler(void);

/* Gives of SDK mutexes refused because the caller did not hold them. */
FABRIC_API size_t sdk_test_mutex_misuse_count(void);

FABRIC_C_END

#ifdef __cplusplus
#include <string>
#include <vector>

inline std::vector<std::string> sdk_test_call_lines(int unit) {
    std::vector<std::string> out;
    char buf[1024];
    for (size_t i = 0; sdk_test_call_line(unit, i, buf, sizeof buf) == 0; i++) {
        out.push_back(buf);
    }
    return out;
}
#endif

#endif
