/*
 * Runs the table through its C calls: entries are added, found and removed by id, counted, and
 * walked with an iterator, and a last test checks the process-wide id generator from several
 * threads. A removed entry belongs to the caller, so the table tests pass each removed entry to
 * free and end by draining what is left. Some tests set next_id_ or read buckets_ directly, to
 * reach the id wrap without billions of additions and to check that an emptied table gives its
 * memory back.
 */
#include "nexi.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

// Empties a table the way its owner does before releasing it.
void drain(nexi_table *t) {
    // Removal acts on the entry last returned by next, so the order has to be has_next, next,
    // remove_current. The walk goes on after a removal without a new iterator.
    nexi_table_iterator *it = nexi_table_get_iterator(t);
    while (nexi_table_iterator_has_next(it)) {
        nexi_table_iterator_next(it);
        free(nexi_table_iterator_remove_current(it));
    }
    nexi_table_iterator_destroy(it);
}

TEST(NexiTable, EntriesGetFreshIdsAndAreFoundAndRemovedByThem) {
    nexi_table t;
    nexi_table_init(&t);
    std::map<uint32_t, nexi_table_entry *> live;
    // The fixed seed gives the same sequence of additions and removals on each run, so a failure
    // can be repeated.
    std::mt19937 rng(5);
    std::set<uint32_t> ever;
    for (int round = 0; round < 5000; ++round) {
        // About two rounds in three add, so the table keeps growing while removals are mixed in.
        // An empty map forces an addition, which also keeps the modulo below from dividing by
        // zero.
        if (live.empty() || rng() % 3 != 0) {
            nexi_table_entry *e = nexi_table_add(&t);
            ASSERT_NE(e, nullptr);
            EXPECT_NE(e->entry_id, 0u);
            EXPECT_LT(e->entry_id, 0x80000000u);
            EXPECT_EQ(live.count(e->entry_id), 0u) << "id given twice";
            // Unlike live, this set keeps the ids of removed entries. At most 5000 ids are drawn,
            // far below the wrap, so even a removed id must not come back.
            EXPECT_TRUE(ever.insert(e->entry_id).second) << "ids are not reused before they wrap";
            EXPECT_EQ(e->function_id, 0u);
            EXPECT_EQ(e->cookie, 0u);
            EXPECT_EQ(e->kept_message, nullptr);
            // Both fields derive from the round, so the final loop can check an entry against
            // itself: round 7 stores function_id 7 and a cookie ending in 7.
            e->function_id = static_cast<uint32_t>(round);
            e->cookie = 0xfeed0000000000ull + static_cast<uint64_t>(round);
            live[e->entry_id] = e;
        } else {
            auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
            EXPECT_EQ(nexi_table_lookup(&t, it->first), it->second);
            nexi_table_entry *e = nexi_table_remove(&t, it->first);
            ASSERT_EQ(e, it->second);
            // The map element is erased only after these checks, because its key is still needed
            // to show that a second lookup and a second removal both find nothing.
            EXPECT_EQ(nexi_table_lookup(&t, it->first), nullptr);
            EXPECT_EQ(nexi_table_remove(&t, it->first), nullptr);
            free(e);
            live.erase(it);
        }
        ASSERT_EQ(nexi_table_count(&t), live.size());
    }
    for (auto &[id, e] : live) {
        EXPECT_EQ(nexi_table_lookup(&t, id), e);
        EXPECT_EQ(e->cookie, 0xfeed0000000000ull + e->function_id);
    }
    EXPECT_EQ(nexi_table_lookup(&t, 0), nullptr);
    drain(&t);
    EXPECT_EQ(nexi_table_count(&t), 0u);
    EXPECT_EQ(t.buckets_, nullptr) << "an empty table holds no memory";
}

TEST(NexiTable, IdsWrapBelow2To31AndSkipThoseInUse) {
    nexi_table t;
    nexi_table_init(&t);
    nexi_table_entry *one = nexi_table_add(&t);
    nexi_table_entry *two = nexi_table_add(&t);
    ASSERT_EQ(one->entry_id, 1u);
    ASSERT_EQ(two->entry_id, 2u);
    // Moves the counter to two below 2^31. The next additions give 0x7ffffffe and 0x7fffffff, then
    // the counter wraps past 0 and steps over 1 and 2 to 3.
    t.next_id_ = 0x7ffffffeu;
    EXPECT_EQ(nexi_table_add(&t)->entry_id, 0x7ffffffeu);
    EXPECT_EQ(nexi_table_add(&t)->entry_id, 0x7fffffffu);
    EXPECT_EQ(nexi_table_add(&t)->entry_id, 3u) << "1 and 2 are still in use";
    free(nexi_table_remove(&t, 1));
    // Once its entry is gone, id 1 may be given again when the counter comes back to it.
    t.next_id_ = 1;
    EXPECT_EQ(nexi_table_add(&t)->entry_id, 1u);
    drain(&t);
}

