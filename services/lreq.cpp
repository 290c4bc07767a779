// services/lreq.cpp
#include "services/lreq.h"

#include <cstddef>
#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "board/platform_table.h"
#include "features/feat_appc_text.h"
#include "features/feat_flags.h"
#include "features/feat_inhibit.h"
#include "features/feat_inhibit_report.h"
#include "features/feat_power.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "radio_hw/plat_sel.h"
#include "runtime/timer.h"
#include "serial/sci_report.h"
#include "services/cp_pair.h"
#include "services/ids_names.h"
#include "services/prio.h"
#include "services/shortreq.h"
#include "services/sreq.h"
#include "services/sreq_toggle.h"
#include "services/stat_client.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_send.h"

namespace {

constexpr u8 OWN_SUB = 2;

// The request operations' wrapper (freed by its done callback).
struct Wrapper {
    LreqCallback callback;
    u32 context0;
    u32 context1;
    u32 value;
    u16 channel;
    u8 level;
};

bool db_ready(void) { return db_initialised() && db_is_open(1); }

u32 field(u32 id, u16 instance, u8 width) {
    if (!db_ready() || !db_has_instance(nullptr, id, instance)) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, width, false, false);
}

bool network_valid(u16 channel, u16 *network) {
    *network = 0xFFFF;
    return db_ready() && cfg_channel_network_index(channel, network) && *network != 0xFFFF;
}

void post_progress(u8 node, u8 sub, u8 value, u32 word, u8 byte, u16 channel) {
    u8 *m = static_cast<u8 *>(mem_calloc(1, LREQ_PROGRESS_BYTES));
    auto *h = reinterpret_cast<TaskMessage *>(m);
    h->length = LREQ_PROGRESS_BYTES;
    h->kind = MSG_KIND_BUILT;
    m[8] = node;
    m[9] = sub;
    m[10] = 4;
    m[11] = 2;
    m[12] = value;
    be32_put(m + 16, word);
    m[20] = byte;
    be16_put(m + 22, channel);
    msg_send(TASK_PERS, LREQ_MSG_PROGRESS, h);
}

void wrapper_progress(void *user, u32 value) {
    const auto *w = static_cast<const Wrapper *>(user);
    if (w != nullptr) {
        post_progress(static_cast<u8>(w->context0), static_cast<u8>(w->context1), static_cast<u8>(value),
                      w->level, 16, w->channel);
    }
}

void wrapper_done(void *user, u32 result, u32 code) {
    auto *w = static_cast<Wrapper *>(user);
    if (w == nullptr) {
        return;
    }
    const LreqOutcome o{result, code, 1, w->context0, w->context1, w->value, w->channel};
    if (w->callback != nullptr) {
        w->callback(&o);
    }
    mem_free(w);
}

Wrapper *wrap(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value) {
    auto *w = static_cast<Wrapper *>(mem_calloc(1, sizeof(Wrapper)));
    *w = Wrapper{cb, ctx0, ctx1, value, channel, static_cast<u8>(PRIO_NONE)};
    return w;
}

// The admission mode by channel (A) and (B).
u32 mode_a(u16 channel, u32 kind, u32 level) {
    switch (cfg_channel_system_kind(channel)) {
    case 1: {
        const u16 system = cfg_channel_system_index(channel);
        if (system == CFG_NONE) {
            return 0;
        }
        const bool flag = kind == 1 ? false : kind == 2 ? true : field(0x11D0D, system, 8) != 0;
        if (prio_level_valid(channel, level) != 0) {
            return 8;
        }
        return flag ? 4 : 9;
    }
    case 2: case 4: case 6:
        return 4;
    default:
        return 0;
    }
}

u32 mode_b(u16 channel, u16 entry) {
    switch (cfg_channel_system_kind(channel)) {
    case 1: return field(0x1310B, entry, 8) == 0 ? 9 : 4;
    case 2: case 4: return 4;
    default: return 0;
    }
}

