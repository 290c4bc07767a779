// board/spi.cpp: the serial peripheral bus: device table, selection with its owner checks, and
// bursts through the controller's FIFO polled against the time base.
#include "board/spi.h"

#include <array>

#include "board/platform.h"
#include "platform/hw/regbus.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/timer.h"

namespace {

constexpr u16 SPI_CS_NONE = 0xFF;  // an operation given this mask does nothing
constexpr u32 SPI_BUSES = 3;

struct SpiController;
struct SpiDeviceRec;

struct SpiBus {
    SpiController *controller;
    u8 locking;
    SpiDeviceRec *selected;  // null: none
    u8 pending_address;
    u8 burst_started;
    KMutex mutex;            // threads waiting for the bus queue on it
};

struct SpiDeviceRec {
    SpiBus *bus;
    u8 select_set;   // 1: selected by setting the chip-select bits; 0: by clearing them
    u8 idle_high;    // the idle level of the chip-select bits
    u8 mode;
    u16 cs_mask;
    u8 address;      // sent first; 0: none
    KMutex *owner_lock;
    KThread *owner_thread;
    bool owner_set;  // owner_thread holds the first user (null is the controller context)
};

struct SpiController {
    const SpiControllerOps *ops;
    SpiDeviceRec *holder;
    KMutex mutex;
};

u16 g_cs_shadow;
// The controller's mode as the driver last set it: one register for all three buses.
u8 g_mode;
bool g_initialised;
SpiController g_controller = {&kSpiControllerOps, nullptr, {}};
std::array<SpiBus, SPI_BUSES> g_buses = {{
    {&g_controller, 0, nullptr, 0, 0, {}},
    {&g_controller, 1, nullptr, 0, 0, {}},
    {&g_controller, 1, nullptr, 0, 0, {}},
}};

// The device table (bus, select polarity, idle level, mode, chip-select mask, address byte).
std::array<SpiDeviceRec, SPI_DEVICES> g_devices = {{
    {&g_buses[0], 0, 0, 0x41, 0x0001, 0x00, nullptr, nullptr, false},  // converter
    {&g_buses[2], 0, 1, 0x43, 0x0004, 0x06, nullptr, nullptr, false},  // display data
    {&g_buses[2], 0, 1, 0x43, 0x0004, 0x02, nullptr, nullptr, false},  // display commands
    {&g_buses[2], 0, 1, 0x43, 0x0004, 0x08, nullptr, nullptr, false},  // display reset
    {&g_buses[2], 0, 1, 0x43, 0x0004, 0x10, nullptr, nullptr, false},  // no user
    {&g_buses[2], 0, 1, 0x43, 0x0004, 0x01, nullptr, nullptr, false},  // output expander
    {&g_buses[2], 0, 1, 0x43, 0x0004, 0x80, nullptr, nullptr, false},  // front-panel arm
    {&g_buses[2], 0, 1, 0x43, 0x0004, 0x00, nullptr, nullptr, false},  // revision byte
    {&g_buses[1], 1, 0, 0x46, 0x0020, 0x00, nullptr, nullptr, false},  // real-time clock
    {&g_buses[1], 0, 1, 0xC6, 0x0040, 0x00, nullptr, nullptr, false},  // accelerometer
}};

// --- The controller's operations --------------------------------------------------------------

void ctl_cs_write(void) { reg_write32(SPI_REG_CS, g_cs_shadow); }

void ctl_init(void) {
    g_cs_shadow = 0;
    irq2_mask_clear(IRQ2_BIT_SPI);
    for (u32 i = 0; i < SPI_FIFO_BYTES; ++i) {
        (void)reg_read32(SPI_REG_DATA);
    }
}

u32 ctl_burst_complete(void) { return reg_read32(SPI_REG_STATUS) & SPI_STATUS_COMPLETE; }

void ctl_mode_select(u8 mode) {
    reg_write32(SPI_REG_MODE, 0);
    reg_write32(SPI_REG_MODE, mode & 0xC0u);
    reg_write32(SPI_REG_MODE, mode);
}

void ctl_mode_deselect(u8 mode) {
    reg_write32(SPI_REG_MODE, mode & 0x3Fu);
    reg_write32(SPI_REG_MODE, 0);
}

void ctl_cs_update(u16 mask, bool set) {
    if (mask == SPI_CS_NONE) {
        return;
    }
    g_cs_shadow =
        set ? static_cast<u16>(g_cs_shadow | mask) : static_cast<u16>(g_cs_shadow & ~mask);
}

void ctl_cs_set(u16 mask) {
    if (mask == SPI_CS_NONE) {
        return;
    }
    ctl_cs_update(mask, true);
    ctl_cs_write();
}

void ctl_cs_clear(u16 mask) {
    if (mask == SPI_CS_NONE) {
        return;
    }
    ctl_cs_update(mask, false);
    ctl_cs_write();
}

u32 ctl_cs_test(u16 mask) {
    if (mask == SPI_CS_NONE) {
        return 0;
    }
    return (g_cs_shadow & mask) == mask ? 1 : 0;
}

u32 ctl_transmit_burst(u8, const u8 *tx, u32 remaining, u8 address, bool) {
    u32 room = SPI_FIFO_BYTES;
    if (address != 0) {
        reg_write32(SPI_REG_DATA, address);
        --room;
    }
    const u32 count = remaining < room ? remaining : room;
    for (u32 i = 0; i < count; ++i) {
        reg_write32(SPI_REG_DATA, tx != nullptr ? tx[i] : 0);
    }
    return count;
}

u32 ctl_receive(void) { return reg_read32(SPI_REG_DATA) & 0xFFu; }

// --- Locks and checks ---------------------------------------------------------------------------

u32 device_index(const SpiDeviceRec *d) { return static_cast<u32>(d - g_devices.data()); }

SpiDeviceRec *device_checked(u32 device, const void *caller) {
    if (device >= SPI_DEVICES) {
        fatal(device, SPI_DEVICES, caller);
    }
    if (!g_initialised) {
        fatal(0, 0, caller);
    }
    return &g_devices[device];
}

bool held_by_caller(const KMutex *m) { return m->locked != 0 && m->owner == kthread_self(); }

void controller_lock(SpiDeviceRec *d, const void *caller) {
    if (!kmutex_lock(&g_controller.mutex)) {
        fatal(device_index(d), SPI_FATAL_CONTROLLER_BUSY, caller);
    }
    if (g_controller.holder != nullptr) {
        fatal(device_index(d), SPI_FATAL_CONTROLLER_BUSY, caller);
    }
    g_controller.holder = d;
}

void controller_unlock(void) {
    g_controller.holder = nullptr;
    kmutex_unlock(&g_controller.mutex);
}

// Polls the burst-complete bit; more than SPI_BURST_LIMIT_US is fatal.
void wait_burst(SpiDeviceRec *d, const void *caller) {
    u64 start = sys_time_us();
    while (g_controller.ops->burst_complete() == 0) {
        const u64 now = sys_time_us();
        if (now < start) {
            evlog_record(SPI_EVLOG_TIME_BACKWARDS, caller, static_cast<u32>(now),
                         static_cast<u32>(start));
            start = now;
        }
        if (now - start > SPI_BURST_LIMIT_US) {
            fatal(device_index(d), SPI_FATAL_BURST_TIME, caller);
        }
    }
}

void select_device(SpiDeviceRec *d, const void *caller) {
    SpiBus *b = d->bus;
    if (b->locking != 0 && !kmutex_lock(&b->mutex)) {
        fatal(device_index(d), SPI_FATAL_DOUBLE_SELECT, caller);
    }
    if (b->selected != nullptr) {
        fatal(device_index(d), SPI_FATAL_DOUBLE_SELECT, caller);
    }
    b->selected = d;
    if (d->owner_lock != nullptr) {
        if (!held_by_caller(d->owner_lock)) {
            fatal(device_index(d), SPI_FATAL_OWNER, caller);
        }
    } else if (!d->owner_set) {
        d->owner_set = true;
        d->owner_thread = kthread_self();
    } else if (d->owner_thread != kthread_self()) {
        fatal(device_index(d), SPI_FATAL_OWNER, caller);
    }
    controller_lock(d, caller);
    g_controller.ops->mode_select(d->mode);
    g_mode = d->mode;
    if (d->select_set != 0) {
        g_controller.ops->cs_set(d->cs_mask);
    } else {
        g_controller.ops->cs_clear(d->cs_mask);
    }
    controller_unlock();
}

void send_device(SpiDeviceRec *d, const u8 *tx, u8 *rx, u32 length, const void *caller) {
    SpiBus *b = d->bus;
    if ((b->locking != 0 && !held_by_caller(&b->mutex)) || b->selected != d) {
        fatal(device_index(d), SPI_FATAL_NOT_SELECTED, caller);
    }
    b->pending_address = d->address;
    u32 done = 0;
    while (done < length || b->pending_address != 0) {
        controller_lock(d, caller);
        if (g_mode != d->mode) {
            // A transfer on another bus came between (the mode register is the controller's and
            // its end cleared it): the device's mode again, and its address byte again to open
            // the new frame.
            g_controller.ops->mode_select(d->mode);
            g_mode = d->mode;
            b->pending_address = d->address;
        }
        const u8 address = b->pending_address;
        const u32 count = g_controller.ops->transmit_burst(
            d->mode, tx != nullptr ? tx + done : nullptr, length - done, address, rx == nullptr);
        if (g_controller.holder == nullptr) {
            fatal(device_index(d), SPI_FATAL_CONTROLLER_BUSY, caller);
        }
        b->burst_started = 1;
        wait_burst(d, caller);
        // Every byte sent clocked one in: the one during the address byte is dropped.
        if (address != 0) {
            (void)g_controller.ops->receive();
        }
        for (u32 i = 0; i < count; ++i) {
            const u8 in = static_cast<u8>(g_controller.ops->receive());
            if (rx != nullptr) {
                rx[done + i] = in;
            }
        }
        if ((reg_read32(SPI_REG_STATUS) & SPI_STATUS_RX_ERROR) != 0) {
            fatal(device_index(d), SPI_FATAL_RX_ERROR, caller);
        }
        b->pending_address = 0;
        b->burst_started = 0;
        controller_unlock();
        done += count;
    }
}

void deselect_device(SpiDeviceRec *d, const void *caller) {
    SpiBus *b = d->bus;
    if (b->selected == nullptr) {
        fatal(device_index(d), SPI_FATAL_NO_SELECTION, caller);
    }
    controller_lock(d, caller);
    if (d->select_set != 0) {
        g_controller.ops->cs_clear(d->cs_mask);
    } else {
        g_controller.ops->cs_set(d->cs_mask);
    }
    g_controller.ops->mode_deselect(d->mode);
    g_mode = 0;
    controller_unlock();
    b->selected = nullptr;
    if (b->locking != 0) {
        kmutex_unlock(&b->mutex);
    }
}

}  // namespace

