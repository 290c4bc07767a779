// services/tmsg_send.cpp
#include "services/tmsg_send.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"

#include "board/platform_table.h"
#include "features/feat_alarm.h"
#include "features/feat_appf.h"
#include "features/feat_cpreq.h"
#include "features/feat_opreg.h"
#include "features/feat_txsess.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "p25sig/services/mfr_data.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/rsvc.h"
#include "services/prio.h"
#include "services/shortreq.h"
#include "services/sproc.h"
#include "services/sreq.h"
#include "services/sreq_toggle.h"
#include "services/tmsg.h"
#include "services/txop.h"
#include "services/vdata.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 FIELD_ENABLE_KIND0 = 0x11525;
constexpr u32 FIELD_ENABLE_KIND1 = 0x1151C;
constexpr u32 FIELD_GUARD_SECONDS = 0x1152B;
constexpr u16 KIND_MAKER = 5;
constexpr u16 KIND_NO_SHORT = 6;
constexpr u32 FIELD_SHORT_VALUE = 0x1051E;  // the channel's short request value
constexpr MessageId MSG_SHORT_MAKER_A = 0x143D;
constexpr MessageId MSG_SHORT_MAKER_B = 0x143E;

struct MessageSendRecord {
    u8 data[TMSG_BODY_MAX];
    u32 length;
    u16 extra;
    u32 dest_id;
    char dest_text[9];
    u8 is_group;
    TmsgDone on_done;
    u32 context0;
    u32 context1;
    u16 channel;
};

struct Guard {
    Timer *timer = nullptr;
    u8 busy = 0;
    u8 enable_kind0 = 0;
    u8 enable_kind1 = 0;
    u8 maker_path = 0;
    u8 maker_posted = 0;  // the maker path's short request is posted once
    u32 guard_ms = 0;
};

struct State {
    u32 context0 = 0xFFFFFFFFu;  // none saved: the radio's own head
    u32 context1 = 0;
    TmsgDone pending_done = nullptr;
    Guard guard;
};
State g;

void report(u32 cls, u32 code) { tmsg_report_status(cls, code); }

void call_done(TmsgDone done, u32 value) {
    if (done != nullptr) {
        done(value);
    }
}

// The network offers the message service on the channel.
bool service_offered(u16 channel) {
    u16 network = 0;
    if (!db_initialised() || !db_is_open(1) || !cfg_channel_network_index(channel, &network)) {
        return false;
    }
    const u16 type = cfg_network_type(network);
    return type != 2 && type != 3 && type != 6 && cfg_channel_network_option_110(channel);
}

void lower_sent(void) {}
void lower_refused(u32 code) { tmsg_map_result(code); }
void lower_group_delivered(u32) { tmsg_on_sent(0); }
void lower_failed(u32 code) { tmsg_map_result(code); }
void lower_unit_delivered(u32) { tmsg_on_delivery(1); }
const MfrDataCallbacks kLowerCallbacks = {lower_sent, lower_refused, lower_group_delivered,
                                          lower_failed, lower_unit_delivered};
// The same five for the framed path's text record: sent, refused (busy), sent without an
// acknowledgement to wait for (0) or with one (1), the send's end, the far side's acknowledgement
// (1) or its wait's end without one (0).
const MessageClientOps kFramedCallbacks = {
    [](u32) {},
    tmsg_map_result,
    tmsg_on_sent,
    tmsg_map_result,
    tmsg_on_delivery,
};

constexpr u32 ENCODING_CLIENT = 4;  // the message's text as the requester gives it
constexpr u32 ENCODING_AIR = 2;     // as the framed path carries it

// The message as a text record of the framed path.
void send_framed(const MessageSendRecord *r) {
    if (vdata_is_ready() == 0) {
        tmsg_map_result(3);  // the path is not ready
        return;
    }
    VdataTextRecord t{};
    u32 written = 0;
    const int converted = str_convert_n(t.text, &written, ENCODING_CLIENT, ENCODING_AIR, r->data,
                                        r->length, sizeof t.text);
    if (converted != STR_OK) {
        evlog_record(TMSG_EV_TEXT_CONVERT, SYS_HERE(), static_cast<u32>(converted), 0);
    }
    t.length = written;
    t.cls = VDATA_RECORD_CLASS;
    t.service = VDATA_RECORD_SERVICE;
    t.is_group = r->is_group;
    t.address_a = tmsg_rx_reference_a();
    t.address_b = tmsg_rx_reference_b();
    if (r->dest_id != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(r->dest_id));
        std::memcpy(t.destination, digits, VDATA_ALIAS_BYTES);  // the first eight digits
    } else {
        std::memcpy(t.destination, r->dest_text, VDATA_ALIAS_BYTES);
    }
    const VdataRecordOptions options{0, 1, tmsg_rx_reference_b()};
    (void)vdata_send_record(t, &kFramedCallbacks, options);
}

