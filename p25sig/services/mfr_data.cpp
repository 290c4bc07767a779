// p25sig/services/mfr_data.cpp
#include "p25sig/services/mfr_data.h"

#include <atomic>
#include <cstring>

#include "callctl/p25_air.h"
#include "hooks/fatal.h"
#include "net/pdnet_sap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "hooks/heap.h"
#include "net/txtmsg.h"

namespace {

constexpr u32 DEFAULT_ANSWER_MS = 3300 * 4;  // the link's response time x its retry count
constexpr u32 STATUS_BYTES = MFR_DATA_HEADER_BYTES + 1;
constexpr u32 SAP_EVENT_REFUSED = 4;  // the SAP refused the transfer

struct MfrData {
    u8 open;
    s32 key;
    void *gate_context;
    u8 gate_mode;
    MfrDataCallbacks callbacks;
    u8 awaiting;
    u8 group;            // the transaction's message went to a group
    ByteBuffer *unit;    // the transaction's message while the SAP holds it
    Timer *timer;
    std::atomic<u32> timer_gen;
    u8 timer_running;
    u32 destination;
    u16 value_a;
    u16 value_b;
    u32 answer_to;
    u8 answer_allowed;   // the last received message may be answered
    u8 listening;
};
MfrData g{0, -1, nullptr, 0, {}, 0, 0, nullptr, nullptr, {0}, 0, 0, 0, 0, 0, 0, 0};
MfrDataOps g_ops{};

void default_send(ByteBuffer *unit, u32 destination, u32 mode, void *) {
    pdnet_sap_send(MFR_DATA_SAP, MAKER_MFID, unit, mode, destination, nullptr);
}

u32 own_unit(void) { return g_ops.own_unit_id != nullptr ? g_ops.own_unit_id() : 0; }

bool gate_blocks(void) { return g.gate_mode != 0 && g.gate_context == nullptr; }

void send_unit(ByteBuffer *unit, u32 destination, u32 mode) {
    (g_ops.send != nullptr ? g_ops.send : default_send)(unit, destination, mode, g.gate_context);
}

void clear_transaction(void) {
    g.callbacks = MfrDataCallbacks{};
    g.awaiting = 0;
    g.unit = nullptr;
}

void refuse(const MfrDataCallbacks &callbacks) {
    if (callbacks.refused != nullptr) {
        callbacks.refused(MFR_FAIL);
    }
}

void timer_stop(void) {
    ++g.timer_gen;  // a stale expiry already on its way is dropped
    if (g.timer != nullptr && g.timer_running != 0) {
        tmr_stop(g.timer);
    }
    g.timer_running = 0;
}

// The timer runs in the timer context: its expiry posts to the PERS task.
void timer_alarm(void) {
    const u32 gen = g.timer_gen.load();
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        u32 gen_then;
        std::memcpy(&gen_then, payload, sizeof gen_then);
        if (gen_then == g.timer_gen.load()) {
            mfr_data_answer_timeout();
        }
    }, sizeof gen);
    std::memcpy(p, &gen, sizeof gen);
    msg_post(TASK_PERS);
}

void timer_start(u32 ms) {
    if (g.timer == nullptr) {
        g.timer = tmr_create_callback(timer_alarm);
    }
    ++g.timer_gen;
    g.timer_running = 1;
    tmr_start(g.timer, ms);
}

void fail(u32 code) {
    const MfrDataCallbacks callbacks = g.callbacks;
    clear_transaction();
    if (callbacks.failed != nullptr) {
        callbacks.failed(code);
    }
}

void delivered(void) {
    const MfrDataCallbacks callbacks = g.callbacks;
    const u8 group = g.group;
    clear_transaction();
    if (group == 0 && callbacks.unit_delivered != nullptr) {
        callbacks.unit_delivered(1);
    } else if (group != 0 && callbacks.group_delivered != nullptr) {
        callbacks.group_delivered(0);
    }
    if (g_ops.delivered != nullptr) {
        g_ops.delivered(g.destination, g.value_a, g.value_b);
    }
}

// A received payload is copied here for the data services (PERS task only).
u8 g_payload[0xFFFF];

}  // namespace

void mfr_data_set_ops(const MfrDataOps &ops) { g_ops = ops; }

