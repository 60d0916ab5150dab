// Opens the driver's trace buffers once for the whole test process.
#include "sfe_test_fixture.h"

namespace {

class TraceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::make_unique<fabric_test::TempRoot>();
        ASSERT_EQ(sfe_ktrail_server_init(), 0);
    }
    void TearDown() override { root_.reset(); }

private:
    std::unique_ptr<fabric_test::TempRoot> root_;
};

[[maybe_unused]] ::testing::Environment *const trace_env = ::testing::AddGlobalTestEnvironment(new TraceEnvironment);

}  // namespace
