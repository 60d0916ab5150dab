// The client library inside the test process: where its callbacks run, a
// destroy from inside one, a daemon that talks garbage, records it refuses,
// the release of a publication record and the address setting.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brisel_ds.h"
#include "ds_wire.hpp"
#include "fabric_test_child.h"
#include "fabric_test_endpoint.h"
#include "fabric_test_loop.h"
#include "fabric_test_root.h"
#include "nexi_records.h"
#include "vexn.h"

namespace {

using fabric_test::Child;
using fabric_test::endpoint;
using fabric_test::LoopThread;

// What a handle's callbacks saw, and whether each ran on the loop's thread.
struct Seen {
    // Set in SetUp before a handle exists, because here() compares the running thread with this
    // loop's thread.
    loopa_t *loop = nullptr;
    // Counted rather than asserted inside the callbacks, so a test checks for 0 once at its end.
    // The counters are atomic because the loop thread writes them while the test thread reads
    // them.
    std::atomic<int> off_loop{0};
    std::atomic<int> connects{0}, failed_connects{0}, disconnects{0}, errors{0}, registered{0}, published{0},
        notifies{0};
    std::atomic<int> last_error{0};
    // Starts at -1 so that "no notification yet" differs from a notification with an empty list,
    // which stores 0.
    std::atomic<int> last_count{-1};
    bool destroy_on_notify = false;
    // Whoever destroys the handle also sets this to null; otherwise TearDown would destroy it a
    // second time.
    brisel_ds_handle_t *ds = nullptr;

    void here() {
        if (!loopa_in_loop_thread(loop)) off_loop++;
    }
};

// The context is the &s that create() gives to brisel_ds_handle_create. The callbacks are lambdas
// without captures, passed as plain function pointers, so the handle is their way back to the
// test's state.
Seen *seen(brisel_ds_handle_t *ds) { return static_cast<Seen *>(brisel_ds_get_user_context(ds)); }

void install(brisel_ds_handle_t *ds) {
    brisel_ds_set_connect_callback(ds, [](brisel_ds_handle_t *d, int status, void *) {
        seen(d)->here();
        (status == 0 ? seen(d)->connects : seen(d)->failed_connects)++;
    });
    brisel_ds_set_disconnect_callback(ds, [](brisel_ds_handle_t *d, int, void *) {
        seen(d)->here();
        seen(d)->disconnects++;
    });
    brisel_ds_set_error_callback(ds, [](brisel_ds_handle_t *d, int code) {
        seen(d)->here();
        // Stored before the count goes up, so a waiter that sees errors >= 1 reads the code that
        // belongs to it. last_count and notifies keep the same order below.
        seen(d)->last_error = code;
        seen(d)->errors++;
    });
    brisel_ds_set_registered_service_callback(
        ds, [](brisel_ds_handle_t *d, const gensc_ds_registration_result *, int, int, void *) {
            seen(d)->here();
            seen(d)->registered++;
        });
    brisel_ds_set_published_service_callback(ds, [](brisel_ds_handle_t *d, const void *, int, int, void *) {
        seen(d)->here();
        seen(d)->published++;
    });
    brisel_ds_set_notify_service_callback(ds, [](brisel_ds_handle_t *d, const gensc_ds_service_notification *n) {
        // Fetched once, up front: after the destroy below, d can no longer be asked for its
        // context, while s belongs to the fixture and stays valid.
        Seen *s = seen(d);
        s->here();
        s->last_count = n->service_info_count;
        s->notifies++;
        // Registering can bring an empty list first, so the destroy waits for a notification that
        // lists a service.
        if (s->destroy_on_notify && n->service_info_count > 0) {
            brisel_ds_handle_destroy(d);
            // Both the signal the test waits for and the mark that tells TearDown there is no
            // handle left.
            s->ds = nullptr;
        }
        return 0;
    });
}

// A publication record of one service at an endpoint, as a server stub builds it.
struct OneService {
    // info points at si, and si points at bytes, all within this object. A copy would still point
    // into the one it was copied from, so build a fresh one where it is used. The name is borrowed
    // from the caller, and nothing here is on the heap, so such a record must not go to the
    // release function.
    gensc_ds_service_publish_info info;
    gensc_ds_service_info si;
    uint8_t bytes[NEXI_ENDPOINT_MAX_ENCODED];