void tmsg_start(void *client, u32) {
    auto *r = static_cast<MessageSendRecord *>(client);
    g.context0 = r->context0;
    g.context1 = r->context1;
    // The requester hears the outcome whichever path carries the message.
    g.pending_done = r->on_done;
    if (service_offered(r->channel)) {
        if (cfg_channel_system_kind(r->channel) == KIND_MAKER) {
            mfr_send_data_message(r->dest_id, r->is_group, r->data, static_cast<u16>(r->length),
                                  &kLowerCallbacks, r->extra, r->channel);
            return;
        }
        if (cfg_channel_kind5_option(r->channel)) {
            send_framed(r);
            return;
        }
    }
    report(TMSG_CLASS_FINAL, 3);
    g.pending_done = nullptr;
    call_done(r->on_done, TMSG_CLASS_FINAL);
    // The request ends here: nothing below will answer it.
    tmsg_finish();
}

void tmsg_on_complete(u32, u32, void *client, u32) {
    report(TMSG_CLASS_FINAL, 7);
    call_done(static_cast<MessageSendRecord *>(client)->on_done, TMSG_CLASS_FINAL);
}

void tmsg_on_refused(u32, u32, void *client) {
    report(TMSG_CLASS_FINAL, 6);
    call_done(static_cast<MessageSendRecord *>(client)->on_done, TMSG_CLASS_FINAL);
}

const ServiceOps kMessageOps = {tmsg_start, tmsg_on_complete, nullptr, nullptr, tmsg_on_refused,
                                nullptr,    nullptr,          nullptr};

void guard_expired(void) { g.guard.busy = 0; }

// The short send's request: its end (refused, ended, stopped or failed; the registry frees the
// slot) reaches the transmit session's step that waits for it, else the alarm cycle's text step.
void short_end(u32 slot) {
    if (slot >= FEAT_TXS_NO_DATA) {
        return;
    }
    const u8 id = static_cast<u8>(slot);
    if (feat_txs_data_done(id) == 0 && feat_alarm_data1_done(id) == 0) {
        (void)feat_alarm_data_done(id);
    }
}
void short_accepted(u32, u32) {}
void short_refused(u32 slot, u32, u32 *) { short_end(slot); }
void short_ended(u32 slot, u32) {
    tmsg_guard_start();
    short_end(slot);
}
void short_stopped(u32 slot, u32, u32 *) { short_end(slot); }
void short_failed(u32 slot, u32) { short_end(slot); }
constexpr CpOpOps kShortOps{short_accepted, short_refused, short_ended, short_stopped,
                            short_failed};

void guard_stop(void) {
    if (g.guard.timer != nullptr) {
        tmr_stop(g.guard.timer);
    }
    g.guard.busy = 0;
}

u32 read_network(u32 field, u16 network) {
    if (!db_has_instance(nullptr, field, network)) {
        return 0;
    }
    return db_read_field(nullptr, field, network, 0, 16, false, false);
}

void copy_text(char out[9], const char *text) {
    std::memset(out, 0, 9);
    if (text == nullptr) {
        return;
    }
    u32 n = 0;
    while (n < 8 && text[n] != '\0') {
        ++n;
    }
    // A multi-byte character cut at the end is dropped whole.
    const auto *t = reinterpret_cast<const u8 *>(text);
    u32 i = n;
    while (i > 0 && (t[i - 1] & 0xC0) == 0x80) {
        --i;
    }
    if (i > 0 && t[i - 1] >= 0xC0) {
        const u32 need = t[i - 1] >= 0xF0 ? 4 : t[i - 1] >= 0xE0 ? 3 : 2;
        if (n - (i - 1) < need) {
            n = i - 1;
        }
    }
    std::memcpy(out, text, n);
}

}  // namespace

