// Unit set-up, the SDK's device-access operations, the PCI command
// register and the BDE's interrupt entry.
#include "fabric_hal_pci.h"
#include "kolvane_info.h"
#include "sdk_pci.h"
#include "sdk_shr.h"
#include "sfe_hal_trace.h"

namespace {

// Gives the SDK its device access by forwarding to the BDE operations kept in a device's table
// entry. Accessors that take an SDK device find the entry in dev->cookie and fall back to a fixed
// value when a link on the way to the operation is null. Set-up calls take the entry directly, and
// changes of the command register share one read-modify-write. Interrupts come the other way: the
// entry registered at attach returns as the handler's argument and is turned into the driver's
// unit number.
constexpr uint32_t kPciCommand = 4;
constexpr uint32_t kCmdMemory = 0x2;
constexpr uint32_t kCmdMaster = 0x4;

fabric_pci_info_t *entry_of(soc_cm_dev_t *dev) {
    return dev != nullptr ? static_cast<fabric_pci_info_t *>(dev->cookie) : nullptr;
}

// Null covers an entry without a record as well as a record whose BDE is gone, since
// fabric_bde_destroy clears bde_ops.
linux_bde_ops_t *ops_of(const fabric_pci_info_t *entry) {
    return entry != nullptr && entry->dev_info != nullptr ? entry->dev_info->bde_ops : nullptr;
}

// Dereferences dev_info without a test, so call it after ops_of has returned non-null for the same
// entry.
int bde_dev_of(const fabric_pci_info_t *entry) { return static_cast<int>(entry->dev_info->bde_dev); }

// Calls a BDE operation of dev's device with its BDE number; none when the
// BDE does not offer it.
template <class R, class... P, class... A>
R call(soc_cm_dev_t *dev, R (*linux_bde_ops_t::*op)(int, P...), R none, A... args) {
    // R is deduced both from the operation and from none, so the two types must match exactly;
    // hence the u suffix and the casts at the call sites. The arguments have a pack of their own
    // and convert to the operation's parameter types.
    const fabric_pci_info_t *entry = entry_of(dev);
    linux_bde_ops_t *ops = ops_of(entry);
    if (ops == nullptr || ops->*op == nullptr) {
        return none;
    }
    return (ops->*op)(bde_dev_of(entry), args...);
}

// A separate template because a void operation has no value to give as none; without an operation
// the call is dropped.
template <class... P, class... A>
void call_void(soc_cm_dev_t *dev, void (*linux_bde_ops_t::*op)(int, P...), A... args) {
    const fabric_pci_info_t *entry = entry_of(dev);
    linux_bde_ops_t *ops = ops_of(entry);
    if (ops != nullptr && ops->*op != nullptr) {
        (ops->*op)(bde_dev_of(entry), args...);
    }
}

// One change of the command register (its low 16 bits; the status half is
// written as 0, which changes no status bit).
int command_update(const char *fn, int unit, fabric_pci_info_t *entry, bool via_bde, uint32_t set, uint32_t clear) {
    linux_bde_ops_t *ops = ops_of(entry);
    // The BDE operations must exist even for the path through _pci_config_get32; without them the
    // register is not touched.
    if (ops == nullptr) {
        return -1;
    }
    // The BDE path addresses the device by its BDE number, the other by the driver's unit, and the
    // two can differ. A read of 0x00100006 gives old 0x0006; clearing 0x4 from it writes 0x0002.
    const uint32_t old =
        (via_bde ? ops->pci_conf_read(bde_dev_of(entry), kPciCommand) : _pci_config_get32(unit, kPciCommand)) & 0xFFFF;
    // Clear is applied last and would win for a bit in both masks; the callers below leave one of
    // the two at 0.
    const uint32_t cmd = (old | set) & ~clear;
    const int rv =
        via_bde ? ops->pci_conf_write(bde_dev_of(entry), kPciCommand, cmd) : _pci_config_put32(unit, kPciCommand, cmd);
    HAL_TRC(100, "sdddd", "%s(): unit %d cmd old 0x%x new 0x%x rv: %d\n\n", fn, unit, old, cmd, rv);
    return rv;
}

}  // namespace