struct Op {
    u32 request_class;
    u32 code;
    u16 entry;
    u8 flags;
    const char *text;
    bool select_priority;
    u8 default_level;
};

// The common steps after the network check: the priority, the mode, the admission.
void run(Wrapper *w, const Op &op, u32 (*mode_of)(u16, u32, u32, u16), u32 kind) {
    TxOpRequest block{};
    block.call_type = op.request_class;
    block.entry = op.entry;
    block.text = op.text;
    block.level = static_cast<u8>(PRIO_NONE);
    block.options = op.flags;
    if (op.select_priority) {
        u32 level = PRIO_NONE;
        u32 count = 0;
        (void)prio_select_for_call(w->channel, &level, &count, w->value, op.default_level, op.request_class);
        block.level = static_cast<u8>(level);
        block.count = static_cast<u8>(count);
    }
    w->level = block.level;
    const u32 mode = mode_of(w->channel, kind, block.level, op.entry);
    if (mode == 0) {
        if (op.text != nullptr) {
            mem_free(const_cast<char *>(op.text));
        }
        wrapper_done(w, 1, 5);
        return;
    }
    (void)sproc_request(w->context0, w->context1, w->channel, &block, op.code, mode, wrapper_progress,
                        wrapper_done, nullptr, w);
}

u32 by_channel_a(u16 channel, u32 kind, u32 level, u16) { return mode_a(channel, kind, level); }
u32 by_channel_b(u16 channel, u32, u32, u16 entry) { return mode_b(channel, entry); }

u8 flagged(u16 channel) { return sreq_channel_flagged(channel) != 0 ? 0x20 : 0; }

// ---- kind 32

struct Kind32Record {
    u32 context;
    u32 value;
    u32 extra;
    u32 spare;
    u16 channel;  // 16: where the short request reads its channel
    u16 spare2;
    Kind32Callback callback;
};
static_assert(offsetof(Kind32Record, channel) == 16);

void k32_call(Kind32Record *r, u32 result, u32 code) {
    if (r != nullptr && r->callback != nullptr) {
        r->callback(result, code, r->context, r->value);
    }
}

void k32_accepted(void *record, u32) {
    auto *r = static_cast<Kind32Record *>(record);
    post_progress(board_local_platform(), OWN_SUB, 100, r->value, 16, r->channel);
}

void k32_done(void *record, u32, u32 outcome, u32 code) {
    auto *r = static_cast<Kind32Record *>(record);
    k32_call(r, outcome, code);
    const UiCallEvent e{1, 5, 0};
    uimsg_report_call_event(&e, 0, 0);
    sreq_end_active(0);
}

void k32_start(void *client, u32) {
    u8 slot = 0;
    if (shortreq_submit(3, client, k32_accepted, k32_done, &slot) == 0) {
        k32_call(static_cast<Kind32Record *>(client), 1, 9);
        sreq_end_active(0);
    }
}
void k32_complete(u32, u32, void *client, u32) { k32_call(static_cast<Kind32Record *>(client), 1, 2); }
void k32_refused(u32, u32, void *client) { k32_call(static_cast<Kind32Record *>(client), 1, 9); }
const ServiceOps kKind32Ops{k32_start, k32_complete, nullptr, nullptr, k32_refused, nullptr, nullptr, nullptr};

// ---- kind 43: the call notice

struct Notice {
    u32 network;
    u32 kind;
    u32 value;
    u8 scheme;
    u8 address_len;
    char address[13];
    u8 code_form;
    u8 code[2];
    u8 pad[2];
    u32 presentation;
    u16 channel;
    u8 pad2[2];
};
static_assert(sizeof(Notice) == 40);

