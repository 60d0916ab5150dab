// The generated interrupt trees of both families, checked for structure:
// every leaf reachable from the root and in the leaf map once, leaf ids
// unique and numbered 1..n per block, parents and child counts consistent,
// only top-level registers chained, every corrective action one the driver
// maps, and callback rows on nodes of the tree; the fe3200 register-access
// tables beside its tree.
#include <ctype.h>
#include <gtest/gtest.h>
#include <string.h>

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "rasq.h"
#include "sfe_irqm_types.h"

extern "C" {
// The arrays are declared without a bound, so sizeof cannot be used on them and their sizes come
// from separate variables. The two rasq tables have no size variable and end at an entry whose
// name is null.
extern const irqm_root_t irqm_fe9600_asic_interrupt, irqm_fe3200_asic_interrupt;
extern const sfe_block_id_map_t sfe_fe9600_block_id_to_block_index_map[], sfe_fe3200_block_id_to_block_index_map[];
extern const uint32_t sfe_fe9600_block_id_map_size, sfe_fe3200_block_id_map_size;
extern const sfe_leaf_id_node_map_t fe9600_leaf_id_node_maps[], fe3200_leaf_id_node_maps[];
extern const uint32_t fe9600_leaf_id_node_map_size, fe3200_leaf_id_node_map_size;
extern const sfe_asic_intr_table_t sfe_9600_asic_intr_table[], sfe_asic_intr_table[];
extern const uint32_t sfe_9600_asic_intr_table_size, sfe_asic_intr_table_size;
// One field node is declared by its own symbol, so that its ids and addresses can be checked as
// literals.
extern const irqm_node_t irqm_node_fe9600_FSRD_9_Fsrd_Quad_Interrupt_Register_FsrdNSyncStatusChanged_I0;
extern const rasq_block_t rasq_fe3200_blocks[];
extern const rasq_field_block_t rasq_fe3200_field_blocks[];
}

namespace {

struct Family {
    const char *name;
    const irqm_root_t *root;
    const sfe_block_id_map_t *blocks;
    uint32_t block_count;
    const sfe_leaf_id_node_map_t *leaves;
    uint32_t leaf_count;
    const sfe_asic_intr_table_t *rows;
    uint32_t row_count;
    // Applies to the corrective actions of a field. The action of a threshold is checked against a
    // separate list in walk.
    std::set<uint32_t> codes;  // the corrective actions its trees may carry
};

// The sets make this table initialised at start-up, when the sizes are copied from another
// translation unit. Those size variables must therefore be constants known at compile time, or a 0
// could be copied.
const Family kFamilies[] = {
    {"fe9600",
     &irqm_fe9600_asic_interrupt,
     sfe_fe9600_block_id_to_block_index_map,
     sfe_fe9600_block_id_map_size,
     fe9600_leaf_id_node_maps,
     fe9600_leaf_id_node_map_size,
     sfe_9600_asic_intr_table,
     sfe_9600_asic_intr_table_size,
     {5, 9, 10}},
    {"fe3200",
     &irqm_fe3200_asic_interrupt,
     sfe_fe3200_block_id_to_block_index_map,
     sfe_fe3200_block_id_map_size,
     fe3200_leaf_id_node_maps,
     fe3200_leaf_id_node_map_size,
     sfe_asic_intr_table,
     sfe_asic_intr_table_size,
     {0, 9, 10}},
};

// The descriptor pointer is untyped and the cast checks nothing, so the node's kind must already
// be known. The same holds for the field version below.
const irqm_reg_desc_t *reg(const irqm_node_t *n) { return static_cast<const irqm_reg_desc_t *>(n->desc); }
const irqm_field_desc_t *field(const irqm_node_t *n) { return static_cast<const irqm_field_desc_t *>(n->desc); }

// Walks the tree from a register node, checking each node against its parent.
void walk(const Family &f, const irqm_node_t *n, std::set<const irqm_node_t *> *seen,
          std::set<const irqm_node_t *> *fields) {
    // Catches a node shared by two parents as well as a cycle. The fatal assertion returns only
    // from this call, so a repeated node ends its own branch, the recursion stays finite, and the
    // parent carries on with the next child.
    ASSERT_TRUE(seen->insert(n).second) << f.name << ": a node reached twice";
    if (n->kind == IRQM_NODE_FIELD) {
        fields->insert(n);
        const irqm_field_desc_t *d = field(n);
        // The bit position is stored in both the descriptor and the node, and the two must agree.
        EXPECT_EQ(d->bit, static_cast<uint32_t>(n->bit)) << d->name;
        EXPECT_EQ(n->child_count, 0u);
        EXPECT_EQ(n->next_top, nullptr);
        // The top byte of a leaf id is a fixed tag: 0x24088004 >> 24 is 0x24.
        EXPECT_EQ(d->leaf_id >> 24, 0x24u) << d->name;
        // A field may have no action list, so the pointer is tested as part of the loop condition.
        for (uint32_t i = 0; d->actions != nullptr && i < d->actions->count; i++) {
            EXPECT_TRUE(f.codes.count(d->actions->entries[i].code)) << f.name << " " << d->name;
        }
        if (d->thresholds != nullptr) {
            // Fatal, because the next line reads entry 0 and an empty list would have none.
            ASSERT_EQ(d->thresholds->count, 1u);
            const irqm_threshold_t &t = d->thresholds->entries[0];
            EXPECT_TRUE(t.kind == IRQM_THRESH_RATE || t.kind == IRQM_THRESH_STUCK) << d->name;
            // This list is the same for both families and wider than their codes: 7 and 8 occur
            // here but in neither set.
            EXPECT_TRUE(t.action == 0 || t.action == 5 || t.action == 7 || t.action == 8 || t.action == 9 ||
                        t.action == 10)
                << d->name;
        }
        if (d->tests != nullptr) {
            EXPECT_EQ(d->tests->count, 1u);
        }
        return;
    }
    ASSERT_EQ(n->kind, static_cast<uint32_t>(IRQM_NODE_REGISTER));
    EXPECT_EQ(n->child_count, reg(n)->field_count) << reg(n)->name;
    EXPECT_NE(strchr(reg(n)->name, '.'), nullptr) << reg(n)->name;
    // Starting below 0 lets bit 0 come first. The strict comparison then refuses duplicates as
    // well as wrong order, and the limit of 31 keeps each child within a 32-bit register.
    int last_bit = -1;
    for (uint32_t i = 0; i < n->child_count; i++) {
        const irqm_node_t *c = n->children[i];
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->parent, n) << f.name;
        EXPECT_GT(c->bit, last_bit) << "children in increasing bit order";
        EXPECT_LE(c->bit, 31);
        last_bit = c->bit;
        // next_top chains top-level registers only. A nested register with a link set would be
        // reached from its parent and again as a top.
        if (c->kind == IRQM_NODE_REGISTER) {
            EXPECT_EQ(c->next_top, nullptr);
        }
        walk(f, c, seen, fields);
    }
}

