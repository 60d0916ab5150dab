// The programming side of the manager on recording stubs: the per-rack
// records, programming requests and their answers, the download to the
// drivers with its catch-up walk and timers, the revision protocol of the
// driver endpoint and the consistency check.
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "fabric_quenby_private.h"
#include "fgid_fixture.h"
#include "fgid_prog.h"
#include "tickr_test.h"

namespace {

// ---- the stub fakes, reached only from here ----
fgid_driver_client_handle *driver(int id) { return fgid_driver_server_fake::client(id); }
fgid_client_handle *conn(int id) { return fgid_server_fake::client(id); }

// A message the manager sent on "fgid_driver", as the fake logged it.
struct Sent {
    stub_record::entry e;
    std::string sender;  // "download", "mgr_db", "reg_response"
    fgid_driver_client_handle *handle;
    const gensc_fgid_download *download;
    const gensc_fgid_driver_info *info;
    const gensc_fgid_driver_reg_resp *reg;
    uint32_t request_id;
};
using SentList = std::vector<std::shared_ptr<const Sent>>;

const std::map<std::string, std::string> kSenders = {{"download", "fgid_driver_download_notify"},
                                                     {"mgr_db", "fgid_driver_mgr_db_notify"},
                                                     {"reg_response", "fgid_driver_reg_response"}};

std::shared_ptr<const Sent> sent_of(const stub_record::entry &e, const std::string &sender) {
    return std::make_shared<const Sent>(Sent{e, sender, static_cast<fgid_driver_client_handle *>(e.h),
                                             e.as<gensc_fgid_download>(), e.as<gensc_fgid_driver_info>(),
                                             e.as<gensc_fgid_driver_reg_resp>(), e.request_id});
}
SentList sent(const std::string &sender, fgid_driver_client_handle *to) {
    SentList out;
    for (const stub_record::entry &e : stub_fake::calls(kSenders.at(sender)))
        if (to == nullptr || e.h == to) out.push_back(sent_of(e, sender));
    return out;
}
SentList downloads(fgid_driver_client_handle *h = nullptr) { return sent("download", h); }
SentList mgr_db(fgid_driver_client_handle *h = nullptr) { return sent("mgr_db", h); }
SentList reg_answers() { return sent("reg_response", nullptr); }
// The result of each later download send.
void fail_sends(std::function<int(const Sent &)> f) {
    if (!f) {
        stub_fake::answer("fgid_driver_download_notify", 0);
        return;
    }
    stub_fake::answer_with("fgid_driver_download_notify",
                           [f](const stub_record::entry &e) { return f(*sent_of(e, "download")); });
}
std::vector<stub_record::entry> prog_answers() { return stub_fake::calls("fgid_prog_response"); }

using Racks = std::map<uint32_t, uint64_t>;  // rack -> bitmap

constexpr uint32_t kFcc = 240;
constexpr int64_t kSecond = 1000000000;

std::vector<uint32_t> fgids_of(const gensc_fgid_download &d) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < d.fgid_values_count; i++) out.push_back(d.fgid_values[i].fgid);
    return out;
}

class Prog : public FgidAllocTest {
protected:
    void SetUp() override {
        FgidAllocTest::SetUp();
        tickr_test_clock_freeze();
        fgid_test_add_racks();
        bgp_ = register_client("bgp", conn(1));
        held_ = alloc(bgp_, 4000, 1);
        ASSERT_EQ(held_.size(), 4000u);
    }
    void TearDown() override {
        tickr_test_clock_release();
        FgidAllocTest::TearDown();
    }

    static void advance(int64_t seconds) { tickr_test_clock_advance(seconds * kSecond); }
    // Ten seconds on, then the tick's download pass.
    static void expire_download_timers() {
        advance(10);
        fgid_prog_download_timer_process();
    }

    // A registration of (rack, client) records on h; the register answer's status.
    static uint32_t register_driver(fgid_driver_client_handle *h, std::vector<gensc_fgid_rdv> records,
                                    uint32_t request_id = 5) {
        gensc_fgid_driver_info info;
        gensc_fgid_driver_info_init(&info);
        gensc_fgid_driver_info_set_rdvs(&info, records.data(), static_cast<uint32_t>(records.size()));
        size_t before = reg_answers().size();
        fgid_driver_register_cb(h, &info, request_id);
        auto answers = reg_answers();
        EXPECT_EQ(answers.size(), before + 1);
        return answers.empty() ? 99 : answers.back()->reg->status;
    }
    // Registers and, told to start over, starts over as a driver does.
    static void join(fgid_driver_client_handle *h, uint32_t rack, uint32_t client) {
        register_driver(h, {record(rack, client)});
        if (!pc(rack, client).idt) report(h, rack, client, 0, true);
    }
    static gensc_fgid_rdv record(uint32_t rack, uint32_t client, uint32_t frdv = 0, uint32_t drdv = 0,
                                 bool idt = true) {
        gensc_fgid_rdv r;
        gensc_fgid_rdv_init(&r);
        gensc_fgid_rdv_set_client(&r, client);
        gensc_fgid_rdv_set_rack(&r, rack);
        gensc_fgid_rdv_set_frdv(&r, frdv);
        gensc_fgid_rdv_set_drdv(&r, drdv);
        gensc_fgid_rdv_set_idt(&r, idt);
        return r;
    }
    static void report(fgid_driver_client_handle *h, uint32_t rack, uint32_t client, uint32_t drdv, bool idt = true) {
        gensc_fgid_rdv r = record(rack, client, drdv, drdv, idt);
        gensc_fgid_driver_info info;
        gensc_fgid_driver_info_init(&info);
        gensc_fgid_driver_info_set_rdvs(&info, &r, 1);
        fgid_driver_db_notify_cb(h, &info);
    }
    // A driver reports the revision of the last download it got.
    static void report_last(fgid_driver_client_handle *h, uint32_t rack, uint32_t client) {
        auto d = downloads(h);
        ASSERT_FALSE(d.empty());
        report(h, rack, client, d.back()->download->rdvs[0].frdv);
    }

