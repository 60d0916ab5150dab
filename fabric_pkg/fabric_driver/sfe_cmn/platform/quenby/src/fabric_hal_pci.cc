// Discovery of the local card's fabric ASICs over PCI and the BDE attach.
#include "fabric_hal_pci.h"

#include <setjmp.h>
#include <stdarg.h>
#include <stdlib.h>

#include <mutex>
#include <vector>

extern "C" {
#include <pci/pci.h>
}

#include "sdk_shr.h"
#include "sfe_hal_trace.h"

namespace {

// Finds the card's fabric ASICs and fills the driver's table by logical unit. A discovery pass
// creates a BDE, checks its supported devices against the required number, scans the PCI bus with
// libpci and pairs BDE devices with bus functions by address; the bus number then selects the
// table entry through the board's vector. The BDEs created are listed in g_bdes under g_bde_mutex,
// and those no entry refers to after a pass are destroyed. The value 255 ends the bus vectors and
// also marks a unit that could not be determined.
constexpr uint32_t kNoBus = 255;

const uint32_t wenlow8_bus_id_vec[] = {1, 2, 255};
const uint32_t wenlow16_bus_id_vec[] = {1, 2, 3, 4, 5, 6, 255};
// The position in the vector is the logical unit: here bus 4 is unit 1 and bus 2 is unit 2.
const uint32_t parcell16_bus_id_vec[] = {1, 4, 2, 255};
const uint32_t parcell8_bus_id_vec[] = {1, 4, 255};
const uint32_t skelby_bus_id_vec[] = {17, 15, 255};

struct Board {
    uint32_t pd_card_type;
    uint32_t asics;
    // Null when the board needs no lookup; the unit is then the order of discovery. Otherwise the
    // vector must end in 255, which stops the search for an unknown bus.
    const uint32_t *bus_id_vec;
};

constexpr Board kBoards[] = {
    {27002, 1, nullptr},
    {27003, 2, wenlow8_bus_id_vec},
    {27004, 6, wenlow16_bus_id_vec},
    {27037, 3, parcell16_bus_id_vec},
    {27042, 2, parcell8_bus_id_vec},
    {27043, 1, nullptr},
    {0x60020100, 2, skelby_bus_id_vec},
    {0x60020101, 2, skelby_bus_id_vec},
    {0x60020102, 2, skelby_bus_id_vec},
    {0x60020204, 1, nullptr},
    {0x60020205, 1, nullptr},
};

const Board *board_of(uint32_t pd_card_type) {
    for (const Board &b : kBoards) {
        if (b.pd_card_type == pd_card_type) {
            return &b;
        }
    }
    return nullptr;
}

// One function of the PCI bus as libpci reported it.
struct PciNode {
    uint32_t bus;
    uint32_t dev;
    uint32_t func;
    uint32_t vendor_id;
    uint32_t device_id;
    uint64_t base_addr2;
};

// libpci reports a fatal error by calling its error handler, which must not
// return: it comes back to the scan through this jump.
thread_local jmp_buf *t_pci_jump;

// noreturn as libpci declares its handler (a GNU attribute, part of the type).
__attribute__((noreturn)) void pci_error(char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    char text[256];
    vsnprintf(text, sizeof text, msg, ap);
    va_end(ap);
    HAL_TRC(70, "s", "%s\n\n", text);
    longjmp(*t_pci_jump, 1);
}

void pci_warning(char *, ...) {}

// Selects libpci's access: the dump file named by $FABRIC_PCI_DUMP, else its default.
void fabric_pci_access_select(struct pci_access *a) {
    // An unset or empty variable keeps the default access method. The choice has to be made before
    // pci_init, which sets the method up.
    const char *dump = getenv(FABRIC_HAL_PCI_DUMP_ENV);
    if (dump != nullptr && dump[0] != '\0') {
        a->method = PCI_ACCESS_DUMP;
        pci_set_param(a, const_cast<char *>("dump.name"), const_cast<char *>(dump));
    }
}

// Scans the bus (fabric_cache_pci_info): the nodes into *out (malloc'd, the
// caller frees it), their number returned. No object with a destructor lives
// across the jump.
uint32_t fabric_cache_pci_info(PciNode **out) {
    *out = nullptr;
    struct pci_access *a = pci_alloc();
    if (a == nullptr) {
        HAL_TRC(71, "sd", "%s(%d):PCI alloc failed\n", "fabric_cache_pci_info", __LINE__);
        return 0;
    }
    // Installed before pci_init so that its failures reach the jump and not libpci's default
    // handler, which ends the process.
    a->error = pci_error;
    a->warning = pci_warning;
    fabric_pci_access_select(a);
    jmp_buf jump;
    jmp_buf *const outer = t_pci_jump;
    t_pci_jump = &jump;
    // Both are changed after setjmp and read after longjmp; without volatile their values would be
    // indeterminate then.
    PciNode *volatile nodes = nullptr;
    volatile uint32_t n = 0;
    if (setjmp(jump) == 0) {
        pci_init(a);
        pci_scan_bus(a);
        uint32_t cap = 0;
        for (struct pci_dev *d = a->devices; d != nullptr; d = d->next) {
            if (n == cap) {
                // The capacity goes 64, 128, 256 and so on. If realloc fails the old block stays
                // valid, and the nodes read so far are returned.
                cap = cap != 0 ? cap * 2 : 64;
                auto *grown = static_cast<PciNode *>(realloc(nodes, cap * sizeof(PciNode)));
                if (grown == nullptr) {
                    break;
                }
                nodes = grown;
            }
            // Must come before the copy below, since this call fills in the IDs and base
            // addresses.
            pci_fill_info(d, FABRIC_HAL_PCI_FILL_FLAGS);
            PciNode &p = nodes[n];
            p = {d->bus, d->dev, d->func, d->vendor_id, d->device_id, static_cast<uint64_t>(d->base_addr[2])};
            HAL_TRC(72, "sdddddd", "%s(%d):PCI info %02x:%02x.%x %X:%X \n\n", "fabric_cache_pci_info", __LINE__, p.bus,
                    p.dev, p.func, p.vendor_id, p.device_id);
            n = n + 1;
        }
    } else {
        // The array itself is still handed out, so the caller's free covers this path as well.
        n = 0;  // what libpci could not read is not there
    }
    t_pci_jump = outer;
    pci_cleanup(a);
    *out = nodes;
    return n;
}

// Compares the low 32 bits of the addresses with the four flag bits of the memory BAR masked off:
// base_addr2 0xC000000C matches phys 0xC0000000. Other functions than 0 are passed over. The first
// match wins, and the result points into nodes, so it must not be used after the caller frees
// them.
const PciNode *find_pci_node(const PciNode *nodes, uint32_t count, uint64_t phys) {
    for (uint32_t i = 0; i < count; i++) {
        const PciNode &p = nodes[i];
        if (p.vendor_id == FABRIC_HAL_PCI_VENDOR && p.func == 0 &&
            (static_cast<uint32_t>(p.base_addr2) & ~0xFu) == static_cast<uint32_t>(phys)) {
            return &p;
        }
    }
    return nullptr;
}

// BDE instances created by discovery; one that no table entry uses after a
// pass is destroyed.
std::mutex g_bde_mutex;
std::vector<linux_bde_ops_t *> g_bdes;

// A null table refers to nothing. The whole table is searched, without stopping at an empty entry,
// because units can be filled with gaps.
bool referenced(const fabric_pci_info_t *table, const linux_bde_ops_t *ops) {
    for (uint32_t i = 0; table != nullptr && i < FABRIC_HAL_MAX_PCI_DEVICES; i++) {
        if (table[i].dev_info != nullptr && table[i].dev_info->bde_ops == ops) {
            return true;
        }
    }
    return false;
}

void release_unused_bdes(const fabric_pci_info_t *table) {
    std::lock_guard<std::mutex> lock(g_bde_mutex);
    for (auto it = g_bdes.begin(); it != g_bdes.end();) {
        // Both tables count, since the pass may have worked on another table than the driver's.
        // Once a pass has replaced the records of an earlier one, the earlier BDE is referenced
        // nowhere and goes; after a wrong device count it is the new one that goes.
        if (referenced(table, *it) || referenced(sfe_pd_ctx_p->pci_info_table, *it)) {
            ++it;
            continue;
        }
        (void)linux_bde_destroy(*it);
        it = g_bdes.erase(it);
    }
}

// Records device j in the entry of its logical unit; a record of an earlier pass is used again.
bool fabric_set_device_params(fabric_pci_info_t *entry, const linux_bde_dev_t *dev, linux_bde_ops_t *ops, uint32_t j) {
    fabric_dev_info_t *info = entry->dev_info;
    if (info == nullptr) {
        info = static_cast<fabric_dev_info_t *>(calloc(1, sizeof *info));
        if (info == nullptr) {
            return false;
        }
    }
    info->dev_id = dev->device;
    info->rev_id = dev->rev;
    info->bde_ops = ops;
    info->bde_dev = j;
    // The BDE number is kept twice: bde_dev_of reads the copy in dev_info, the interrupt handler
    // the one in the entry.
    entry->bde_dev = static_cast<int32_t>(j);
    entry->base_addr = dev->base_address;
    entry->dev_info = info;
    HAL_TRC(73, "sddD", "%s: dev id: 0x%x, unit: %d, base addr: 0x%p\n\n", "fabric_set_device_params", dev->device, j,
            reinterpret_cast<void *>(static_cast<uintptr_t>(dev->base_address)));
    return true;
}

constexpr const char kDiscoverFn[] = "fabric_hal_devices_discover";

// The supported devices among the BDE's n.
uint32_t count_supported(linux_bde_ops_t *ops, int n) {
    uint32_t supported = 0;
    for (int j = 0; j < n; j++) {
        const linux_bde_dev_t *d = ops->get_dev(j);
        if (d != nullptr && fabric_hal_is_supported_device(d->device, d->rev)) {
            supported++;
        }
    }
    return supported;
}

// Records supported device j, the card's ASIC *recorded, in the entry of its
// logical unit (then counted in *recorded); false when it cannot be.
bool record_device(const linux_bde_dev_t *d, linux_bde_ops_t *ops, int j, const PciNode *nodes, uint32_t node_count,
                   uint32_t pd_card_type, fabric_pci_info_t *table, uint32_t *recorded) {
    const PciNode *node = find_pci_node(nodes, node_count, d->phys_address);
    uint32_t logical = kNoBus;
    if (node == nullptr) {
        HAL_TRC(83, "sd", "\n%s: Failed to get pci data for %d\n\n", kDiscoverFn, d->device);
        return false;
    }
    // *recorded serves as the physical index: without a bus vector the second device recorded gets
    // unit 1. The range test keeps the index inside the table.
    if (fabric_get_device_instance_number(*recorded, node->bus, pd_card_type, &logical) != 0 ||
        logical >= FABRIC_HAL_MAX_PCI_DEVICES) {
        HAL_TRC(84, "sdd", "\n%s: Failed to get logical device id for: %d and pci bus %d\n\n", kDiscoverFn, *recorded,
                node->bus);
        return false;
    }
    if (!fabric_set_device_params(&table[logical], d, ops, static_cast<uint32_t>(j))) {
        HAL_TRC(85, "sd", "\n%s: no memory for the record of unit %d\n\n", kDiscoverFn, logical);
        return false;
    }
    HAL_TRC(86, "sddd", "\n%s(%d): BCM588950 device found. [dev/rev: 0x%x/0x%x] Basic params setting done\n",
            kDiscoverFn, __LINE__, d->device, d->rev);
    (*recorded)++;
    return true;
}

// Records the BDE's supported devices, up to the required number, at their
// bus addresses; false at the first that cannot be or when too few were.
bool record_devices(linux_bde_ops_t *ops, int n, uint32_t pd_card_type, uint32_t required, fabric_pci_info_t *table) {
    PciNode *nodes = nullptr;
    // One scan serves all devices. A failed scan gives 0 nodes, and the first supported device
    // then fails the pass.
    const uint32_t node_count = fabric_cache_pci_info(&nodes);
    uint32_t recorded = 0;
    bool ok = true;
    for (int j = 0; recorded < required && j < n; j++) {
        const linux_bde_dev_t *d = ops->get_dev(j);
        if (d == nullptr) {
            continue;
        }
        if (fabric_hal_is_supported_device(d->device, d->rev)) {
            ok = record_device(d, ops, j, nodes, node_count, pd_card_type, table, &recorded);
        }
        // Entries recorded before the failure keep their new contents and refer to the new BDE,
        // which therefore survives release_unused_bdes.
        if (!ok) {
            break;
        }
        HAL_TRC(87, "sdd", "\n%s: device id: %d, found required devices: %d\n\n", kDiscoverFn, d->device, recorded);
    }
    if (ok && recorded < required) {
        HAL_TRC(82, "ddd", "%d out of %d required FE devices found. found bde devices: %d\n\n", recorded, required, n);
        ok = false;
    }
    free(nodes);
    return ok;
}

}  // namespace

