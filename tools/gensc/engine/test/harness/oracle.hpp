// The bridge between our records and protobuf messages of the same .proto
// file, the codec suites' independent oracle (only where protobuf is).
#ifndef GENSC_ORACLE_HPP
#define GENSC_ORACLE_HPP

#include <google/protobuf/message.h>

#include <memory>

#include "harness.hpp"

namespace gensc_test {

// The protobuf message of a type (through the generated pool); aborts when
// the type's protobuf code is not linked.
std::unique_ptr<google::protobuf::Message> new_message(const Type &t);

// What the encoder puts on the wire, as a protobuf message: a scalar with its
// bit; a string with its bit and a pointer; a nested message with its bit or
// a non-empty encoding; repeated elements with the field's bit.
void to_pb(const Type &t, const void *rec, google::protobuf::Message *m);
// A record holding what the message holds, its memory from heap.
void from_pb(const google::protobuf::Message &m, const Type &t, void *rec, Heap &heap);

void random_pb(google::protobuf::Message *m, Rng &rng, int max_depth);

}  // namespace gensc_test

#endif
