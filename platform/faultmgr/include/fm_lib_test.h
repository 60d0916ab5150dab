/*
 * Test access to the fault manager stand-in of this process: the faults
 * declared now, every call in order, failures to inject, and a reset.
 */
#ifndef FM_LIB_TEST_H
#define FM_LIB_TEST_H

#include "fm_lib.h"

#ifdef __cplusplus
#include <string>
#include <vector>
#endif

FABRIC_C_BEGIN

/* One call: its name without "fm_lib_" ("init", "register", "set_my_location",
 * "local_vm_ip_update", "set_owner_comp_ha_role", "registerations_complete",
 * "fault_report_resync", "fault_declare", "fault_update"), its result, the
 * text it was given (component, file, location), its number (ip, role,
 * phase), and for the fault calls the id and record. */
typedef struct fm_lib_test_call_s {
    char call[FM_LIB_MAX_NAME];
    fm_lib_err_t result;
    char text[FM_LIB_MAX_NAME];
    uint64_t value;
    fm_fault_id_t id;
    fm_fault_data_t data;
} fm_lib_test_call_t;

/* Forgets every handle, fault, call and injected failure. */
FABRIC_API void fm_lib_test_reset(void);
FABRIC_API uint32_t fm_lib_test_call_count(void);
/* Call i (0 the oldest): 0, or -1 out of range. */
FABRIC_API int fm_lib_test_call(uint32_t i, fm_lib_test_call_t *out);
/* Faults declared now, in the order they were first declared. */
FABRIC_API uint32_t fm_lib_test_fault_count(void);
FABRIC_API int fm_lib_test_fault(uint32_t i, fm_fault_id_t *id, fm_fault_data_t *data);
/* The calls named (as in fm_lib_test_call_t) fail with code from now on;
 * code FM_LIB_OK makes them succeed again. */
FABRIC_API void fm_lib_test_fail(const char *call, fm_lib_err_t code);

FABRIC_C_END

#ifdef __cplusplus
inline std::vector<fm_lib_test_call_t> fm_lib_test_calls() {
    std::vector<fm_lib_test_call_t> out(fm_lib_test_call_count());
    for (uint32_t i = 0; i < out.size(); i++) fm_lib_test_call(i, &out[i]);
    return out;
}
struct fm_lib_test_declared {
    fm_fault_id_t id;
    fm_fault_data_t data;
};
inline std::vector<fm_lib_test_declared> fm_lib_test_faults() {
    std::vector<fm_lib_test_declared> out(fm_lib_test_fault_count());
    for (uint32_t i = 0; i < out.size(); i++) fm_lib_test_fault(i, &out[i].id, &out[i].data);
    return out;
}
#endif

#endif
