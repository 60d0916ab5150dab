// Pending tables: a list in insertion order for walks, and a chained hash by
// entry id for lookups, allocated with the first entry and released with the
// last so that an emptied table owns nothing.
#include <stdlib.h>

#include <atomic>

#include "nexi.h"

namespace {

constexpr uint32_t kMaxId = 0x7fffffffu;  // ids travel in signed 32-bit fields too
constexpr uint32_t kFirstBuckets = 16;

uint32_t bucket_of(const nexi_table *t, uint32_t id) { return (id * 2654435761u) & (t->bucket_count_ - 1); }

nexi_table_entry *find(const nexi_table *t, uint32_t id) {
    if (t->buckets_ == nullptr) return nullptr;
    for (nexi_table_entry *e = t->buckets_[bucket_of(t, id)]; e != nullptr; e = e->hash_next_) {
        if (e->entry_id == id) return e;
    }
    return nullptr;
}

bool resize(nexi_table *t, uint32_t count) {
    auto **b = static_cast<nexi_table_entry **>(calloc(count, sizeof(nexi_table_entry *)));
    if (b == nullptr) return false;
    nexi_table_entry **old = t->buckets_;
    t->buckets_ = b;
    t->bucket_count_ = count;
    for (nexi_table_entry *e = t->head_; e != nullptr; e = e->next_) {
        uint32_t i = bucket_of(t, e->entry_id);
        e->hash_next_ = b[i];
        b[i] = e;
    }
    free(old);
    return true;
}

void unlink(nexi_table *t, nexi_table_entry *e) {
    nexi_table_entry **p = &t->buckets_[bucket_of(t, e->entry_id)];
    while (*p != e) p = &(*p)->hash_next_;
    *p = e->hash_next_;
    (e->prev_ != nullptr ? e->prev_->next_ : t->head_) = e->next_;
    (e->next_ != nullptr ? e->next_->prev_ : t->tail_) = e->prev_;
    e->prev_ = e->next_ = e->hash_next_ = nullptr;
    if (--t->count_ == 0) {
        free(t->buckets_);
        t->buckets_ = nullptr;
        t->bucket_count_ = 0;
    }
}

std::atomic<uint32_t> g_unique{0};

}  // namespace

struct nexi_table_iterator {
    nexi_table *table;
    nexi_table_entry *current;  // null before the first next and after a remove
    nexi_table_entry *following;
};

extern "C" {

void nexi_table_init(nexi_table *table) {
    if (table == nullptr) return;
    *table = nexi_table{};
    table->next_id_ = 1;
}

nexi_table_entry *nexi_table_add(nexi_table *t) {
    if (t == nullptr || t->count_ >= NEXI_TABLE_MAX_ENTRIES) return nullptr;
    if (t->buckets_ == nullptr ? !resize(t, kFirstBuckets)
                               : t->count_ >= t->bucket_count_ && !resize(t, t->bucket_count_ * 2)) {
        if (t->count_ == 0) {
            free(t->buckets_);
            t->buckets_ = nullptr;
            t->bucket_count_ = 0;
        }
        return nullptr;
    }
    auto *e = static_cast<nexi_table_entry *>(calloc(1, sizeof(nexi_table_entry)));
    if (e == nullptr) {
        if (t->count_ == 0) {
            free(t->buckets_);
            t->buckets_ = nullptr;
            t->bucket_count_ = 0;
        }
        return nullptr;
    }
    // The next id not in use; fewer entries than ids, so one is free.
    uint32_t id;
    do {
        id = t->next_id_ == 0 || t->next_id_ > kMaxId ? 1 : t->next_id_;
        t->next_id_ = id == kMaxId ? 1 : id + 1;
    } while (find(t, id) != nullptr);
    e->entry_id = id;
    uint32_t i = bucket_of(t, id);
    e->hash_next_ = t->buckets_[i];
    t->buckets_[i] = e;
    e->prev_ = t->tail_;
    (t->tail_ != nullptr ? t->tail_->next_ : t->head_) = e;
    t->tail_ = e;
    t->count_++;
    return e;
}

nexi_table_entry *nexi_table_lookup(nexi_table *t, uint32_t entry_id) {
    return t != nullptr ? find(t, entry_id) : nullptr;
}

nexi_table_entry *nexi_table_remove(nexi_table *t, uint32_t entry_id) {
    nexi_table_entry *e = nexi_table_lookup(t, entry_id);
    if (e != nullptr) unlink(t, e);
    return e;
}

uint32_t nexi_table_count(const nexi_table *t) { return t != nullptr ? t->count_ : 0; }

nexi_table_iterator *nexi_table_get_iterator(nexi_table *t) {
    if (t == nullptr) return nullptr;
    auto *it = static_cast<nexi_table_iterator *>(malloc(sizeof(nexi_table_iterator)));
    if (it == nullptr) return nullptr;
    *it = {t, nullptr, t->head_};
    return it;
}

int nexi_table_iterator_has_next(nexi_table_iterator *it) { return it != nullptr && it->following != nullptr; }

nexi_table_entry *nexi_table_iterator_next(nexi_table_iterator *it) {
    if (it == nullptr || it->following == nullptr) return nullptr;
    it->current = it->following;
    it->following = it->current->next_;
    return it->current;
}

nexi_table_entry *nexi_table_iterator_get_current(nexi_table_iterator *it) {
    return it != nullptr ? it->current : nullptr;
}

nexi_table_entry *nexi_table_iterator_remove_current(nexi_table_iterator *it) {
    if (it == nullptr || it->current == nullptr) return nullptr;
    nexi_table_entry *e = it->current;
    unlink(it->table, e);
    it->current = nullptr;
    return e;
}

void nexi_table_iterator_destroy(nexi_table_iterator *it) { free(it); }

uint32_t nexi_get_unique_id_in_process(void) {
    for (;;) {
        uint32_t v = g_unique.fetch_add(1, std::memory_order_relaxed) + 1;
        v &= kMaxId;
        if (v != 0) return v;
    }
}

}  // extern "C"
