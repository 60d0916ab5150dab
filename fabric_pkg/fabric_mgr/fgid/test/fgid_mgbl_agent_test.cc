// The manager's registration with a real management agent (vardisd, in a
// process of its own): the callpoints and the configuration namespace, the
// configuration read, the operational-session counter, and each
// registration step that fails.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fabric_test_agent.h"
#include "fabric_test_loop.h"
#include "fabric_test_process.h"
#include "fgid_fixture.h"
#include "fgid_mgbl.h"
#include "ktrail_test.h"
#include "schema.hpp"

namespace {

std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

using fabric_test::StdoutToFile;

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        fgid_test_reset();
        setenv("VARDIS_RETRY_MS", "50", 1);
        ASSERT_EQ(fgid_ktrail_server_init(), 0);
        loop_ = std::make_unique<fabric_test::LoopThread>("fgid-mgbl-loopa");
    }
    void TearDown() override {
        loop_->run([] { fgid_test_reset(); });
        loop_.reset();
        unsetenv("VARDIS_RETRY_MS");
    }
    int init() {
        int rc = -1;
        loop_->run([&] { rc = fgid_mgbl_init(loop_->loop(), fgid_ktrail_hdl[FGID_MGBL_INFO]); });
        return rc;
    }
    // The tool's words, each one word for the shell.
    static fabric_test::CommandResult cli(const std::vector<std::string> &words) {
        std::string line = VARDIS_CLI_PATH;
        for (const std::string &w : words) line += " '" + w + "'";
        return fabric_test::run_command(line);
    }
    // A schema folder of the fgid schema with one change of its text.
    std::string schema_with(const std::string &from, const std::string &to) {
        std::string text = file_text(FGID_SCHEMA);
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        root_.write("/schema/fgid.schema", text);
        return root_.path("/schema");
    }

    fabric_test::TempRoot root_;
    std::unique_ptr<fabric_test::LoopThread> loop_;
};

TEST_F(Registration, CallpointsNamespaceAndConfiguration) {
    fabric_test::Agent agent(VARDISD_PATH, FGID_SCHEMA);
    ASSERT_TRUE(agent.listening());
    StdoutToFile out(root_.path("/stdout"));
    ASSERT_EQ(init(), 0);
    EXPECT_TRUE(traced("mgbl-info", "fgid_mgbl_init fgid_mgr mgbl (oper) registration completed"));
    EXPECT_TRUE(traced("mgbl-info", "fgid_mgbl_init fgid_mgr mgbl (config) registration completed"));
    // The first read finds no percentage.
    ASSERT_TRUE(loop_->wait_for([&] { return out.text() == "update_fgid_resource_config: failed\n"; })) << out.text();
    auto r = cli({"callpoints"});
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char *cp : {"fabric_fgid_cp", "fabric_fgid_drvr_info", "fabric_fgid_statistics"})
        EXPECT_NE(r.output.find(cp), std::string::npos) << r.output;
    // No node id or address is known yet: the client's name has them empty.
    EXPECT_NE(r.output.find("fgid_daemon__ip0_p" + std::to_string(getpid())), std::string::npos) << r.output;
    // A commit below the namespace is read (and only reported).
    r = cli({"commit", "set", "/controller/fabric/fabric/fgid/resource/sdr/allocation/percent", "40"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(loop_->wait_for([&] {
        return out.text().find("fgid rsc alloc percentage: 40\n") != std::string::npos;
    })) << out.text();
    // The agent serves the manager's statistics through the callpoint.
    loop_->run([] {
        fgid_configure_pool_size(0);
        ASSERT_EQ(fgid_alloc_db_init(0), 0);
    });
    r = cli({"show", "/controller/fabric/oper/fgid-statistics/pool{1}"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("name         NON_SDR\n"), std::string::npos) << r.output;
}

// Each loss of the agent ends an operational session; the library comes back
// on its own, and the next loss counts again.
TEST_F(Registration, EachOperationalShutdownCounts) {
    auto agent = std::make_unique<fabric_test::Agent>(VARDISD_PATH, FGID_SCHEMA);
    ASSERT_EQ(init(), 0);
    agent.reset();
    ASSERT_TRUE(loop_->wait_for([] { return fgid_mgbl_session_id == 1; }));
    agent = std::make_unique<fabric_test::Agent>(VARDISD_PATH, FGID_SCHEMA);
    // Registered again (the tool asks from here, not from the manager's loop).
    bool back = false;
    for (int i = 0; i < 2000 && !back; i++) {
        back = cli({"callpoints"}).output.find("fabric_fgid_cp") != std::string::npos;
        if (!back) usleep(10000);
    }
    ASSERT_TRUE(back);
    agent.reset();
    EXPECT_TRUE(loop_->wait_for([] { return fgid_mgbl_session_id == 2; }));
}

TEST_F(Registration, EveryFailedStepGivesTen) {
    // No agent: no handle.
    EXPECT_EQ(init(), 10);
    EXPECT_TRUE(traced("mgbl-error", "Failed to create OBK handle, rc: "));
    EXPECT_EQ(fgid_obk_handle, nullptr);
    struct Case {
        const char *from, *to, *trace;
    } cases[] = {
        {"callpoint=fabric_fgid_drvr_info", "", "fgid_mgbl_init("},
        {"ns=414004494", "", "obk_conf_activate failed with rc: "},  // the agent knows no such namespace
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.trace);
        fabric_test::Agent agent(VARDISD_PATH, schema_with(c.from, c.to));
        ASSERT_TRUE(agent.listening());
        EXPECT_EQ(init(), 10);
        EXPECT_TRUE(traced("mgbl-error", c.trace));
        EXPECT_EQ(fgid_obk_handle, nullptr) << "destroyed on the way out";
    }
    EXPECT_TRUE(traced("mgbl-error", "obk_oper_resgiter_trans failed, rc: "));
}

// The manager's schema loads alone, with its callpoints and namespace.
TEST(FgidSchema, Loads) {
    vschema::Schema s;
    std::string why;
    ASSERT_TRUE(s.load(file_text(FGID_SCHEMA), FGID_SCHEMA, &why)) << why;
    for (const char *cp : {"fabric_fgid_cp", "fabric_fgid_drvr_info", "fabric_fgid_statistics"})
        EXPECT_NE(s.find_point("callpoint", cp), nullptr) << cp;
    const vschema::Node *fgid = s.find_namespace(FGID_NS_FABRIC_FGID);
    ASSERT_NE(fgid, nullptr);
    EXPECT_EQ(fgid->path(), "/controller/fabric/fabric/fgid");
}

}  // namespace