void mfr_data_open(const void *close_request, u32 key) {
    if (close_request != nullptr) {
        if (g.open != 0) {
            mfr_data_close();
        }
        return;
    }
    if (g.open != 0 && g.key == static_cast<s32>(key)) {
        return;
    }
    if (g.open != 0) {
        mfr_data_close();
    }
    if (g_ops.inhibited != nullptr && g_ops.inhibited() != 0) {
        return;
    }
    if (pdnet_sap_find(MFR_DATA_SAP, MAKER_MFID, nullptr) == 0 &&
        pdnet_sap_open(MFR_DATA_SAP, MAKER_MFID, TASK_PERS, mfr_data_on_sap_event,
                       mfr_data_receive) == 0) {
        return;
    }
    g.open = 1;
    g.key = static_cast<s32>(key);
}

void mfr_data_close(void) {
    if (g.open != 0) {
        pdnet_sap_close(MFR_DATA_SAP, MAKER_MFID);
    }
    g.open = 0;
    g.key = -1;
}

void mfr_data_on_inhibit(u32 inhibited) {
    if (inhibited != 0) {
        mfr_data_close();
    }
}

void mfr_data_set_gate(void *context, u8 mode) {
    g.gate_context = context;
    g.gate_mode = mode;
}

void mfr_send_data_message(u32 destination, u8 group, const u8 *data, u16 length,
                           const MfrDataCallbacks *callbacks, u16 value_a, u16 value_b) {
    const MfrDataCallbacks given = callbacks != nullptr ? *callbacks : MfrDataCallbacks{};
    // One transaction at a time: a unit message that still waits for its answer keeps its
    // callbacks, and the new message is refused.
    if (g.awaiting != 0 || gate_blocks() || (data == nullptr && length != 0)) {
        refuse(given);
        return;
    }
    u32 to = destination;
    if (to != MFR_DATA_ALL_UNITS) {
        if (group != 0) {
            if (to == 0 && g_ops.working_talkgroup != nullptr) {
                to = g_ops.working_talkgroup();
            }
            if (to > 0xFFFF) {
                refuse(given);
                return;
            }
            to += MFR_DATA_GROUP_BASE;
        } else if (to == 0 || to == own_unit()) {
            refuse(given);
            return;
        }
    }
    if (length > 0xFFFF - MFR_DATA_HEADER_BYTES) {
        refuse(given);
        return;
    }
    ByteBuffer *unit = bbuf_alloc(static_cast<u16>(MFR_DATA_HEADER_BYTES + length));
    if (unit == nullptr) {
        refuse(given);
        return;
    }
    const u8 header[MFR_DATA_HEADER_BYTES] = {MFR_DATA_VERSION, MFR_DATA_KIND_MESSAGE,
                                              static_cast<u8>(length & 0xFF),
                                              static_cast<u8>(length >> 8)};
    bbuf_write(unit, header, sizeof header);
    if (length != 0) {
        bbuf_write(unit, data, length);
    }
    g.callbacks = given;
    g.group = group != 0 ? 1 : 0;
    g.unit = unit;
    g.destination = to;
    g.value_a = value_a;
    g.value_b = value_b;
    send_unit(unit, to, group != 0 ? PDNET_MODE_UNCONFIRMED : PDNET_MODE_CONFIRMED);
    if (group == 0) {
        g.awaiting = 1;
        timer_start(g_ops.answer_ms != nullptr ? g_ops.answer_ms() : DEFAULT_ANSWER_MS);
    }
    if (given.sent != nullptr) {
        given.sent();
    }
}

void mfr_data_send_status(u8 status) {
    // A group-addressed message and one of this radio's own are never answered: every member
    // of the group would answer at once.
    if (gate_blocks() || g.answer_allowed == 0 || g.answer_to == 0 || g.answer_to == own_unit()) {
        return;
    }
    ByteBuffer *unit = bbuf_alloc(STATUS_BYTES);
    if (unit == nullptr) {
        return;
    }
    const u8 answer[STATUS_BYTES] = {MFR_DATA_VERSION, MFR_DATA_KIND_STATUS, 0x01, 0x00, status};
    bbuf_write(unit, answer, sizeof answer);
    send_unit(unit, g.answer_to, PDNET_MODE_CONFIRMED);
}