    // A programming request of fgids, each with these rack bitmaps; the
    // answers sent so far grow by the answer, when there is one.
    void program(const std::vector<uint32_t> &fgids, const Racks &racks, uint32_t ack_type = 1,
                 uint32_t lr_client_id = 0, std::vector<uint64_t> ext = {}) {
        uint32_t width = racks.empty() ? 0 : racks.rbegin()->first + 1;
        words_.assign(width, 0);
        for (auto [rack, bitmap] : racks) words_[rack] = bitmap;
        ext_ = ext;
        elems_.assign(fgids.size(), gensc_fgid_bitmap{});
        for (size_t i = 0; i < fgids.size(); i++) {
            gensc_fgid_bitmap_init(&elems_[i]);
            gensc_fgid_bitmap_set_fgid(&elems_[i], fgids[i]);
            gensc_fgid_bitmap_set_rack_bitmaps(&elems_[i], words_.data(), width);
            if (!ext_.empty())
                gensc_fgid_bitmap_set_rack_bitmaps_ext(&elems_[i], ext_.data(), static_cast<uint32_t>(ext_.size()));
        }
        gensc_fgid_prog_req msg;
        gensc_fgid_prog_req_init(&msg);
        gensc_fgid_prog_req_set_lr_client_id(&msg, lr_client_id != 0 ? lr_client_id : bgp_);
        gensc_fgid_prog_req_set_tran_id(&msg, ++tran_);
        gensc_fgid_prog_req_set_ack_type(&msg, ack_type);
        gensc_fgid_prog_req_set_fgid_bitmaps(&msg, elems_.data(), static_cast<uint32_t>(elems_.size()));
        fgid_client_prog_request_cb(conn(1), &msg, static_cast<uint32_t>(tran_));
    }
    static const gensc_fgid_prog_resp *answer_of(uint64_t tran) {
        for (const stub_record::entry &e : prog_answers())
            if (const auto *r = e.as<gensc_fgid_prog_resp>(); r != nullptr && r->tran_id == tran) return r;
        return nullptr;
    }
    uint64_t tran() const { return tran_; }

    static uint64_t lcc(uint32_t rack, uint32_t fgid) { return fgid_rack_info[rack].lcc_bitmap[fgid]; }
    static fgid_prog_client_t &pc(uint32_t rack, uint32_t client) { return *fgid_prog_client(rack, client); }

    uint32_t bgp_ = 0;
    std::vector<uint32_t> held_;
    uint64_t tran_ = 100;
    std::vector<uint64_t> words_, ext_;
    std::vector<gensc_fgid_bitmap> elems_;
};

// ---- records ----

TEST_F(Prog, NumberingRevisionsAndMarks) {
    EXPECT_EQ(fgid_prog_get_block(2047), 1u);
    EXPECT_EQ(fgid_prog_get_sub_block(2047), 31u);
    EXPECT_EQ(fgid_prog_get_block_bit_value(2047), 1ull << 63);
    EXPECT_EQ(fgid_prog_get_start_sub_block(2), 32u);
    EXPECT_EQ(fgid_prog_get_end_sub_block(2), 47u);
    EXPECT_EQ(fgid_prog_blocks(), 119u);
    EXPECT_EQ(fgid_prog_bit_words(), 1889u);

    pc(0, 3).frdv = 0xffffffffu;
    EXPECT_EQ(fgid_prog_next_frdv(0, 3), 1u);

    // Marks start unset (0) and follow every new fgid; one already in use changes neither.
    fgid_prog_update_in_use_info(0, 5000);
    fgid_prog_update_in_use_info(0, 4000);
    fgid_prog_update_in_use_info(0, 6000);
    EXPECT_EQ(fgid_rack_info[0].low_mark, 4000u);
    EXPECT_EQ(fgid_rack_info[0].high_mark, 6000u);
    fgid_rack_info[0].low_mark = 4500;  // as if it were not in use
    fgid_prog_update_in_use_info(0, 4000);
    EXPECT_EQ(fgid_rack_info[0].low_mark, 4500u);
}

