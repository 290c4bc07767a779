// services/vdata_send.cpp: framed messages sent inside a voice transmission, their
// acknowledgement wait and the delivery client (services/vdata.h).
#include <cstring>

#include "features/feat_appf.h"
#include "features/feat_emerg.h"
#include "features/feat_opreg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/sci_report.h"
#include "services/sreq.h"
#include "services/svcclient.h"
#include "services/tmsg.h"
#include "services/vdata.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"

namespace {

constexpr u32 FIELD_FAR_ACK = db_field_id(1, 0x09, 0x21);     // 0x10921
constexpr u32 FIELD_ACK_WAIT = db_field_id(1, 0x09, 0x09);    // 0x10909, seconds
constexpr u32 FIELD_RAW_ACK = db_field_id(1, 0x45, 0x17);     // 0x14517
constexpr u32 SYSTEM_KIND_NUMBERED = 6;  // the alias carries the destination unit's number
constexpr u32 ACK_PROGRESS = 29;         // the serial command interface's acknowledgement report
constexpr u32 RESULT_ACK_REFUSED = 0x200000;
constexpr u32 RESULT_FAR_FAILED = 0x20000;
constexpr u32 ALL_UNITS = 0xFFFFFF;
constexpr u32 WORDS = (VDATA_HEADER_BYTES + VDATA_PAYLOAD_MAX + 1) / 2;

enum : u32 { CLIENT_OFF = 0, CLIENT_READY = 1, CLIENT_SENDING = 3, CLIENT_WAITING = 4 };

struct Options {
    u8 far_ack;
    u16 ack_wait_s;
};

struct Send {
    u8 sending;       // a framed message is with call control
    u8 ack_expected;  // it asked the far side for an acknowledgement
    u8 numbered;      // it went on system kind 6 (no timer: call control reports the answer)
    u32 last_length;
    const MessageClientOps *ops;
};

// The delivery client's record while the manager holds the request.
struct ClientRecord {
    const MessageClientOps *ops;
    VdataDelivery request;
    u8 *payload;  // the manager's copy, freed at the release
};

struct Client {
    u32 state;
    u8 ack_wait;
    u32 request_mode;
    VdataDelivery request;
    u8 *payload;  // the client's own copy while it sends
    VdataTextRecord *text;  // a pending text record (heap), sent in place of the payload
    VdataRecordOptions text_options;
    const MessageClientOps *ops;
};

// The acknowledgement the last message that asked for one expects.
struct Ack {
    u16 word;
    u8 pending;
};

// What a text record's block carries beyond a plain message's.
struct TextBlock {
    u16 reference;
    u16 address_a;
    u16 address_b;
};

Options g_opt{};
Send g_send{};
Client g_client{};
Ack g_ack{};
Timer *g_ack_timer = nullptr;
VdataRequestFn g_request = nullptr;

u32 field(u32 id, u8 bits) {
    if (!db_initialised() || !db_is_open(1)) {
        return 0;
    }
    return db_read_field(nullptr, id, 0, 0, bits, false, false);
}

const MessageClientOps *ops(void) { return g_send.ops; }
void call(void (*fn)(u32), u32 v) {
    if (fn != nullptr) {
        fn(v);
    }
}

void ack_timer_stop(void) {
    if (g_ack_timer != nullptr) {
        (void)tmr_stop(g_ack_timer);
    }
}

void client_reset(void) {
    if (g_client.state != CLIENT_OFF) {
        g_client.state = CLIENT_READY;
    }
    g_client.ack_wait = 0;
    ack_timer_stop();
    g_client.request_mode = 0;
    if (g_client.payload != nullptr) {
        mem_free(g_client.payload);
        g_client.payload = nullptr;
    }
    if (g_client.text != nullptr) {
        mem_free(g_client.text);
        g_client.text = nullptr;
    }
}

void progress(u32 a) { sci_send_progress_report(ACK_PROGRESS, a, SCI_PROGRESS_NONE); }

// A result from call control, or the refusal of a message before it went out.
void on_value(u32 value) {
    const MessageClientOps *o = ops();
    if ((value & RESULT_ACK_REFUSED) != 0) {
        g_client.ack_wait = 0;
        call(o != nullptr ? o->on_result : nullptr, 7);
        if (g_client.request_mode == 0) {
            progress(2);
        }
    } else if (g_send.ack_expected != 0 && g_send.numbered != 0) {
        call(o != nullptr ? o->on_acknowledged : nullptr, 0);
        progress(0);
    } else {
        call(o != nullptr ? o->on_result : nullptr, (value & RESULT_FAR_FAILED) != 0 ? 8 : 6);
    }
}

void answered(u32 value) {
    on_value(value);
    if (g_client.state == CLIENT_SENDING) {
        client_reset();
    }
    sci_report_message_result(value);
    g_send.sending = 0;
}

// Call control has sent the message.
void started(void) {
    if (g_client.state == CLIENT_SENDING) {
        const MessageClientOps *o = g_client.ops;
        if (g_client.ack_wait != 0 || g_send.ack_expected != 0) {
            g_client.state = CLIENT_WAITING;
            call(o != nullptr ? o->on_far_ack : nullptr, 1);
        } else {
            call(o != nullptr ? o->on_far_ack : nullptr, 0);
            client_reset();
        }
    }
    if (g_send.ack_expected == 0) {
        sci_report_message_result(0);
    }
    g_send.sending = 0;
    if (g_send.ack_expected != 0 && g_send.numbered != 0) {
        g_client.ack_wait = 0;
        progress(1);
    }
}

const CpOpOps kSendOps = {
    [](u32, u32) {},
    [](u32, u32, u32 *result) { answered(*result); },
    [](u32, u32) { started(); },
    [](u32, u32, u32 *result) { answered(*result); },
    [](u32, u32) {},
};

u32 default_request(const CpOpOps *cp_ops, const u8 *block, u32 type, u8 emergency,
                    const u8 *words, u16 bytes) {
    return feat_post_cp_op_request_carrying(0, cp_ops, emergency, block, type, 2, words, bytes) !=
                   FEAT_OPREG_NONE
               ? 1
               : 0;
}

u32 refuse(void) {
    on_value(VDATA_FAIL);
    return 0;
}

// The alias holds the destination unit as 8 decimal digits: false when it does not.
bool numbered_destination(const u8 *alias, u32 *unit) {
    u32 v = 0;
    for (u32 i = 0; i < VDATA_ALIAS_BYTES; ++i) {
        if (alias[i] < '0' || alias[i] > '9') {
            return false;
        }
        v = v * 10 + (alias[i] - '0');
    }
    *unit = v;
    return true;
}

// Sends the message: class, alias, payload and the acknowledgement it asks for.
u32 send(u32 count, u8 cls, const u8 *alias, const u8 *payload, u32 n, u32 mode, u8 no_address,
         u8 ack, u8 ack_numbered, const TextBlock *text = nullptr) {
    const u8 type = cls & 0x1F;
    g_send.ack_expected = 0;
    g_send.numbered = 0;
    if (n > VDATA_PAYLOAD_MAX || (n > VDATA_PAYLOAD_SHORT && type != VDATA_TYPE_LONG) ||
        alias == nullptr) {
        return refuse();
    }
    g_send.sending = 1;
    const u32 total = VDATA_HEADER_BYTES + n;
    u8 bytes[2 * WORDS] = {};
    bytes[0] = TMSG_SHORT_DATA;
    bytes[1] = cls;
    bytes[2] = static_cast<u8>(total);
    bytes[4] = static_cast<u8>(count != 0 ? count : 1);
    std::memcpy(bytes + 5, alias, VDATA_ALIAS_BYTES);
    if (n != 0) {
        std::memcpy(bytes + VDATA_HEADER_BYTES, payload, n);
    }
    const u16 carried = static_cast<u16>((total + 1) & ~1u);
    sci_note_message_length(total, 0);

    u8 block[FEAT_CP_OP_180A_DATA] = {};
    const u32 flags = (0x2000u + 2 * total) << 16;
    std::memcpy(block + VDATA_SEND_FLAGS_AT, &flags, 4);
    const u16 count_ms = static_cast<u16>(count * 20);
    std::memcpy(block + VDATA_SEND_COUNT_AT, &count_ms, 2);
    const u16 reference = text != nullptr ? text->reference : tmsg_rx_reference_b();
    std::memcpy(block + VDATA_SEND_REFERENCE_AT, &reference, 2);
    if (text != nullptr) {
        std::memcpy(block + VDATA_SEND_ADDRESS_A_AT, &text->address_a, 2);
        std::memcpy(block + VDATA_SEND_ADDRESS_B_AT, &text->address_b, 2);
    }
    block[VDATA_SEND_ONE_AT] = 1;
    block[VDATA_SEND_NO_ADDRESS_AT] = no_address;
    block[VDATA_SEND_ACK_AT] = ack;
    block[VDATA_SEND_RAW_AT] = mode == 1 || mode == 2 ? 1 : 0;

    g_send.numbered = sreq_get_active_system_kind() == SYSTEM_KIND_NUMBERED ? 1 : 0;
    if (g_send.numbered != 0) {
        block[VDATA_SEND_ACK_AT] = ack_numbered;
        u32 unit = 0;
        if (!numbered_destination(alias, &unit) && no_address == 0) {
            g_send.sending = 0;
            return refuse();
        }
        std::memcpy(block + VDATA_SEND_DESTINATION_AT, &unit, 4);
        if (unit == 0 || no_address != 0) {
            block[VDATA_SEND_NO_ADDRESS_AT] = 1;
            block[VDATA_SEND_ACK_AT] = 0;
        } else if (unit == ALL_UNITS) {
            block[VDATA_SEND_ACK_AT] = 0;
        }
    } else if (std::memchr(alias, '*', VDATA_ALIAS_BYTES) != nullptr) {
        block[VDATA_SEND_ACK_AT] = 0;  // a wildcard alias names no one to answer
    }
    g_send.ack_expected = block[VDATA_SEND_ACK_AT] != 0 ? 1 : 0;
    // Words high byte first, as the path sends them.
    u8 words[2 * WORDS];
    for (u32 i = 0; i < carried; i += 2) {
        be16_put(words + i, static_cast<u16>(bytes[i] << 8 | bytes[i + 1]));
    }
    const u8 emergency = feat_emerg_is_active() != 0 ? 1 : 0;
    const u32 type_word = mode != VDATA_MODE_CLIENT ? VDATA_REQUEST_RAW : VDATA_REQUEST_CLIENT;
    if ((g_request != nullptr ? g_request : default_request)(&kSendOps, block, type_word, emergency,
                                                             words, carried) == 0) {
        g_send.sending = 0;
        return refuse();
    }
    g_send.last_length = total;
    if (g_send.ack_expected != 0 && g_send.numbered == 0) {
        g_ack.word = static_cast<u16>(u32{cls} << 8 | (total & 0xFF));
        g_ack.pending = 1;
        u32 wait = u32{g_opt.ack_wait_s} * 1000;
        if (wait <= 100) {
            wait = 2000;
        }
        if (g_ack_timer == nullptr) {
            g_ack_timer = tmr_create_message_to(VDATA_MSG_ACK_TIMEOUT, TASK_PERS);
        }
        g_client.ack_wait = 1;
        tmr_start(g_ack_timer, wait + count_ms);  // at most 65,535 s x 1000 + 65,535 ms
    }
    return 1;
}

// The acknowledgement bytes: none for a reply; the raw modes from field 0x14517; else the far
// side's default (the second byte, used on system kind 6, stays 0).
void ack_bytes(bool reply, u32 mode, u8 *ack, u8 *ack_numbered) {
    *ack = 0;
    *ack_numbered = 0;
    if (reply) {
        return;
    }
    if (mode == 1 || mode == 2) {
        *ack = *ack_numbered = field(FIELD_RAW_ACK, 8) != 0 ? 1 : 0;
        return;
    }
    *ack = g_opt.far_ack;
}

}  // namespace

