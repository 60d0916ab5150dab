// The dump-file, diagnostic-shell and register-dump callpoints against the
// simulated SDK: pages of files and of captured shell output, the reuse of
// a recent run, and register dumps from the installed template; requests
// that name nothing the driver can read or run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fabric_test_text.h"
#include "sdk_soc.h"
#include "sfe_mgbl_diag.h"
#include "sfe_mgbl_fixture.h"

namespace {

using fabric_test::int32_key;
using fabric_test::int64_key;
using sfe_test::KeyPathBuilder;
using sfe_test::MgmtReply;
using sfe_test::MgmtRequest;

constexpr uint32_t kPage = 0x4258b159, kFile = 0x33ae61e8, kCommand = 0x5541604c;
constexpr uint32_t kText = 0x1fe727d7, kOffset = 0x6d4613bd;
constexpr uint16_t kFe3200 = 0x8950;

class MgblDiagTest : public sfe_test::MgblFixture {
protected:
    void SetUp() override {
        MgblFixture::SetUp();
        diagcmd_data = {-1, "", 0};
        ASSERT_EQ(mkdir(root_->path("/tmp").c_str(), 0755), 0);
    }
    void TearDown() override {
        diagcmd_data = {-1, "", 0};
        MgblFixture::TearDown();
    }
    // An SDK device of the fe3200 family behind driver unit u, which the main thread may use.
    static void device(int u) {
        ASSERT_EQ(soc_cm_device_create_id(kFe3200, 2, nullptr, u), u);
        tsapi_p->unit[u].state = SFE_ASIC_STATE_NORMAL;
    }
    static KeyPathBuilder file_pages(const std::string &path) {
        KeyPathBuilder kp;
        kp.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(kFile).text(path).tag(kPage);
        return kp;
    }
    static KeyPathBuilder shell_pages(const std::string &loc, int32_t inst, const std::string &cmd) {
        KeyPathBuilder kp;
        kp.tag(SFE_MGBL_TAG_LOCATION).text(loc).tag(SFE_MGBL_TAG_INSTANCE).keys({int32_key(inst)});
        kp.tag(kCommand).text(cmd).tag(kPage);
        return kp;
    }
    // Every page of a list: the walk's keys and each page's text.
    static std::vector<std::string> pages(GetNext next_fn, GetObject object_fn, KeyPathBuilder kp) {
        std::vector<std::string> out;
        for (const std::string &key : walk(next_fn, kp)) {
            KeyPathBuilder entry = kp;
            entry.keys({int64_key(std::stoll(key))});
            MgmtReply r = object(object_fn, entry);
            EXPECT_EQ(leaf(r, kOffset), key);
            out.push_back(key + ":" + leaf(r, kText));
        }
        return out;
    }
    std::string capture() const { return root_->read(SFE_DIAG_CAPTURE_FILE); }
    bool capture_exists() const {
        struct stat st;
        return lstat(root_->path(SFE_DIAG_CAPTURE_FILE).c_str(), &st) == 0;
    }
};

TEST_F(MgblDiagTest, DumpFilePages) {
    std::string text;
    for (int i = 0; i < 2046; i++) text += static_cast<char>('a' + i % 26);
    root_->write("/var/log/two_pages", text);
    std::vector<std::string> got =
        pages(sfe_mgbl_dump_file_get_next, sfe_mgbl_dump_file_get_object, file_pages("/var/log/two_pages"));
    EXPECT_EQ(got, (std::vector<std::string>{"0:" + text.substr(0, 1023), "1023:" + text.substr(1023), "2046:"}));

    // What no page list is made of: no such file, a relative path, a directory, a pipe.
    mkfifo(root_->path("/var/log/pipe").c_str(), 0600);
    for (const char *path : {"/var/log/none", "var/log/two_pages", "/var/log", "/var/log/pipe"}) {
        KeyPathBuilder kp = file_pages(path);
        EXPECT_TRUE(walk(sfe_mgbl_dump_file_get_next, kp).empty()) << path;
        kp.keys({int64_key(0)});
        bool found = true;
        object(sfe_mgbl_dump_file_get_object, kp, &found);
        EXPECT_FALSE(found) << path;
    }
    EXPECT_TRUE(traced("mgbl-error", "dump file var/log/two_pages: not an absolute path\n"));
    KeyPathBuilder file;
    file.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(kFile).text("/var/log/two_pages");
    EXPECT_EQ(leaf(object(sfe_mgbl_dump_file_get_object, file), 0x796925f4), "/var/log/two_pages");
    KeyPathBuilder list;
    list.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(kFile);
    EXPECT_TRUE(walk(sfe_mgbl_dump_file_get_next, list).empty()) << "the request names the file";
}

TEST_F(MgblDiagTest, ShellCommandOutputInPagesAndItsReuse) {
    device(0);
    KeyPathBuilder kp = shell_pages("0/FC0", 0, "echo hello");
    EXPECT_EQ(pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, kp),
              (std::vector<std::string>{"0:hello\n"}));
    EXPECT_EQ(diagcmd_data.unit, 0);
    EXPECT_STREQ(diagcmd_data.cmd, "echo hello");
    EXPECT_EQ(sdk_test_shell_count(0), 1u);
    EXPECT_TRUE(capture_exists()) << "kept for a repeat within 2 s";
    // Again at once: the first run's output, the command not run again.
    EXPECT_EQ(pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, kp),
              (std::vector<std::string>{"0:hello\n"}));
    EXPECT_EQ(sdk_test_shell_count(0), 1u);
    // Past the end more than 2 s after the run, the capture goes.
    diagcmd_data.exec_time -= 3;
    EXPECT_TRUE(next(sfe_mgbl_diagshell_get_next, kp, 1023).end);
    EXPECT_FALSE(capture_exists());

    // A command the simulated SDK does not know: its answer is the page.
    KeyPathBuilder unknown = shell_pages("0/FC0", 0, "frobnicate all");
    EXPECT_EQ(pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, unknown),
              (std::vector<std::string>{"0:Unknown command: frobnicate\n"}));
    // Nothing printed: one page of "\n".
    KeyPathBuilder quiet = shell_pages("0/FC0", 0, "# nothing");
    EXPECT_EQ(pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, quiet),
              (std::vector<std::string>{"0:\n"}));
    // Two long commands that share their first 127 characters are two commands.
    const std::string head = "echo " + std::string(130, 'x');
    KeyPathBuilder one = shell_pages("0/FC0", 0, head + " one"), two = shell_pages("0/FC0", 0, head + " two");
    pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, one);
    EXPECT_EQ(pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, two).back(),
              "0:" + head.substr(5) + " two\n");
}

