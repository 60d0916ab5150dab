// What the start-up tests share: the driver record on a main loop of the
// test's own (served by a thread), node 0/FC0 of the sample router, hooks
// that record their calls, and spies on the platform HAL and ASIC HAL calls
// the driver makes (the real calls still run unless a test gives an answer).
#ifndef SFE_START_FIXTURE_H
#define SFE_START_FIXTURE_H

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fabric_test_card.h"
#include "fabric_test_loop.h"
#include "sfe_pdlib.h"
#include "sfe_start.h"
#include "sfe_test_fixture.h"

namespace sfe_test {

// Calls seen, one line each, from any thread.
class Calls {
public:
    void add(const std::string &line);
    std::vector<std::string> take();
    std::vector<std::string> lines();
    size_t count(const std::string &line);
    // Answers the spies give instead of the real call's, by function name.
    void answer(const std::string &fn, uint64_t value);
    std::optional<uint64_t> answer_of(const std::string &fn);
    void clear();

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::map<std::string, uint64_t> answers_;
};
Calls &calls();

// The table the driver last handed to sfe_hal_pdlib_init; whether its second
// argument was the table too.
extern sfe_pdlib_callbacks_t g_pdlib_table;
extern bool g_pdlib_second_is_table;

// Every line of a trace buffer; true when one equals text.
bool buffer_has_line(const char *buffer, const std::string &text);
size_t buffer_count(const char *buffer, const std::string &text);

class StartTest : public DriverTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs fn on the main loop's thread; waits until pred holds there.
    void on_loop(const std::function<void()> &fn) { loop_->run(fn); }
    bool wait_for(const std::function<bool()> &pred) { return loop_->wait_for(pred); }
    loopa_t *loop() const { return loop_->loop(); }

    // The node's identity as the node manager gives it, and the role.
    void set_identity(uint32_t role = SFE_ROLE_ACTIVE);
    // Hooks of the second phase and of ASIC state reports that record their calls.
    void record_hooks();
    // Ends the reset-recovery threads the phase started.
    void stop_rr_threads();

    std::unique_ptr<fabric_test::EnvVar> node_;
    std::unique_ptr<fabric_test::LoopThread> loop_;
};

}  // namespace sfe_test

#endif
