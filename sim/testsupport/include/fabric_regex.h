/* <regex> for tests: GCC 12 warns falsely inside it at -O2 with the sanitizers. */
#ifndef FABRIC_REGEX_H
#define FABRIC_REGEX_H

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#endif