// Collects the nodes reachable from the root, then holds the leaf map and the callback rows
// against them for each family.
TEST(PluginIntrTree, EveryLeafIsReachableMappedOnceAndNumberedWithoutGaps) {
    for (const Family &f : kFamilies) {
        SCOPED_TRACE(f.name);
        EXPECT_STREQ(f.root->name, (std::string(f.name) + "_asic_interrupt").c_str());
        EXPECT_EQ(f.root->value, 528u);
        std::set<const irqm_node_t *> seen, fields;
        // A top-level register hangs on no parent bit, which is recorded as a null parent and bit
        // -1.
        for (const irqm_node_t *top = f.root->first_top; top != nullptr; top = top->next_top) {
            EXPECT_EQ(top->parent, nullptr);
            EXPECT_EQ(top->bit, -1);
            walk(f, top, &seen, &fields);
        }
        // The leaf map: one entry per field node, with its leaf id.
        std::set<const irqm_node_t *> mapped;
        std::set<uint32_t> ids;
        std::map<uint32_t, std::set<uint32_t>> numbers;  // block id -> field numbers
        for (uint32_t i = 0; i < f.leaf_count; i++) {
            const sfe_leaf_id_node_map_t &e = f.leaves[i];
            EXPECT_TRUE(fields.count(e.node)) << "a mapped leaf outside the tree";
            // Three checks together make the map one to one: each entry is a reachable field, none
            // occurs twice, and further down the two sets have the same size.
            EXPECT_TRUE(mapped.insert(e.node).second) << "a leaf mapped twice";
            EXPECT_EQ(e.leaf_id, field(e.node)->leaf_id);
            EXPECT_TRUE(ids.insert(e.leaf_id).second) << "leaf id 0x" << std::hex << e.leaf_id << " twice";
            const uint32_t block = IRQM_LEAF_BLOCK(e.leaf_id);
            // Entry 0 of the block map is the placeholder named None, so no leaf may carry block
            // 0.
            EXPECT_GT(block, 0u);
            EXPECT_LT(block, f.block_count);
            EXPECT_LT(block, 255u);
            numbers[block].insert(IRQM_LEAF_FIELD(e.leaf_id));
            // The block of the leaf is the block its register is named for.
            const std::string regname = reg(e.node->parent)->name;
            // Cuts the common prefix and the 7 characters of the family, such as FE9600_.
            // IRQM_BLOCK_ID_FE9600_FSRD_9 leaves FSRD_9, which must equal the register name up to
            // its dot.
            const std::string blockname = std::string(f.blocks[block].name).substr(strlen("IRQM_BLOCK_ID_") + 7);
            EXPECT_EQ(regname.substr(0, regname.find('.')), blockname);
        }
        EXPECT_EQ(mapped.size(), fields.size()) << "a reachable leaf not mapped";
        for (const auto &[block, nums] : numbers) {
            // The set is sorted and has no duplicates, so a first number of 1 and a last number
            // equal to the size leave no room for a gap: {1, 2, 4} ends in 4 but has size 3.
            EXPECT_EQ(*nums.begin(), 1u);
            EXPECT_EQ(*nums.rbegin(), nums.size()) << "block " << block << " numbers with a gap";
            EXPECT_LT(nums.size(), 255u);
        }
        EXPECT_STREQ(f.blocks[0].name, "None");
        // Callback rows name nodes of the tree, each once.
        std::set<const irqm_node_t *> rows;
        for (uint32_t i = 0; i < f.row_count; i++) {
            // Looked up among all nodes and not just the fields, so a row may sit on a register as
            // well.
            EXPECT_TRUE(seen.count(f.rows[i].node)) << f.rows[i].name;
            EXPECT_TRUE(rows.insert(f.rows[i].node).second);
            EXPECT_NE(f.rows[i].handler, nullptr);
        }
    }
}