void show_notice(const Notice &n) {
    // The 140-byte identity record: the name (length and text), then the id text.
    u8 who[140] = {};
    char text[32] = {};
    u32 len = 0;
    if (n.kind == 4) {
        // The talkgroup's name in the channel's group list, else its number as 4 hex digits.
        len = db_ready() ? cfg_channel_group_name(n.channel, static_cast<u16>(n.value), sizeof text, text) : 0;
        if (len == 0) {
            static const char kHex[] = "0123456789ABCDEF";
            for (u32 i = 0; i < 4; ++i) {
                text[i] = kHex[(n.value >> (12 - 4 * i)) & 0xF];
            }
            len = 4;
        }
    } else {
        len = n.address_len > 13 ? 13 : n.address_len;
        std::memcpy(text, n.address, len);
        // The address with its alias: the alias is the name, the address the id text.
        char alias[UI_CALL_NAME_MAX] = {};
        u32 alias_len = 0;
        if (len != 0 && ids_address_alias(LREQ_ALIAS_RECORDS, static_cast<u16>(field(0x11526, static_cast<u16>(n.network), 16)),
                                          n.address, len, alias, sizeof alias, &alias_len)) {
            who[UI_TALKER_ID_TEXT_LEN] = static_cast<u8>(len);
            std::memcpy(who + UI_TALKER_ID_TEXT, text, len);
            std::memcpy(text, alias, sizeof text - 1);
            len = alias_len < sizeof text - 1 ? alias_len : sizeof text - 1;
        }
    }
    who[0] = static_cast<u8>(len);
    std::memcpy(who + 1, text, len);
    u8 empty260[260] = {};
    u8 empty140[140] = {};
    uimsg_send_1c20_to(n.kind, n.scheme, n.code_form, who, empty260, empty140, n.value, 0,
                       board_local_platform(), OWN_SUB, n.presentation, n.channel);
}

void k43_start(void *client, u32) {
    const Notice n = *static_cast<const Notice *>(client);
    (void)sreq_end_active_on_event(18);
    show_notice(n);
}
u32 k43_filter(u32 event, void *) { return event == 18 ? 1 : 0; }
const ServiceOps kKind43Ops{k43_start, nullptr, k43_filter, nullptr, nullptr, nullptr, nullptr, nullptr};

void submit_notice(void *payload) {
    auto *copy = static_cast<Notice *>(mem_alloc(sizeof(Notice)));
    std::memcpy(copy, payload, sizeof(Notice));
    (void)sreq_submit(0xFFFF, 43, board_local_platform(), OWN_SUB, copy, &kKind43Ops);
}

struct DeferredNotice {
    u8 length;
    char text[LREQ_DISPLAY_TEXT_MAX];
};

void show_deferred(void *payload) {
    DeferredNotice d{};
    std::memcpy(&d, payload, sizeof d);
    u8 record[UIMSG_RECORD140_BYTES] = {};
    record[0] = 1;
    std::memcpy(record + 1, d.text, d.length);
    uimsg_send_1c1d_to(0, board_local_platform(), OWN_SUB);
    uimsg_send_1c1c_to(board_local_platform(), OWN_SUB, record);
}

// ---- the network's inhibit commands

struct Uninhibit {
    Timer *timer;
    u8 pending;
    u8 expiries;
    u16 code;
};
Uninhibit g_un;

void uninhibit_expired_run(void *) {
    if (g_un.pending == 0) {
        return;
    }
    if (++g_un.expiries == 1) {
        const FeatInhibitReport r{1, g_un.code, 0};
        feat_post_inhibit_report(&r);
        tmr_start(g_un.timer, LREQ_UNINHIBIT_MS);
        return;
    }
    g_un.pending = 0;
    feat_request_shutdown();
}
void uninhibit_expired(void) { msg_post_call(TASK_PERS, uninhibit_expired_run); }

// ---- the serial interface's requests

struct Serial {
    u8 active;
    LreqSerialReport last;
};
Serial g_serial;

void serial_report(u8 event, u32 a, u32 b) {
    g_serial.last = LreqSerialReport{g_serial.last.count + 1, event, a, b};
    sci_send_progress_report(event, a, b);
}