u32 tmsg_report_status(u32 cls, u32 code) {
    const bool saved = g.context0 != 0xFFFFFFFFu;
    const u8 node = saved ? static_cast<u8>(g.context0) : board_local_platform();
    const u8 sub = saved ? static_cast<u8>(g.context1) : board_local_sub_id();
    rsvc_send_id_notice(cls, code, 0, 0, 1, nullptr, node, sub);
    return cls;
}

u32 tmsg_submit_message(u16 channel, u32 context0, u32 context1, const u8 *data, u32 length,
                        u32 dest_id, const char *dest_text, u8 is_group, TmsgDone on_done,
                        u16 extra) {
    auto *r = static_cast<MessageSendRecord *>(mem_calloc(1, sizeof(MessageSendRecord)));
    if (length > TMSG_BODY_MAX) {
        evlog_record(TMSG_EV_BODY_CUT, SYS_HERE(), length, TMSG_BODY_MAX);
        length = TMSG_BODY_MAX;
    }
    if (data != nullptr && length != 0) {
        std::memcpy(r->data, data, length);
    } else {
        length = 0;
    }
    r->length = length;
    r->extra = extra;
    r->dest_id = dest_id;
    copy_text(r->dest_text, dest_text);
    r->is_group = is_group;
    r->on_done = on_done;
    r->context0 = context0;
    r->context1 = context1;
    r->channel = channel;
    return sreq_submit(channel, TMSG_SERVICE_KIND, context0, context1, r, &kMessageOps);
}

u32 tmsg_send_short(u32 selector, u32 kind, u8 *handle, u16 channel) {
    *handle = 0xFF;
    u8 emergency = 0;
    if (selector <= 2) {
        if (shortreq_enabled(selector) == 0 || tmsg_short_send_blocked(kind) != 0) {
            return 0;
        }
    } else if (selector == 3) {
        emergency = 1;  // the emergency's request skips the enables and the guard
    } else {
        return 0;
    }
    if (g.guard.maker_path != 0) {
        if (g.guard.maker_posted == 0) {
            g.guard.maker_posted = 1;
            TaskMessage m{};
            m.length = 8;
            m.id = kind == 1 ? MSG_SHORT_MAKER_B : MSG_SHORT_MAKER_A;
            msg_send_copy(TASK_PERS, &m);
        }
        return 1;
    }
    if (txop_is_busy() != 0) {
        return 0;
    }
    u16 network = 0xFFFF;
    if (!cfg_channel_network_index(channel, &network)) {
        return 0;
    }
    u32 value = 0;
    if (cfg_network_system_kind(network) != 4) {
        value = read_network(FIELD_SHORT_VALUE, channel);
        if (value == 0) {
            return 0;
        }
    }
    u32 level = 100;
    u32 count = 0;
    (void)prio_select_for_call(channel, &level, &count, value, 100, 0);
    // The transmit operation request as call control takes it: call type 0, the value as the entry.
    u8 block[CPREQ_BLOCK_BYTES] = {};
    const u16 entry = static_cast<u16>(value);
    std::memcpy(block + 4, &entry, sizeof entry);
    block[16] = static_cast<u8>(level);
    block[17] = static_cast<u8>(count);
    block[18] = static_cast<u8>((kind == 1 ? 0x40 : 0) | (sreq_channel_flagged(channel) != 0 ? 0x20 : 0));
    const u32 slot = cpreq_submit(0, &kShortOps, 0, block, 7, emergency);
    if (slot == FEAT_OPREG_NONE) {
        return 0;
    }
    *handle = static_cast<u8>(slot);
    return 1;
}

u32 tmsg_handle_send_request(const TaskMessage *message) {
    const u8 *b = reinterpret_cast<const u8 *>(message);
    if (message->length < TMSG_SEND_BYTES) {
        evlog_record(TMSG_EV_SHORT_SEND, SYS_HERE(), message->length, 0);
        return 1;
    }
    const u32 type = be32_get(b + TMSG_SEND_TYPE_AT);
    if (type == TMSG_ADDRESS_NOT_MINE) {
        return 0;
    }
    u32 dest_id = 0;
    u8 group = 0;
    char text[9] = {};
    switch (type) {
    case 1: dest_id = be32_get(b + TMSG_SEND_ADDRESS_AT); break;
    case 2:
    case 3:
        dest_id = be32_get(b + TMSG_SEND_ADDRESS_AT);
        group = 1;
        break;
    case 4: std::memcpy(text, b + TMSG_SEND_ADDRESS_AT, 8); break;
    default: break;
    }
    u32 length = be16_get(b + TMSG_SEND_LENGTH_AT);
    tmsg_submit_message(be16_get(b + TMSG_SEND_CHANNEL_AT), b[8], b[9], b + TMSG_SEND_BODY_AT,
                        length, dest_id, text, group, nullptr, be16_get(b + TMSG_SEND_EXTRA_AT));
    return 1;
}