TEST(NexiTable, FullTableGivesNoEntry) {
    nexi_table t;
    nexi_table_init(&t);
    for (uint32_t i = 0; i < NEXI_TABLE_MAX_ENTRIES; ++i) ASSERT_NE(nexi_table_add(&t), nullptr);
    EXPECT_EQ(nexi_table_add(&t), nullptr);
    // One removal makes room for exactly the one addition that follows.
    free(nexi_table_remove(&t, 77));
    EXPECT_NE(nexi_table_add(&t), nullptr);
    drain(&t);
}

TEST(NexiTable, IteratorWalksOldestFirstAndRemovesAsItGoes) {
    nexi_table t;
    nexi_table_init(&t);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 10; ++i) {
        nexi_table_entry *e = nexi_table_add(&t);
        // The table's address serves just as a non-null mark. Indexes 0, 2, 4, 6 and 8 get it;
        // index 3, removed below, does not, so 5 of the 9 remaining entries are taken and 4 stay.
        e->kept_message = i % 2 == 0 ? &t : nullptr;
        ids.push_back(e->entry_id);
    }
    free(nexi_table_remove(&t, ids[3]));
    ids.erase(ids.begin() + 3);

    // Take out the entries that keep a message, leave the others.
    std::vector<uint32_t> seen, taken;
    nexi_table_iterator *it = nexi_table_get_iterator(&t);
    // There is no current entry until the first call of next.
    EXPECT_EQ(nexi_table_iterator_get_current(it), nullptr);
    while (nexi_table_iterator_has_next(it)) {
        nexi_table_entry *e = nexi_table_iterator_next(it);
        EXPECT_EQ(nexi_table_iterator_get_current(it), e);
        seen.push_back(e->entry_id);
        if (e->kept_message != nullptr) {
            EXPECT_EQ(nexi_table_iterator_remove_current(it), e);
            // The entry is out of the table but not yet freed, so its id can still be read on the
            // next line.
            EXPECT_EQ(nexi_table_iterator_remove_current(it), nullptr) << "already taken out";
            taken.push_back(e->entry_id);
            free(e);
        }
    }
    EXPECT_EQ(nexi_table_iterator_next(it), nullptr);
    nexi_table_iterator_destroy(it);
    EXPECT_EQ(seen, ids);
    EXPECT_EQ(taken.size(), 5u);
    EXPECT_EQ(nexi_table_count(&t), 4u);
    for (uint32_t id : taken) EXPECT_EQ(nexi_table_lookup(&t, id), nullptr);

    nexi_table empty;
    nexi_table_init(&empty);
    it = nexi_table_get_iterator(&empty);
    EXPECT_FALSE(nexi_table_iterator_has_next(it));
    nexi_table_iterator_destroy(it);
    EXPECT_FALSE(nexi_table_iterator_has_next(nullptr));
    EXPECT_EQ(nexi_table_iterator_next(nullptr), nullptr);
    drain(&t);
}

TEST(NexiUniqueId, NoTwoCallsInAProcessGetTheSameNumber) {
    constexpr int kThreads = 4, kEach = 20000;
    std::vector<std::vector<uint32_t>> got(kThreads);
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; ++i) {
        ts.emplace_back([&, i] {
            // Each thread appends only to its own vector, and the outer vector is sized
            // beforehand, so the test needs no lock.
            for (int k = 0; k < kEach; ++k) got[i].push_back(nexi_get_unique_id_in_process());
        });
    }
    for (auto &t : ts) t.join();
    std::set<uint32_t> all;
    for (auto &v : got) {
        for (uint32_t id : v) {
            EXPECT_NE(id, 0u);
            EXPECT_LT(id, 0x80000000u);
            all.insert(id);
        }
    }
    // A set drops duplicates, so 4 * 20000 = 80000 elements means that no number was given twice.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