TEST_F(Prog, RacksComeAndGo) {
    fgid_prog_rack_bitmap_update(1, 20000, 0x30, 0x4);
    fgid_prog_update_rack_info(1, 1, 1);  // already there: nothing changes
    EXPECT_EQ(lcc(1, 20000), 0x30u);
    fgid_prog_update_rack_info(2, 1, 1);
    EXPECT_FALSE(fgid_rack_info[1].present);
    EXPECT_EQ(fgid_rack_info[1].lcc_bitmap, nullptr);
    EXPECT_EQ(fgid_rack_info[1].clients[2].block_rdv, nullptr);
    fgid_prog_update_rack_info(2, 1, 1);  // not there: nothing
    fgid_prog_update_rack_info(1, 1, 1);
    ASSERT_NE(fgid_rack_info[1].lcc_bitmap, nullptr);
    EXPECT_EQ(lcc(1, 20000), 0u);
    EXPECT_FALSE(fgid_prog_fgid_in_use(1, 20000));

    // An FCC rack keeps its arrays; a rack between the LCC and FCC ranges stores and reads nothing.
    uint64_t *kept = fgid_rack_info[kFcc].in_use_bitmap;
    fgid_prog_update_rack_info(2, kFcc, 2);
    EXPECT_EQ(fgid_rack_info[kFcc].in_use_bitmap, kept);
    fgid_prog_update_rack_info(1, 100, 1);
    fgid_prog_rack_bitmap_update(100, 20000, 0x1, 0);
    uint64_t b = 77, e = 77;
    fgid_prog_rack_bitmap_get(100, 20000, &b, &e);
    EXPECT_EQ(b, 77u);
    EXPECT_EQ(e, 77u);
    EXPECT_EQ(fgid_get_fcc_bitmap_info(20000), 0u);
}

// ---- requests and answers ----

TEST_F(Prog, BasicAckAnswersAtOnceAndNacksAbsentRacks) {
    register_driver(driver(1), {record(0, 1)});
    const uint32_t f = held_[0], g = held_[1];
    // Racks 2 and 3 are absent: g names both, but is nacked once; a zero bitmap there is ignored.
    program({f}, {{0, 0x3}, {2, 0}});
    const gensc_fgid_prog_resp *a = answer_of(tran());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->status, 0u);
    EXPECT_EQ(a->nacked_fgids_count, 0u);
    program({g}, {{0, 0x5}, {2, 0x1}, {3, 0x1}});
    a = answer_of(tran());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->status, 2u);
    ASSERT_EQ(a->nacked_fgids_count, 1u);
    EXPECT_EQ(a->nacked_fgids[0], g);
    // The present rack was stored and downloaded all the same.
    EXPECT_EQ(lcc(0, g), 0x5u);
    auto d = downloads(driver(1));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(fgids_of(*d[1]->download), std::vector<uint32_t>{g});
    EXPECT_EQ(d[1]->download->ack_type, 1u);
    EXPECT_EQ(d[1]->download->fgid_values[0].bitmap, 0x5u);
}

TEST_F(Prog, RequestsTheClientMayNotMake) {
    register_driver(driver(1), {record(0, 1)});
    const uint32_t mine = held_[0];
    const uint32_t other = register_client("mrib", conn(2));
    const uint32_t theirs = alloc(other, 1, 2)[0];
    // Another client's fgid and a free one are skipped silently: neither stored nor nacked.
    program({theirs, mine, held_.back() + 2}, {{0, 0x9}});
    const gensc_fgid_prog_resp *a = answer_of(tran());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->status, 0u);
    EXPECT_EQ(a->nacked_fgids_count, 0u);
    EXPECT_EQ(lcc(0, theirs), 0u);
    EXPECT_EQ(lcc(0, mine), 0x9u);
    ASSERT_EQ(downloads().size(), 1u);
    EXPECT_EQ(fgids_of(*downloads()[0]->download), std::vector<uint32_t>{mine});

    // Racks no router has (beyond the walked racks, beyond the rack table)
    // are absent racks: a word for them nacks the fgid, the racks that are
    // there are programmed. Extension words beyond the racks are not read.
    for (const uint32_t far : {250u, 252u, 253u, 4000u}) {
        SCOPED_TRACE(far);
        const uint32_t f = held_[far % 1000 + 10];
        program({f}, {{0, 0x1}, {far, 0x1}}, 1, 0, {0x2, 0x3, 0x4});
        const gensc_fgid_prog_resp *r = answer_of(tran());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, 2u);
        ASSERT_EQ(r->nacked_fgids_count, 1u);
        EXPECT_EQ(r->nacked_fgids[0], f);
        EXPECT_EQ(lcc(0, f), 0x1u);
        ASSERT_FALSE(downloads(driver(1)).empty());
        EXPECT_EQ(fgids_of(*downloads(driver(1)).back()->download), std::vector<uint32_t>{f});
    }
    // Asked for a true acknowledgement: answered once programmed, with
    // status 0 and no nacked list.
    program({held_[2]}, {{0, 0x1}, {250, 0x1}}, 2);
    EXPECT_EQ(answer_of(tran()), nullptr);
    EXPECT_EQ(lcc(0, held_[2]), 0x1u);
    report_last(driver(1), 0, 1);
    ASSERT_NE(answer_of(tran()), nullptr);
    EXPECT_EQ(answer_of(tran())->status, 0u);
    EXPECT_EQ(answer_of(tran())->nacked_fgids_count, 0u);
    // A zero word for such a rack names no destination: nothing is nacked.
    program({held_[1]}, {{0, 0x1}, {4000, 0}});
    EXPECT_EQ(answer_of(tran())->status, 0u);
    EXPECT_EQ(answer_of(tran())->nacked_fgids_count, 0u);
    EXPECT_EQ(lcc(0, held_[1]), 0x1u);
}

