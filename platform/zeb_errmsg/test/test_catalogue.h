// Records of the test catalogue (test_catalogue.cc).
#ifndef ZEB_TEST_CATALOGUE_H
#define ZEB_TEST_CATALOGUE_H

#include "zeb_errmsg.h"

ZEB_MSG_REC_DECLARE(ztest, err_db_init);
ZEB_MSG_REC_DECLARE(ztest, link_shut);
ZEB_MSG_REC_DECLARE(ztest, plain);

#endif
