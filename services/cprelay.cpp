// services/cprelay.cpp
#include "services/cprelay.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "services/svcc_carrier.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

namespace {

struct Entry {
    u8 value;
    u32 command;
};

struct Relay {
    u32 state;
    u32 last_sent;
    Entry ring[CPRELAY_RING];
    u8 write;
    u8 read;
    u8 count;
    void (*open)(void);
    u8 node, sub, option;
    u16 argument;
    u32 mode;
};

void open_carrier_by_mode(void);
constinit Relay g{0, 0, {}, 0, 0, 0, open_carrier_by_mode, 0, 0, 0, 0, 0};

void send_value(u8 value) {
    alignas(8) u8 m[20] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = CPRELAY_MSG_VALUE;
    head->kind = MSG_KIND_INLINE;
    m[8] = value;
    msg_send_copy(TASK_CP, head);
    g.last_sent = CPRELAY_CMD_VALUE;
}

void send_plain(MessageId id) {
    alignas(8) u8 m[8] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = id;
    head->kind = MSG_KIND_INLINE;
    msg_send_copy(TASK_CP, head);
}

void send_end(void) {
    send_plain(CPRELAY_MSG_END);
    g.last_sent = CPRELAY_CMD_END;
}

void ring_put(u8 value, u32 command) {
    if (g.count == CPRELAY_RING) {
        evlog_record_input(CPRELAY_EVLOG_RING_FULL, SYS_HERE(), command, value);
        return;
    }
    g.ring[g.write] = {value, command};
    g.write = static_cast<u8>((g.write + 1) % CPRELAY_RING);
    ++g.count;
}

void ring_clear(void) { g.write = g.read = g.count = 0; }

// Sends what waits, in order.
void ring_flush(void) {
    while (g.count != 0) {
        const Entry e = g.ring[g.read];
        g.read = static_cast<u8>((g.read + 1) % CPRELAY_RING);
        --g.count;
        if (e.command == CPRELAY_CMD_VALUE) {
            send_value(e.value);
        } else if (e.command == CPRELAY_CMD_END) {
            send_end();
        }
    }
}

void on_opened(void) {
    if (g.state == CPRELAY_OPENING) {
        g.state = CPRELAY_OPEN;
        ring_flush();
    } else if (g.state != CPRELAY_OPEN) {
        evlog_record(CPRELAY_EVLOG_STATE, SYS_HERE(), g.state, 1);
    }
}

void on_closing(void) {
    if (g.state >= CPRELAY_OPENING && g.state <= CPRELAY_CLOSING) {
        g.state = CPRELAY_CLOSING;
    }
}

void on_closed(void) {
    if (g.state == CPRELAY_OPEN) {
        g.state = CPRELAY_CLOSING;
    } else if (g.state == CPRELAY_CLOSED || g.state == CPRELAY_OPENING) {
        evlog_record(CPRELAY_EVLOG_STATE, SYS_HERE(), g.state, 3);
    }
}

void result_in_pers(void *payload) { cprelay_on_result(static_cast<const CarrierResult *>(payload)); }

// The client's result, wherever it runs: a copy goes to the PERS task.
void post_result(const CarrierResult *result) {
    void *p = msg_alloc_call(TASK_PERS, result_in_pers, sizeof(CarrierResult));
    std::memcpy(p, result, sizeof(CarrierResult));
    msg_post(TASK_PERS);
}

// The mode-1 client's sender: PERS message 0x2C06.
void send_2c06(u8 v1, u8 v2, u16 v3, u8 v4, u32 v5) {
    alignas(8) u8 m[24] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = CPRELAY_MSG_SEND;
    head->kind = MSG_KIND_INLINE;
    m[8] = v1;
    m[9] = v2;
    m[12] = v4;
    std::memcpy(m + 16, &v5, 4);
    m[20] = 16;
    std::memcpy(m + 22, &v3, 2);
    msg_send_copy(TASK_PERS, head);
}

constexpr CarrierCallbacks kServiceCallbacks = {nullptr, on_opened, on_closed, on_closing};
constexpr CarrierCallbacks kSenderCallbacks = {nullptr, on_opened, nullptr, on_closing};

void open_carrier_by_mode(void) {
    switch (g.mode) {
    case 1:
        svcc_open_carrier(g.node, g.sub, g.argument, send_2c06, post_result, &kServiceCallbacks);
        break;
    case 2:
        feat_appc_open_carrier(post_result, &kSenderCallbacks, g.node, g.sub, g.argument,
                               g.option);
        break;
    default:
        evlog_record_input(CPRELAY_EVLOG_MODE, SYS_HERE(), g.mode, 0);
        break;
    }
}

void open_carrier(void) {
    if (g.state == CPRELAY_CLOSED) {
        g.state = CPRELAY_OPENING;
        if (g.open == nullptr) {
            fatal(0, 0, SYS_HERE());
        }
        g.open();
    } else if (g.state <= CPRELAY_CLOSING) {
        evlog_record(CPRELAY_EVLOG_REOPEN, SYS_HERE(), g.state, 0);
    }
}

}  // namespace