const SpiControllerOps kSpiControllerOps = {
    .init = ctl_init,
    .burst_complete = ctl_burst_complete,
    .mode_select = ctl_mode_select,
    .mode_deselect = ctl_mode_deselect,
    .cs_update = ctl_cs_update,
    .cs_write = ctl_cs_write,
    .cs_set = ctl_cs_set,
    .cs_clear = ctl_cs_clear,
    .cs_test = ctl_cs_test,
    .transmit_burst = ctl_transmit_burst,
    .receive = ctl_receive,
};

void spi_init(void) {
    if (g_initialised) {
        fatal(0, 0, SYS_HERE());
    }
    g_controller.ops->init();
    g_mode = 0;
    g_controller.holder = nullptr;
    kmutex_init(&g_controller.mutex);
    spi_devices_idle();
    for (SpiBus &b : g_buses) {
        b.selected = nullptr;
        b.pending_address = 0;
        b.burst_started = 0;
        kmutex_init(&b.mutex);
    }
    g_initialised = true;
}

void spi_devices_idle(void) {
    for (SpiDeviceRec &d : g_devices) {
        d.owner_lock = nullptr;
        d.owner_thread = nullptr;
        d.owner_set = false;
        g_controller.ops->cs_update(d.cs_mask, d.idle_high != 0);
    }
    g_controller.ops->cs_write();
}