TEST_F(Prog, LargeRequestIsCutIntoDownloadsOfAtMost1024) {
    register_driver(driver(1), {record(0, 1)});
    std::vector<uint32_t> f(held_.begin(), held_.begin() + 2500);
    program(f, {{0, 0x1}});
    auto d = downloads(driver(1));
    ASSERT_EQ(d.size(), 3u);
    std::vector<uint32_t> sizes, revs;
    for (const auto &s : d) {
        sizes.push_back(s->download->fgid_values_count);
        revs.push_back(s->download->rdvs[0].frdv);
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{1024, 1024, 452}));
    EXPECT_EQ(revs, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(answer_of(tran())->status, 0u);
}

// What a request leaves in the racks' download buffers is gone with it: the
// next request sends each rack its own fgids only.
TEST_F(Prog, ARequestAfterALargeOneSendsOnlyItsOwnFgids) {
    register_driver(driver(1), {record(0, 1)});
    register_driver(driver(5), {record(kFcc, 5)});
    std::vector<uint32_t> f(held_.begin(), held_.begin() + 2500);
    program(f, {{0, 0x1}});
    ASSERT_EQ(downloads(driver(1)).size(), 3u);
    const size_t fcc_before = downloads(driver(5)).size();
    ASSERT_GT(fcc_before, 0u);
    program({held_[3000]}, {{0, 0x1}});
    auto d = downloads(driver(1));
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(fgids_of(*d.back()->download), std::vector<uint32_t>{held_[3000]});
    d = downloads(driver(5));
    ASSERT_EQ(d.size(), fcc_before + 1);
    EXPECT_EQ(fgids_of(*d.back()->download), std::vector<uint32_t>{held_[3000]});
    EXPECT_EQ(release(bgp_, {held_[3000]}, conn(1)), 0);
    d = downloads(driver(1));
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(fgids_of(*d.back()->download), std::vector<uint32_t>{held_[3000]});
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++) EXPECT_TRUE(fgid_prog_download_is_free(rack)) << rack;
}

TEST_F(Prog, TrueAckWaitsForEveryDriverThatWasSentTheChange) {
    register_driver(driver(1), {record(0, 1)});
    register_driver(driver(2), {record(0, 2)});
    const uint32_t f = held_[0];
    program({f}, {{0, 0x3}}, 2);
    EXPECT_EQ(answer_of(tran()), nullptr);
    const uint64_t first = tran();
    program({held_[1]}, {{0, 0x3}}, 2);
    const uint64_t second = tran();
    EXPECT_EQ(fgid_pend_list.count, 2u);

    // Driver 1 at the first revision: nothing yet (driver 2 has not).
    report(driver(1), 0, 1, downloads(driver(1))[0]->download->rdvs[0].frdv);
    EXPECT_EQ(prog_answers().size(), 0u);
    // A lower revision than awaited releases nothing.
    report(driver(2), 0, 2, 0);
    EXPECT_EQ(prog_answers().size(), 0u);
    report(driver(2), 0, 2, downloads(driver(2))[0]->download->rdvs[0].frdv);
    ASSERT_EQ(prog_answers().size(), 1u);
    EXPECT_NE(answer_of(first), nullptr);
    // Both at the second revision: the second request, in order.
    report_last(driver(1), 0, 1);
    report_last(driver(2), 0, 2);
    ASSERT_NE(answer_of(second), nullptr);
    EXPECT_EQ(answer_of(second)->status, 0u);
    EXPECT_TRUE(fgid_list_empty(&fgid_pend_list));
    EXPECT_TRUE(fgid_list_empty(&fgid_acked_list));
}