TEST_F(MgblDiagTest, PacketCommandsStartWithTheCounterBanner) {
    device(0);
    std::string words;
    for (int i = 0; i < 200; i++) words += fabric_test::format(" w%03d", i);  // 1,000 characters
    KeyPathBuilder kp = shell_pages("0/FC0", 0, "echo Packet" + words);
    const std::string out = "Packet" + words + "\n";
    MgmtReply first = next(sfe_mgbl_diagshell_get_next, kp, -1);
    EXPECT_EQ(first.next, 977);
    std::vector<std::string> got = pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, kp);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "0:" + std::string(SFE_PACKET_BANNER) + out.substr(0, 977));
    EXPECT_EQ(got[1], "977:" + out.substr(977));
}

TEST_F(MgblDiagTest, AFirstLineNamingTheCaptureIsLeftOut) {
    device(0);
    KeyPathBuilder kp = shell_pages("0/FC0", 0, "echo x");
    pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, kp);
    // The run is reused within 2 s: what the file now holds is paged.
    const std::string body(1500, 'b');
    root_->write(SFE_DIAG_CAPTURE_FILE, "output of /tmp/sfe_bcm_cmd_output.txt\n" + body);
    EXPECT_EQ(pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, kp),
              (std::vector<std::string>{"0:" + body.substr(0, 1023), "1023:" + body.substr(1023)}));
}