void serial_outcome(const LreqOutcome *o) {
    serial_report(o->result == 0 ? LREQ_SERIAL_DONE : LREQ_SERIAL_FAILED, o->result, o->code);
}

void serial_appc_done(u32, u32, u32 result) {
    serial_report(result == 0 ? LREQ_SERIAL_DONE : LREQ_SERIAL_FAILED, result, LREQ_SERIAL_NONE);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The unit id the text starts with (at most 8 digits); 0 when it starts with none.
u32 leading_unit(const char *text) {
    u32 n = 0;
    while (n < 8 && is_digit(text[n])) {
        ++n;
    }
    u32 value = 0;
    (void)str_parse_dec(&value, n, text);
    return value;
}

// A field of 1 to 9 decimal digits.
bool number_field(const char *text, u32 length, u32 *value) {
    return length != 0 && length <= 9 && str_parse_dec(value, length, text) != 0;
}

// "A-B": B's outcome, done when it is a number. "A-B-...-Z": every field between the dashes must
// be a number; only an error is reported.
void serial_dashes(const char *text, u32 length) {
    const char *first = static_cast<const char *>(std::memchr(text, '-', length));
    if (first == nullptr) {
        serial_report(LREQ_SERIAL_FAILED, LREQ_SERIAL_NONE, LREQ_SERIAL_NONE);
        return;
    }
    u32 at = static_cast<u32>(first - text) + 1;
    const char *next = static_cast<const char *>(std::memchr(text + at, '-', length - at));
    u32 value = 0;
    if (next == nullptr) {
        if (number_field(text + at, length - at, &value)) {
            serial_report(LREQ_SERIAL_DONE, value, LREQ_SERIAL_NONE);
        } else {
            serial_report(LREQ_SERIAL_FAILED, LREQ_SERIAL_NONE, LREQ_SERIAL_NONE);
        }
        return;
    }
    while (next != nullptr) {
        const u32 end = static_cast<u32>(next - text);
        if (!number_field(text + at, end - at, &value)) {
            serial_report(LREQ_SERIAL_FAILED, LREQ_SERIAL_NONE, LREQ_SERIAL_NONE);
            return;
        }
        at = end + 1;
        next = static_cast<const char *>(std::memchr(text + at, '-', length - at));
    }
}

}  // namespace

void lreq_on_serial_request(const TaskMessage *m) {
    const auto *b = reinterpret_cast<const u8 *>(m);
    if (m->length < LREQ_SERIAL_AT_TEXT) {
        evlog_record_input(LREQ_EVLOG_SERIAL, SYS_HERE(), m->length, LREQ_SERIAL_NONE);
        return;
    }
    u32 sub = 0;
    std::memcpy(&sub, b + 12, sizeof sub);
    u16 declared = 0;
    std::memcpy(&declared, b + 16, sizeof declared);
    // The text: as long as declared, within the message and the limit, up to its terminator.
    u32 length = declared;
    if (length > m->length - LREQ_SERIAL_AT_TEXT) {
        length = m->length - LREQ_SERIAL_AT_TEXT;
    }
    if (length > LREQ_SERIAL_TEXT_MAX - 1) {
        length = LREQ_SERIAL_TEXT_MAX - 1;
    }
    char text[LREQ_SERIAL_TEXT_MAX] = {};
    std::memcpy(text, b + LREQ_SERIAL_AT_TEXT, length);
    length = static_cast<u32>(std::strlen(text));
    const u8 node = b[10];
    const u8 sub_address = b[11];
    const u16 channel = plat_get_active_sel_id();
    switch (sub) {
    case 0:
        (void)lreq_class6_text(serial_outcome, node, sub_address, channel, leading_unit(text), text);
        return;
    case 1:
        if (feat_appc_request_text(serial_appc_done, node, sub_address, channel, leading_unit(text), 0,
                                   text) == 0) {
            serial_report(LREQ_SERIAL_FAILED, LREQ_SERIAL_NONE, LREQ_SERIAL_NONE);
        }
        return;
    case 6:
        serial_dashes(text, length);
        return;
    case 8: {
        char first[6] = {};
        std::memcpy(first, text, length < 5 ? length : 5);
        stat_request_text(first);
        g_serial.active = 1;
        return;
    }
    default:
        evlog_record_input(LREQ_EVLOG_SERIAL, SYS_HERE(), m->length, sub);
        return;
    }
}