TEST_F(Prog, TrueAckAnswersThatWouldNeverCome) {
    // No driver registered anywhere: nothing to wait for, answered at once.
    program({held_[0]}, {{0, 0x3}}, 2);
    ASSERT_NE(answer_of(tran()), nullptr);
    EXPECT_EQ(answer_of(tran())->status, 0u);

    // A send that failed does not hold the answer; its driver catches up by the walk.
    join(driver(1), 0, 1);
    join(driver(2), 0, 2);
    fail_sends([](const Sent &s) { return s.handle == driver(2) && s.sender == "download" ? -3 : 0; });
    program({held_[1]}, {{0, 0x3}, {3, 0x1}}, 2);  // rack 3 absent: a nack
    EXPECT_EQ(answer_of(tran()), nullptr);
    fail_sends(nullptr);
    report_last(driver(1), 0, 1);
    const gensc_fgid_prog_resp *a = answer_of(tran());
    ASSERT_NE(a, nullptr);
    // A true acknowledgement says the change is programmed: status 0, no nacked list.
    EXPECT_EQ(a->status, 0u);
    EXPECT_EQ(a->nacked_fgids_count, 0u);
    EXPECT_TRUE(pc(0, 2).dirty);

    // An awaited driver that goes: answered by the others' reports alone.
    program({held_[2]}, {{0, 0x3}}, 2);
    EXPECT_EQ(answer_of(tran()), nullptr);
    EXPECT_EQ(fgid_prog_clear_driver_handle(driver(2)), 0);
    EXPECT_EQ(answer_of(tran()), nullptr);
    report_last(driver(1), 0, 1);
    EXPECT_NE(answer_of(tran()), nullptr);
}

// Bit (rack x 4 + i) of the FCC bitmap is S3 group i of the rack: any of
// the 24 bits of the rack's main word from bit (24 x i) mod 64 on. Group 2
// has bits 48..63 only, group 3 starts at bit 8; the extension word takes
// no part.
TEST_F(Prog, FccBitmapFoldsTheLineCardGroups) {
    register_driver(driver(5), {record(kFcc, 5)});
    fgid_prog_update_rack_info(1, 15, 1);
    struct Case {
        uint32_t rack;
        uint64_t word, ext, want;
    } cases[] = {
        {0, 0x100, 0, 0x9},
        {0, 0x1000000, 0, 0xa},
        {0, 0xffffffffffff, 0, 0xb},
        {0, 0xa5a5a5a5a5a5a5a5, 0, 0xf},
        {0, 1ull << 63, 0, 0x4},
        {0, 1ull << 7, 0, 0x1},
        {0, 0, 1ull << 3, 0},
        {1, 0x100, 0xffff, 0x90},
        {15, 0x1000000, 0, 0xaull << 60},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(testing::Message() << "rack " << c.rack << " word 0x" << std::hex << c.word);
        const uint32_t f = held_[i];
        std::vector<uint64_t> ext(c.rack + 1, 0);
        ext[c.rack] = c.ext;
        program({f}, {{c.rack, c.word}}, 1, 0, ext);
        EXPECT_EQ(fgid_get_fcc_bitmap_info(f), c.want);
        if (c.want == 0) continue;
        EXPECT_TRUE(fgid_prog_fgid_in_use(241, f));  // every FCC rack, present or not
        auto d = downloads(driver(5));
        ASSERT_FALSE(d.empty());
        EXPECT_EQ(d.back()->download->rack, kFcc);
        ASSERT_EQ(fgids_of(*d.back()->download), std::vector<uint32_t>{f});
        EXPECT_EQ(d.back()->download->fgid_values[0].bitmap, c.want);
        EXPECT_EQ(d.back()->download->fgid_values[0].fcc_bitmap, c.want);
    }
    // Two racks fold into one word; the same bitmaps again leave it as it
    // is, and rack 240 gets nothing.
    const uint32_t f = held_[100];
    program({f}, {{0, 1ull << 2}, {1, 1ull << 30}});
    EXPECT_EQ(fgid_get_fcc_bitmap_info(f), 0xa1u);  // rack 1: groups 1 and 3
    const size_t sent = downloads(driver(5)).size();
    program({f}, {{0, 1ull << 2}, {1, 1ull << 30}});
    EXPECT_EQ(downloads(driver(5)).size(), sent);
}

