// The management agent end to end: the daemon, clients serving the test
// tree (vardis_peer), and the tool, each a process of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fabric_test_child.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"
#include "schema.hpp"
#include "wire.hpp"

namespace {

using fabric_test::Child;

// How long the agent waits for a client's answer: long enough for a slow
// client on a loaded machine; the silent clients' tests wait it out.
constexpr const char *kTimeoutMs = "5000";
// Built from the same constant that is put in the daemon's environment, so a changed timeout
// changes the expected message with it.
const std::string kNoAnswer = std::string("did not answer within ") + kTimeoutMs + " ms";

// How a client prints the tag of a name in a key path.
std::string hex(const char *name) {
    // Must give the same form as the tags the client prints, eight digits with leading zeros,
    // since the tests compare whole lines. Ten characters and the end mark fit in 16.
    char buf[16];
    snprintf(buf, sizeof buf, "0x%08x", vschema::name_tag(name));
    return buf;
}

// The rows above the configuration's nodes.
const std::string kConfigRows = hex("config") + " " + hex("test") + " " + hex("controller");

// Gives each test a daemon of its own. Clients and tool calls are started by the test itself,
// after SetUp has seen the daemon listen, and TearDown stops the daemon while the clients still
// exist.
class Agent : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment is arranged before the daemon is started, because a running process does
        // not see later changes made here.
        unsetenv("VARDIS_SOCKET");
        setenv("VARDIS_CALL_TIMEOUT_MS", kTimeoutMs, 1);
        setenv("VARDIS_RETRY_MS", "50", 1);
        start_daemon();
    }

    void TearDown() override { stop_daemon(); }

    // May be called when the daemon is already stopped, as TearDown does after a test that ended
    // it; the pointer is null then and nothing happens.
    void stop_daemon() {
        if (daemon_) daemon_->kill(SIGTERM);
        daemon_.reset();
    }

    void start_daemon() {
        daemon_ = std::make_unique<Child>(VARDISD_PATH, std::vector<std::string>{"-s", VARDIS_TEST_SCHEMA});
        // Waits for the daemon's first line, so what is started next finds it listening. A failed
        // ASSERT leaves only this function, not the test that called it.
        ASSERT_EQ(daemon_->line().rfind("LISTEN ", 0), 0u);
    }

    // A client, its handle created.
    std::unique_ptr<Child> peer(const std::string &name) {
        auto p = std::make_unique<Child>(VARDIS_PEER_PATH, std::vector<std::string>{});
        // The client reports READY once it takes commands, so create is sent after that. Tests
        // that expect create to fail cannot use this helper, as do_ok demands an OK.
        EXPECT_TRUE(p->expect("READY"));
        do_ok(*p, "create " + name);
        return p;
    }

    static void do_ok(Child &p, const std::string &cmd) {
        p.say(cmd);
        // A client prints events between its answers, so the answer is the first line that is OK
        // or begins with ERR, not simply the next line.
        EXPECT_EQ(p.line_where([](const std::string &l) { return l == "OK" || l.rfind("ERR", 0) == 0; }), "OK") << cmd;
    }

    // The tool with its words (each passed as one word).
    static fabric_test::CommandResult cli(const std::vector<std::string> &words) {
        std::string cmd = VARDIS_CLI_PATH;
        // The quotes keep spaces, braces and double quotes from the shell, as in plane{"a {b}"}. A
        // word must not contain a single quote itself.
        for (const std::string &w : words) cmd += " '" + w + "'";
        return fabric_test::run_command(cmd);
    }

    // Lines of a client up to and with the first that begins with last.
    static std::vector<std::string> until(Child &p, const std::string &last) {
        std::vector<std::string> out;
        for (;;) {
            std::string l = p.line();
            // An empty line also ends the reading; the caller gets what came so far, and its
            // comparison shows what is missing.
            if (l.empty()) return out;
            out.push_back(l);
            if (l.rfind(last, 0) == 0) return out;
        }
    }

    // Declared before daemon_, so it is destroyed after it.
    fabric_test::TempRoot root_;
    std::unique_ptr<Child> daemon_;
};