void vdata_load_options(void) {
    if (!db_initialised() || !db_is_open(1)) {
        evlog_record(VDATA_EV_OPTIONS, SYS_HERE(), 0, 0);
        g_opt = Options{};
        return;
    }
    g_opt.far_ack = field(FIELD_FAR_ACK, 8) != 0 ? 1 : 0;
    g_opt.ack_wait_s = static_cast<u16>(field(FIELD_ACK_WAIT, 16));
}

u32 vdata_send_bytes(u32 count, u32 length, const u8 *data, u32 mode) {
    u8 own[VDATA_ALIAS_BYTES];
    const u8 *alias = data;
    const u8 *payload = data;
    u32 n = length;
    if (length >= VDATA_ALIAS_BYTES) {
        payload = data + VDATA_ALIAS_BYTES;
        n = length - VDATA_ALIAS_BYTES;
    } else {
        svcclient_own_address(reinterpret_cast<char *>(own));
        alias = own[0] != 0 ? own : nullptr;
    }
    const u32 message_mode = tmsg_get_data_mode();
    const u8 b = n != 0 ? payload[0] : 0;
    u8 cls = 0;
    bool reply = false;
    if ((n == 1 && b < 0x80) || (n == 9 && b < 0x80 && (b & 0x08) != 0)) {
        reply = true;
        if (message_mode == 0) {
            return refuse();
        }
        cls = message_mode == 2 || message_mode == 3 ? 33 : 0;
    } else if (mode == VDATA_MODE_CLIENT) {
        if (message_mode == 1) {
            return refuse();
        }
        cls = message_mode == 2 || message_mode == 4 ? 66 : 0;
        g_client.request_mode = 0;
        g_client.state = g_client.state != CLIENT_OFF ? CLIENT_SENDING : CLIENT_OFF;
    } else {
        cls = message_mode == 2 || message_mode == 3 ? 33 : 0;
    }
    u8 ack = 0;
    u8 ack_numbered = 0;
    ack_bytes(reply, mode, &ack, &ack_numbered);
    return send(count, cls, alias, payload, n, mode, 0, ack, ack_numbered);
}

