// The checkpoint and ISSU words written through a plug-in in one process
// are read back by the next process on the same ASIC, and are gone after a
// hard reset of the ASIC in the hardware table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "ctlchan_test.h"
#include "fabric_test_child.h"
#include "fabric_test_root.h"
#include "sdk_hwctl.h"
#include "sdk_test.h"

namespace {

const char kRouter[] =
    "rack 0 lcc pd_rack_type=0x60010001\n"
    "card 0/FC0 slot=21 ip=127.0.0.5 pd=27037\n"
    "card 0/FC1 slot=22 ip=127.0.0.6 pd=27002\n";

struct Driver {
    const char *node;
    const char *cls;
    const char *dev;
    const char *asic;    // of the hardware table
    const char *plugin;  // the build's plug-in of the class
};
const Driver kFe9600 = {"0/FC0/CPU0", "3", "0x8790", "0/FC0/0", LIBZERRIM_PATH};
const Driver kFe3200 = {"0/FC1/CPU0", "2", "0x8950", "0/FC1/0", LIBCARSK_PATH};

// The driver of d, ready on its unit; null (and a failure) when it is not.
std::unique_ptr<fabric_test::Child> start(const Driver &d) {
    setenv("FABRIC_NODE", d.node, 1);
    auto c = std::make_unique<fabric_test::Child>(SFE_ASIC_PLUGIN_PROCESS_CHILD_PATH,
                                                  std::vector<std::string>{d.cls, d.dev});
    unsetenv("FABRIC_NODE");
    const std::string ready = c->line();
    if (ready.rfind("ready ", 0) != 0 || ready == "ready -1") {
        ADD_FAILURE() << d.node << " did not start: \"" << ready << "\" (ready -1: not bound to the hardware table)";
        return nullptr;
    }
    return c;
}

std::string ask(fabric_test::Child &c, const char *cmd) {
    c.say(cmd);
    return c.line();
}

TEST(PluginProcessTest, CheckpointOutlivesTheProcessAndGoesWithAHardReset) {
    fabric_test::TempRoot root;
    sdk_test_reset();
    simrouter_t *r = nullptr;
    char err[256] = "";
    ASSERT_EQ(simrouter_parse(kRouter, sizeof kRouter - 1, "test", &r, err, sizeof err), SIMROUTER_OK) << err;
    ASSERT_EQ(sdk_hwctl_create(r, nullptr, err, sizeof err), 0) << err;
    simrouter_free(r);

    for (const Driver *d : {&kFe9600, &kFe3200}) {
        auto c = start(*d);
        ASSERT_NE(c, nullptr);
        // A program that does not name the plug-ins gets the build's, by libtrevant's lookup.
        EXPECT_EQ(ask(*c, "plugin"), std::string("plugin ") + d->plugin);
        EXPECT_EQ(ask(*c, "read"), "done=0 match=0 rc=0") << d->node;
        EXPECT_EQ(ask(*c, "write"), "written 0 0") << d->node;
        c->close_input();
        EXPECT_EQ(c->wait(), 0);
    }
    // The next drivers find what their predecessors left.
    auto fe9600 = start(kFe9600);
    auto fe3200 = start(kFe3200);
    ASSERT_TRUE(fe9600 != nullptr && fe3200 != nullptr);
    EXPECT_EQ(ask(*fe9600, "read"), "done=1 match=1 rc=0");
    EXPECT_EQ(ask(*fe3200, "read"), "done=1 match=1 rc=0");
    EXPECT_NE(ctlchan_test_run("hw asics")
                  .find("0/FC0/0 fe9600 device 0x8790 rev 1 power on hard-resets 0 "
                        "0x80c=0x5 0x810=0x1"),
              std::string::npos);
    // A hard reset of one ASIC clears its words, also for the process running on it.
    EXPECT_EQ(ctlchan_test_run("hw reset 0/FC0/0"), "0/FC0/0: hard reset\n");
    EXPECT_EQ(ask(*fe9600, "read"), "done=0 match=0 rc=0");
    EXPECT_EQ(ask(*fe3200, "read"), "done=1 match=1 rc=0");
    auto again = start(kFe9600);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ask(*again, "read"), "done=0 match=0 rc=0");
    sdk_test_reset();
}

}  // namespace
