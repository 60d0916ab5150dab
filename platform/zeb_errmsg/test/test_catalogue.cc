/*
 * Defines three exported records with getters for the tests, their texts taking an unsigned long
 * or a string.
 */
#include "test_catalogue.h"

ZEB_MSG_REC(ztest, err_db_init, "KOLVANE", "ERR_DB_INIT", 3, 7, 0x118A, 5,
            "kolvane failed to initialize the DB with error code: 0x%lx . Exiting..")
ZEB_MSG_REC(ztest, link_shut, "KOLVANE", "LINK_SHUT", 4, 6, 0x118A, 9, "link %s is too noisy and will be shut down")
ZEB_MSG_REC(ztest, plain, "FSDBAGG", "PLAIN", 6, 0, 0x1189, 19, "%s")