    OneService(const char *name, uint32_t address, uint32_t port) {
        gensc_ds_service_publish_info_init(&info);
        gensc_ds_service_info_init(&si);
        gensc_vexn_endpoint ep = endpoint(address, port);
        si.endpoint = bytes;
        si.endpoint_len = gensc_vexn_endpoint_encode_ext(&ep, bytes, sizeof bytes, nullptr, nullptr, 0);
        si.has.endpoint = 1;
        info.service_name = const_cast<char *>(name);
        info.service_info = &si;
        info.service_info_count = 1;
        info.has.service_name = info.has.service_info = 1;
    }
};

class DsClient : public testing::Test {
protected:
    void SetUp() override {
        // A path, not an address: it resolves under the test's own TempRoot, so a daemon and a
        // client started by one test find each other there. The 50 ms retry replaces the default
        // of 1000 ms to keep the reconnect tests short.
        setenv("BRISEL_DS_ADDR", "/run/brisel_ds.addr", 1);
        setenv("BRISEL_DS_RETRY_MS", "50", 1);
        s.loop = lt.loop();
    }
    void TearDown() override {
        // The handle is destroyed on the loop thread, where its callbacks run. It has to go here:
        // members are destroyed in reverse order, so s, which the callbacks write to, ends before
        // lt does.
        lt.run([&] {
            if (s.ds != nullptr) brisel_ds_handle_destroy(s.ds);
        });
    }
    void start_daemon() {
        dsd = std::make_unique<Child>(BRISEL_DSD_PATH, std::vector<std::string>{});
        // Reading the LISTEN line blocks until the daemon has reported its address, so a test that
        // goes on from here does not race its start.
        ASSERT_EQ(dsd->line().rfind("LISTEN ", 0), 0u);
    }
    void create() {
        // Create, install and connect run as one task on the loop, so the callbacks are in place
        // before a connection result can be delivered.
        lt.run([&] {
            ASSERT_EQ(brisel_ds_handle_create(&s.ds, lt.loop(), &s), 0);
            install(s.ds);
            ASSERT_EQ(brisel_ds_connect(s.ds, nullptr), 0);
        });
    }