extern "C" {

// Asks the SDK whether it knows the chip: 0 means supported, and another code is returned as it
// came. The ID is narrowed to 16 bits and the revision to 8 for the question, while the traces
// show them in full.
FABRIC_API int fabric_hal_libudrv_init(int unit, fabric_pci_info_t *entry) {
    if (entry == nullptr || entry->dev_info == nullptr) {
        return SDK_E_PARAM;
    }
    const uint32_t dev_id = entry->dev_info->dev_id;
    const uint32_t rev_id = entry->dev_info->rev_id;
    const int rc = soc_cm_device_supported(static_cast<uint16_t>(dev_id), static_cast<uint8_t>(rev_id));
    if (rc != 0) {
        HAL_TRC(101, "dd", "\nBCM device Id 0x%x rev ID 0x%x not supported\n", dev_id, rev_id);
    } else {
        HAL_TRC(102, "sddd", "\n%s(%d): sal_cm_device_supported() test passed for device_id 0x%x rev_id 0x%x\n",
                "fabric_hal_libudrv_init", unit, dev_id, rev_id);
    }
    return rc;
}

FABRIC_API int fabric_hal_libudrv_clean(int) { return 0; }

// The accessors cast dev->cookie back to this entry type without a check, so the entry has to stay
// valid while the SDK device is in use.
FABRIC_API int fabric_hal_device_create(int unit, fabric_pci_info_t *entry) {
    if (entry == nullptr || entry->dev_info == nullptr) {
        return SDK_E_PARAM;
    }
    const fabric_dev_info_t *info = entry->dev_info;
    const int rc = soc_cm_device_create_id(static_cast<uint16_t>(info->dev_id), info->rev_id, entry, unit);
    if (rc < 0) {
        const sfe_sdk_ctx_t *sdk = sfe_sdk_ctx_get(static_cast<uint32_t>(unit));
        HAL_TRC(103, "dddsd", "soc_cm_device_create_id unit %d devid %X rev %d failed: %s rc 0x%x\n\n", unit,
                info->dev_id, info->rev_id, sdk_errmsg(rc), sdk->ctxrc);
    }
    return rc;
}

FABRIC_API void fabric_hal_pci_bus_features_set(int unit, fabric_pci_info_t *entry, soc_cm_device_vectors_t *vectors) {
    HAL_TRC(104, "sd", "%s:%d", "fabric_hal_pci_bus_features_set", __LINE__);
    linux_bde_ops_t *ops = ops_of(entry);
    if (ops == nullptr || ops->pci_bus_features == nullptr || vectors == nullptr) {
        return;
    }
    // The features are written as three consecutive ints, so bus_features must have room for them;
    // it is left alone on the early return above.
    int *words = reinterpret_cast<int *>(vectors->bus_features);
    ops->pci_bus_features(unit, &words[0], &words[1], &words[2]);
}

FABRIC_API uint32_t fabric_hal_get_dev_type(int, fabric_pci_info_t *entry) {
    linux_bde_ops_t *ops = ops_of(entry);
    return ops != nullptr && ops->get_dev_type != nullptr ? ops->get_dev_type(bde_dev_of(entry)) : 0;
}

FABRIC_API uint64_t fabric_hal_get_base_addr(int, fabric_pci_info_t *entry) {
    return entry != nullptr ? entry->base_addr : 0;
}

// The entry becomes the handler's argument and must outlive the connection:
// fabric_interrupt_handler works out the unit from its address.
FABRIC_API int fabric_hal_interrupt_attach(int unit, fabric_pci_info_t *entry) {
    linux_bde_ops_t *ops = ops_of(entry);
    const int rc = ops != nullptr && ops->interrupt_connect != nullptr
                       ? ops->interrupt_connect(bde_dev_of(entry), fabric_interrupt_handler, entry)
                       : -1;
    HAL_TRC(105, "dd", "fabric_interrupt_connect unit %d. Status: %d\n\n", unit, rc);
    return rc;
}

FABRIC_API int fabric_hal_msi_attach(int) { return 0; }
// Hot-plug attach and device detach are refused with -1, whereas the MSI and AER entries return 0
// without doing anything.
FABRIC_API int fabric_hal_hotplug_attach(int) { return -1; }
FABRIC_API void fabric_hal_hotplug_detach(int) {}
FABRIC_API int fabric_hal_device_detach(int) { return -1; }
FABRIC_API void fabric_hal_pci_detach(int) {}
FABRIC_API int fabric_hal_aer_handler(int) { return 0; }
FABRIC_API int fabric_hal_get_device_status(int) { return 2; }

// All ones is also what a PCI read of an absent device yields, so a caller can treat both cases
// alike.
FABRIC_API uint32_t fabric_hal_read(soc_cm_dev_t *dev, uint32_t addr) {
    return call(dev, &linux_bde_ops_t::read, 0xFFFFFFFFu, addr);
}

FABRIC_API void fabric_hal_write(soc_cm_dev_t *dev, uint32_t addr, uint32_t data) {
    (void)call(dev, &linux_bde_ops_t::write, 0, addr, data);
}

FABRIC_API uint32_t fabric_hal_iproc_read(soc_cm_dev_t *dev, uint32_t addr) {
    return call(dev, &linux_bde_ops_t::iproc_read, 0xFFFFFFFFu, addr);
}

FABRIC_API void fabric_hal_iproc_write(soc_cm_dev_t *dev, uint32_t addr, uint32_t data) {
    (void)call(dev, &linux_bde_ops_t::iproc_write, 0, addr, data);
}

FABRIC_API uint32_t fabric_hal_pci_conf_read(soc_cm_dev_t *dev, uint32_t addr) {
    return call(dev, &linux_bde_ops_t::pci_conf_read, 0xFFFFFFFFu, addr);
}

FABRIC_API void fabric_hal_pci_conf_write(soc_cm_dev_t *dev, uint32_t addr, uint32_t data) {
    (void)call(dev, &linux_bde_ops_t::pci_conf_write, 0, addr, data);
}

FABRIC_API void *fabric_hal_salloc(soc_cm_dev_t *dev, int size, const char *name) {
    HAL_TRC(106, "dds", "fabric_salloc unit %d size %d name %s\n\n", dev != nullptr ? dev->unit : -1, size,
            name != nullptr ? name : "");
    return call(dev, &linux_bde_ops_t::salloc, static_cast<void *>(nullptr), size, name);
}

FABRIC_API void fabric_hal_sfree(soc_cm_dev_t *dev, void *ptr) { call_void(dev, &linux_bde_ops_t::sfree, ptr); }

FABRIC_API int fabric_hal_sflush(soc_cm_dev_t *dev, void *addr, int length) {
    return call(dev, &linux_bde_ops_t::sflush, 0, addr, length);
}

FABRIC_API int fabric_hal_sinval(soc_cm_dev_t *dev, void *addr, int length) {
    return call(dev, &linux_bde_ops_t::sinval, 0, addr, length);
}

FABRIC_API uintptr_t fabric_hal_l2p(soc_cm_dev_t *dev, void *vaddr) {
    // Without a device the translation uses the BDE of table entry 0 and its device 0, so that
    // entry must have been filled first; otherwise the result is 0.
    if (dev == nullptr) {
        fabric_pci_info_t *table = sfe_pd_ctx_p->pci_info_table;
        linux_bde_ops_t *ops = table != nullptr ? ops_of(&table[0]) : nullptr;
        return ops != nullptr && ops->l2p != nullptr ? static_cast<uintptr_t>(ops->l2p(0, vaddr)) : 0;
    }
    return static_cast<uintptr_t>(call(dev, &linux_bde_ops_t::l2p, uint64_t{0}, vaddr));
}

FABRIC_API void *fabric_hal_p2l(soc_cm_dev_t *dev, uintptr_t paddr) {
    if (dev == nullptr) {
        fabric_pci_info_t *table = sfe_pd_ctx_p->pci_info_table;
        linux_bde_ops_t *ops = table != nullptr ? ops_of(&table[0]) : nullptr;
        return ops != nullptr && ops->p2l != nullptr ? ops->p2l(0, paddr) : nullptr;
    }
    return call(dev, &linux_bde_ops_t::p2l, static_cast<void *>(nullptr), static_cast<uint64_t>(paddr));
}

// Connects nothing and reports success; the BDE interrupt is hooked up in
// fabric_hal_interrupt_attach.
FABRIC_API int fabric_hal_interrupt_connect(soc_cm_dev_t *, soc_cm_isr_func_t, void *) { return 0; }

FABRIC_API int fabric_hal_interrupt_disconnect(soc_cm_dev_t *dev) {
    HAL_TRC(107, "d", "fabric_interrupt_disconnect unit %d\n\n", dev != nullptr ? dev->unit : -1);
    return 0;
}

FABRIC_API int fabric_spi_read(int, uint32_t, uint8_t *, int) { return 0; }
FABRIC_API int fabric_spi_write(int, uint32_t, const uint8_t *, int) { return 0; }

// Sets both bits in one write, 0x0 becoming 0x6, and is the one caller that goes through the BDE's
// configuration access.
FABRIC_API int fabric_hal_unit_enable(int unit, fabric_pci_info_t *entry) {
    return command_update("fabric_hal_unit_enable", unit, entry, true, kCmdMemory | kCmdMaster, 0);
}

// With both bits clear the device neither answers memory accesses to its BARs nor starts DMA.
FABRIC_API int fabric_hal_unit_disable(int unit, fabric_pci_info_t *entry) {
    return command_update("fabric_hal_unit_disable", unit, entry, false, 0, kCmdMemory | kCmdMaster);
}

FABRIC_API int fabric_hal_unit_master_enable(int unit, fabric_pci_info_t *entry) {
    return command_update("fabric_hal_unit_master_enable", unit, entry, false, kCmdMaster, 0);
}

FABRIC_API int fabric_hal_unit_master_disable(int unit, fabric_pci_info_t *entry) {
    return command_update("fabric_hal_unit_master_disable", unit, entry, false, 0, kCmdMaster);
}

FABRIC_API int fabric_hal_unit_memory_enable(int unit, fabric_pci_info_t *entry) {
    return command_update("fabric_hal_unit_memory_enable", unit, entry, false, kCmdMemory, 0);
}

FABRIC_API int fabric_hal_unit_memory_disable(int unit, fabric_pci_info_t *entry) {
    return command_update("fabric_hal_unit_memory_disable", unit, entry, false, 0, kCmdMemory);
}

FABRIC_API void fabric_interrupt_handler(void *arg) {
    const sfe_pd_ctx_t *ctx = sfe_pd_ctx_p;
    const auto *entry = static_cast<const fabric_pci_info_t *>(arg);
    if (ctx->irqm_all_device_handler == nullptr || entry == nullptr) {
        return;
    }
    // The driver's handler takes a unit: the entry's place in the table, which
    // differs from its BDE number where the board's bus order does.
    const fabric_pci_info_t *table = ctx->pci_info_table;
    uint32_t unit = static_cast<uint32_t>(entry->bde_dev);
    // The range test comes first because subtracting pointers has a meaning only within one array.
    // With the bus vector {17, 15}, BDE device 0 on bus 15 is recorded in table[1], so its
    // interrupt is handled as unit 1, not 0.
    if (table != nullptr && entry >= table && entry < table + FABRIC_HAL_MAX_PCI_DEVICES) {
        unit = static_cast<uint32_t>(entry - table);
    }
    (void)ctx->irqm_all_device_handler(unit);
}

}  // extern "C"