u8 lreq_serial_active(void) { return g_serial.active; }
LreqSerialReport lreq_serial_last_report(void) { return g_serial.last; }
void lreq_serial_reset(void) { g_serial = Serial{}; }

bool sproc_request(u32 context0, u32 context1, u16 channel, const TxOpRequest *block, u32 code,
                   u32 mode, LreqProgress progress, LreqDone done, const TxOpClientOps *client,
                   void *user) {
    LocalProcedureRequest r{};
    r.block = *block;
    r.code = code;
    r.mode = mode;
    r.user = user;
    r.progress = progress;
    r.done = done;
    r.client = client;
    prio_note_request(channel, r.block.level, r.block.call_type);
    if (sproc_admit(context0, context1, channel, &r, SPROC_ORIGIN_LOCAL)) {
        return true;
    }
    if (done != nullptr) {
        done(user, 1, 9);
    }
    return false;
}

u32 lreq_send_text(LreqCallback cb, u32 ctx0, u32 ctx1, u8 default_level, u32 kind, u16 channel,
                   const char *text) {
    u16 network = 0;
    Wrapper *w = wrap(cb, ctx0, ctx1, channel, 0);
    if (!network_valid(channel, &network)) {
        wrapper_done(w, 1, 2);
        return 1;
    }
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    char *copy = static_cast<char *>(mem_alloc(n + 1));
    if (n != 0) {
        std::memcpy(copy, text, n);
    }
    copy[n] = '\0';
    u16 value = 0;
    if (cfg_channel_system_kind(channel) == 1) {
        value = static_cast<u16>(field(0x11D14, cfg_channel_system_index(channel), 16));
    }
    w->value = value;
    run(w, Op{7, 25, value, flagged(channel), copy, true, default_level}, by_channel_a, kind);
    return 1;
}

u32 lreq_class4(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value, u8 default_level, u32 kind) {
    u16 network = 0;
    Wrapper *w = wrap(cb, ctx0, ctx1, channel, value);
    if (!network_valid(channel, &network)) {
        wrapper_done(w, 1, 2);
        return 1;
    }
    u16 entry = 0;
    if (!cfg_channel_item_value(channel, static_cast<u16>(value), &entry)) {
        wrapper_done(w, 1, 5);
        return 1;
    }
    const u8 flags = static_cast<u8>(flagged(channel) | (value == 7 ? 0x80 : 0));
    run(w, Op{4, 22, entry, flags, nullptr, true, default_level}, by_channel_a, kind);
    return 1;
}

u32 lreq_class4b(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value, u8 default_level, u32 kind) {
    u16 network = 0;
    Wrapper *w = wrap(cb, ctx0, ctx1, channel, value);
    if (!network_valid(channel, &network)) {
        wrapper_done(w, 1, 2);
        return 1;
    }
    const u8 flags = static_cast<u8>(flagged(channel) | (value == 7 ? 0x80 : 0));
    run(w, Op{4, 29, static_cast<u16>(value), flags, nullptr, true, default_level}, by_channel_a, kind);
    return 1;
}

u32 lreq_class3(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value, u8 default_level) {
    u16 network = 0;
    Wrapper *w = wrap(cb, ctx0, ctx1, channel, value);
    if (!network_valid(channel, &network)) {
        wrapper_done(w, 1, 2);
        return 1;
    }
    u16 entry = 0;
    if (!cfg_channel_system_item(channel, static_cast<u16>(value), &entry)) {
        wrapper_done(w, 1, 5);
        return 1;
    }
    run(w, Op{3, 21, entry, flagged(channel), nullptr, true, default_level}, by_channel_b, 0);
    return 1;
}