void tmsg_finish(void) {
    const u32 kind = sreq_get_active_kind();
    u32 answer = kind;
    if (kind == TMSG_SERVICE_KIND) {
        answer = sreq_end_active_on_event(TMSG_END_EVENT) != 0 ? 1 : kind;
    }
    const TmsgDone done = g.pending_done;
    g.pending_done = nullptr;
    call_done(done, answer);
}

void tmsg_on_delivery(u32 flag) {
    if (flag != 0) {
        report(TMSG_CLASS_DELIVERED, 0);
    } else {
        const u32 kind = sreq_get_active_kind();
        if (kind == 0 || kind == TMSG_SERVICE_KIND) {
            report(TMSG_CLASS_FINAL, 2);
        }
    }
    tmsg_finish();
}

void tmsg_on_sent(u32 ok) {
    if (ok == 0) {
        report(TMSG_CLASS_SENT, 0);
        tmsg_finish();
    }
}

void tmsg_map_result(u32 result) {
    u32 code = 10;
    switch (result) {
    case 0:
        evlog_record(TMSG_EV_NO_RESULT, SYS_HERE(), 0, 0);
        tmsg_finish();
        return;
    case 1: code = 1; break;
    case 3: code = 6; break;
    case 4:
    case 5: code = 7; break;
    case 6:
    case 10: code = 8; break;
    case 7: code = 9; break;
    case 8: code = 11; break;
    case 9: code = 3; break;
    default: break;
    }
    report(TMSG_CLASS_FINAL, code);
    tmsg_finish();
}

void tmsg_load_channel_options(u16 network) {
    Guard &q = g.guard;
    q.enable_kind0 = 0;
    q.enable_kind1 = 0;
    q.maker_path = 0;
    q.guard_ms = 0;
    if (!db_initialised() || !db_is_open(1)) {
        return;
    }
    q.enable_kind0 = read_network(FIELD_ENABLE_KIND0, network) != 0 ? 1 : 0;
    q.enable_kind1 = read_network(FIELD_ENABLE_KIND1, network) != 0 ? 1 : 0;
    q.guard_ms = (read_network(FIELD_GUARD_SECONDS, network) & 0xFFFF) * 1000;
    const u16 kind = cfg_network_system_kind(network);
    if (kind == KIND_NO_SHORT) {
        q.enable_kind0 = 0;
        q.enable_kind1 = 0;
    }
    q.maker_path = kind == KIND_MAKER ? 1 : 0;
}

u32 tmsg_short_send_blocked(u32 kind) {
    const Guard &q = g.guard;
    if (q.busy != 0) {
        return 1;
    }
    switch (kind) {
    case 0:
        if (q.enable_kind0 == 0) {
            return 1;
        }
        return shortreq_enabled(3) != 0 && feat_appf_get_word7() != 0 && sproc_gate_open() != 0
                   ? 1
                   : 0;
    case 1: return q.enable_kind1 == 0 ? 1 : 0;
    default: return 1;
    }
}

void tmsg_guard_start(void) {
    if (g.guard.guard_ms == 0) {
        return;
    }
    if (g.guard.timer == nullptr) {
        g.guard.timer = tmr_create_callback(guard_expired);
    }
    tmr_start(g.guard.timer, g.guard.guard_ms);
    g.guard.busy = 1;
}

void tmsg_clear_pending(void) { guard_stop(); }

void tmsg_on_data_state_change(void) {
    sreq_reset_call_state(0);
    guard_stop();
}

void tmsg_send_reset(void) {
    if (g.guard.timer != nullptr) {
        if (g.guard.timer != nullptr) {
            tmr_delete(&g.guard.timer);
        }
    }
    g = State{};
}