TEST_F(Prog, ReleaseClearsEveryRackAndPurgesOnceProgrammed) {
    register_driver(driver(1), {record(0, 1)});
    register_driver(driver(5), {record(kFcc, 5)});
    const uint32_t f = held_[0], g = held_[1], h = held_[2];
    program({f, g}, {{0, 0x3}});
    report_last(driver(1), 0, 1);
    report_last(driver(5), kFcc, 5);
    const size_t before = downloads().size();
    EXPECT_EQ(release(bgp_, {f, h}, conn(1)), 0);  // h is in use in no rack
    auto d = downloads();
    ASSERT_EQ(d.size(), before + 2);
    for (const auto &s : {d[before], d[before + 1]}) {
        if (s->handle == driver(1)) {
            EXPECT_EQ(fgids_of(*s->download), std::vector<uint32_t>{f});
        } else {
            // A fabric-card rack gets both, f twice (in use there, and its FCC bitmap cleared).
            EXPECT_EQ(fgids_of(*s->download), (std::vector<uint32_t>{f, f, h}));
        }
        for (uint32_t i = 0; i < s->download->fgid_values_count; i++) EXPECT_EQ(s->download->fgid_values[i].bitmap, 0u);
    }
    EXPECT_EQ(lcc(0, f), 0u);
    EXPECT_TRUE(fgid_prog_fgid_in_use(0, f));  // until the purge
    EXPECT_TRUE(tickr_running(&fgid_rack_info[0].idle_fgid_timer));

    // The purge keeps f while driver 1 has not programmed the release ...
    advance(60);
    fgid_prog_idle_fgid_timer_process();
    EXPECT_TRUE(fgid_prog_fgid_in_use(0, f));
    // ... and clears it once it has; the marks shrink to what is left.
    report_last(driver(1), 0, 1);
    fgid_prog_purge_idle_fgids(0);
    EXPECT_FALSE(fgid_prog_fgid_in_use(0, f));
    EXPECT_EQ(fgid_rack_info[0].low_mark, g);
    EXPECT_EQ(fgid_rack_info[0].high_mark, g);
    EXPECT_EQ(release(bgp_, {g}, conn(1)), 0);
    report_last(driver(1), 0, 1);
    fgid_prog_purge_idle_fgids(0);
    EXPECT_EQ(fgid_rack_info[0].low_mark, 0u);
    EXPECT_EQ(fgid_rack_info[0].high_mark, 0u);
}

// ---- download ----

TEST_F(Prog, FlushGoesToRegisteredClientsWithTheirInitialDownloadDone) {
    register_driver(driver(1), {record(0, 1)});
    register_driver(driver(2), {record(0, 2)});
    register_driver(driver(3), {record(0, 3, 0, 0, false)});  // idt clear
    const uint32_t f = held_[0];
    program({f}, {{0, 0x3}});
    EXPECT_EQ(downloads(driver(1)).size(), 1u);
    EXPECT_EQ(downloads(driver(2)).size(), 1u);
    EXPECT_EQ(downloads(driver(3)).size(), 0u);
    const gensc_fgid_download &d = *downloads(driver(1))[0]->download;
    ASSERT_EQ(d.rdvs_count, 1u);
    EXPECT_EQ(d.rdvs[0].client, 1u);
    EXPECT_EQ(d.rdvs[0].frdv, 1u);
    EXPECT_EQ(d.rack, 0u);
    // Every client's revision moves, registered or not, with the block's stamp.
    for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++) {
        EXPECT_EQ(pc(0, c).frdv, 1u) << c;
        EXPECT_EQ(pc(0, c).block_rdv[fgid_prog_get_block(f)], 1u) << c;
    }
    // The one left out is behind for that block, with its timer running.
    EXPECT_TRUE(pc(0, 3).dirty);
    EXPECT_EQ(pc(0, 3).block_dirty[fgid_prog_get_block(f)], 1u);
    EXPECT_TRUE(tickr_running(&pc(0, 3).dnld_timer));
    EXPECT_FALSE(pc(0, 1).dirty);
}

TEST_F(Prog, WalkCatchesAClientUpAndResumesAfterAFailedSend) {
    std::vector<uint32_t> f(held_.begin(), held_.begin() + 3000);
    program(f, {{0, 0x7}});  // no driver yet
    // Registered behind: every block since the start is dirty.
    join(driver(1), 0, 1);
    EXPECT_TRUE(pc(0, 1).dirty);
    ASSERT_TRUE(tickr_running(&pc(0, 1).dnld_timer));

    // The second download of the walk fails: the walk stops there.
    int n = 0;
    fail_sends([&n](const Sent &s) { return s.sender == "download" && ++n == 2 ? -3 : 0; });
    expire_download_timers();
    auto d = downloads(driver(1));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(pc(0, 1).curr_mark, f[1023]);
    EXPECT_TRUE(pc(0, 1).dirty);
    EXPECT_EQ(pc(0, 1).block_dirty[fgid_prog_get_block(f[1024])], 1u);
    EXPECT_EQ(pc(0, 1).block_dirty[fgid_prog_get_block(f[0])], 0u);

    // The next expiry goes on from there to the end, with basic acks.
    fail_sends(nullptr);
    expire_download_timers();
    d = downloads(driver(1));
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(fgids_of(*d[2]->download).front(), f[1024]);
    EXPECT_EQ(d[2]->download->fgid_values_count, 1024u);
    EXPECT_EQ(d[3]->download->fgid_values_count, 952u);
    EXPECT_EQ(fgids_of(*d[3]->download).back(), f.back());
    EXPECT_EQ(d[3]->download->ack_type, 1u);
    EXPECT_FALSE(pc(0, 1).dirty);
    EXPECT_EQ(pc(0, 1).curr_mark, 0u);
    // The walk ends with the verdict: initial download done.
    auto v = mgr_db(driver(1));
    ASSERT_FALSE(v.empty());
    EXPECT_TRUE(v.back()->info->rdvs[0].idt);
    report_last(driver(1), 0, 1);
    EXPECT_TRUE(fgid_prog_is_client_in_sync(0, 1));
    EXPECT_FALSE(tickr_running(&pc(0, 1).dnld_timer));
}