u32 vdata_send_coded(u32 count, u32 length, const char *text, u32 mode) {
    if (text == nullptr || length < 3 + VDATA_ALIAS_BYTES) {
        return refuse();
    }
    const auto hex = [](char c) -> int {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    int priority = hex(text[0]);
    if (priority < 0 || priority > 2) {
        evlog_record_input(VDATA_EV_PRIORITY, SYS_HERE(), static_cast<u8>(text[0]), 0);
        priority = 0;
    }
    const int hi = hex(text[1]);
    const int lo = hex(text[2]);
    if (hi < 0 || lo < 0) {
        return refuse();
    }
    u8 type = static_cast<u8>(hi << 4 | lo);
    u8 no_address = 0;
    if ((type & 0x10) != 0) {
        no_address = 1;
        if (type == 0x16 || type == 0x11 || (type & 0x0F) > 5) {
            return refuse();
        }
        type &= 0x0F;
    } else if (type > 6) {
        return refuse();
    }
    const auto *alias = reinterpret_cast<const u8 *>(text + 3);
    const auto *payload = reinterpret_cast<const u8 *>(text + 3 + VDATA_ALIAS_BYTES);
    const u32 n = length - 3 - VDATA_ALIAS_BYTES;
    const u32 total = VDATA_HEADER_BYTES + n;
    const bool reply = (total == 12 && n == 1 && payload[0] < 0x80) ||
                       (total == 20 && n != 0 && payload[0] < 0x80 && (payload[0] & 0x08) != 0);
    if (reply && tmsg_get_data_mode() == 0) {
        return refuse();
    }
    u8 ack = 0;
    u8 ack_numbered = 0;
    ack_bytes(reply, mode, &ack, &ack_numbered);
    return send(count, static_cast<u8>(type + 32 * priority), alias, payload, n, mode, no_address,
                ack, ack_numbered);
}

u32 vdata_send_with(u32 coded, u32 count, u32 length, const u8 *data, const MessageClientOps *o) {
    if (g_send.sending != 0) {
        return 0;
    }
    g_send.ops = o;
    return coded != 0 ? vdata_send_coded(count, length, reinterpret_cast<const char *>(data), 1)
                      : vdata_send_bytes(count, length, data, 1);
}

namespace {

// A text record: the service code as the class byte, the destination as the alias, the text as
// the payload; the far side's acknowledgement as the options and the destination allow.
u32 send_text(const VdataTextRecord &r, const VdataRecordOptions &options) {
    if (r.length > VDATA_RECORD_TEXT_MAX) {
        return refuse();
    }
    u8 ack = 0;
    u8 ack_numbered = 0;
    ack_bytes(false, VDATA_MODE_TEXT, &ack, &ack_numbered);
    if (options.acknowledge == 0 || r.is_group != 0) {
        ack = 0;
    }
    const TextBlock block{options.sequence, r.address_a, r.address_b};
    return send(options.count, r.service, reinterpret_cast<const u8 *>(r.destination), r.text,
                r.length, VDATA_MODE_TEXT, 0, ack, ack_numbered, &block);
}

u32 client_send(void) {
    const MessageClientOps *o = g_client.ops;
    g_client.state = CLIENT_SENDING;
    if (g_send.sending != 0) {
        call(o != nullptr ? o->on_result : nullptr, 3);
        client_reset();
        return 0;
    }
    if (g_client.text != nullptr) {
        VdataTextRecord *text = g_client.text;
        g_client.text = nullptr;
        g_send.ops = o;
        const u32 sent = send_text(*text, g_client.text_options);
        mem_free(text);
        if (sent != 0) {
            call(o != nullptr ? o->on_sent : nullptr, sent);
        } else if (g_client.state == CLIENT_SENDING) {
            client_reset();  // the refusal was reported as the send's result already
        }
        return sent;
    }
    if (g_client.payload == nullptr) {
        call(o != nullptr ? o->on_result : nullptr, 2);
        client_reset();
        return 0;
    }
    g_send.ops = o;
    const u32 sent = vdata_send_bytes(g_client.request.time_ms / 20, g_client.request.length,
                                      g_client.payload, VDATA_MODE_CLIENT);
    if (sent != 0) {
        call(o != nullptr ? o->on_sent : nullptr, sent);
    } else if (g_client.state == CLIENT_SENDING) {
        call(o != nullptr ? o->on_result : nullptr, 3);
        client_reset();
    }
    return sent;
}

void client_start(void *client, u32) {
    auto *r = static_cast<ClientRecord *>(client);
    if (g_client.state != CLIENT_READY || g_client.payload != nullptr) {
        call(r->ops != nullptr ? r->ops->on_status : nullptr, 3);
        return;
    }
    g_client.ops = r->ops;
    g_client.request = r->request;
    const u32 n = r->request.length < VDATA_CLIENT_PAYLOAD_MAX ? r->request.length
                                                               : VDATA_CLIENT_PAYLOAD_MAX;
    g_client.request.length = static_cast<u16>(n);
    if (n != 0 && r->payload != nullptr) {
        g_client.payload = static_cast<u8 *>(mem_alloc(n));
        std::memcpy(g_client.payload, r->payload, n);
        if (n > 8 && r->request.type == 5) {
            g_client.payload[8] |= 0x08;
        } else if (n > 8 && (r->request.type == 3 || r->request.type == 4)) {
            g_client.payload[8] |= 0x04;
        }
    }
    if (r->request.type == 1) {
        g_client.request.mode = 2;
    }
    (void)client_send();
}

void client_ended(u32, u32, void *client, u32) {
    const auto *r = static_cast<const ClientRecord *>(client);
    call(r->ops != nullptr ? r->ops->on_result : nullptr, 4);
}

u32 client_release(void *client) {
    auto *r = static_cast<ClientRecord *>(client);
    mem_free(r->payload);
    r->payload = nullptr;
    return 1;
}

}  // namespace

u32 vdata_submit(const VdataDelivery &request, const MessageClientOps *o) {
    auto *r = static_cast<ClientRecord *>(mem_alloc(sizeof(ClientRecord)));
    r->ops = o;
    r->request = request;
    const u32 n = request.length < VDATA_CLIENT_PAYLOAD_MAX ? request.length
                                                            : VDATA_CLIENT_PAYLOAD_MAX;
    r->request.length = static_cast<u16>(n);
    r->payload = nullptr;
    if (n != 0 && request.payload != nullptr) {
        r->payload = static_cast<u8 *>(mem_alloc(n));
        std::memcpy(r->payload, request.payload, n);
    }
    r->request.payload = nullptr;
    static const u32 kKinds[] = {4, 7, 5, 8, 9, 6};
    const u32 kind = request.type < 6 ? kKinds[request.type] : 4;
    ServiceOps so{};
    so.start = client_start;
    so.complete = client_ended;
    so.refused = [](u32 a, u32 b, void *client) { client_ended(a, b, client, 0); };
    so.release = client_release;
    return sreq_submit(request.channel, kind, 4, 5, r, &so);
}

u32 vdata_send_record(const VdataTextRecord &record, const MessageClientOps *o,
                      const VdataRecordOptions &options) {
    if (g_client.state != CLIENT_READY || g_client.payload != nullptr || g_client.text != nullptr ||
        g_send.sending != 0) {
        call(o != nullptr ? o->on_result : nullptr, 3);
        return 0;
    }
    g_client.ops = o;
    g_client.request = VdataDelivery{};
    g_client.request_mode = 0;
    g_client.text = static_cast<VdataTextRecord *>(mem_alloc(sizeof(VdataTextRecord)));
    *g_client.text = record;
    g_client.text_options = options;
    return client_send();
}

u16 vdata_ack_word(void) { return g_ack.word; }
void vdata_clear_ack_pending(void) { g_ack.pending = 0; }
u32 vdata_ack_pending(void) { return g_ack.pending; }

void vdata_send_enable(u32 on) {
    if (on != 0) {
        g_client.state = CLIENT_READY;
        if (g_ack_timer == nullptr) {
            g_ack_timer = tmr_create_message_to(VDATA_MSG_ACK_TIMEOUT, TASK_PERS);
        }
    } else {
        g_client.state = CLIENT_OFF;
        ack_timer_stop();
    }
}

void vdata_ack_received(void) {
    if (g_client.state != CLIENT_WAITING) {
        return;
    }
    ack_timer_stop();
    g_client.ack_wait = 0;
    g_ack.pending = 0;
    const MessageClientOps *o = g_client.ops;
    call(o != nullptr ? o->on_acknowledged : nullptr, 1);
    client_reset();
}

void vdata_ack_expired(void) {
    // An expiry that was already on its way when its wait ended leaves the next message alone:
    // no wait runs, or the next one's timer still runs.
    if (g_client.ack_wait == 0 || (g_ack_timer != nullptr && tmr_is_running(g_ack_timer) != 0)) {
        return;
    }
    g_client.ack_wait = 0;
    g_ack.pending = 0;
    const MessageClientOps *o = g_client.state == CLIENT_WAITING ? g_client.ops : ops();
    call(o != nullptr ? o->on_acknowledged : nullptr, 0);
    progress(0);
    client_reset();
}

void vdata_set_request_function(VdataRequestFn fn) { g_request = fn; }
u32 vdata_sending(void) { return g_send.sending; }
u32 vdata_ack_expected(void) { return g_send.ack_expected; }
u32 vdata_is_ready(void) { return g_client.state == CLIENT_READY ? 1 : 0; }
u32 vdata_ack_waiting(void) { return g_client.ack_wait; }
u32 vdata_last_length(void) { return g_send.last_length; }

void vdata_send_reset_for_tests(void) {
    if (g_client.payload != nullptr) {
        mem_free(g_client.payload);
    }
    if (g_client.text != nullptr) {
        mem_free(g_client.text);
    }
    g_ack = Ack{};
    if (g_ack_timer != nullptr) {
        tmr_delete(&g_ack_timer);
    }
    g_opt = Options{};
    g_send = Send{};
    g_client = Client{};
    g_request = nullptr;
}
