/*
 * The IPC runtime: pending-request tables and process-unique ids.
 *
 * A pending table is a record its owner embeds (in a stub handle) and
 * prepares with nexi_table_init. Entries are heap blocks the table hands
 * out with a fresh entry id; an entry taken out again (nexi_table_remove,
 * nexi_table_iterator_remove_current) is its caller's, released with free().
 * A table holds no memory of its own while it is empty, so an owner that
 * empties it may release its record without any further call. Tables take
 * no lock: their owner serialises the calls (the stubs hold the handle's
 * transport mutex).
 */
#ifndef NEXI_H
#define NEXI_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* Most entries one table holds; nexi_table_add gives none beyond it. */
#define NEXI_TABLE_MAX_ENTRIES 65536u

typedef struct nexi_table_entry nexi_table_entry;

struct nexi_table_entry {
    uint32_t entry_id;    /* set by the table: 1 .. 2^31-1, unique within it */
    uint32_t function_id; /* the request's function id */
    uint64_t cookie;      /* the requester's value, handed back with the answer */
    void *kept_message;   /* a message held for a two-phase exchange; NULL for ordinary requests */
    /* The table's own links. */
    nexi_table_entry *prev_;
    nexi_table_entry *next_;
    nexi_table_entry *hash_next_;
};

typedef struct nexi_table {
    nexi_table_entry *head_; /* oldest first */
    nexi_table_entry *tail_;
    nexi_table_entry **buckets_; /* by entry id; allocated while the table holds entries */
    uint32_t bucket_count_;
    uint32_t count_;
    uint32_t next_id_;
} nexi_table;

typedef struct nexi_table_iterator nexi_table_iterator;

/* An empty table. */
FABRIC_API void nexi_table_init(nexi_table *table);
/*
 * A new zero-filled entry with a fresh id, at the end of the table; NULL
 * when the table is full or memory runs out.
 */
FABRIC_API nexi_table_entry *nexi_table_add(nexi_table *table);
/* The entry with that id, or NULL. */
FABRIC_API nexi_table_entry *nexi_table_lookup(nexi_table *table, uint32_t entry_id);
/* Takes the entry with that id out of the table and returns it, or NULL. */
FABRIC_API nexi_table_entry *nexi_table_remove(nexi_table *table, uint32_t entry_id);
/* Entries in the table. */
FABRIC_API uint32_t nexi_table_count(const nexi_table *table);

/*
 * Walks the table oldest first: has_next tells whether next will give an
 * entry, next moves to it and returns it, get_current returns it again,
 * remove_current takes it out (the walk goes on with the one after it) and
 * returns it. The table must not change otherwise during a walk.
 * get_iterator gives NULL when memory runs out; the other calls accept NULL.
 */
FABRIC_API nexi_table_iterator *nexi_table_get_iterator(nexi_table *table);
FABRIC_API int nexi_table_iterator_has_next(nexi_table_iterator *it);
FABRIC_API nexi_table_entry *nexi_table_iterator_next(nexi_table_iterator *it);
FABRIC_API nexi_table_entry *nexi_table_iterator_get_current(nexi_table_iterator *it);
FABRIC_API nexi_table_entry *nexi_table_iterator_remove_current(nexi_table_iterator *it);
FABRIC_API void nexi_table_iterator_destroy(nexi_table_iterator *it);

/* A number not given before in this process (1 .. 2^31-1; from any thread). */
FABRIC_API uint32_t nexi_get_unique_id_in_process(void);

FABRIC_C_END

#endif