TEST_F(Prog, AClientThatNeverCatchesUpIsLeftAloneAfter50Expiries) {
    program({held_[0]}, {{0, 0x7}});
    join(driver(1), 0, 1);
    fail_sends([](const Sent &s) { return s.sender == "download" ? -1 : 0; });
    for (int i = 0; i < 50; i++) expire_download_timers();
    EXPECT_EQ(downloads(driver(1)).size(), 50u);  // the 50th still walks
    expire_download_timers();
    EXPECT_EQ(downloads(driver(1)).size(), 50u);
    EXPECT_FALSE(tickr_running(&pc(0, 1).dnld_timer));
    EXPECT_EQ(pc(0, 1).expiry_count, 0u);
    // A new flush of the rack starts it again.
    fail_sends(nullptr);
    program({held_[1]}, {{0, 0x7}});
    EXPECT_TRUE(tickr_running(&pc(0, 1).dnld_timer));
}

// ---- driver endpoint and revision protocol ----

TEST_F(Prog, RegistrationsAndTheVerdict) {
    // {frdv 5, drdv 5} with the manager at 5: nothing to catch up, told idt true.
    pc(0, 1).frdv = pc(0, 1).drdv = 5;
    EXPECT_EQ(register_driver(driver(1), {record(0, 1, 5, 5)}), 0u);
    EXPECT_FALSE(pc(0, 1).dirty);
    auto v = mgr_db(driver(1));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(v[0]->info->rdvs[0].idt);
    EXPECT_EQ(v[0]->info->rdvs[0].frdv, 5u);
    EXPECT_EQ(reg_answers().back()->reg->rack, 0u);
    EXPECT_EQ(reg_answers().back()->request_id, 5u);

    // A drdv above what the manager holds (it restarted) counts as 0.
    EXPECT_EQ(register_driver(driver(2), {record(0, 2, 40, 40)}), 0u);
    EXPECT_EQ(pc(0, 2).drdv, 0u);

    // A report equal to the stored one changes only idt.
    report(driver(1), 0, 1, 5, false);
    EXPECT_EQ(pc(0, 1).idt, 0u);
    report(driver(1), 0, 1, 5, true);

    // The same driver on a new connection: the old registration goes.
    register_driver(driver(9), {record(0, 1, 5, 5)});
    EXPECT_EQ(fgid_prog_get_conn_handle(0, 1), driver(9));
    EXPECT_EQ(fgid_prog_clear_driver_handle(driver(1)), FGID_PROG_NO_ENTRY);
}

TEST_F(Prog, ABehindDriverIsToldToStartOver) {
    program({held_[0], held_[2000]}, {{0, 0x1}});  // blocks of both stamped 1
    register_driver(driver(1), {record(0, 1, 0, 0)});
    // Dirty at registration: the verdict is false, drdv 0 and every block downloaded since the start marked.
    auto v = mgr_db(driver(1));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FALSE(v[0]->info->rdvs[0].idt);
    EXPECT_EQ(pc(0, 1).idt, 0u);
    EXPECT_EQ(pc(0, 1).block_dirty[fgid_prog_get_block(held_[2000])], 1u);
    // Its timer only repeats the verdict until it reports idt again.
    expire_download_timers();
    EXPECT_EQ(downloads(driver(1)).size(), 0u);
    report(driver(1), 0, 1, 0, true);
    expire_download_timers();
    auto d = downloads(driver(1));
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(fgids_of(*d[0]->download), (std::vector<uint32_t>{held_[0], held_[2000]}));
}

TEST_F(Prog, RegistrationsAndReportsThatAreRefused) {
    // Out of the tables: status 4, nothing registered.
    EXPECT_EQ(register_driver(driver(1), {record(0, 9)}), 4u);
    EXPECT_EQ(register_driver(driver(1), {record(fabric_hal_fcc_rack_end(), 1)}), 4u);
    EXPECT_EQ(register_driver(driver(1), {record(0, 1), record(1, 7)}), 4u);
    EXPECT_TRUE(fgid_prog_client_rgstrd(0, 1));  // the record before the bad one stands
    // A standby registers (its allocator sync comes first).
    EXPECT_EQ(register_driver(driver(7), {record(0, 7)}), 0u);
    EXPECT_TRUE(fgid_prog_client_rgstrd(0, 7));
    EXPECT_EQ(register_driver(driver(1), {}), 4u);

    // Reports for a pair another connection registered are dropped.
    program({held_[0]}, {{0, 0x1}}, 2);
    report(driver(2), 0, 1, 1);
    EXPECT_EQ(pc(0, 1).drdv, 0u);
    EXPECT_EQ(answer_of(tran()), nullptr);
    // A revision the manager never sent: the driver starts over, nothing released.
    report(driver(1), 0, 1, 9);
    EXPECT_EQ(pc(0, 1).drdv, 0u);
    EXPECT_EQ(answer_of(tran()), nullptr);
    EXPECT_FALSE(mgr_db(driver(1)).back()->info->rdvs[0].idt);
}

