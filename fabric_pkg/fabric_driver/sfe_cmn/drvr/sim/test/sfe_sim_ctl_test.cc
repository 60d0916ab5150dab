// The driver's control-channel commands exist only once the program or a
// test has registered them, and registering again changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "ctlchan_test.h"
#include "sfe_sim_ctl.h"

namespace {

bool unknown(const char *line) { return ctlchan_test_run(line).find("ERROR unknown command") == 0; }
bool no_section(const char *name) {
    return ctlchan_test_run((std::string("state ") + name).c_str()).find("ERROR no state section") == 0;
}

const char *const kCommands[] = {"asic", "sfe cards", "fgid check", "links 0", "clock show"};
const char *const kSections[] = {"sfe", "fgid", "fsdb"};

TEST(SimCtl, CommandsComeWithTheOneCallOnly) {
    for (const char *c : kCommands) EXPECT_TRUE(unknown(c)) << c;
    for (const char *s : kSections) EXPECT_TRUE(no_section(s)) << s;
    sfe_sim_ctl_register();
    sfe_sim_ctl_register();
    for (const char *c : kCommands) EXPECT_FALSE(unknown(c)) << c << ": " << ctlchan_test_run(c);
    for (const char *s : kSections) EXPECT_FALSE(no_section(s)) << s;
    EXPECT_EQ(ctlchan_test_run("asic pon 99"), "ERROR bad unit 99\n");
}

}  // namespace