TEST_F(MgblDiagTest, ShellRequestsThatNameNoAsicRunNothing) {
    device(0);
    const struct {
        const char *what;
        KeyPathBuilder kp;
    } rows[] = {
        {"slot past the rack (it would wrap onto unit 2)", shell_pages("0/FC43", 0, "echo x")},
        {"negative instance", shell_pages("0/FC0", -1, "echo x")},
        {"no location text", shell_pages("x", 0, "echo x")},
        {"a command longer than the shell takes", shell_pages("0/FC0", 0, "echo " + std::string(1100, 'y'))},
        {"no command", KeyPathBuilder()
                           .tag(SFE_MGBL_TAG_LOCATION)
                           .text("0/FC0")
                           .tag(SFE_MGBL_TAG_INSTANCE)
                           .keys({int32_key(0)})
                           .tag(kPage)},
    };
    for (const auto &row : rows) {
        KeyPathBuilder kp = row.kp;
        EXPECT_TRUE(walk(sfe_mgbl_diagshell_get_next, kp).empty()) << row.what;
    }
    EXPECT_EQ(sdk_test_shell_count(0), 0u);
    EXPECT_EQ(diagcmd_data.unit, -1) << "nothing recorded";
    EXPECT_TRUE(traced("mgbl-error", "no ASIC at slot 43 instance 0\n"));

    // In node scope the card is the driver's own whatever the location says.
    sfe_mgbl_hal.is_kolvane_node_scope = [] { return 1; };
    KeyPathBuilder node = shell_pages("0/FC1/CPU0", 0, "echo node");
    EXPECT_EQ(pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, node),
              (std::vector<std::string>{"0:node\n"}));
    KeyPathBuilder locs;
    locs.tag(SFE_MGBL_TAG_LOCATION);
    EXPECT_EQ(walk(sfe_mgbl_diagshell_get_next, locs), (std::vector<std::string>{"0/FC1/CPU0"}));
}

// An instance at or past the card's ASIC count counts round the card: slot
// 3 and instance 4 are unit 22 with six ASICs a card, unit 10 with three.
// A unit the shell does not serve, or one this process does not hold, runs
// nothing and answers one page of "\n".
TEST_F(MgblDiagTest, AnInstancePastTheCardCountsRoundIt) {
    device(10);
    const struct {
        uint32_t rack_type;
        const char *loc;
        int unit;
    } rows[] = {{1, "F0/FC3", 10}, {0, "0/FC3", 22}};
    for (const auto &r : rows) {
        kolvane_info_p->rack_type = r.rack_type;
        diagcmd_data = {-1, "", 0};
        KeyPathBuilder kp = shell_pages(r.loc, 4, std::string("echo unit ") + r.loc);
        std::vector<std::string> got = pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, kp);
        EXPECT_EQ(diagcmd_data.unit, r.unit) << r.loc;
        // Unit 22 is past the units the SDK serves: nothing printed.
        EXPECT_EQ(got, (std::vector<std::string>{r.unit == 10 ? "0:unit F0/FC3\n" : "0:\n"})) << r.loc;
    }
    EXPECT_EQ(sdk_test_shell_count(10), 1u);
    // A unit of the rack that is not this process's: no SDK unit behind it.
    kolvane_info_p->rack_type = 1;
    KeyPathBuilder other = shell_pages("F0/FC2", 5, "echo not here");
    EXPECT_EQ(pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, other),
              (std::vector<std::string>{"0:\n"}));
    EXPECT_EQ(diagcmd_data.unit, 8);
    EXPECT_EQ(sdk_test_shell_count(8), 0u);
}

// Without a capture file the request fails, traced; the command does not run.
TEST_F(MgblDiagTest, ACaptureFileThatCannotBeMadeIsAnError) {
    device(0);
    ASSERT_EQ(rmdir(root_->path("/tmp").c_str()), 0);
    KeyPathBuilder kp = shell_pages("0/FC0", 0, "echo lost");
    MgmtRequest r(vwire::kGetNext);
    EXPECT_EQ(sfe_mgbl_diagshell_get_next(r.tctx(), kp.c(), -1), 0);
    EXPECT_EQ(r.reply().count, 1);
    EXPECT_EQ(r.reply().type, vwire::kReplyError);
    EXPECT_EQ(r.reply().error, "cannot open the capture file /tmp/sfe_bcm_cmd_output.txt");
    EXPECT_TRUE(
        traced("mgbl-error", "cannot open the capture file /tmp/sfe_bcm_cmd_output.txt: No such file or directory\n"));
    EXPECT_EQ(sdk_test_shell_count(0), 0u);
    EXPECT_EQ(diagcmd_data.unit, -1) << "nothing recorded";
    EXPECT_EQ(sfe_exec_diagshell_cmd(0, "echo lost"), SFE_DIAG_NO_CAPTURE);
}