TEST_F(Prog, ADisconnectClearsEveryRecordOfTheConnection) {
    register_driver(driver(1), {record(0, 1), record(1, 1)});
    EXPECT_EQ(fgid_prog_clear_driver_handle(driver(1)), 0);
    EXPECT_FALSE(fgid_prog_client_rgstrd(0, 1));
    EXPECT_FALSE(fgid_prog_client_rgstrd(1, 1));
    EXPECT_EQ(fgid_prog_get_conn_handle(1, 1), nullptr);
    EXPECT_EQ(fgid_prog_clear_driver_handle(driver(1)), FGID_PROG_NO_ENTRY);
    // The stub's disconnect: the handle is destroyed whether found or not.
    fgid_driver_disconnect_cb(driver(4), 0);
    EXPECT_EQ(stub_fake::calls("fgid_driver_client_handle_destroy").back().h, driver(4));
}

TEST_F(Prog, FirstRegistrationOfClient0OnAFabricCardRack) {
    program({held_[0], held_[1500]}, {{0, 0x1}});
    ASSERT_TRUE(fgid_rack_info[kFcc].first_download);
    const uint32_t before = pc(kFcc, 0).frdv;
    register_driver(driver(6), {record(kFcc, 0)});
    EXPECT_EQ(pc(kFcc, 0).frdv, before + 1);
    EXPECT_EQ(pc(kFcc, 0).block_rdv[fgid_prog_get_block(held_[1500])], before + 1);
    EXPECT_FALSE(fgid_rack_info[kFcc].first_download);
    EXPECT_FALSE(mgr_db(driver(6)).back()->info->rdvs[0].idt);
}

// ---- consistency check ----

TEST_F(Prog, ConsistencyCheckForcesAFullDownloadOfTheFlaggedRack) {
    static uint32_t flagged;
    fgid_invoke_prog_consistency_checker = [](uint32_t *bad) { *bad = flagged; };
    register_driver(driver(1), {record(0, 1)});
    register_driver(driver(2), {record(0, 2)});
    register_driver(driver(3), {record(1, 3)});
    program({held_[0], held_[3000]}, {{0, 0x1}, {1, 0x2}});
    report_last(driver(1), 0, 1);
    report_last(driver(3), 1, 3);
    // Driver 2 has not programmed: not all in sync, nothing forced.
    EXPECT_FALSE(fgid_mgr_is_all_drvr_in_sync());
    flagged = 1u << 0;
    fgid_prog_consistency_check();
    EXPECT_FALSE(pc(0, 1).dirty);
    report_last(driver(2), 0, 2);
    ASSERT_TRUE(fgid_mgr_is_all_drvr_in_sync());

    ASSERT_EQ(fgid_proc_consistency_checker_config(1), 0);
    fgid_prog_consistency_check();
    for (uint32_t c : {1u, 2u}) {
        EXPECT_EQ(pc(0, c).drdv, 0u);
        EXPECT_TRUE(pc(0, c).dirty);
        EXPECT_EQ(pc(0, c).block_dirty[fgid_prog_get_block(held_[3000])], 1u);
        EXPECT_TRUE(tickr_running(&pc(0, c).dnld_timer));
    }
    EXPECT_FALSE(pc(1, 3).dirty);  // rack 1 was not flagged
    EXPECT_TRUE(tickr_running(&fgid_mgr_info.consistency_timer));
    expire_download_timers();
    EXPECT_EQ(fgids_of(*downloads(driver(1)).back()->download), (std::vector<uint32_t>{held_[0], held_[3000]}));
    fgid_invoke_prog_consistency_checker = nullptr;
}

TEST_F(Prog, ConsistencyPeriod) {
    EXPECT_EQ(fgid_proc_consistency_checker_config(3), 19);
    EXPECT_FALSE(tickr_running(&fgid_mgr_info.consistency_timer));
    EXPECT_EQ(fgid_proc_consistency_checker_config(60), 0);
    advance(59 * 60);
    EXPECT_TRUE(tickr_running_and_sleeping(&fgid_mgr_info.consistency_timer));
    advance(60);
    EXPECT_TRUE(tickr_running_and_awake(&fgid_mgr_info.consistency_timer));
    EXPECT_EQ(fgid_proc_consistency_checker_config(3), 19);
    EXPECT_TRUE(tickr_running_and_awake(&fgid_mgr_info.consistency_timer));  // unchanged
    EXPECT_EQ(fgid_proc_consistency_checker_config(0), 0);
    EXPECT_FALSE(tickr_running(&fgid_mgr_info.consistency_timer));
}

}  // namespace