void mfr_data_receive(ByteBuffer *unit, u32 source, u32 destination, const KeyRecord *) {
    g.answer_to = source;
    const bool to_group = destination > MFR_DATA_LAST_UNIT;
    g.answer_allowed = to_group ? 0 : 1;
    if (unit == nullptr) {
        return;
    }
    if (source == own_unit() && source != 0) {
        g.answer_allowed = 0;
        pdnet_post_rx_release(unit, 0);
        return;
    }
    u8 header[MFR_DATA_HEADER_BYTES] = {};
    const u16 unread = bbuf_unread(unit);
    const u16 got = bbuf_read(unit, header, sizeof header);
    const u16 length = static_cast<u16>(header[2] | (header[3] << 8));
    if (got < sizeof header || header[0] != MFR_DATA_VERSION || unread - got < length) {
        mfr_data_send_status(MFR_STATUS_MALFORMED);
        pdnet_post_rx_release(unit, 0);
        return;
    }
    if (header[1] == MFR_DATA_KIND_MESSAGE) {
        if (g_ops.messages_enabled == nullptr || g_ops.messages_enabled() == 0) {
            mfr_data_send_status(MFR_STATUS_REFUSED);  // dropped silently when to a group
        } else {
            const u16 n = bbuf_read(unit, g_payload, length);
            if (g_ops.message_received != nullptr) {
                const MfrDataMessage m{g_payload, n, source, destination, to_group ? u8{1} : u8{0},
                                       g_ops.clock_time != nullptr ? g_ops.clock_time() : 0,
                                       g_ops.profile != nullptr ? g_ops.profile() : 0};
                g_ops.message_received(m);
            }
            mfr_data_send_status(MFR_STATUS_DELIVERED);
        }
    } else if (header[1] == MFR_DATA_KIND_STATUS) {
        u8 status = 0xFF;
        if (g.awaiting != 0 && length >= 1 && bbuf_read(unit, &status, 1) == 1) {
            timer_stop();
            g.awaiting = 0;
            if (status == MFR_STATUS_DELIVERED) {
                delivered();
            } else {
                fail(status == MFR_STATUS_REFUSED ? MFR_FAIL_PEER_REFUSED : MFR_FAIL);
            }
        }
    } else {
        mfr_data_send_status(MFR_STATUS_MALFORMED);
    }
    pdnet_post_rx_release(unit, 0);
}

void mfr_data_on_sap_event(ByteBuffer *unit, u32 event) {
    // Only the transaction's own message counts: the events of status answers are just freed.
    if (unit != nullptr && unit == g.unit) {
        g.unit = nullptr;
        if (event == PDNET_SENT) {
            if (g.awaiting == 0 && g.group != 0) {
                delivered();
            }
        } else {
            if (g.awaiting != 0) {
                timer_stop();
            }
            fail(event == SAP_EVENT_REFUSED ? MFR_FAIL_SAP_REFUSED : MFR_FAIL);
        }
    }
    bbuf_free(unit);
}

void mfr_data_answer_timeout(void) {
    if (g.awaiting == 0) {
        return;
    }
    timer_stop();
    fail(MFR_FAIL);
}

MfrDataView mfr_data_view(void) {
    return MfrDataView{g.open, g.key, g.awaiting, g.destination, g.answer_to};
}

void mfr_data_reset_for_tests(void) {
    timer_stop();
    tmr_delete(&g.timer);  // a test's timers go with its task layer
    g.open = 0;
    g.key = -1;
    g.gate_context = nullptr;
    g.gate_mode = 0;
    clear_transaction();
    g.group = 0;
    g.destination = 0;
    g.answer_to = 0;
    g.answer_allowed = 0;
    g_ops = MfrDataOps{};
}

void mfr_data_store_received(const MfrDataMessage &m) {
    if (m.length == 0) {
        return;
    }
    auto *text = static_cast<char *>(mem_alloc(m.length));
    if (text == nullptr) {
        return;
    }
    std::memcpy(text, m.payload, m.length);
    txtmsg_post_received(text, m.length, m.source, m.destination, m.group, m.time,
                         static_cast<u16>(m.profile));
}
