// instrumentation/instr_bridge.cpp
#include "instrumentation/instr_bridge.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"

namespace {

constexpr u32 FIELD_OPTION = db_field_id(1, 0x09, 0x28);       // 0x10928
constexpr u32 FIELD_SAP = db_field_id(1, 0x09, 0x29);          // 0x10929
constexpr u32 FIELD_DESTINATION = db_field_id(1, 0x09, 0x2A);  // 0x1092A
constexpr u16 OPTION_CONFIRMED = 3;

struct Bridge {
    InstrBridgeSapOps ops{};
    u8 *rx_copy = nullptr;
    u16 rx_size = 0;
    PortHandle *port = nullptr;
    u8 active = 0;
    ByteBuffer *tx_unit = nullptr;
    u16 sap = 0;
    u16 option = 0;
    u32 destination = 0;
    u32 aux = 0;
    u16 request_tag = 0;
};
Bridge g;

// The requests that came while a unit was in flight, oldest first.
struct Waiting {
    u8 tag;
    u16 count;
    u8 bytes[INSTR_BRIDGE_REQUEST_BYTES];
};
struct Queue {
    Waiting items[INSTR_BRIDGE_QUEUED];
    u32 head;
    u32 size;
};
Queue g_queue;
void refuse_waiting(void);

// The 12-byte notifications: u32 0 is the head's kind word, then a u32 (or the tag byte).
struct Notice {
    TaskMessage head;
    u8 body[4];
};
static_assert(sizeof(Notice) == 12);

void notify_tag(MessageId id, u32 tag) {
    Notice n{};
    n.head.length = sizeof n;
    n.head.id = id;
    std::memcpy(n.body, &tag, 4);
    msg_send_copy(TASK_PERS, &n.head);
}

void notify_closed_request(u8 tag) {
    Notice n{};
    n.head.length = sizeof n;
    n.head.id = INSTR_BRIDGE_MSG_CLOSED_REQUEST;
    n.body[0] = tag;
    msg_send_copy(TASK_PERS, &n.head);
}

// A new unit of the prefix bytes and up to n bytes read from the port.
ByteBuffer *build_unit(const u8 *prefix, u16 prefix_len, u16 n) {
    const u32 size = u32{prefix_len} + n;
    ByteBuffer *unit = bbuf_alloc(static_cast<u16>(size > 0xFFFF ? 0xFFFF : size));
    if (prefix_len > 0) {
        bbuf_write(unit, prefix, prefix_len);
    }
    if (n > 0 && g.port != nullptr) {
        u8 *scratch = static_cast<u8 *>(mem_alloc(n));
        const u16 got = port_read(g.port, scratch, n);
        bbuf_write(unit, scratch, got);
        mem_free(scratch);
    }
    return unit;
}

void send_unit(ByteBuffer *unit) {
    g.tx_unit = unit;
    if (g.ops.send != nullptr) {
        g.ops.send(g.sap, unit, g.option, g.destination, g.aux);
    }
}

u16 waiting(void) { return g.port != nullptr ? port_rx_available(g.port) : 0; }

void run_init(void *) { instr_bridge_init(); }
void run_destination(void *p) { std::memcpy(&g.destination, p, sizeof g.destination); }
void run_option(void *p) { std::memcpy(&g.option, p, sizeof g.option); }
void run_sap(void *p) { std::memcpy(&g.sap, p, sizeof g.sap); }

void post_value(MsgCallFn fn, const void *value, u32 size) {
    void *p = msg_alloc_call(TASK_CP, fn, size);
    std::memcpy(p, value, size);
    msg_post(TASK_CP);
}

}  // namespace

void instr_bridge_set_sap_ops(const InstrBridgeSapOps &ops) { g.ops = ops; }

void instr_bridge_post_init(void) { msg_post_call(TASK_CP, run_init); }

void instr_bridge_init(void) {
    g.active = 0;
    g_queue = Queue{};
    // Without the programming the bridge keeps option 0, SAP 0 and no destination.
    if (!db_initialised() || !db_is_open(1)) {
        evlog_record(INSTR_BRIDGE_EV_NO_DB, SYS_HERE(), 0, 0);
        return;
    }
    auto read = [](u32 field, u8 bits) -> u32 {
        return db_has_instance(nullptr, field, 0)
                   ? db_read_field(nullptr, field, 0, 0, bits, false, false)
                   : 0;
    };
    g.option = instr_bridge_map_option(read(FIELD_OPTION, 16));
    g.sap = static_cast<u16>(read(FIELD_SAP, 16));
    g.destination = read(FIELD_DESTINATION, 32);
}

u16 instr_bridge_map_option(u32 programmed) {
    if (programmed == 1) {
        return OPTION_CONFIRMED;
    }
    // A programmed value other than 0 or 1 falls back to option 0.
    if (programmed != 0) {
        evlog_record_input(INSTR_BRIDGE_EV_OPTION, SYS_HERE(), programmed, 0);
    }
    return 0;
}

void instr_bridge_post_destination(const u32 *destination) {
    post_value(run_destination, destination, sizeof *destination);
}
void instr_bridge_post_option(const u16 *option) { post_value(run_option, option, sizeof *option); }
void instr_bridge_post_sap(const u16 *sap) { post_value(run_sap, sap, sizeof *sap); }

void instr_bridge_set_port(const InstrBridgePort &port) {
    g.rx_copy = port.rx_copy;
    g.rx_size = port.rx_copy != nullptr ? port.rx_size : 0;
    g.port = port.port;
}

