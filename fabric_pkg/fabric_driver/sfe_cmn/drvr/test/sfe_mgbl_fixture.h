// Management handlers called as the agent calls them, on a driver record
// the test fills: units on cards, the scope, and reads of the replies.
#ifndef SFE_MGBL_FIXTURE_H
#define SFE_MGBL_FIXTURE_H

#include <string.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fabric_test_vardis.h"
#include "sfe_mgbl.h"
#include "sfe_test_fixture.h"

namespace sfe_test {

using fabric_test::KeyPathBuilder;
using fabric_test::MgmtReply;
using fabric_test::MgmtRequest;

class MgblFixture : public DriverTest {
protected:
    using GetNext = int (*)(vardis_trans_ctx_t *, vardis_hkeypath_t *, int64_t);
    using GetObject = int (*)(vardis_trans_ctx_t *, vardis_hkeypath_t *);

    void SetUp() override {
        DriverTest::SetUp();
        sfe_mgbl_hal = sfe_mgbl_hal_default;
        sfe_mgbl_hal.is_kolvane_node_scope = [] { return 0; };
        sfe_mgbl_hal.is_system_wb_cluster = [] { return 0; };
        strcpy(nodeid_str, "0/FC1/CPU0");
        kolvane_info_p->rack_type = 0;
        kolvane_info_p->rack_num = 0;
        kolvane_info_p->hotplug_asics_mask = 0;
    }
    void TearDown() override {
        sfe_mgbl_hal = sfe_mgbl_hal_default;
        nodeid_str[0] = '\0';
        for (sfe_device_ctx_t &d : kolvane_info_p->device) {
            // Cleared but for the mutexes, which the start-up's init makes once a process.
            pthread_mutex_t kept[2];
            memcpy(kept, d.sfe_device_mutex, sizeof kept);
            d = sfe_device_ctx_t{};
            memcpy(d.sfe_device_mutex, kept, sizeof kept);
        }
        for (sfe_card_ctx_t &c : kolvane_info_p->card) c = sfe_card_ctx_t{};
        kolvane_info_p->hotplug_asics_mask = 0;
        DriverTest::TearDown();
    }

    // A valid unit at rack, slot (logical and physical) and instance.
    static sfe_device_ctx_t &unit(uint32_t u, uint32_t rack, uint32_t slot, uint32_t instance) {
        sfe_device_ctx_t &d = kolvane_info_p->device[u];
        d.is_valid = 1;
        d.unit = u;
        d.asic_id.rack_num = rack;
        d.asic_id.log_slot_num = slot;
        d.asic_id.phy_slot_num = slot;
        d.asic_id.asic_instance = instance;
        kolvane_info_p->hotplug_asics_mask |= uint64_t{1} << u;
        return d;
    }

    // One get_next call; the handler answers exactly once and returns 0.
    static MgmtReply next(GetNext fn, KeyPathBuilder &kp, int64_t n) {
        MgmtRequest r(vwire::kGetNext);
        EXPECT_EQ(fn(r.tctx(), kp.c(), n), 0);
        EXPECT_EQ(r.reply().count, 1);
        EXPECT_EQ(r.reply().type, vwire::kReplyNextKey);
        return r.reply();
    }
    // Every key of a list walk as text (several keys blank-separated), with at most limit entries.
    static std::vector<std::string> walk(GetNext fn, KeyPathBuilder &kp, int limit = 300) {
        std::vector<std::string> out;
        int64_t n = -1;
        for (int i = 0; i < limit; ++i) {
            MgmtReply r = next(fn, kp, n);
            if (r.end) return out;
            std::string key;
            for (const vwire::Value &v : r.keys) key += (key.empty() ? "" : " ") + v.show();
            out.push_back(key);
            n = r.next;
        }
        ADD_FAILURE() << "the list does not end";
        return out;
    }
    // One get_object call: its leaves ("not found": none, and found false).
    static MgmtReply object(GetObject fn, KeyPathBuilder &kp, bool *found = nullptr) {
        MgmtRequest r(vwire::kGetObject);
        EXPECT_EQ(fn(r.tctx(), kp.c()), 0);
        EXPECT_EQ(r.reply().count, 1);
        if (found != nullptr) *found = r.reply().type == vwire::kReplyTagValues;
        return r.reply();
    }
    // The entry at a path of lists of text keys, outermost first.
    static MgmtReply text_entry(GetObject fn, std::initializer_list<std::pair<uint32_t, const char *>> path) {
        KeyPathBuilder kp;
        for (const auto &[tag, key] : path) kp.tag(tag).text(key);
        return object(fn, kp);
    }
    // The leaf of tag as text ("" when absent), and whether it is there.
    static std::string leaf(const MgmtReply &r, uint32_t tag) {
        for (const vwire::TagValue &tv : r.values)
            if (tv.tag == tag) return tv.v.show();
        return "<none>";
    }
    // The leaves of the tags as texts, in the order asked.
    static std::vector<std::string> leaves(const MgmtReply &r, std::initializer_list<uint32_t> tags) {
        std::vector<std::string> out;
        for (const uint32_t tag : tags) out.push_back(leaf(r, tag));
        return out;
    }
    // Each leaf of the list has its text; a failure names the tag.
    static void expect_leaves(const MgmtReply &r, std::initializer_list<std::pair<uint32_t, std::string>> want) {
        for (const auto &[tag, text] : want) EXPECT_EQ(leaf(r, tag), text) << std::hex << "leaf 0x" << tag;
    }
    static uint32_t kind(const MgmtReply &r, uint32_t tag) {
        for (const vwire::TagValue &tv : r.values)
            if (tv.tag == tag) return tv.v.type;
        return 0;
    }
    // A line of "mgbl-error" that begins with text.
    static bool traced(const char *buffer, const std::string &text) {
        for (const std::string &l : ktrail_test_lines(buffer))
            if (l.rfind(text, 0) == 0) return true;
        return false;
    }
};

}  // namespace sfe_test

#endif