void spi_shutdown(void) {
    if (!g_initialised) {
        fatal(0, 0, SYS_HERE());
    }
    g_initialised = false;
    spi_devices_idle();
    for (SpiBus &b : g_buses) {
        if (b.selected != nullptr) {
            evlog_record(SPI_EVLOG_SELECTED_AT_SHUTDOWN, SYS_HERE(), device_index(b.selected), 0);
            b.selected = nullptr;
            if (held_by_caller(&b.mutex)) {
                kmutex_unlock(&b.mutex);
            }
        }
        kmutex_destroy(&b.mutex);
    }
    kmutex_destroy(&g_controller.mutex);
}

bool spi_initialised(void) { return g_initialised; }

void spi_wait_initialised(void) {
    while (!g_initialised) {
        task_sleep_ms(10);
    }
}

void spi_set_owner_lock(u32 device, KMutex *lock) {
    if (device >= SPI_DEVICES || !g_initialised) {
        fatal(device, SPI_DEVICES, SYS_HERE());
    }
    g_devices[device].owner_lock = lock;
}

void spi_transfer(const u8 *tx, u8 *rx, u32 length, u32 device) {
    const void *caller = __builtin_return_address(0);
    SpiDeviceRec *d = device_checked(device, caller);
    select_device(d, caller);
    send_device(d, tx, rx, length, caller);
    deselect_device(d, caller);
}

void spi_select(u32 device) {
    const void *caller = __builtin_return_address(0);
    select_device(device_checked(device, caller), caller);
}

void spi_send(const u8 *tx, u8 *rx, u32 length, u32 device) {
    const void *caller = __builtin_return_address(0);
    send_device(device_checked(device, caller), tx, rx, length, caller);
}

void spi_deselect(u32 device) {
    const void *caller = __builtin_return_address(0);
    deselect_device(device_checked(device, caller), caller);
}
