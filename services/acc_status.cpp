// services/acc_status.cpp
#include "services/acc_status.h"

#include <cstring>

#include "board/iohi.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct AccLink {
    u32 port = PORTMGR_NO_PORT;
    PortHandle *handle = nullptr;
    Timer *retry_timer = nullptr;  // created by the first command sent
    u32 last_value = 0;
    u32 command_outstanding = 0;
    u32 ping_outstanding = 0;
    u8 missed_pings = 0;
    u32 retries_left = 0;
    u32 notify_task = TASK_NONE;
    u16 notify_id = 0;
};
AccLink g_link;

bool link_up() { return portmgr_port_serves(ACC_STATUS_SERVICE, g_link.port) != 0; }

void write_byte(u8 byte) { iohi_accessory_write(&byte); }

// In the PERS task: the retransmission timer ran out.
void retry_call(void *) {
    if (g_link.command_outstanding == 0 || g_link.retries_left == 0) {
        return;
    }
    --g_link.retries_left;
    acc_status_send(static_cast<u8>(g_link.last_value));
}

void retry_expired(void) { msg_post_call(TASK_PERS, retry_call); }

void rx_notify(u32 device_word) {
    (void)device_word;
    msg_post_call(TASK_PERS, acc_status_receive);
}

}  // namespace

void acc_status_send(u8 value) {
    if (!link_up()) {
        return;
    }
    g_link.command_outstanding = 1;
    write_byte(static_cast<u8>(ACC_STATUS_COMMAND | value));
    if (tmr_is_valid(g_link.retry_timer) == 0) {
        g_link.retry_timer = tmr_create_callback(retry_expired);
    }
    tmr_start(g_link.retry_timer, ACC_STATUS_RETRY_MS);
}

void acc_status_set(u32 value) {
    g_link.last_value = value;  // kept even when no port holds the service
    g_link.retries_left = ACC_STATUS_RETRIES;
    acc_status_send(static_cast<u8>(value));
}

void acc_status_resend(void) {
    if (!link_up() || g_link.command_outstanding == 0) {
        return;
    }
    g_link.retries_left = ACC_STATUS_RETRIES;
    acc_status_send(static_cast<u8>(g_link.last_value));
}

void acc_status_ping(void) {
    if (!link_up()) {
        return;
    }
    if (g_link.ping_outstanding == 0) {
        g_link.missed_pings = 0;
        g_link.ping_outstanding = 1;
        write_byte(ACC_STATUS_PING);
        return;
    }
    if (g_link.missed_pings < ACC_STATUS_MISSES_MAX) {
        ++g_link.missed_pings;  // stops at 255: a lost accessory never looks healthy again
    }
    if (g_link.missed_pings == ACC_STATUS_MISSES_BEFORE_NOTIFY) {
        iohi_accessory_notify();  // once per run of misses
        return;
    }
    // Before the report, and after it so that a returning accessory is heard again.
    write_byte(ACC_STATUS_PING);
}

void acc_status_configure(const TaskMessage *message) {
    const u8 *m = reinterpret_cast<const u8 *>(message);
    std::memcpy(&g_link.notify_task, m + 8, sizeof g_link.notify_task);
    std::memcpy(&g_link.notify_id, m + 12, sizeof g_link.notify_id);
}

void acc_status_receive(void *payload) {
    (void)payload;
    PortHandle *h = g_link.handle;
    if (h == nullptr) {
        return;  // the port was taken away after the notification
    }
    u8 buffer[ACC_STATUS_READ_BYTES];
    u32 received = 0;
    for (u16 n = port_read(h, buffer, sizeof buffer); n != 0;
         n = port_read(h, buffer, sizeof buffer)) {
        received += n;
    }
    if (received != 0) {
        g_link.command_outstanding = 0;
        g_link.ping_outstanding = 0;
        g_link.missed_pings = 0;
        if (tmr_is_valid(g_link.retry_timer) != 0) {
            tmr_stop(g_link.retry_timer);
        }
    }
    port_notify_rx(h, 1, 0, rx_notify);
}

int acc_status_attach(PortHandle *handle, u32 service) {
    (void)service;
    g_link.handle = handle;
    g_link.port = portmgr_find_port(handle);
    g_link.command_outstanding = 0;
    g_link.ping_outstanding = 0;
    g_link.missed_pings = 0;
    port_discard_rx(handle);
    port_notify_rx(handle, 1, 0, rx_notify);
    return 0;
}

void acc_status_detach(PortHandle *handle) {
    if (handle != g_link.handle) {
        return;
    }
    port_cancel_rx_notify(handle);
    g_link.handle = nullptr;
    g_link.port = PORTMGR_NO_PORT;
}

const PortClientOps ACC_STATUS_PORT_OPS = {acc_status_attach, acc_status_detach, nullptr, nullptr};

PortHandle *acc_status_port_handle(void) { return g_link.handle; }
u32 acc_status_notify_task(void) { return g_link.notify_task; }
u16 acc_status_notify_id(void) { return g_link.notify_id; }

AccStatusState acc_status_state(void) {
    return {g_link.port, g_link.last_value, g_link.command_outstanding, g_link.ping_outstanding,
            g_link.missed_pings, g_link.retries_left};
}