// The structural test would still pass if all ids moved together, so this one pins literals that
// change when a block or field is added, removed or reordered.
TEST(PluginIntrTree, LeafIdsFollowTheBlockMapAndTheFieldOrder) {
    const irqm_node_t &n = irqm_node_fe9600_FSRD_9_Fsrd_Quad_Interrupt_Register_FsrdNSyncStatusChanged_I0;
    EXPECT_STREQ(field(&n)->name, "FsrdNSyncStatusChanged_I0");
    // Made up of the tag 0x24, the block 68 as 68 << 13 = 0x88000, and the field number 4.
    EXPECT_EQ(field(&n)->leaf_id, 0x24088004u);
    EXPECT_STREQ(sfe_fe9600_block_id_to_block_index_map[68].name, "IRQM_BLOCK_ID_FE9600_FSRD_9");
    EXPECT_EQ(sfe_fe9600_block_id_to_block_index_map[68].instance, 9u);
    EXPECT_STREQ(reg(n.parent)->name, "FSRD_9.Fsrd_Quad_Interrupt_Register");
    // The address carries the SDK block in its upper part, 0x45 = 69, which is not the block id
    // 68. The two numberings must not be mixed.
    EXPECT_EQ(reg(n.parent)->status_addr, 0x450000000400ull);
    ASSERT_NE(field(&n)->tests, nullptr);
    EXPECT_EQ(field(&n)->tests->entries[0].addr, 0x450000000408ull);
    EXPECT_STREQ(sfe_fe3200_block_id_to_block_index_map[70].name, "IRQM_BLOCK_ID_FE3200_CMIC");
    EXPECT_EQ(sfe_9600_asic_intr_table_size, 98u);
    EXPECT_EQ(sfe_asic_intr_table_size, 62u);
    EXPECT_EQ(sfe_fe9600_block_id_map_size, 118u);
    EXPECT_EQ(sfe_fe3200_block_id_map_size, 88u);
    // 61 is the last row of the 62 counted above.
    EXPECT_STREQ(sfe_asic_intr_table[61].name, "SRD_11");
    EXPECT_STREQ(reg(irqm_fe3200_asic_interrupt.first_top)->name, "CMIC.CMIC_CMC0_IRQ_STAT3");
    EXPECT_EQ(reg(irqm_fe3200_asic_interrupt.first_top)->status_addr, 0x46000003140cull);
}