u32 lreq_class9(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value) {
    u16 network = 0xFFFF;
    const bool valid = network_valid(channel, &network);
    if (valid && cfg_network_system_kind(network) == 6) {
        return 0;
    }
    Wrapper *w = wrap(cb, ctx0, ctx1, channel, value);
    if (!valid) {
        wrapper_done(w, 1, 2);
        return 1;
    }
    run(w, Op{9, 23, static_cast<u16>(value), flagged(channel), nullptr, true, static_cast<u8>(PRIO_NONE)},
        [](u16, u32, u32, u16) -> u32 { return 5; }, 0);
    return 1;
}

u32 lreq_class10(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value) {
    u16 network = 0;
    Wrapper *w = wrap(cb, ctx0, ctx1, channel, value);
    if (!network_valid(channel, &network)) {
        wrapper_done(w, 1, 2);
        return 1;
    }
    if (cfg_channel_capability(channel).flag_a == 0) {
        wrapper_done(w, 1, 5);
        return 1;
    }
    TxOpRequest block{};
    block.call_type = 10;
    block.level = static_cast<u8>(PRIO_NONE);
    block.options = 0x02;
    (void)sproc_request(ctx0, ctx1, channel, &block, 24, 0, wrapper_progress, wrapper_done, nullptr, w);
    return 1;
}

u32 lreq_class6_text(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value, const char *text) {
    u16 network = 0;
    Wrapper *w = wrap(cb, ctx0, ctx1, channel, value);
    if (!network_valid(channel, &network)) {
        wrapper_done(w, 1, 2);
        return 1;
    }
    if (!lreq_unit_accepted(value)) {
        wrapper_done(w, 1, 5);
        return 1;
    }
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    char *copy = static_cast<char *>(mem_alloc(n + 1));
    if (n != 0) {
        std::memcpy(copy, text, n);
    }
    copy[n] = '\0';
    run(w, Op{6, 26, 0, flagged(channel), copy, true, static_cast<u8>(PRIO_NONE)},
        [](u16, u32, u32, u16) -> u32 { return 4; }, 0);
    return 1;
}

bool lreq_unit_accepted(u32 unit) { return unit != 0 && unit <= LREQ_UNIT_MAX; }

u32 lreq_block(LreqCallback cb, const TxOpRequest *block, u32 ctx0, u16 channel, u32 value) {
    u16 network = 0;
    Wrapper *w = wrap(cb, ctx0, OWN_SUB, channel, value);
    if (!network_valid(channel, &network)) {
        wrapper_done(w, 1, 2);
        return 1;
    }
    w->level = block->level;
    (void)sproc_request(ctx0, OWN_SUB, channel, block, 30, 3, wrapper_progress, wrapper_done, nullptr, w);
    return 1;
}

u32 lreq_class8(u32 ctx0, u32 ctx1, u16 channel, LreqProgress progress, LreqDone done, void *user) {
    u16 network = 0;
    if (!network_valid(channel, &network)) {
        if (done != nullptr) {
            done(user, 1, 2);
        }
        return 1;
    }
    TxOpRequest block{};
    block.call_type = 8;
    block.level = static_cast<u8>(PRIO_NONE);
    block.options = flagged(channel);
    (void)sproc_request(ctx0, ctx1, channel, &block, 28, 4, progress, done, nullptr, user);
    return 1;
}

void svc_kind32_submit(Kind32Callback cb, u32 ctx, u32 value, u16 channel, u32 extra) {
    auto *r = static_cast<Kind32Record *>(mem_calloc(1, sizeof(Kind32Record)));
    r->context = ctx;
    r->value = value;
    r->extra = extra;
    r->channel = channel;
    r->callback = cb;
    u16 network = 0;
    if (!network_valid(channel, &network) || cfg_network_system_kind(network) != 1) {
        k32_call(r, 1, 2);
        mem_free(r);
        return;
    }
    (void)sreq_submit(channel, 32, ctx, value, r, &kKind32Ops);
}

