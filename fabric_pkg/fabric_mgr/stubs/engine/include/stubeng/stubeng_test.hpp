// Test access to the stub engine.
#ifndef STUBENG_STUBENG_TEST_HPP
#define STUBENG_STUBENG_TEST_HPP

namespace stubeng::testing {

// The engine's own allocations (handle records, frame and receive buffers,
// copies of strings and publication records) fail once n more have
// succeeded; a negative n lets every one succeed again.
void fail_allocation_after(long n);

}  // namespace stubeng::testing

#endif