// The register-access tables: a block for each block of the block-id map, in
// its order and at its SDK block; registers named for family and block,
// each once, readable at an address that parses; the status and mask
// registers of the whole tree among them; the field table in step with
// them, its fields at their register's address.
TEST(PluginIntrTree, Fe3200RegisterAccessTablesCoverTheTreesRegisters) {
    std::set<uint64_t> tree;
    std::map<std::string, uint32_t> sdk_block;  // block -> SDK block of its registers in the tree
    std::set<const irqm_node_t *> seen;
    // A work list takes the place of recursion. The visiting order does not matter, because the
    // results go into sets and a map.
    std::vector<const irqm_node_t *> todo;
    for (const irqm_node_t *top = irqm_fe3200_asic_interrupt.first_top; top != nullptr; top = top->next_top)
        todo.push_back(top);
    while (!todo.empty()) {
        const irqm_node_t *n = todo.back();
        todo.pop_back();
        // Fields are dropped here, since addresses belong to registers, and the insertion keeps a
        // register from being handled twice.
        if (n->kind != IRQM_NODE_REGISTER || !seen.insert(n).second) continue;
        tree.insert(reg(n)->status_addr);
        tree.insert(reg(n)->mask_addr);
        const std::string name = reg(n)->name;
        // The SDK block is what lies above bit 40: 0x46000003140c >> 40 is 0x46 = 70 for CMIC.
        sdk_block[name.substr(0, name.find('.'))] = static_cast<uint32_t>(reg(n)->status_addr >> 40);
        for (uint32_t i = 0; i < n->child_count; i++) todo.push_back(n->children[i]);
    }
    std::set<std::string> names;
    std::set<uint64_t> addrs;
    uint32_t b = 0;
    for (; rasq_fe3200_blocks[b].name != nullptr; b++) {
        const rasq_block_t &blk = rasq_fe3200_blocks[b];
        // The block map has its None entry in front, so table block b is map entry b + 1. Fatal,
        // as that entry is read just below.
        ASSERT_LT(b + 1, sfe_fe3200_block_id_map_size);
        std::string upper = blk.name;
        // The block ids are all upper case but the table names are not: FSRD_11_mem has to match
        // an id ending in FSRD_11_MEM.
        for (char &c : upper) c = static_cast<char>(toupper(c));
        EXPECT_EQ("IRQM_BLOCK_ID_FE3200_" + upper, sfe_fe3200_block_id_to_block_index_map[b + 1].name);
        // A block without registers in the interrupt tree has nothing to compare. Testing with
        // count also avoids adding an empty entry through the index operator.
        if (sdk_block.count(blk.name)) {
            EXPECT_EQ(blk.index, sdk_block[blk.name]) << blk.name;
        }
        const rasq_field_block_t &fb = rasq_fe3200_field_blocks[b];
        uint32_t r = 0;
        for (; blk.regs[r].name != nullptr; r++) {
            const rasq_reg_t &q = blk.regs[r];
            // rfind with position 0 looks only at the start of the string, so this is a prefix
            // test.
            EXPECT_EQ(std::string(q.name).rfind("fe3200_" + std::string(blk.name) + "_", 0), 0u) << q.name;
            EXPECT_TRUE(names.insert(q.name).second) << q.name << " twice";
            char *end = nullptr;
            // The index is widened before the shift, as 32 bits could not hold a shift by 40. Base
            // 0 lets strtoull accept the 0x prefix, and the end pointer checked next shows whether
            // the whole offset was parsed.
            const uint64_t addr = static_cast<uint64_t>(blk.index) << 40 | strtoull(q.offset, &end, 0);
            EXPECT_EQ(*end, '\0') << q.offset;
            addrs.insert(addr);
            EXPECT_TRUE((q.kind == RASQ_REG_32 && q.width == 4) || (q.kind == RASQ_REG_64 && q.width == 8)) << q.name;
            EXPECT_EQ(q.count, 1u);
            EXPECT_NE(q.access & RASQ_ACCESS_READ, 0u) << q.name;
            // Fatal, as the next line indexes the field table. It catches a field table that is
            // too short; the count compared after the loop catches one that is too long.
            ASSERT_LT(r, fb.reg_count) << blk.name;
            const rasq_field_reg_t &fr = fb.regs[r];
            char text[32];
            // The field table keeps its addresses as text, so the address is printed in the same
            // form, lower-case hex without leading zeros, and compared as a string.
            snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(addr));
            for (uint32_t i = 0; i < fr.field_count; i++) {
                EXPECT_STREQ(fr.fields[i].addr, text) << q.name;
                // The field must end within the register: in a 4-byte one, bit 31 with width 1
                // gives 32, which is below 33, and width 2 would fail.
                EXPECT_LT(fr.fields[i].bit + fr.fields[i].width, q.width * 8 + 1) << q.name;
            }
        }
        EXPECT_EQ(fb.reg_count, r) << blk.name;
    }
    EXPECT_EQ(b + 1, sfe_fe3200_block_id_map_size) << "a block for every block id";
    // Only this direction is required: each status and mask address of the tree must be in the
    // tables, which may hold other registers too.
    for (uint64_t a : tree) EXPECT_TRUE(addrs.count(a)) << "register 0x" << std::hex << a << " not in the tables";
    EXPECT_TRUE(names.count("fe3200_ECI_Interrupt_Register"));
    EXPECT_STREQ(rasq_fe3200_blocks[b - 1].name, "FSRD_11_mem");
}

}  // namespace