void svc_call_notice_build(const NetOffer *o) {
    Notice n{};
    n.network = o->network;
    n.scheme = o->scheme_code;
    n.code_form = o->code_form;
    n.code[0] = o->code[0];
    n.code[1] = o->code[1];
    n.channel = o->channel;
    const char *address = o->calling;
    u8 address_len = o->calling_len;
    switch (o->origin_kind) {
    case 0: {
        n.kind = 1;
        const u32 p = field(0x1153B, o->network, 16);
        if (p != 1 && p != 2) {
            return;
        }
        n.presentation = p == 1 ? 3 : 0;
        address = o->called;
        address_len = o->called_len;
        break;
    }
    case 3:
        n.kind = 4;
        n.value = o->caller_id;
        if (o->subtype == 4 || o->subtype == 5) {
            n.presentation = 1;
        } else if (o->subtype == 2) {
            n.presentation = 0;
        } else {
            return;
        }
        break;
    case 4:
        n.kind = 6;
        n.value = o->caller_id;
        n.presentation = o->subtype == 4 || o->subtype == 5 ? 4 : 3;
        break;
    default:
        return;
    }
    n.address_len = address_len > 13 ? 13 : address_len;
    std::memcpy(n.address, address, n.address_len);
    void *p = msg_alloc_call(TASK_PERS, submit_notice, sizeof n);
    std::memcpy(p, &n, sizeof n);
    msg_post(TASK_PERS);
}

void svc_call_notice_post_deferred(const char *display_text, u32 length) {
    DeferredNotice d{};
    d.length = static_cast<u8>(length < LREQ_DISPLAY_TEXT_MAX ? length : LREQ_DISPLAY_TEXT_MAX);
    if (display_text != nullptr) {
        std::memcpy(d.text, display_text, d.length);
    } else {
        d.length = 0;
    }
    void *p = msg_alloc_call(TASK_PERS, show_deferred, sizeof d);
    std::memcpy(p, &d, sizeof d);
    msg_post(TASK_PERS);
}

void svc_inhibit_command(const NetOffer *o) {
    if (!db_ready()) {
        return;
    }
    const u16 system = static_cast<u16>(field(0x11523, o->network, 16));
    const u16 configured = static_cast<u16>(field(0x19203, system, 16));
    const u16 code = static_cast<u16>(o->caller_id);
    if (code != configured) {
        return;
    }
    if (o->subtype == 3) {
        if (field(0x19204, system, 8) == 0 || feat_inhibit_active()) {
            return;
        }
        (void)feat_inhibit_set(FEAT_INHIBIT_PERMANENT, FEAT_INHIBIT_SOURCE_SIGNALLING);
        const FeatInhibitReport r{0, code, 0};
        feat_post_inhibit_report(&r);
        feat_post_ui_notice(4, 2, 2, 1, 1);
        svc_send_cp_pair(0x182F, 11, 0);
        svc_send_cp_pair(0x182E, 11, 1);
    } else if (o->subtype == 4) {
        if (field(0x19205, system, 8) == 0 || !feat_inhibit_active()) {
            return;
        }
        (void)feat_inhibit_set(FEAT_INHIBIT_NORMAL, FEAT_INHIBIT_SOURCE_SIGNALLING);
        feat_post_ui_notice(4, 2, 2, 2, 2);
        if (g_un.timer == nullptr) {
            g_un.timer = tmr_create_callback(uninhibit_expired);
        }
        g_un.code = code;
        g_un.expiries = 0;
        g_un.pending = 1;
        tmr_start(g_un.timer, LREQ_UNINHIBIT_MS);
    }
}