extern "C" {

FABRIC_API uint8_t fabric_devices_discovered;

FABRIC_API uint32_t sfe_hal_max_fe_devices(uint32_t pd_card_type) {
    const Board *b = board_of(pd_card_type);
    return b != nullptr ? b->asics : 0;
}

FABRIC_API uint8_t sfe_hal_is_multicast_enabled(void) { return fabric_devices_discovered ? 1 : 0; }

// A listed device with another revision is refused: 0x8790 gives 1 for revision 0x11 and 0 for
// revision 3.
FABRIC_API int fabric_hal_is_supported_device(uint32_t dev_id, uint32_t rev_id) {
    switch (dev_id) {
    case 0x8770:
    case 0x8773:
    case 0x8774:
    case 0x8775:
    case 0x8776:
    case 0x8953:
    case 0x8954:
    case 0x8955:
    case 0x8956:
        return rev_id == 2;
    case 0x8790:
        return rev_id == 1 || rev_id == 2 || rev_id == 0x11;
    case 0x8950:
        return rev_id == 1 || rev_id == 2;
    default:
        return 0;
    }
}

FABRIC_API uint32_t fabric_get_device_instance_number(uint32_t phy_index, uint32_t pci_bus, uint32_t pd_card_type,
                                                      uint32_t *logical) {
    uint32_t unit = kNoBus;
    const Board *b = board_of(pd_card_type);
    if (b == nullptr || b->bus_id_vec == nullptr) {
        unit = phy_index;
    } else {
        uint32_t pos = 0;
        // With {1, 4, 2, 255}, bus 2 stops at position 2, while bus 3 runs to the end mark at
        // position 3 and fails. Bus 255 equals the end mark and takes the error path too.
        while (b->bus_id_vec[pos] != kNoBus && b->bus_id_vec[pos] != pci_bus) {
            pos++;
        }
        if (b->bus_id_vec[pos] == kNoBus) {
            HAL_TRC(
                74, "dd",
                " __FUNCTION__[__LINE__]:  BCM device for bus: %d found at phy_asic: %d. But invalid logical asic\n",
                pci_bus, pos);
            // Written on failure as well, so a caller that ignores the return code finds 255 and
            // not an old value.
            if (logical != nullptr) {
                *logical = kNoBus;
            }
            return SFE_HAL_ERR_INVALID_SHORT;
        }
        unit = pos;
    }
    if (logical != nullptr) {
        *logical = unit;
    }
    HAL_TRC(75, "sdddd", "%s: Convert phy unit %d [pci bus id %d] to log unit %d, pd card type: 0x%x\n\n",
            "fabric_get_device_instance_number", phy_index, pci_bus, unit, pd_card_type);
    return 0;
}

FABRIC_API int fabric_hal_bde_instance_attach(uint8_t *found) {
    static const char *const kFn = "fabric_hal_bde_instance_attach";
    linux_bde_dev_t devs[LINUX_BDE_MAX_DEVICES] = {};
    uint8_t count = 0;
    int rc = linux_bde_find_devices(devs, LINUX_BDE_MAX_DEVICES, &count);
    if (rc != 0) {
        HAL_TRC(76, "sd", "%s: linux_bde_find_devices() failed.  Returned %d\n\n", kFn, rc);
        return FABRIC_HAL_RC_FIND_FAILED;
    }
    uint32_t mask = 0;
    for (uint32_t p = 0; p < count && p < LINUX_BDE_MAX_DEVICES; p++) {
        if (fabric_hal_is_supported_device(devs[p].device, devs[p].rev)) {
            // Bit p stands for device p of the list: with devices 0 and 2 supported the mask is
            // 0x5. A shift by 32 or more would be undefined, so devices past 31 do not enter the
            // mask.
            if (p < 32) {
                mask |= 1u << p;
            }
            HAL_TRC(77, "sdd", "%s, device (%d): 0x%x\n\n", kFn, p, devs[p].device);
        }
    }
    // Set before the attach, so it tells of devices found even if the attach then fails; it is not
    // written when the search itself failed.
    if (found != nullptr) {
        *found = mask != 0 ? 1 : 0;
    }
    HAL_TRC(78, "sddd", "%s: dma_size: %d hw_id_mask 0x%x, total bde dev: %d\n\n", kFn, FABRIC_HAL_DMA_POOL_MB, mask,
            count);
    rc = linux_bde_instance_attach(mask, FABRIC_HAL_DMA_POOL_MB);
    return rc < 0 ? FABRIC_HAL_RC_ATTACH_FAILED : 0;
}

FABRIC_API int fabric_hal_devices_discover(uint32_t pd_card_type, uint32_t required, uint32_t,
                                           fabric_pci_info_t *table) {
    if (table == nullptr) {
        return -1;
    }
    const linux_bde_bus_t bus = {0, 0, 0};
    linux_bde_ops_t *ops = nullptr;
    int rc = linux_bde_create(&bus, &ops);
    // Success with a null result is turned into SDK_E_INTERNAL, so the caller does not see 0
    // without a BDE.
    if (rc < 0 || ops == nullptr) {
        HAL_TRC(79, "s", "linux_bde_create failed: %s\n\n", sdk_errmsg(rc < 0 ? rc : SDK_E_INTERNAL));
        return rc < 0 ? rc : SDK_E_INTERNAL;
    }
    {
        // Listed before the devices are looked at, so that the error paths below can drop the BDE
        // through release_unused_bdes.
        std::lock_guard<std::mutex> lock(g_bde_mutex);
        g_bdes.push_back(ops);
    }
    HAL_TRC(80, "sdd", "\n%s(%d): linux_bde_create() done, pd card: 0x%x\n", kDiscoverFn, __LINE__, pd_card_type);
    const int n = ops->num_devices(LINUX_BDE_ALL_DEVICES);
    HAL_TRC(81, "sd", "%s: found bde devices %d\n\n", kDiscoverFn, n);

    const uint32_t supported = count_supported(ops, n);
    // The number must match exactly; more devices than required are refused as well. Checking
    // before record_devices means that a mismatch changes no entry.
    if (supported != required) {
        HAL_TRC(82, "ddd", "%d out of %d required FE devices found. found bde devices: %d\n\n", supported, required, n);
        release_unused_bdes(table);
        return -1;
    }
    const bool ok = record_devices(ops, n, pd_card_type, required, table);
    release_unused_bdes(table);
    if (!ok) {
        return -1;
    }
    // Set after a complete pass, and left set if a later pass fails.
    fabric_devices_discovered = 1;
    return 0;
}

// Counts the filled entries from 0 up to the first gap: with units 0 and 2 filled the result is 1.
FABRIC_API uint32_t fabric_hal_get_num_devices_discovered(const fabric_pci_info_t *table) {
    uint32_t n = 0;
    while (table != nullptr && n < FABRIC_HAL_MAX_PCI_DEVICES && table[n].dev_info != nullptr &&
           table[n].dev_info->bde_ops != nullptr) {
        n++;
    }
    return n;
}

FABRIC_API void fabric_bde_destroy(fabric_pci_info_t *entry) {
    if (entry == nullptr || entry->dev_info == nullptr || entry->dev_info->bde_ops == nullptr) {
        return;
    }
    // Kept in a local because the entry's own pointer is cleared before the table is searched for
    // it.
    linux_bde_ops_t *ops = entry->dev_info->bde_ops;
    (void)linux_bde_destroy(ops);
    std::lock_guard<std::mutex> lock(g_bde_mutex);
    for (auto it = g_bdes.begin(); it != g_bdes.end(); ++it) {
        if (*it == ops) {
            g_bdes.erase(it);
            break;
        }
    }
    // No entry may go on using the destroyed operations.
    entry->dev_info->bde_ops = nullptr;
    fabric_pci_info_t *table = sfe_pd_ctx_p->pci_info_table;
    // Units recorded in one pass share a BDE, so the other records have to be cleared along with
    // this one.
    for (uint32_t i = 0; table != nullptr && i < FABRIC_HAL_MAX_PCI_DEVICES; i++) {
        if (table[i].dev_info != nullptr && table[i].dev_info->bde_ops == ops) {
            table[i].dev_info->bde_ops = nullptr;
        }
    }
}

}  // extern "C"
