/*
 * Checks the mailbox's ordering, its closing from inside an item and its outliving the loop, then
 * the number parser's accepted forms and bounds. The mailbox tests end a running loop from a
 * posted item, because the blocking call returns only once the loop is destroyed.
 */
#include "simrouter_standin.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>
#include <vector>

namespace {

using simrouter::Mailbox;

struct Loop {
    loopa_t *loop = loopa_create("mailbox-test", 0);
    ~Loop() {
        if (loop != nullptr) loopa_destroy(loop);
    }
    // Runs the loop until an item destroys it.
    void run() {
        ASSERT_EQ(loopa_block(loop), 0);
        // The item has already destroyed the loop, so clearing the pointer keeps the destructor
        // from destroying it again.
        loop = nullptr;
    }
};

TEST(Mailbox, PostsFromAnyThreadRunOnTheLoopInOrder) {
    Loop l;
    Mailbox *mb = Mailbox::create(l.loop);
    ASSERT_NE(mb, nullptr);
    std::vector<int> seen;
    bool on_loop = true;
    std::thread poster([&] {
        for (int i = 0; i < 100; i++)
            mb->post([&, i] {
                seen.push_back(i);
                on_loop = on_loop && loopa_in_loop_thread(l.loop);
            });
        // Queued last, so all 100 numbers are recorded before this item closes the mailbox and
        // ends the loop.
        mb->post([&] {
            mb->close();
            loopa_destroy(l.loop);
        });
    });
    l.run();
    poster.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; i++) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(on_loop);
}

TEST(Mailbox, ClosingFromAnItemDropsTheRest) {
    Loop l;
    Mailbox *mb = Mailbox::create(l.loop);
    ASSERT_NE(mb, nullptr);
    int ran = 0;
    mb->post([&] { ran++; });
    mb->post([&] {
        ran++;
        mb->close();
        loopa_destroy(l.loop);
    });
    // All three are queued before the loop starts; close empties the queue, so the count stops at
    // 2 and never reaches 102.
    mb->post([&] { ran += 100; });
    l.run();
    EXPECT_EQ(ran, 2);
}

TEST(Mailbox, ItemsPendingWhenTheLoopGoesAreDropped) {
    Loop l;
    Mailbox *mb = Mailbox::create(l.loop);
    ASSERT_NE(mb, nullptr);
    int ran = 0;
    mb->post([&] { ran++; });
    loopa_destroy(l.loop);  // not running: freed at once
    l.loop = nullptr;
    // The destroy hook has marked the loop as gone, so this post returns without queueing
    // anything.
    mb->post([&] { ran++; });
    mb->close();  // safe after the loop has gone
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(Mailbox::create(nullptr), nullptr);
}

}  // namespace

// Numbers in the stand-ins' commands: decimal, or hex after "0x"; never octal.
TEST(StandinNumbers, DecimalOrPrefixedHexWithinTheBound) {
    struct Case {
        const char *text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"10", true, 10},
        {"010", true, 10},
        {"0x1f", true, 31},
        {"0X10", true, 16},
        {"4294967295", true, UINT32_MAX},
        {"4294967296", false, 0},
        {"0x", false, 0},
        {"0x-1", false, 0},
        {"0x 1", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1a", false, 0},
        {"", false, 0},
        {"08", true, 8},
    };
    for (const Case &c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(simrouter::parse_number(c.text, UINT32_MAX, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    uint32_t v = 0;
    // The bound is inclusive: UINT32_MAX passes above when it is the bound, while 11 against a
    // bound of 10 is refused.
    EXPECT_FALSE(simrouter::parse_number("11", 10, &v));
    EXPECT_FALSE(simrouter::parse_number(nullptr, 10, &v));
}