// Two clients serve ranges of one callpoint; the tool walks both.
class Served : public Agent {
protected:
    void SetUp() override {
        // The daemon has to run before a client can create its handle. Each client then gets its
        // cards and registrations before activate. The two ranges do not overlap, and they are
        // wider than the cards: 0/FC7 lies in the second one but no client has it.
        Agent::SetUp();
        a_ = peer("peer_a");
        do_ok(*a_, "cards 0/FC0 0/FC1");
        do_ok(*a_, "range 0/FC0 0/FC4");
        do_ok(*a_, "summary");
        do_ok(*a_, "activate");
        b_ = peer("peer_b");
        do_ok(*b_, "cards 0/FC5");
        do_ok(*b_, "range 0/FC5 0/FC9");
        do_ok(*b_, "activate");
    }
    std::unique_ptr<Child> a_, b_;
};

// The values are computed by the clients from the position in their own card list. 0/FC5 is the
// first card of the second client, hence temp 40 and errors 0 and 1 as for 0/FC0, while 0/FC1 is a
// second card and gets 41, 10 and 11. The summary is served by the first client alone and so
// counts 2 cards, not 3.
TEST_F(Served, ShowWalksEveryClientAsATree) {
    auto r = cli({"show", "/controller/test/oper"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output,
              "oper\n"
              "  location 0/FC0\n"
              "    name    card-0/FC0\n"
              "    up      true\n"
              "    temp    40\n"
              "    serial  1000000000000\n"
              "    instance 0\n"
              "      errors  0\n"
              "    instance 1\n"
              "      errors  1\n"
              "  location 0/FC1\n"
              "    name    card-0/FC1\n"
              "    up      false\n"
              "    temp    41\n"
              "    serial  1000000000001\n"
              "    instance 0\n"
              "      errors  10\n"
              "    instance 1\n"
              "      errors  11\n"
              "  location 0/FC5\n"
              "    name    card-0/FC5\n"
              "    up      true\n"
              "    temp    40\n"
              "    serial  1000000000000\n"
              "    instance 0\n"
              "      errors  0\n"
              "    instance 1\n"
              "      errors  1\n"
              "  summary\n"
              "    cards  2\n"
              "    label  peer summary\n");
}

TEST_F(Served, ShowsACallpointOrAnEntryAsJson) {
    auto r = cli({"--json", "show", "test_summary_cp"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "{\"summary\":{\"cards\":2,\"label\":\"peer summary\"}}\n");
    // One entry is still shown as a list with one element, and its key appears as a member, loc or
    // inst. Keys and strings are quoted, numbers and booleans are not.
    r = cli({"--json", "show", "/controller/test/oper/location{0/FC5}"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(
        r.output,
        "{\"location\":[{\"loc\":\"0/FC5\",\"name\":\"card-0/FC5\",\"up\":true,\"temp\":40,"
        "\"serial\":1000000000000,\"instance\":[{\"inst\":\"0\",\"errors\":0},{\"inst\":\"1\",\"errors\":1}]}]}\n");
    r = cli({"--json", "show", "test_card_cp"});
    EXPECT_EQ(r.status, 0) << r.output;
    // A search that may match at position 0 only, so this is a test for the beginning of the
    // output. It stands for the order: the first client's range comes first.
    EXPECT_EQ(r.output.rfind("{\"location\":[{\"loc\":\"0/FC0\",", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("{\"loc\":\"0/FC1\","), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("{\"loc\":\"0/FC5\","), std::string::npos) << r.output;

    r = cli({"callpoints"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("test_card_cp"), std::string::npos);
    EXPECT_NE(r.output.find("/controller/test/oper/location 0/FC5 .. 0/FC9"), std::string::npos) << r.output;
}

TEST_F(Served, ClearErrorsForWhatTheSchemaOrTheDataLacks) {
    // Status 1 goes with a well-formed command that cannot be carried out, status 2 with a command
    // line the tool does not understand. The messages are searched for as parts of the output, so
    // the text around them may change.
    struct Case {
        std::vector<std::string> words;
        int status;
        const char *says;
    } cases[] = {
        {{"show", "/controller/test/nothing"}, 1, "the schema has no 'nothing' under /controller/test"},
        {{"show", "/controller/test/oper/location{a b}"}, 1, "has 1 key(s), 2 given"},
        {{"show", "/controller/test/oper/location{0/FC7}"}, 1, "no such entry"},
        {{"show", "/controller/test/oper/location{0/FC1}/instance{9}"}, 1, "no such entry"},
        {{"show", "no_such_cp"}, 1, "the schema has no callpoint 'no_such_cp'"},
        {{"show", "/controller/test/config"}, 1, "is configuration, not operational data"},
        {{"config", "/controller/test/config/plane[2]"}, 1, "the list has 0 entries"},
        {{"config", "/controller/test/config/plane{1}"}, 1, "does not exist"},
        {{"commit", "set", "/controller/test/config/percent", "many"}, 1, "'many' is not an int32"},
        {{"commit", "set", "/controller/test/config/percent"}, 1, "needs a value"},
        {{"commit", "set", "/controller/test/oper/location{0/FC0}/name", "x"}, 1, "operational data"},
        {{"action", "/controller/test/actions/clear", "colour", "red"}, 1, "has no parameter 'colour'"},
        {{"show"}, 2, "usage: vardis_cli"},
        {{"frobnicate"}, 2, "bad command"},
        {{"--bogus", "show", "/"}, 2, "unknown option"},
    };
    for (const Case &c : cases) {
        auto r = cli(c.words);
        EXPECT_EQ(r.status, c.status) << c.words[0] << " " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // Standard error is thrown away inside the parentheses, so the output compared here is what
    // the tool wrote to standard output alone.
    auto help = fabric_test::run_command("(" + std::string(VARDIS_CLI_PATH) + " --help 2>/dev/null)");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: vardis_cli", 0), 0u) << "--help goes to standard output";
    auto usage = fabric_test::run_command("(" + std::string(VARDIS_CLI_PATH) + " 2>/dev/null)");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.output, "") << "a usage error goes to standard error";
}

// A client answering keys of the wrong kind or count, one that dies in a
// request and one that never answers: the requester is told, the other
// client goes on being served.
TEST_F(Served, MisbehavingClientsFailOnlyTheirRequests) {
    // The order matters: die_on_get has to be last, because the second client does not come back
    // after it and the modes before need it alive.
    struct Case {
        const char *mode;
        std::string says;
    } cases[] = {
        {"bad_kind", "answered key loc of /controller/test/oper/location as kind 8, not a string"},
        {"bad_count", "answered 2 key(s) for the list /controller/test/oper/location, which has 1"},
        {"silent", kNoAnswer},
        {"die_on_get", "went away before answering"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        do_ok(*b_, std::string("mode ") + c.mode);
        auto r = cli({"show", "/controller/test/oper/location{0/FC5}"});
        // The two bad_ modes spoil the answers of get_next, which are needed when a whole list is
        // walked. The other modes act in get_object and are reached by naming one entry.
        if (std::string(c.mode).rfind("bad_", 0) == 0) r = cli({"show", "test_card_cp"});
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("peer_b"), std::string::npos) << "the error names the client: " << r.output;
        // 0/FC1 belongs to the first client, whose mode was not touched.
        auto other = cli({"show", "/controller/test/oper/location{0/FC1}"});
        EXPECT_EQ(other.status, 0) << other.output;
        EXPECT_NE(other.output.find("card-0/FC1"), std::string::npos);
        // Puts the client back in order for the next mode; after die_on_get there is no process
        // left to answer.
        if (std::string(c.mode) != "die_on_get") do_ok(*b_, "mode none");
    }
    // 3 is the status get_object exits with in that mode, so this tells the intended end from a
    // crash.
    EXPECT_EQ(b_->wait(), 3) << "the client that died";
    auto gone = cli({"show", "/controller/test/oper/location{0/FC5}"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.output.find("no such entry"), std::string::npos) << "its range went with it: " << gone.output;
}

TEST_F(Served, AGetObjectAnsweredLater) {
    do_ok(*b_, "mode delay");
    // Started as a child rather than through cli, which returns when the tool has ended: here the
    // request has to stay open while the test goes on.
    Child waiting(VARDIS_CLI_PATH, {"show", "/controller/test/oper/location{0/FC5}"});
    // Only after this line is the request known to be with the client; a release sent earlier
    // would find nothing held.
    EXPECT_TRUE(b_->expect("HELD 0/FC5"));
    // The agent serves others meanwhile.
    auto other = cli({"show", "test_summary_cp"});
    EXPECT_EQ(other.status, 0) << other.output;
    do_ok(*b_, "release");
    EXPECT_EQ(waiting.line(), "location 0/FC5");
    EXPECT_EQ(waiting.line(), "  name    card-0/FC5");
    waiting.close_input();
    EXPECT_EQ(waiting.wait(), 0);

    // release switches the delay off, so the mode is set anew for each round.
    do_ok(*b_, "mode delay");
    // With words behind it, release answers with an error instead of the card. The tool is
    // expected to end with status 1 and the client itself still answers OK.
    auto refused = [&] {
        Child c(VARDIS_CLI_PATH, {"show", "/controller/test/oper/location{0/FC5}"});
        EXPECT_TRUE(b_->expect("HELD 0/FC5"));
        do_ok(*b_, "release Resp from wrong kolvane");
        return c.wait();
    };
    EXPECT_EQ(refused(), 1) << "a delayed error fails the request";

    // The requester goes away before the answer: the late answer is dropped.
    do_ok(*b_, "mode delay");
    {
        Child gone(VARDIS_CLI_PATH, {"show", "/controller/test/oper/location{0/FC5}"});
        EXPECT_TRUE(b_->expect("HELD 0/FC5"));
        gone.kill(SIGKILL);
        // Makes sure the tool is gone before the release below; 128 plus the signal number is how
        // this helper reports a killed process.
        EXPECT_EQ(gone.wait(), 128 + SIGKILL);
    }
    // The client knows nothing of the lost requester and can still reply without an error. The
    // query after it shows that the agent and this client go on working.
    do_ok(*b_, "release");
    EXPECT_EQ(cli({"show", "/controller/test/oper/location{0/FC5}/instance{0}"}).status, 0);
}

TEST_F(Served, ActionsRunAndTheirAbortIsCalled) {
    // The action is registered on a client that is already active, and calls reach it all the
    // same.
    do_ok(*a_, "action");
    auto r = cli({"action", "/controller/test/actions/clear", "plane", "2"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "result  cleared plane 2\n");
    // The client puts a space before each value, so a single parameter 2 gives "params=" followed
    // by " i:2".
    EXPECT_TRUE(a_->expect("ACTION 0x38b07c60 kp=" + hex("actions") + " " + hex("test") + " " + hex("controller") +
                           " params= i:2"))
        << "the action's tag, the key path of its parent, the parameters";
    // The parameter all reaches the client but is not plane, so its plane stays -1 and it answers
    // "cleared all".
    r = cli({"--json", "action", "/controller/test/actions/clear", "all", "x"});
    EXPECT_EQ(r.output, "{\"result\":\"cleared all\"}\n");
    r = cli({"action", "/controller/test/actions/clear", "plane", "two"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("parameter plane: 'two' is not an int32"), std::string::npos) << r.output;

    // The client now keeps the action open. The tool call returns after the full timeout with the
    // error, and the abort is looked for afterwards.
    do_ok(*a_, "mode action_delay");
    r = cli({"action", "/controller/test/actions/clear"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(kNoAnswer), std::string::npos) << r.output;
    EXPECT_TRUE(a_->expect("ABORT")) << "the outstanding action is aborted";
}

// A configuration commit reaches the subscriber with its changes; row 0 of
// each key path is the changed node, text keys as C_BUF (5).
TEST_F(Agent, CommitsReachTheSubscriberWithTheirChanges) {
    auto sub = peer("subscriber");
    // Activating a subscription brings a first call without changes. It is read to its end here,
    // so the next until begins with the commit's own lines.
    do_ok(*sub, "subscribe");
    EXPECT_EQ(
        until(*sub, "SUB_END"),
        (std::vector<std::string>{"SUB ns=0x1234 opaque=kept", "PERCENT no such entry or leaf", "PLANES 0", "SUB_END"}))
        << "a first call with nothing to iterate";

    auto r = cli(
        {"commit", "set", "/controller/test/config/plane{3}/shutdown", "set", "/controller/test/config/percent", "40"});
    ASSERT_EQ(r.status, 0) << r.output;
    // The rows of plane{3} from the inside out: its key, the tag of the list, then the rows above.
    // A leaf below it puts its own tag in front.
    const std::string plane3 = "b:3 0x040b9bc6 " + kConfigRows;
    // As the lines show, op 4 is a leaf given a value and op 1 something created. Setting shutdown
    // creates the plane it lies in as well, so two creations follow from one edit. Entries and the
    // valueless leaf have "-" on both sides.
    EXPECT_EQ(
        until(*sub, "SUB_END"),
        (std::vector<std::string>{
            "SUB ns=0x1234 opaque=kept", "CHANGE op=4 kp=" + hex("percent") + " " + kConfigRows + " old=- new=i:40",
            "CHANGE op=1 kp=" + plane3 + " old=- new=-", "CHANGE op=1 kp=0x1b761457 " + plane3 + " old=- new=-",
            "PERCENT 40", "PLANES 1", "SUB_END"}));

    r = cli({"commit", "delete", "/controller/test/config/plane{3}/shutdown", "set", "/controller/test/config/percent",
             "45"});
    ASSERT_EQ(r.status, 0) << r.output;
    // percent now has its old value beside the new one. Op 2 is the deleted shutdown and op 3 the
    // plane above it, which stays but has changed below; PLANES is therefore still 1.
    EXPECT_EQ(
        until(*sub, "SUB_END"),
        (std::vector<std::string>{
            "SUB ns=0x1234 opaque=kept", "CHANGE op=4 kp=" + hex("percent") + " " + kConfigRows + " old=i:40 new=i:45",
            "CHANGE op=3 kp=" + plane3 + " old=- new=-", "CHANGE op=2 kp=0x1b761457 " + plane3 + " old=- new=-",
            "PERCENT 45", "PLANES 1", "SUB_END"}));

    auto shown = cli({"config", "/controller/test/config"});
    // The plane remains as an entry without children after its shutdown was deleted.
    EXPECT_EQ(shown.output, "config\n  percent  45\n  plane 3\n");
    shown = cli({"--json", "config", "/controller/test/config"});
    EXPECT_EQ(shown.output, "{\"config\":{\"percent\":45,\"plane\":[{\"plane_id\":\"3\"}]}}\n");
}

// A validation point refuses a new value: nothing of the transaction is
// applied and the subscriber hears of nothing.
TEST_F(Agent, AFailedValidationLeavesTheConfigurationAlone) {
    auto sub = peer("subscriber");
    do_ok(*sub, "subscribe");
    // Takes the first call out of the way; otherwise it would be mistaken below for the result of
    // a commit.
    until(*sub, "SUB_END");
    auto val = peer("validator");
    do_ok(*val, "valpoint");
    do_ok(*val, "activate");
    do_ok(*val, "refuse 2");

    // percent is set in the same transaction and is valid in itself, so the empty configuration
    // further down shows that the refusal holds for all edits, not just the bad one.
    auto r = cli({"commit", "set", "/controller/test/config/percent", "10", "set",
                  "/controller/test/config/plane{1}/instance{2}/location", "0/FC1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("validation point test_instance_vp refused "
                            "/controller/test/config/plane{1}/instance{2}/instance-id = 2: Instance already in use "
                            "(warning); not applied"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(val->expect("VAL_INIT"));
    // Read with line, not expect: nothing may stand between VAL_INIT, this and VAL_STOP. The path
    // runs from the leaf instance-id through the key 2 and the instance list to plane 1; the
    // instance key is a number (i:2), the plane key text (b:1).
    EXPECT_EQ(val->line(),
              "VALIDATE kp=" + hex("instance-id") + " i:2 0x081e7686 b:1 0x040b9bc6 " + kConfigRows + " new=i:2");
    EXPECT_EQ(val->line(), "VAL_STOP kept") << "one context from start to stop";
    auto shown = cli({"config", "/controller/test/config"});
    EXPECT_EQ(shown.output, "config\n") << "nothing applied";

    // Instance 1 passes, since the client refuses the value 2 only.
    r = cli({"commit", "set", "/controller/test/config/plane{1}/instance{1}/location", "0/FC1"});
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> got = until(*sub, "SUB_END");
    ASSERT_GE(got.size(), 2u);
    // The refused commit would have left its lines in front of these, so a first call with the
    // creation of plane 1 proves it sent none.
    EXPECT_EQ(got[0], "SUB ns=0x1234 opaque=kept") << "only the applied commit is heard of";
    EXPECT_EQ(got[1].rfind("CHANGE op=1 kp=b:1 0x040b9bc6", 0), 0u) << got[1];

    // A validator that dies in the middle: not applied either.
    do_ok(*val, "die_on 9");
    // Again a good edit goes along with the one that fails. The client exits as soon as it is
    // asked about 9, between receiving the value and answering.
    r = cli({"commit", "set", "/controller/test/config/percent", "20", "set",
             "/controller/test/config/plane{1}/instance{9}"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("validator validator (pid "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("went away before answering; not applied"), std::string::npos) << r.output;
    // The status validate exits with for the die_on value.
    EXPECT_EQ(val->wait(), 4);
    EXPECT_EQ(cli({"config", "/controller/test/config/percent"}).status, 1) << "percent was not set";

    // Without its validator a commit that needs it is refused.
    val = peer("validator");
    r = cli({"commit", "set", "/controller/test/config/plane{1}/instance{5}"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("validation point test_instance_vp (for "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("has no client; not applied"), std::string::npos) << r.output;
}

// The plane write-back of the aggregator: a session, a transaction of
// edits, a commit from another thread, and the change comes back through
// the subscription.
TEST_F(Agent, WriteBackThroughASession) {
    auto p = peer("writer");
    do_ok(*p, "subscribe");
    // The first call has to be gone before a write-back, as its SUB_END would be counted as one of
    // the two endings below.
    until(*p, "SUB_END");
    do_ok(*p, "vmx");
    EXPECT_TRUE(p->expect("VMX_ACTIVATED"));
    // The commit's thread and the subscription print in either order.
    auto write_back = [&](const std::string &cmd) {
        do_ok(*p, cmd);
        std::vector<std::string> got;
        // Collects lines until both endings have been seen, the WRITEBACK line and SUB_END,
        // whichever comes first. The comparison adds 1 for either of them; an empty line stops the
        // loop early.
        for (int ends = 0; ends < 2;) {
            std::string l = p->line();
            if (l.empty()) break;
            got.push_back(l);
            ends += l.rfind("WRITEBACK", 0) == 0 || l == "SUB_END";
        }
        return got;
    };
    std::vector<std::string> got = write_back("writeback 3 1");
    const std::string plane3 = "b:3 0x040b9bc6 " + kConfigRows;
    // Looked up anywhere in the lines, because their order differs from run to run.
    EXPECT_NE(std::find(got.begin(), got.end(), "WRITEBACK edits=ok apply=ok"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "CHANGE op=1 kp=" + plane3 + " old=- new=-"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "CHANGE op=1 kp=0x1b761457 " + plane3 + " old=- new=-"), got.end());
    EXPECT_EQ(cli({"config", "/controller/test/config"}).output, "config\n  plane 3\n    shutdown\n");
    // Now the plane exists, so the client skips its creation and just deletes shutdown: one op 2
    // is expected and the plane itself stays.
    got = write_back("writeback 3 0");
    EXPECT_NE(std::find(got.begin(), got.end(), "WRITEBACK edits=ok apply=ok"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "CHANGE op=2 kp=0x1b761457 " + plane3 + " old=- new=-"), got.end());
    EXPECT_EQ(cli({"config", "/controller/test/config"}).output, "config\n  plane 3\n");
}

// A restarted agent: the client hears the session end, registers again and
// is told to read its configuration again.
TEST_F(Served, AClientComesBackToARestartedAgent) {
    stop_daemon();
    // The client notices the end by itself; no command is sent to it from here to the end of the
    // test.
    EXPECT_TRUE(a_->expect("OPER_SHUTDOWN"));
    start_daemon();
    EXPECT_TRUE(a_->expect("ABC"));
    EXPECT_TRUE(a_->expect("ERROR 0x401012e7ca100821"));
    // Both clients are waited for. The query below needs the second one, and asked too early it
    // could come before its range is registered again.
    EXPECT_TRUE(b_->expect("ERROR 0x401012e7ca100821"));
    auto r = cli({"show", "/controller/test/oper/location{0/FC5}/instance{1}"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "instance 1\n  errors  1\n");
}

// The running configuration outlives the agent: a restarted agent serves
// what was committed, its subscriber reads it again, and it edits on; a
// stored file that is damaged is set aside, and a commit that cannot be
// stored is not applied.
TEST_F(Agent, TheRunningConfigurationOutlivesARestartOfTheAgent) {
    auto sub = peer("subscriber");
    do_ok(*sub, "subscribe");
    until(*sub, "SUB_END");
    // The second plane has a space and braces in its name, the characters the path syntax uses
    // itself, so storing and reading back must keep them apart from it.
    auto r = cli({"commit", "set", "/controller/test/config/plane{3}/shutdown", "set",
                  "/controller/test/config/plane{\"a {b}\"}", "set", "/controller/test/config/percent", "40"});
    ASSERT_EQ(r.status, 0) << r.output;
    until(*sub, "SUB_END");
    const std::string before = cli({"config", "/controller/test/config"}).output;
    EXPECT_EQ(before, "config\n  percent  40\n  plane 3\n    shutdown\n  plane a {b}\n");

    stop_daemon();
    EXPECT_TRUE(sub->expect("CONF_SHUTDOWN"));
    start_daemon();
    // Compared with the text from before the stop, so any value or name lost on the way shows.
    EXPECT_EQ(cli({"config", "/controller/test/config"}).output, before);
    std::vector<std::string> got = until(*sub, "SUB_END");
    const std::vector<std::string> read_again = {"SUB ns=0x1234 opaque=kept", "PERCENT 40", "PLANES 2", "SUB_END"};
    // Guards the step back of four lines in the next check, which would leave the vector if fewer
    // had come.
    ASSERT_GE(got.size(), read_again.size());
    // Only the last four lines are compared; lines before them are allowed. PLANES 2 counts plane
    // 3 and the plane named "a {b}".
    EXPECT_EQ(std::vector<std::string>(got.end() - 4, got.end()), read_again)
        << "the subscriber reads the configuration again";
    // Changes an entry that came from the stored file, not one made by this daemon.
    r = cli({"commit", "delete", "/controller/test/config/plane{3}/shutdown"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(cli({"config", "/controller/test/config"}).output, "config\n  percent  40\n  plane 3\n  plane a {b}\n");

    // A damaged file: set aside, the agent starts empty and stores anew.
    stop_daemon();
    const std::string store = "/var/lib/vardis/running.conf";
    const std::string kept = root_.read(store);
    // There must be enough to cut three bytes off the end and still have a file with contents. The
    // daemon is stopped while the file is changed, so it cannot write over it.
    ASSERT_GT(kept.size(), 8u);
    root_.write(store, kept.substr(0, kept.size() - 3));
    start_daemon();
    EXPECT_EQ(cli({"config", "/controller/test/config"}).output, "config\n");
    // The damaged bytes are kept as they were, under the name with .bad added.
    EXPECT_EQ(root_.read(store + ".bad"), kept.substr(0, kept.size() - 3));
    r = cli({"commit", "set", "/controller/test/config/percent", "7"});
    EXPECT_EQ(r.status, 0) << r.output;

    // A commit the agent cannot store: refused, the configuration as it was.
    ASSERT_EQ(mkdir(root_.path(store + ".new").c_str(), 0700), 0);
    // A directory now sits where the new file would be written, and opening it for writing fails.
    // The entry inside keeps it from being removed with a plain rmdir.
    ASSERT_EQ(mkdir(root_.path(store + ".new/in-the-way").c_str(), 0700), 0);
    r = cli({"commit", "set", "/controller/test/config/percent", "8"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("the configuration cannot be stored: cannot write " + root_.path(store + ".new")),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("; not applied"), std::string::npos) << r.output;
    // 7 is the value of the last commit that was stored; the refused 8 must not show even in the
    // running agent.
    EXPECT_EQ(cli({"config", "/controller/test/config"}).output, "config\n  percent  7\n");
}

// What the schema does not have cannot be registered; without an agent a
// handle cannot be made.
TEST_F(Agent, RegistrationsAreCheckedAgainstTheSchema) {
    auto p = peer("peer");
    // Sent with say instead of do_ok, because an error with a known code is the expected answer.
    p->say("cp no_such_cp");
    EXPECT_EQ(p->line(), "ERR 0x401012e7ca100802") << "VARDIS_ERR_BADPATH";
    do_ok(*p, "range 0/FC0 0/FC9");
    // The same two bounds as in the accepted range, exchanged, so that their order is the sole
    // difference.
    p->say("range 0/FC9 0/FC0");
    EXPECT_EQ(p->line(), "ERR 0x401012e7ca10080c") << "bounds the wrong way round";
    stop_daemon();
    // Made by hand, as peer would count the failing create as an error of the test. The client
    // itself starts without an agent and takes commands; it is create that fails.
    auto q = std::make_unique<Child>(VARDIS_PEER_PATH, std::vector<std::string>{});
    EXPECT_TRUE(q->expect("READY"));
    q->say("create lonely");
    EXPECT_EQ(q->line(), "ERR 0x401012e7ca100809") << "VARDIS_ERR_PROTO";
}

// Messages that do not read whole, or of a length out of bounds, end only
// their sender's connection.
TEST_F(Served, MalformedMessagesDropOnlyTheirSender) {
    // Opens a connection of its own for each message and expects no frame back. ASSERT can be used
    // because the lambda returns nothing; a failure leaves the lambda and the test goes on to the
    // next message.
    auto send_raw = [](const std::string &bytes) {
        int fd = vwire::connect_agent();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(vwire::write_all(fd, bytes));
        std::string payload;
        EXPECT_EQ(vwire::read_frame(fd, &payload, 5000), -1) << "the agent hangs up";
        close(fd);
    };
    // The count byte promises three rows of a key path and the message ends right there, while its
    // length in front is correct.
    std::string truncated = vwire::Writer(vwire::kOper).u32(1).u8(vwire::kGetNext).u8(3).finish();
    send_raw(truncated);
    send_raw(std::string("\xff\xff\xff\xff", 4));  // a length over the bound
    // The length is given because these are null bytes; without it the string would be empty and
    // nothing would be sent.
    send_raw(std::string("\0\0\0\0", 4));          // an empty message
    send_raw(vwire::Writer(200).u32(1).finish());  // an unknown type
    vwire::KeyPath deep;
    deep.rows.assign(VARDIS_MAXDEPTH, vwire::Row{vwire::Value::xmltag(1)});
    std::string msg = vwire::Writer(vwire::kOper).u32(1).u8(vwire::kGetNext).keypath(deep).i64(-1).u64(0).finish();
    // The count is changed after the message was built from a path of the full depth. It stands
    // behind the length (4 bytes), the type (1), the number (4) and the call (1), so at index 10.
    msg[4 + 1 + 4 + 1] = static_cast<char>(VARDIS_MAXDEPTH + 1);  // more rows than a key path has
    send_raw(msg);
    // Five bad senders later the first client must still hold its session and answer.
    auto r = cli({"show", "/controller/test/oper/location{0/FC1}/instance{1}"});
    EXPECT_EQ(r.status, 0) << r.output;
}

// A connection that sends nothing is closed after the handshake time; one
// that said hello in time is not.
TEST_F(Agent, ConnectionsThatSendNothingAreClosedAfterTheHandshakeTime) {
    // SetUp has already started a daemon without the short time, and a running one would not take
    // it over, so it is stopped and started again.
    stop_daemon();
    setenv("FABRIC_HANDSHAKE_MS", "200", 1);
    start_daemon();
    // The new daemon has its copy; removing the variable keeps it from the processes started
    // later.
    unsetenv("FABRIC_HANDSHAKE_MS");
    // Opened before the idle one, so when that has been closed for its silence this one has been
    // open even longer and has outlived the limit too.
    const int spoke = vwire::connect_agent();
    ASSERT_GE(spoke, 0);
    ASSERT_TRUE(vwire::write_all(spoke, vwire::Writer(vwire::kHello).str("raw").u32(1).finish()));
    const int idle = vwire::connect_agent();
    ASSERT_GE(idle, 0);
    std::string payload;
    EXPECT_EQ(vwire::read_frame(idle, &payload, 5000), -1) << "the agent hangs up";
    close(idle);
    struct pollfd p = {spoke, POLLIN, 0};
    // With a timeout of 0 poll just looks. A closed connection would count as readable or hung up
    // and give 1.
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the one that spoke keeps its connection";
    close(spoke);
    // An ordinary client must also work under the short limit, through registration and a query.
    auto a = peer("peer_a");
    do_ok(*a, "cards 0/FC0 0/FC1");
    do_ok(*a, "range 0/FC0 0/FC4");
    do_ok(*a, "activate");
    auto r = cli({"show", "/controller/test/oper/location{0/FC1}/instance{1}"});
    EXPECT_EQ(r.status, 0) << r.output;
}

// A later registration of a callpoint takes it over; the old client, which
// asked to be disconnected on replace, is told so.
TEST_F(Served, ARegistrationReplacesAnother) {
    auto c = peer("peer_c");
    do_ok(*c, "cards 0/FC9");
    // The same callpoint and bounds as the second client of the fixture has, so this takes its
    // place and leaves the first client's range alone.
    do_ok(*c, "range 0/FC5 0/FC9");
    do_ok(*c, "activate");
    EXPECT_TRUE(b_->expect("ERROR 0x401012e7ca100830"));
    // 0/FC9 is a card of the new client only; the old one had just 0/FC5, so an answer shows who
    // serves the range now.
    auto r = cli({"show", "/controller/test/oper/location{0/FC9}"});
    EXPECT_EQ(r.status, 0) << r.output;
    r = cli({"callpoints"});
    EXPECT_EQ(r.output.find("peer_b"), std::string::npos) << r.output;
}

}  // namespace
