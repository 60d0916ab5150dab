// The record the fake plug-ins keep of their last call (exported as trevant_fake_last).
#ifndef TREVANT_FAKE_H
#define TREVANT_FAKE_H

#include <stdint.h>

#include <initializer_list>

struct trevant_fake_record_t {
    int pos;
    int nargs;
    uint64_t args[8];
    int inits;  // calls of the entry
};

#endif