TEST_F(MgblDiagTest, TheCaptureFileIsNeverALinkLeftInItsPlace) {
    device(0);
    root_->write("/var/victim", "keep\n");
    ASSERT_EQ(symlink(root_->path("/var/victim").c_str(), root_->path(SFE_DIAG_CAPTURE_FILE).c_str()), 0);
    KeyPathBuilder kp = shell_pages("0/FC0", 0, "echo written");
    EXPECT_EQ(pages(sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object, kp),
              (std::vector<std::string>{"0:written\n"}));
    EXPECT_EQ(root_->read("/var/victim"), "keep\n");
    struct stat st;
    ASSERT_EQ(lstat(root_->path(SFE_DIAG_CAPTURE_FILE).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MgblDiagTest, ShellEntries) {
    KeyPathBuilder inst;
    inst.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_INSTANCE).keys({int32_key(2)});
    EXPECT_EQ(leaf(object(sfe_mgbl_diagshell_get_object, inst), 0x1edb2dd8), "2");
    KeyPathBuilder cmd;
    cmd.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_INSTANCE).keys({int32_key(2)});
    cmd.tag(kCommand).text("getreg X");
    EXPECT_EQ(leaf(object(sfe_mgbl_diagshell_get_object, cmd), 0x60a6aab5), "getreg X");
    KeyPathBuilder page = shell_pages("0/FC0", 0, "echo x");
    page.keys({int64_key(0)});
    bool found = true;
    object(sfe_mgbl_diagshell_get_object, page, &found);
    EXPECT_FALSE(found) << "no capture file";
}

// ---- Register dump ----

class MgblRegsTest : public MgblDiagTest {
protected:
    void SetUp() override {
        MgblDiagTest::SetUp();
        root_->write(SFE_REG_TEMPLATE_FILE, fabric_test::read_file(SFE_CINT_TEMPLATE));
        for (uint32_t u : {3u, 4u, 5u}) {
            unit(u, 0, 0, u);
            device(static_cast<int>(u));
        }
    }
    static KeyPathBuilder dump(int32_t inst, int64_t key) {
        KeyPathBuilder kp;
        kp.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_INSTANCE).keys({int32_key(inst)});
        kp.tag(kPage).keys({int64_key(key)});
        return kp;
    }
    static std::string answer(int32_t inst, int64_t key) {
        KeyPathBuilder kp = dump(inst, key);
        MgmtReply r = object(sfe_mgbl_registers_get_object, kp);
        EXPECT_EQ(leaf(r, kOffset), std::to_string(key));
        return leaf(r, kText);
    }
};

TEST_F(MgblRegsTest, OneAsicOrTheWholeCard) {
    EXPECT_EQ(answer(4, 0), "Successfully dumped the debug registers into /root/sfe_debug_dump_unit_0_0_4.txt \n");
    const std::string script = root_->read(SFE_REG_SCRIPT_FILE);
    EXPECT_NE(script.find("\nunit=4;\nrack_no=0;\nslot_no=0;\n"), std::string::npos) << script;
    EXPECT_EQ(script.find("int unit"), std::string::npos) << "the whole line is replaced";
    EXPECT_EQ(script.substr(script.size() - 20), "/*show_option = 4 */");
    const std::string result = root_->read("/root/sfe_debug_dump_unit_0_0_4.txt");
    EXPECT_GT(result.size(), 1000u);
    EXPECT_EQ(result.rfind("# Debug registers of unit 4, rack 0, slot 0\n", 0), 0u);
    EXPECT_EQ(sdk_test_shell_lines(4), (std::vector<std::string>{"cd /tmp", "cint /tmp/regs.cint "}));

    EXPECT_EQ(answer(4, 1),
              "Successfully dumped the registers into /root/sfe_debug_dump_unit_0_0_3.txt \n"
              "Successfully dumped the registers into /root/sfe_debug_dump_unit_0_0_4.txt \n"
              "Successfully dumped the registers into /root/sfe_debug_dump_unit_0_0_5.txt \n");
}

