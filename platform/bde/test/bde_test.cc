/*
 * Exercises the BDE through its C interface, its ops table and its control commands, against a
 * simulated card built from a sample file. The fixture creates a card and one BDE instance for
 * each test, then destroys the instance and resets the shared BDE state, since that state outlives
 * a single test. Interrupt tests must wait for delivery before looking at results, because
 * handlers run on another thread. The last test forks, as device holds only conflict between
 * processes.
 */
#include "linux_bde.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "bde_test.h"
#include "ctlchan_test.h"
#include "fabric_test_card.h"
#include "pcibus.h"

namespace {

using fabric_test::format;

class Bde : public ::testing::Test {
protected:
    void SetUp() override {
        // The bus is restored before the create because the create probes it, and the device list
        // is whatever that probe finds. The card already exists here, being built by its member
        // initializer.
        ASSERT_EQ(pcibus_restore(), 0);
        ASSERT_EQ(linux_bde_create(nullptr, &ops_), 0);
    }
    void TearDown() override {
        EXPECT_EQ(linux_bde_destroy(ops_), 0);
        // Drops the pool, faults, handlers and device holds, which belong to the process and would
        // otherwise carry over into the next test.
        bde_test_reset();
        card_.reset();
        pcibus_restore();
    }
    std::vector<std::string> devices() {
        std::vector<std::string> out;
        for (int d = 0; d < ops_->num_devices(LINUX_BDE_ALL_DEVICES); d++) {
            const linux_bde_dev_t *dev = ops_->get_dev(d);
            out.push_back(format("%04x/%u phys 0x%llx type 0x%x", dev->device, dev->rev,
                                 static_cast<unsigned long long>(dev->phys_address), ops_->get_dev_type(d)));
        }
        return out;
    }

