// bluetooth/bt_uart.cpp
#include "bluetooth/bt_uart.h"

#include "bluetooth/bt_start.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/btkit/btkit.h"
#include "platform/kernel/kernel.h"
#include "ports/port.h"
#include "ports/portmgr.h"

namespace {

PortHandle *volatile g_slots[BT_UART_SLOTS];
KSem g_rx_sem;
bool g_rx_sem_ready;

const PortClientOps kClientOps = {bt_uart_on_assign, bt_uart_on_release, nullptr, nullptr};

void rx_ready(u32) { ksem_post(&g_rx_sem); }

u16 kit_read(u8 *buffer, u16 length) { return bt_uart_read(0, buffer, length, BT_KIT_READ_MS); }

u16 kit_write(const u8 *data, u16 length) {
    const u16 n = bt_uart_write(0, data, length);
    if (n != length) {
        evlog_record_input(BT_EVLOG_KIT_SHORT_WRITE, SYS_HERE(), n, length);
    }
    return n;
}

void kit_flush(void) {}

const BtKitTransportOps kTransport = {kit_read, kit_write, kit_flush};

void check_slot(u32 slot, u32 length) {
    if (slot >= BT_UART_SLOTS || length > 0xFFFF) {
        fatal(slot, length, SYS_HERE());
    }
}

}  // namespace

void bt_uart_claim(void) {
    portmgr_post_release(BT_UART_PORT);
    portmgr_post_assign(BT_UART_PORT, BT_UART_SERVICE, &kClientOps);
}

void bt_uart_release(void) { portmgr_post_release(BT_UART_PORT); }

int bt_uart_on_assign(PortHandle *handle, u32 service) {
    (void)service;
    if (g_slots[0] != nullptr) {
        fatal(sys_addr32(g_slots[0]), 0, SYS_HERE());
    }
    g_slots[0] = handle;
    PortConfig cfg{BT_UART_BAUD_CODE, 0, 0, 0, 0};
    port_set_config(handle, &cfg);
    port_discard_rx(handle);
    bt_start_resume();
    return 0;
}

void bt_uart_on_release(PortHandle *handle) {
    if (handle != g_slots[0]) {
        fatal(sys_addr32(handle), sys_addr32(g_slots[0]), SYS_HERE());
    }
    port_abort_wait(handle);
    port_cancel_rx_notify(handle);
    g_slots[0] = nullptr;
    bt_stop_finish();
}

u16 bt_uart_write(u32 slot, const u8 *data, u16 length) {
    check_slot(slot, length);
    PortHandle *h = g_slots[slot];
    if (h == nullptr) {
        return length;
    }
    return port_write_wait(h, data, length);
}

u16 bt_uart_read(u32 slot, u8 *buffer, u16 length, u32 ms) {
    check_slot(slot, length);
    PortHandle *h = g_slots[slot];
    if (h == nullptr) {
        kthread_delay(ms / KCLOCK_TICK_MS);
        return 0;
    }
    return port_read_wait(h, buffer, length);
}

u16 bt_uart_read_timed(u8 *buffer, u16 length, u32 ms) {
    if (!g_rx_sem_ready) {
        ksem_init(&g_rx_sem, 0);
        g_rx_sem_ready = true;
    }
    const u64 deadline = kclock_ticks() + (ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS;
    u16 got = 0;
    while (got < length) {
        PortHandle *h = g_slots[0];
        if (h == nullptr) {
            kthread_delay(ms / KCLOCK_TICK_MS);
            return got;
        }
        got = static_cast<u16>(got + port_read(h, buffer + got, static_cast<u16>(length - got)));
        if (got == length) {
            break;
        }
        const u64 now = kclock_ticks();
        if (now >= deadline) {
            break;
        }
        while (ksem_trywait(&g_rx_sem)) {
        }
        const u16 want = static_cast<u16>(length - got);
        port_notify_rx(h, want > 600 ? 600 : want,
                       static_cast<u16>((deadline - now) * KCLOCK_TICK_MS), rx_ready);
        if (!ksem_timed_wait(&g_rx_sem, deadline + 1)) {
            port_cancel_rx_notify(h);
        }
    }
    return got;
}

void bt_uart_hooks_install(void) { btkit_install_transport(&kTransport); }

PortHandle *bt_uart_port(void) { return g_slots[0]; }