TEST_F(MgblRegsTest, DumpsThatCannotRunOrWrite) {
    // Without the template: nothing for one ASIC; a failed line per ASIC of the card, an older result not counted.
    root_->write("/root/sfe_debug_dump_unit_0_0_3.txt", std::string(2000, 'o'));
    unlink(root_->path(SFE_REG_TEMPLATE_FILE).c_str());
    EXPECT_EQ(answer(4, 0), "");
    EXPECT_TRUE(traced("mgbl-error", "sfe_exec_register_dump: Failed to open the file " SFE_REG_TEMPLATE_FILE " \n"));
    EXPECT_EQ(answer(3, 1),
              "Failed to dump the debug registers for instance: 3 \n"
              "Failed to dump the debug registers for instance: 4 \n"
              "Failed to dump the debug registers for instance: 5 \n");
    // A script that writes nothing: failed.
    root_->write(SFE_REG_TEMPLATE_FILE, "int unit=0;\nprint(\"no dump\");\n");
    EXPECT_EQ(answer(5, 0), "Failed to dump the debug registers for instance: 5 \n");
    // A script the interpreter refuses: its text says why, in the shell output.
    root_->write(SFE_REG_TEMPLATE_FILE, "int unit=0;\nsystem(\"reboot\");\n");
    EXPECT_EQ(answer(5, 0), "Failed to dump the debug registers for instance: 5 \n");
    // A unit not plugged: nothing runs.
    kolvane_info_p->hotplug_asics_mask &= ~(uint64_t{1} << 5);
    const size_t before = sdk_test_shell_count(5);
    EXPECT_EQ(answer(5, 0), "");
    EXPECT_EQ(sdk_test_shell_count(5), before);
    // The script path cannot be made: 52, traced.
    unlink(root_->path(SFE_REG_SCRIPT_FILE).c_str());
    ASSERT_EQ(mkdir(root_->path(SFE_REG_SCRIPT_FILE).c_str(), 0755), 0);
    EXPECT_EQ(sfe_exec_register_dump(4, 0, 0), 52);
    EXPECT_TRUE(traced("mgbl-error", "sfe_exec_register_dump: Failed to create the file /tmp/regs.cint \n"));

    // No location or instance: no leaf.
    KeyPathBuilder no_inst;
    no_inst.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(kPage).keys({int64_key(0)});
    bool found = true;
    object(sfe_mgbl_registers_get_object, no_inst, &found);
    EXPECT_FALSE(found);
}

TEST_F(MgblRegsTest, Lists) {
    KeyPathBuilder inst;
    inst.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_INSTANCE);
    EXPECT_EQ(walk(sfe_mgbl_registers_get_next, inst), (std::vector<std::string>{"3", "4", "5"}));
    KeyPathBuilder dumps;
    dumps.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_INSTANCE).keys({int32_key(4)}).tag(kPage);
    EXPECT_EQ(walk(sfe_mgbl_registers_get_next, dumps), (std::vector<std::string>{"0"}));
    KeyPathBuilder locs;
    locs.tag(SFE_MGBL_TAG_LOCATION);
    EXPECT_EQ(walk(sfe_mgbl_registers_get_next, locs), (std::vector<std::string>{"0/FC0"}));
    EXPECT_EQ(walk(sfe_mgbl_dump_file_get_next, locs), (std::vector<std::string>{"0/FC0"}));
    // In node scope both callpoints are registered for the node id, and their lists offer it.
    sfe_mgbl_hal.is_kolvane_node_scope = [] { return 1; };
    EXPECT_EQ(walk(sfe_mgbl_registers_get_next, locs), (std::vector<std::string>{"0/FC1/CPU0"}));
    EXPECT_EQ(walk(sfe_mgbl_dump_file_get_next, locs), (std::vector<std::string>{"0/FC1/CPU0"}));
    EXPECT_EQ(answer(4, 0), "Successfully dumped the debug registers into /root/sfe_debug_dump_unit_0_0_4.txt \n")
        << "an entry of the node id's";
}

}  // namespace