    std::unique_ptr<fabric_test::SimCard> card_ =
        std::make_unique<fabric_test::SimCard>("0/FC0", fabric_test::read_file(SIMROUTER_SAMPLE));
    linux_bde_ops_t *ops_ = nullptr;
};

TEST_F(Bde, DevicesOfTheCardInBusOrder) {
    EXPECT_EQ(devices(),
              (std::vector<std::string>{"8790/1 phys 0x3801800000 type 0x101", "8790/1 phys 0x3802800000 type 0x101",
                                        "8790/1 phys 0x3804800000 type 0x101"}));
    EXPECT_EQ(ops_->num_devices(7), 0);
    linux_bde_dev_t found[LINUX_BDE_MAX_DEVICES];
    uint8_t count = 0;
    // Room for two of three devices: the count still reports 3.
    ASSERT_EQ(linux_bde_find_devices(found, 2, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(found[1].phys_address, 0x3802800000ull);
    EXPECT_EQ(found[1].base_address, ops_->get_dev(1)->base_address);

    // Hidden from the dump is still on the bus; removed is gone at the next probe.
    ASSERT_EQ(pcibus_hide(0), 0);
    ASSERT_EQ(pcibus_remove(2), 0);
    ASSERT_EQ(linux_bde_find_devices(found, LINUX_BDE_MAX_DEVICES, &count), 0);
    EXPECT_EQ(count, 2);
    // The former device 2 is now device 1. The instance created before the removal sees this too,
    // because the device list is shared.
    EXPECT_EQ(devices()[1], "8790/1 phys 0x3804800000 type 0x101");
    EXPECT_EQ(ops_->get_dev(2), nullptr);
}

TEST_F(Bde, ConfigurationRegistersAndIproc) {
    const uint32_t cmd = ops_->pci_conf_read(1, 4);
    EXPECT_EQ(cmd & 0xffff, 0x0002u);
    ASSERT_EQ(ops_->pci_conf_write(1, 4, cmd | 6), 0);
    uint32_t v = 0;
    ASSERT_EQ(pcibus_config_read(2, 4, &v), 0);  // device 1 is the ASIC on bus 2
    EXPECT_EQ(v & 0xffff, 0x0006u);
    // Config word 0 holds the device ID in the upper half and the vendor ID in the lower.
    EXPECT_EQ(ops_->pci_conf_read(1, 0), 0x879014e4u);

    EXPECT_EQ(ops_->write(0, 0x100, 0xabcd), 0);
    EXPECT_EQ(ops_->read(0, 0x100), 0xabcdu);
    // base_address exposes the same storage as read and write: byte address 0x100 is word 0x40.
    EXPECT_EQ(reinterpret_cast<uint32_t *>(ops_->get_dev(0)->base_address)[0x40], 0xabcdu);
    EXPECT_EQ(ops_->read(1, 0x100), 0u);
    // The first address past the window.
    EXPECT_EQ(ops_->write(0, LINUX_BDE_REG_WINDOW, 1), -1);
    EXPECT_EQ(ops_->iproc_write(2, 0x18000000, 7), 0);
    EXPECT_EQ(ops_->iproc_read(2, 0x18000000), 7u);

    EXPECT_EQ(ops_->read(3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(ops_->pci_conf_read(-1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(ops_->pci_conf_write(9, 4, 0), -1);
    int be[3] = {7, 7, 7};
    ops_->pci_bus_features(0, &be[0], &be[1], &be[2]);
    EXPECT_EQ(be[0] + be[1] + be[2], 0);
}

TEST_F(Bde, DmaPool) {
    EXPECT_EQ(linux_bde_dma_alloc(64, "early"), nullptr);  // no pool before the attach
    EXPECT_EQ(linux_bde_instance_attach(0x8, 8), -4);      // no device 3
    EXPECT_EQ(linux_bde_instance_attach(0x7, 0), -4);
    ASSERT_EQ(linux_bde_instance_attach(0x5, 8), 0);
    ASSERT_EQ(linux_bde_instance_attach(0x2, 16), 0);  // the pool stays
    EXPECT_EQ(bde_test_attached_mask(), 0x7u);
    EXPECT_EQ(bde_test_dma_size_mb(), 8);

    void *a = ops_->salloc(0, 100, "a");
    void *b = ops_->salloc(2, 3670016, "fgid");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ops_->l2p(1, a), LINUX_BDE_DMA_PHYS_BASE);
    // The 100 bytes of the first block are rounded up to 128, so the second starts there.
    EXPECT_EQ(ops_->l2p(0, b), LINUX_BDE_DMA_PHYS_BASE + 128);
    EXPECT_EQ(ops_->p2l(0, LINUX_BDE_DMA_PHYS_BASE + 128), b);
    // The address of a local variable lies outside the pool.
    EXPECT_EQ(ops_->l2p(0, &a), 0u);
    EXPECT_EQ(ops_->p2l(0, 0x1000), nullptr);
    EXPECT_EQ(bde_test_dma_in_use(), 128u + 3670016u);
    // Of 8388608 bytes, 128 + 3670016 are taken, leaving 4718464, less than the 5242880 asked for.
    EXPECT_EQ(ops_->salloc(0, 5 << 20, "too much"), nullptr);
    EXPECT_EQ(ops_->salloc(0, 0, "nothing"), nullptr);
    ops_->sfree(0, a);
    void *c = linux_bde_dma_alloc(64, "c");
    EXPECT_EQ(c, a);  // the freed block is used again
    linux_bde_dma_free(c);
    linux_bde_dma_free(b);
    EXPECT_EQ(bde_test_dma_in_use(), 0u);
    EXPECT_EQ(ops_->sflush(0, b, 64), 0);
    EXPECT_EQ(ops_->sinval(0, b, 64), 0);
}

// Records which device interrupted and on which thread. The handler's data is a pair of this
// object and a device number, so both must outlive delivery.
struct Hits {
    std::mutex mutex;
    std::vector<std::string> seen;
    static void isr(void *data) {
        auto *h = static_cast<std::pair<Hits *, int> *>(data);
        std::lock_guard<std::mutex> lock(h->first->mutex);
        h->first->seen.push_back(format("device %d on %s", h->second,
                                        pthread_equal(pthread_self(), h->first->test_thread) ? "test" : "bde"));
    }
    // Set on the thread that constructs the object, giving the handler something to compare its
    // own thread with.
    pthread_t test_thread = pthread_self();
};

TEST_F(Bde, InterruptsOnTheBdeThread) {
    Hits hits;
    std::pair<Hits *, int> d0{&hits, 0}, d2{&hits, 2};
    EXPECT_EQ(ops_->interrupt_connect(3, Hits::isr, &d0), -3);
    ASSERT_EQ(ops_->interrupt_connect(0, Hits::isr, &d0), 0);
    ASSERT_EQ(ops_->interrupt_connect(2, Hits::isr, &d2), 0);
    EXPECT_EQ(bde_test_raise(2), 0);
    EXPECT_EQ(ctlchan_test_run("bde irq 0"), "interrupt of device 0 raised\n");
    EXPECT_EQ(bde_test_raise(2), 0);
    // No handler on device 1: this counts as spurious and is not queued, so the wait below expects
    // three deliveries.
    EXPECT_EQ(bde_test_raise(1), -3);
    // Needed before reading hits.seen without its mutex: it returns only after the three handlers
    // have finished.
    bde_test_wait_delivered();
    EXPECT_EQ(hits.seen, (std::vector<std::string>{"device 2 on bde", "device 0 on bde", "device 2 on bde"}));
    EXPECT_EQ(bde_test_spurious(), 1u);
    EXPECT_EQ(ops_->interrupt_disconnect(2), 0);
    EXPECT_EQ(ops_->interrupt_disconnect(2), -3);
    EXPECT_EQ(ctlchan_test_run("bde irq 2"), "ERROR device 2 has no interrupt handler\n");
}

TEST_F(Bde, FaultsAndInstances) {
    EXPECT_EQ(ctlchan_test_run("bde fail create -16"), "");
    linux_bde_ops_t *other = nullptr;
    // The command gave no count, so one call fails and the next succeeds.
    EXPECT_EQ(linux_bde_create(nullptr, &other), -16);
    ASSERT_EQ(linux_bde_create(nullptr, &other), 0);
    EXPECT_NE(other, ops_);
    EXPECT_EQ(bde_test_instances(), 2);
    EXPECT_EQ(linux_bde_destroy(other), 0);
    EXPECT_EQ(linux_bde_destroy(other), -4);
    EXPECT_EQ(bde_test_instances(), 1);

    ASSERT_EQ(linux_bde_instance_attach(0x1, 8), 0);
    // Both allocation paths, the C function and the ops table, use up the same two failures.
    EXPECT_EQ(ctlchan_test_run("bde fail salloc -2 2"), "");
    EXPECT_EQ(linux_bde_dma_alloc(64, "x"), nullptr);
    EXPECT_EQ(ops_->salloc(0, 64, "y"), nullptr);
    void *z = ops_->salloc(0, 64, "z");
    EXPECT_NE(z, nullptr);
    const std::string state = ctlchan_test_run("bde state");
    EXPECT_NE(state.find("3 devices, 1 instance, attached 0x1"), std::string::npos) << state;
    EXPECT_NE(state.find("dma pool 8 MiB, 64 bytes in 1 blocks"), std::string::npos) << state;
    ops_->sfree(0, z);

    EXPECT_EQ(ctlchan_test_run("bde fail find -5 -1"), "");
    uint8_t count = 9;
    // A null array is allowed when max is 0. The fault keeps firing because its count is -1, until
    // a result of 0 clears it.
    EXPECT_EQ(linux_bde_find_devices(nullptr, 0, &count), -5);
    EXPECT_EQ(linux_bde_find_devices(nullptr, 0, &count), -5);
    EXPECT_EQ(ctlchan_test_run("bde fail find 0"), "");
    EXPECT_EQ(linux_bde_find_devices(nullptr, 0, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ctlchan_test_run("bde fail reboot -1").substr(0, 12), "ERROR usage:");
    EXPECT_EQ(ctlchan_test_run("bde fail salloc 5"), "ERROR bad result or count\n");
}

// A card's devices go to one process at a time: another process's attach of
// a device it holds is refused while it lives, and goes through once it is
// gone; the holder attaches again freely.
TEST_F(Bde, ADeviceHeldByAnotherProcessIsNotAttached) {
    // The child reports its attach result through up. Nothing is ever written to keep; reading it
    // merely keeps the child, and so its lock, alive.
    int up[2], keep[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(keep), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(up[0]);
        // Without this the child's own copy of the write end would keep its read from seeing end
        // of file if the parent went away.
        close(keep[1]);
        const char rc = static_cast<char>(linux_bde_instance_attach(0x2, 8));
        if (write(up[1], &rc, 1) != 1) _exit(1);
        char c;
        while (read(keep[0], &c, 1) < 0) {
        }
        _exit(0);
    }
    close(up[1]);
    close(keep[0]);
    char rc = 1;
    // Blocks until the child has attached, so the refusal below does not depend on timing.
    ASSERT_EQ(read(up[0], &rc, 1), 1);
    EXPECT_EQ(rc, 0);
    // Mask 0x3 wants devices 0 and 1, and the child has device 1. The lock on device 0 is given
    // back, and the attached mask stays 0.
    EXPECT_EQ(linux_bde_instance_attach(0x3, 8), -10);
    EXPECT_EQ(bde_test_attached_mask(), 0u);
    EXPECT_EQ(linux_bde_instance_attach(0x5, 8), 0);  // what the other does not hold
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // Once the child is reaped, the kernel has released its lock, so the attach of all three can
    // succeed.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(up[0]);
    close(keep[1]);
    EXPECT_EQ(linux_bde_instance_attach(0x7, 8), 0);
    EXPECT_EQ(linux_bde_instance_attach(0x7, 8), 0);
    EXPECT_EQ(bde_test_attached_mask(), 0x7u);
}

}  // namespace
