#include "qlink.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "qlink_test.h"

namespace {

int *new_msg(int value) {
    int *m = static_cast<int *>(malloc(sizeof(int)));
    *m = value;
    return m;
}

// Takes one message, checks its value and frees it as a consumer does.
void expect_get(qlink_t *q, int value) {
    void *m = nullptr;
    ASSERT_EQ(qlink_get(q, &m), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(*static_cast<int *>(m), value);
    free(m);
}

void expect_empty(qlink_t *q) {
    void *m = reinterpret_cast<void *>(1);
    EXPECT_EQ(qlink_get(q, &m), QLINK_E_EMPTY);
    EXPECT_EQ(m, nullptr);
}

TEST(QlinkTest, CreateRejectsBadArguments) {
    qlink_t *q = reinterpret_cast<qlink_t *>(1);
    EXPECT_EQ(qlink_handle_create(0, 0, 0, 0, &q), QLINK_E_INVAL);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(qlink_handle_create(-1, 0, 10240, 0, &q), QLINK_E_INVAL);
    EXPECT_EQ(qlink_handle_create(10240, 0, 10240, 0, nullptr), QLINK_E_INVAL);
    ASSERT_EQ(qlink_handle_create(10240, 0, 10240, 0, &q), 0);
    ASSERT_NE(q, nullptr);
    qlink_handle_destroy(q);
}

// Fill to capacity, refuse one more with the producer keeping it, then
// wrap around the ring; the order stays first in, first out.
TEST(QlinkTest, FullAtCapacityKeepsOwnershipAndOrder) {
    for (int capacity : {1, 4, 10240}) {
        SCOPED_TRACE(capacity);
        qlink_t *q = nullptr;
        ASSERT_EQ(qlink_handle_create(capacity, 0, capacity, 0, &q), 0);
        for (int i = 0; i < capacity; ++i) ASSERT_EQ(qlink_put(q, new_msg(i)), 0);
        EXPECT_EQ(qlink_handle_count(q), capacity);
        int *refused = new_msg(-1);
        EXPECT_EQ(qlink_put(q, refused), QLINK_E_FULL);
        EXPECT_EQ(*refused, -1) << "still the producer's";
        free(refused);  // the producer frees it; a queue that kept it would free it twice
        EXPECT_EQ(qlink_handle_count(q), capacity);

        expect_get(q, 0);
        ASSERT_EQ(qlink_put(q, new_msg(capacity)), 0) << "room again after one get";
        for (int i = 1; i <= capacity; ++i) expect_get(q, i);
        expect_empty(q);
        qlink_handle_destroy(q);
    }
}

// The ring grows as messages wait, also when its oldest message is not at
// its start: first in, first out across every growth, up to capacity.
TEST(QlinkTest, OrderHoldsWhileTheRingGrows) {
    for (int consumed_first : {0, 7, 15}) {
        SCOPED_TRACE(consumed_first);
        qlink_t *q = nullptr;
        ASSERT_EQ(qlink_handle_create(100, 0, 100, 0, &q), 0);
        int next_in = 0, next_out = 0;
        for (; next_in < 16; ++next_in) ASSERT_EQ(qlink_put(q, new_msg(next_in)), 0);
        for (; next_out < consumed_first; ++next_out) expect_get(q, next_out);
        while (qlink_handle_count(q) < 100) ASSERT_EQ(qlink_put(q, new_msg(next_in++)), 0);
        int *refused = new_msg(-1);
        EXPECT_EQ(qlink_put(q, refused), QLINK_E_FULL);
        free(refused);
        for (int i = 0; i < 50; ++i) expect_get(q, next_out++);
        for (int i = 0; i < 20; ++i) ASSERT_EQ(qlink_put(q, new_msg(next_in++)), 0);
        while (next_out < next_in) expect_get(q, next_out++);
        expect_empty(q);
        qlink_handle_destroy(q);
    }
}

TEST(QlinkTest, DestroyFreesWhatTheQueueOwns) {
    qlink_t *q = nullptr;
    ASSERT_EQ(qlink_handle_create(8, 0, 8, 0, &q), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(qlink_put(q, new_msg(i)), 0);
    expect_get(q, 0);
    EXPECT_EQ(qlink_handle_destroy(q), 0);  // the leak checker sees the four left
}

TEST(QlinkTest, BadInputIsRefused) {
    qlink_t *q = nullptr;
    ASSERT_EQ(qlink_handle_create(2, 0, 2, 0, &q), 0);
    int value = 7;
    void *m = nullptr;
    EXPECT_EQ(qlink_put(nullptr, &value), QLINK_E_INVAL);
    EXPECT_EQ(qlink_put(q, nullptr), QLINK_E_INVAL);
    EXPECT_EQ(qlink_get(nullptr, &m), QLINK_E_INVAL);
    EXPECT_EQ(qlink_get(q, nullptr), QLINK_E_INVAL);
    EXPECT_EQ(qlink_handle_destroy(nullptr), QLINK_E_INVAL);
    EXPECT_EQ(qlink_handle_count(nullptr), 0);
    EXPECT_EQ(qlink_handle_wakeup_fd(nullptr), -1);
    expect_empty(q);
    qlink_handle_destroy(q);
}

TEST(QlinkTest, InjectedFailures) {
    qlink_t *a = nullptr, *b = nullptr;
    ASSERT_EQ(qlink_handle_create(4, 0, 4, 0, &a), 0);
    ASSERT_EQ(qlink_handle_create(4, 0, 4, 0, &b), 0);

    qlink_test_fail_puts(a, 2);
    int *m = new_msg(1);
    EXPECT_EQ(qlink_put(a, m), QLINK_E_FULL);
    EXPECT_EQ(qlink_put(b, m), 0) << "only queue a fails";
    int *n = new_msg(2);
    EXPECT_EQ(qlink_put(a, n), QLINK_E_FULL);
    EXPECT_EQ(qlink_put(a, n), 0) << "two failures, then normal";

    qlink_test_fail_puts(nullptr, 1);
    int *o = new_msg(3);
    EXPECT_EQ(qlink_put(b, o), QLINK_E_FULL);
    EXPECT_EQ(qlink_put(b, o), 0);

    qlink_test_fail_creates(1);
    qlink_t *c = reinterpret_cast<qlink_t *>(1);
    EXPECT_EQ(qlink_handle_create(4, 0, 4, 0, &c), QLINK_E_NOMEM);
    EXPECT_EQ(c, nullptr);
    ASSERT_EQ(qlink_handle_create(4, 0, 4, 0, &c), 0);

    expect_get(a, 2);
    expect_get(b, 1);
    expect_get(b, 3);
    for (qlink_t *q : {a, b, c}) qlink_handle_destroy(q);
}

}  // namespace