void cprelay_start(void) {
    g.open = open_carrier_by_mode;
    g.state = CPRELAY_CLOSED;
    g.last_sent = 0;
    ring_clear();
}

void cprelay_on_ui_request(const TaskMessage *m) {
    const u32 end = uimsg_or_host_u32(m, 12);
    if (end != 0) {
        switch (g.state) {
        case CPRELAY_OPEN:
            send_end();
            break;
        case CPRELAY_CLOSED:
        case CPRELAY_OPENING:
        case CPRELAY_CLOSING:
            ring_put(0, CPRELAY_CMD_END);
            break;
        default:
            evlog_record(CPRELAY_EVLOG_STATE, SYS_HERE(), g.state, 0x10);
            break;
        }
        return;
    }
    const u8 value = uimsg_u8(m, 16);
    g.node = uimsg_u8(m, 8);
    g.sub = uimsg_u8(m, 9);
    g.mode = uimsg_or_host_u32(m, 20);
    g.option = uimsg_u8(m, 24);
    g.argument = uimsg_u16(m, 26);
    switch (g.state) {
    case CPRELAY_CLOSED:
        ring_put(value, CPRELAY_CMD_VALUE);
        open_carrier();
        break;
    case CPRELAY_OPENING:
    case CPRELAY_CLOSING:
        ring_put(value, CPRELAY_CMD_VALUE);
        break;
    case CPRELAY_OPEN:
        send_value(value);
        break;
    default:
        evlog_record(CPRELAY_EVLOG_STATE, SYS_HERE(), g.state, 0x11);
        break;
    }
    feat_sm16_mark_request();
}

void cprelay_on_cp_close(void) {
    if (g.last_sent == CPRELAY_CMD_VALUE) {
        return;
    }
    if (g.state == CPRELAY_OPENING || g.state == CPRELAY_OPEN) {
        g.state = CPRELAY_CLOSING;
    }
    send_plain(CPRELAY_MSG_CLOSE);
}

void cprelay_on_result(const CarrierResult *r) {
    if (g.state == CPRELAY_CLOSED || g.state > CPRELAY_CLOSING) {
        return;
    }
    if (g.state != CPRELAY_CLOSING && r->a != 1) {
        send_end();
    }
    g.state = CPRELAY_CLOSED;
    if (r->a != 0) {
        ring_clear();
    } else if (g.count != 0) {
        open_carrier();
    }
    uimsg_send_1c17_to(g.node, g.sub, r->a, r->b, g.mode);
}

CprelayView cprelay_view(void) {
    return {g.state, g.last_sent, g.count, g.node, g.sub, g.option, g.argument, g.mode};
}