    fabric_test::TempRoot root;
    LoopThread lt;
    Seen s;
    std::unique_ptr<Child> dsd;
};

TEST_F(DsClient, CallbacksRunOnTheLoopAndNoneFollowADestroyFromInsideOne) {
    start_daemon();
    create();
    OneService pub("svc", 0x7f000005, 5001);
    gensc_ds_service_registration reg;
    gensc_ds_service_registration_init(&reg);
    reg.service_name = const_cast<char *>("svc");
    reg.has.service_name = 1;
    // The flag is a plain bool that the callback reads on the loop thread, so it is set there too,
    // ahead of the calls that lead to a notification. create() does not wait for the connection,
    // so both calls must be accepted whether or not it is up yet.
    lt.run([&] {
        s.destroy_on_notify = true;
        EXPECT_EQ(brisel_ds_register_service_notification(s.ds, &reg, nullptr), 0);
        EXPECT_EQ(brisel_ds_publish_service(s.ds, &pub.info, 0), 0);
    });
    ASSERT_TRUE(lt.wait_for([&] { return s.ds == nullptr; }));
    EXPECT_EQ(s.connects, 1);
    EXPECT_EQ(s.registered, 1);
    EXPECT_EQ(s.last_count, 1);
    // Taken as it stands instead of expecting a fixed number, since an empty list may have come
    // before the one that triggered the destroy.
    const int notifies = s.notifies;
    // The daemon withdraws the destroyed handle's publication; nobody hears of it here.
    Child other(BRISEL_DS_PEER_PATH, {});
    // A separate process asks the daemon for the same name. Its empty list shows that the daemon
    // has dropped the publication, and the count here must not have moved by then.
    other.say("ds");
    other.say("register svc");
    EXPECT_TRUE(other.expect("NOTIFY svc 0"));
    EXPECT_EQ(s.notifies, notifies);
    EXPECT_EQ(s.off_loop, 0);
}

TEST_F(DsClient, DaemonThatSendsGarbageIsLeftAndConnectedAgain) {
    // A fake daemon: answers every connection with bytes that are no frame.
    struct Fake {
        vexn_handle_t *listener = nullptr;
        std::atomic<int> accepted{0};
        std::vector<vexn_handle_t *> conns;
    } fake;
    uint32_t port = 0;
    lt.run([&] {
        ASSERT_EQ(vexn_handle_create(0, &fake.listener), 0);
        // The handler looks up the Fake from accepted handles as well as from the listener, so it
        // relies on them carrying this context.
        vexn_handle_set_user_context(fake.listener, &fake);
        auto handler = [](vexn_handle_t *h, int event, int error, void *buf, int size, int) {
            auto *f = static_cast<Fake *>(vexn_handle_get_user_context(h));
            // The listener shares this handler; comparing with it leaves the accepted connections,
            // which are kept for the cleanup at the end.
            if (event == VEXN_EV_CONNECTED && error == 0 && h != f->listener) {
                f->conns.push_back(h);
                f->accepted++;
                void *junk = malloc(8);
                // The first four bytes are the prefix real frames start with, so the client has to
                // reject what follows it. The length 8 leaves out the literal's closing zero.
                memcpy(junk, "BDS\1\xff\xff\xff\xff", 8);
                // A send that is accepted takes the buffer over and hands it back with
                // VEXN_EV_SEND_DONE, where it is freed. After a refusal no such event comes, so it
                // is freed here. The receive below follows the same rule with VEXN_EV_MESSAGE.
                if (vexn_send(h, junk, 8, 0, 0) != 0) free(junk);
            } else if (event == VEXN_EV_RECEIVE_READY) {
                void *b = malloc(static_cast<size_t>(size));
                if (vexn_receive(h, b, size, 0, 0) != 0) free(b);
            } else if (event == VEXN_EV_MESSAGE || event == VEXN_EV_SEND_DONE) {
                free(buf);
            }
        };
        ASSERT_EQ(loopa_attach_vexn_handle(lt.loop(), fake.listener, handler, 0, 0, 0), 0);
        // Port 0 lets the system choose a free port; the bound endpoint then tells which one it
        // was.
        gensc_vexn_endpoint ep = endpoint(0x7f000001, 0), bound;
        ASSERT_EQ(vexn_bind(fake.listener, 0, &ep, nullptr), 0);
        ASSERT_EQ(vexn_get_local_endpoint(fake.listener, &bound), 0);
        port = bound.port;
    });
    // Replaces the path from SetUp with a literal address, and must come before create() so that
    // the client heads for the fake.
    setenv("BRISEL_DS_ADDR", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    create();
    // A second accept proves that the client came back by itself. The bounds are minimums because
    // the cycle of connect, garbage and disconnect keeps repeating until the handle is destroyed.
    ASSERT_TRUE(lt.wait_for([&] { return fake.accepted >= 2 && s.errors >= 1 && s.disconnects >= 1; }));
    EXPECT_EQ(s.last_error, -EPROTO);
    EXPECT_GE(s.connects, 2);
    // The handler holds pointers into fake, a local of this test, so the connections and the
    // listener must be gone before the test returns.
    lt.run([&] {
        brisel_ds_handle_destroy(s.ds);
        s.ds = nullptr;
        for (vexn_handle_t *h : fake.conns) vexn_handle_destroy(h);
        vexn_handle_destroy(fake.listener);
    });
    EXPECT_EQ(s.off_loop, 0);
}

TEST_F(DsClient, WithoutADaemonAttemptsFailAndRepeat) {
    create();  // the address file does not exist
    ASSERT_TRUE(lt.wait_for([&] { return s.failed_connects >= 3; }));
    EXPECT_EQ(s.connects, 0);
    // The handle is the one from before, and its address file appears only now, so the client has
    // to look the address up again on a later attempt.
    start_daemon();
    ASSERT_TRUE(lt.wait_for([&] { return s.connects == 1; }));
}

TEST_F(DsClient, RecordsBeyondTheDirectorysBoundsAreRefused) {
    // No daemon is started in this test, so the refusals below must come from the calls
    // themselves.
    create();
    struct Case {
        const char *name;
        std::function<void(OneService &, gensc_ds_service_attribute *)> spoil;
    };
    // One entry over the limit: 64 + 1 = 65. Being static, the entries are all zero, so the count
    // is what has to cause the refusal.
    static gensc_ds_service_attribute many[ds_wire::kMaxAttributes + 1];
    const std::vector<Case> cases = {
        {"no name", [](OneService &o, gensc_ds_service_attribute *) { o.info.service_name = nullptr; }},
        {"empty name",
         [](OneService &o, gensc_ds_service_attribute *) { o.info.service_name = const_cast<char *>(""); }},
        {"negative count", [](OneService &o, gensc_ds_service_attribute *) { o.info.service_info_count = -1; }},
        {"infos missing", [](OneService &o, gensc_ds_service_attribute *) { o.info.service_info = nullptr; }},
        {"too many attributes",
         [](OneService &o, gensc_ds_service_attribute *a) {
             o.si.attributes = a;
             o.si.attributes_count = static_cast<int32_t>(ds_wire::kMaxAttributes + 1);
             o.si.has.attributes = 1;
         }},
        {"endpoint too long", [](OneService &o, gensc_ds_service_attribute *) { o.si.endpoint_len = 100000; }},
    };
    lt.run([&] {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Built anew for each case, so that one case's damage does not carry over to the next.
            OneService o("svc", 0x7f000001, 1);
            c.spoil(o, many);
            EXPECT_EQ(brisel_ds_publish_service(s.ds, &o.info, 0), -1);
        }
        std::vector<gensc_ds_service_info> infos;  // one more than a publication may hold
        for (size_t i = 0; i <= ds_wire::kMaxServices; ++i) infos.push_back(OneService("svc", 1, 1).si);
        OneService o("svc", 1, 1);
        o.info.service_info = infos.data();
        o.info.service_info_count = static_cast<int32_t>(infos.size());
        EXPECT_EQ(brisel_ds_publish_service(s.ds, &o.info, 0), -1);

        gensc_ds_service_registration reg;
        gensc_ds_service_registration_init(&reg);
        EXPECT_EQ(brisel_ds_register_service_notification(s.ds, &reg, nullptr), -1);
        OneService fine("svc", 0x7f000001, 1);
        EXPECT_EQ(brisel_ds_publish_service(nullptr, &fine.info, 0), -1);
        // The counterpart to the refusals: an unspoiled record is accepted on the same handle,
        // even with no daemon to send it to.
        EXPECT_EQ(brisel_ds_publish_service(s.ds, &fine.info, 0), 0);
        EXPECT_EQ(brisel_ds_set_option(s.ds, 3, "x"), -1);
        EXPECT_EQ(brisel_ds_set_option(s.ds, 4, "x"), 0);
    });
}

// The release function hands the strings to gensc_std_release, so they must be heap blocks; a
// literal would not do.
char *dup_text(const char *s) { return strdup(s); }

TEST(DsRecords, PublishInfoReleaseFreesEverythingItHolds) {
    gensc_ds_service_publish_info info;
    gensc_ds_service_publish_info_init(&info);
    info.service_name = dup_text("fsdb");
    info.has.service_name = 1;
    info.service_info_count = 2;
    // Zeroed, so the second service keeps null pointers and zero counts, and the release has to
    // cope with an empty entry beside a full one.
    info.service_info = static_cast<gensc_ds_service_info *>(calloc(2, sizeof(gensc_ds_service_info)));
    info.has.service_info = 1;
    // The has bits inside this service stay 0 although its pointers are set, so the release must
    // go by the pointers to free them.
    gensc_ds_service_info &si = info.service_info[0];
    si.endpoint = static_cast<uint8_t *>(malloc(16));
    si.service_instance = dup_text("a");
    si.attributes_count = 2;
    si.attributes = static_cast<gensc_ds_service_attribute *>(calloc(2, sizeof(gensc_ds_service_attribute)));
    si.attributes[0].string_value = dup_text("v");
    si.attributes[1].bytes_value = static_cast<uint8_t *>(malloc(3));
    gensc_ds_service_publish_info_free_ext(&info, gensc_std_release, nullptr, 0);  // leaks show under ASan
    EXPECT_EQ(info.service_name, nullptr);
    EXPECT_EQ(info.service_info, nullptr);
    EXPECT_EQ(info.service_info_count, 0);
    EXPECT_EQ(info.has_bits, 0u);
    gensc_ds_service_publish_info_free_ext(&info, gensc_std_release, nullptr, 0);  // nothing left: nothing happens

    gensc_ds_service_description d;
    gensc_ds_service_description_init(&d);
    // The default value is filled in without being marked as present.
    EXPECT_EQ(d.service_type, 3);
    EXPECT_EQ(d.has_bits, 0u);
}

TEST(DsSetting, AddressesAndFiles) {
    struct {
        const char *text;
        bool ok;
        uint32_t address, port;
    } cases[] = {{"127.0.0.1:7411", true, 0x7f000001, 7411},
                 {"10.1.2.3:0", true, 0x0a010203, 0},
                 {"127.0.0.1", false, 0, 0},
                 {"127.0.0.1:", false, 0, 0},
                 {"127.0.0.1:65536", false, 0, 0},
                 {"127.0.0.1:12x", false, 0, 0},
                 {"localhost:1", false, 0, 0},
                 {"127.0.0.1:1234567", false, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ds_wire::Addr a;
        ASSERT_EQ(ds_wire::parse_addr(c.text, &a), c.ok);
        if (c.ok) {
            EXPECT_EQ(a.address, c.address);
            EXPECT_EQ(a.port, c.port);
        }
    }
    fabric_test::TempRoot root;
    ds_wire::Addr a;
    std::string file;
    unsetenv("BRISEL_DS_ADDR");
    ASSERT_TRUE(ds_wire::read_setting(&a, &file));
    EXPECT_TRUE(file.empty());
    EXPECT_EQ(ds_wire::addr_text(a), "127.0.0.1:7411");
    setenv("BRISEL_DS_ADDR", "/run/x/ds.addr", 1);
    // Succeeds although there is no such file yet: the setting is only resolved to a path here,
    // and it is the read below that fails.
    ASSERT_TRUE(ds_wire::read_setting(&a, &file));
    EXPECT_EQ(file, root.path("/run/x/ds.addr"));
    EXPECT_FALSE(ds_wire::read_addr_file(file, &a));
    ASSERT_TRUE(ds_wire::write_addr_file(file, ds_wire::Addr{0x7f000002, 4242}));
    ASSERT_TRUE(ds_wire::read_addr_file(file, &a));
    EXPECT_EQ(ds_wire::addr_text(a), "127.0.0.2:4242");
    // Content that is no address gives the same false as a missing file.
    root.write("/run/x/ds.addr", "nonsense\n");
    EXPECT_FALSE(ds_wire::read_addr_file(file, &a));
    // Neither an address nor a path, so there is nothing to fall back on: the default applies when
    // the variable is unset, not when it is malformed.
    setenv("BRISEL_DS_ADDR", "nonsense", 1);
    EXPECT_FALSE(ds_wire::read_setting(&a, &file));
}

}  // namespace