void instr_bridge_open(u8 flag) {
    if (flag != 0) {
        if (g.ops.close != nullptr) {
            g.ops.close(g.sap);
        }
        if (g.ops.open == nullptr ||
            g.ops.open(g.sap, instr_bridge_on_sent, instr_bridge_on_receive) == 0) {
            evlog_record(INSTR_BRIDGE_EV_SAP_REFUSED, SYS_HERE(), g.sap, 0);
        }
        msg_send_byte(TASK_PERS, INSTR_BRIDGE_MSG_OPENED, 0);
        g.active = 1;
        return;
    }
    if (g.active != 0) {
        g.active = 0;
        if (g.ops.close != nullptr) {
            g.ops.close(g.sap);
        }
        msg_send_byte(TASK_PERS, INSTR_BRIDGE_MSG_CLOSED, 0);
        refuse_waiting();
    }
}

namespace {

void refuse_request(u8 tag) {
    notify_closed_request(tag);
    msg_send_byte(TASK_PERS, INSTR_BRIDGE_MSG_OVER, 0);
}

void start_now(u8 tag, const u8 *bytes, u16 count, bool announce) {
    g.request_tag = tag;
    const u16 n = waiting();
    const u16 room = static_cast<u16>(u32{count} + n > 0xFFFF ? 0xFFFF - count : n);
    send_unit(build_unit(bytes, count, room));
    if (announce) {
        notify_tag(INSTR_BRIDGE_MSG_STARTED, g.request_tag);
    }
}

void start_next_waiting(void) {
    if (g_queue.size == 0 || g.active == 0) {
        return;
    }
    const Waiting &w = g_queue.items[g_queue.head];
    g_queue.head = (g_queue.head + 1) % INSTR_BRIDGE_QUEUED;
    --g_queue.size;
    start_now(w.tag, w.bytes, w.count, false);  // announced when it was taken
}

void refuse_waiting(void) {
    while (g_queue.size != 0) {
        refuse_request(g_queue.items[g_queue.head].tag);
        g_queue.head = (g_queue.head + 1) % INSTR_BRIDGE_QUEUED;
        --g_queue.size;
    }
}

}  // namespace

void instr_bridge_send_start(const InstrBridgeRequest &request) {
    if (g.active == 0) {
        refuse_request(request.tag);
        return;
    }
    const u16 count = request.count < INSTR_BRIDGE_REQUEST_BYTES
                          ? request.count
                          : static_cast<u16>(INSTR_BRIDGE_REQUEST_BYTES);
    u8 bytes[INSTR_BRIDGE_REQUEST_BYTES];
    for (u32 i = 0; i < count; ++i) {
        const u16 w = request.words[i / 2];
        bytes[i] = i % 2 == 0 ? static_cast<u8>(w >> 8) : static_cast<u8>(w);
    }
    if (g.tx_unit == nullptr) {
        start_now(request.tag, bytes, count, true);
        return;
    }
    // A unit is in flight: the access point still holds it, so this request waits its turn.
    if (g_queue.size == INSTR_BRIDGE_QUEUED) {
        evlog_record_input(INSTR_BRIDGE_EV_QUEUE_FULL, SYS_HERE(), request.tag, g_queue.size);
        refuse_request(request.tag);
        return;
    }
    Waiting &w = g_queue.items[(g_queue.head + g_queue.size) % INSTR_BRIDGE_QUEUED];
    w.tag = request.tag;
    w.count = count;
    std::memcpy(w.bytes, bytes, count);
    ++g_queue.size;
    // Taken: the requester hears now that its transmission is under way.
    notify_tag(INSTR_BRIDGE_MSG_STARTED, request.tag);
}

void instr_bridge_on_receive(ByteBuffer *unit, u32, u32, const KeyRecord *) {
    if (g.active != 0 && unit != nullptr) {
        const u16 unread = bbuf_unread(unit);
        u16 count = unread;
        if (count > g.rx_size) {
            evlog_record_input(INSTR_BRIDGE_EV_CUT, SYS_HERE(), unread, g.rx_size);
            count = g.rx_size;
        }
        count = count > 0 ? bbuf_read(unit, g.rx_copy, count) : 0;
        msg_send_byte(TASK_PERS, INSTR_BRIDGE_MSG_RECEIVED, 0);
        if (g.port != nullptr && count > 0) {
            const u16 written = port_write(g.port, g.rx_copy, count);
            if (written != count) {
                evlog_record_input(INSTR_BRIDGE_EV_WRITE, SYS_HERE(), count, written);
            }
        }
    }
    if (unit != nullptr && g.ops.release != nullptr) {
        g.ops.release(unit);
    }
}

void instr_bridge_on_sent(ByteBuffer *unit, u32) {
    if (unit != g.tx_unit || unit == nullptr) {
        // Not the unit in flight: the access point still holds ours, so it is not freed here.
        evlog_record(INSTR_BRIDGE_EV_OTHER_UNIT, SYS_HERE(), g.tx_unit != nullptr ? 1 : 0, 0);
        return;
    }
    bbuf_free(g.tx_unit);
    g.tx_unit = nullptr;
    const u16 n = g.active != 0 ? waiting() : 0;
    if (n > 0) {
        send_unit(build_unit(nullptr, 0, n));
        return;
    }
    notify_tag(INSTR_BRIDGE_MSG_CONFIRMED, g.request_tag);
    if (g.port != nullptr) {
        port_discard_rx(g.port);
    }
    msg_send_byte(TASK_PERS, INSTR_BRIDGE_MSG_OVER, 0);
    start_next_waiting();
}

u32 instr_bridge_waiting_requests(void) { return g_queue.size; }

u8 instr_bridge_active(void) { return g.active; }
u16 instr_bridge_option(void) { return g.option; }
u16 instr_bridge_sap(void) { return g.sap; }
u32 instr_bridge_destination(void) { return g.destination; }
