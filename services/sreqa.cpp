// services/sreqa.cpp: the channel-entry name reports. PERS message 0x2C00 (marked, from a channel
// change) and 0x2C03 (plain) ask for the names of one channel-list entry: the entry's own name
// goes to the UI in 0x1C7F, the name of its list in 0x1C81 (for a selection made for the
// application interface, also to the unit's own head).
#include "services/sreqa.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_appc_text.h"
#include "features/feat_appf.h"
#include "features/feat_uimsg.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "services/lreq.h"
#include "services/scan_state.h"
#include "services/svc_glue.h"
#include "services/tmsg_scheme.h"
#include "services/uimsg_notice.h"
#include "ui/engine/uimsg_send.h"
#include "hooks/evlog.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_filter.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u16 ENTRY_NONE = 0xFFFF;
constexpr u32 ENTRY_RECORD = 0x107FF;        // database 1, record 7 (list entries)
constexpr u32 ENTRY_NUMBER_FIELD = 0x10704;  // its field 4: the entry's number
constexpr u32 REPORT_BYTES = 20;
constexpr u32 MARK_MAX = 31;  // a longer name is sent without the mark

template <typename T>
T body_at(const TaskMessage *m, u32 offset) {
    T v{};
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, sizeof v);
    return v;
}

struct NameBlocks {
    u8 entry[uimsg_rec140::BYTES];
    u8 list[uimsg_rec140::BYTES];
};

// Both 140-byte blocks: length byte, the text (at most 98 characters) and, at 100, the value.
void fill_blocks(u16 entry, bool mark, NameBlocks *b) {
    std::memset(b, 0, sizeof *b);
    constexpr u32 room = uimsg_rec140::TEXT_ROOM;
    u32 value = 0;
    if (db_is_open(1)) {
        u16 number = 0;
        if (db_read_array(nullptr, ENTRY_NUMBER_FIELD, entry, 1, DB_OUT_16, &number, false) == 1) {
            value = number;
        }
    }
    // The records travel in UI messages: their value is a big-endian word, as the heads read it.
    be32_put(b->entry + uimsg_rec140::VALUE, value);

    char *name = reinterpret_cast<char *>(b->entry + uimsg_rec140::TEXT);
    u32 length = 0;
    cfg_entry_name(entry, name, room, &length);
    if (mark && length <= MARK_MAX) {
        name[length++] = '*';
        name[length] = '\0';
    }
    b->entry[uimsg_rec140::TEXT_LENGTH] = static_cast<u8>(length);

    char *list = reinterpret_cast<char *>(b->list + uimsg_rec140::TEXT);
    u32 list_length = 0;
    u16 list_number = 0;
    cfg_entry_list_name(entry, list, room, &list_length, &list_number);
    b->list[uimsg_rec140::TEXT_LENGTH] = static_cast<u8>(list_length);
    be32_put(b->list + uimsg_rec140::VALUE, list_number);
}

// The entry comes with the message: one the configuration does not hold is recorded, not read.
bool entry_programmed(u16 entry) {
    if (db_is_open(1) && entry < db_record_count(nullptr, ENTRY_RECORD)) {
        return true;
    }
    evlog_record(SREQA_EVLOG_NO_ENTRY, __builtin_return_address(0), entry, 0);
    return false;
}

bool report_usable(const TaskMessage *m) {
    if (m == nullptr) {
        return false;
    }
    if (m->length < REPORT_BYTES) {
        evlog_record(SREQA_EVLOG_SHORT, __builtin_return_address(0), m->id, m->length);
        return false;
    }
    return true;
}

}  // namespace

void sreqa_send_entry_names_marked(TaskMessage *message) {
    if (!report_usable(message)) {
        return;
    }
    const u8 node = body_at<u8>(message, 8);
    const u8 sub = body_at<u8>(message, 9);
    const u16 entry = static_cast<u16>(body_at<u32>(message, 12) & 0xFFFF);
    if (entry == ENTRY_NONE) {
        return;
    }
    if (!entry_programmed(entry)) {
        return;
    }
    NameBlocks b;
    fill_blocks(entry, body_at<u8>(message, 17) != 0, &b);
    uimsg_send_1c7f_to(node, sub, b.entry, cfg_entry_channel_flag_42(entry) ? 1 : 0,
                       static_cast<u8>(cfg_entry_list_index(entry)), entry, 0, 0,
                       body_at<u8>(message, 18), 1);
    uimsg_send_1c81_to(node, sub, b.list, 0, body_at<u8>(message, 16));
    // The user interface passes a selection report for the head-less class (a selection made for
    // the application interface) but not its list's name: the unit's own head, which shows the
    // entry's name from the report, is told the list's name itself.
    if (sub == UIMSG_SUB_HEADLESS) {
        uimsg_send_1c81_to(board_local_platform(), board_local_sub_id(), b.list, 0,
                           body_at<u8>(message, 16));
    }
}

void sreqa_send_entry_names(TaskMessage *message) {
    if (!report_usable(message)) {
        return;
    }
    const u8 node = body_at<u8>(message, 8);
    const u8 sub = body_at<u8>(message, 9);
    const u16 entry = body_at<u16>(message, 12);
    if (entry == ENTRY_NONE) {
        return;
    }
    if (!entry_programmed(entry)) {
        return;
    }
    NameBlocks b;
    fill_blocks(entry, false, &b);
    uimsg_send_1c7f_to(node, sub, b.entry, 0, static_cast<u8>(cfg_entry_list_index(entry)), entry,
                       body_at<u8>(message, 19), 1, 1, 1);
    uimsg_send_1c81_to(node, sub, b.list, 1, 0);
}

// ---------------------------------------------------------------------------------------------
// Request adapters.

namespace {

constexpr u32 kRefusedA = 1;
constexpr u32 kRefusedB = 5;
constexpr u32 kValueMax = 100;
constexpr u32 kCodeClient = 1;
constexpr u32 kCodeAck = 2;

SreqaHook g_hook = nullptr;

struct Report {
    SvccResult result;
    u32 code;
    u32 hooked;
};

void report_call(void *payload) {
    Report r;
    std::memcpy(&r, payload, sizeof r);
    uimsg_send_1c17_to(static_cast<u8>(r.result.node), static_cast<u8>(r.result.sub), r.result.a,
                       r.result.b, r.code);
    if (r.hooked != 0) {
        const SreqaHook hook = g_hook;
        g_hook = nullptr;
        if (hook != nullptr) {
            hook();
        }
    }
}

// A result record goes to the PERS task as a deferred call, where 0x1C17 carries it.
void defer_report(const SvccResult *result, u32 code, u32 hooked) {
    const Report r{result != nullptr ? *result : SvccResult{}, code, hooked};
    void *payload = msg_alloc_call(TASK_PERS, report_call, sizeof r);
    std::memcpy(payload, &r, sizeof r);
    msg_post(TASK_PERS);
}

void refuse(u8 node, u8 sub, u32 code) { uimsg_send_1c17_to(node, sub, kRefusedA, kRefusedB, code); }

// The acknowledged-request sender's answers as result records.
void ack_code2_b(u32 a, u32 b, u32 node, u32 sub) {
    const SvccResult r{a, b, node, sub, 0};
    sreqa_post_code2_b(&r);
}
void ack_code2_hook(u32 a, u32 b, u32 node, u32 sub) {
    const SvccResult r{a, b, node, sub, 0};
    sreqa_post_code2_hook(&r);
}
void ack_text_done(u32 node, u32 sub, u32 result) {
    const SvccResult r{result, 0, node, sub, 0};
    sreqa_post_code2(&r);
}

// The service clients' procedure requests carry the requester's node and sub-address as their
// two context words; their outcomes become result records.
SvccResult as_result(const LreqOutcome *o) { return SvccResult{o->result, o->code, o->context0, o->context1, 0}; }
void client_code1(const LreqOutcome *o) {
    const SvccResult r = as_result(o);
    sreqa_post_code1(&r);
}
void client_code1_b(const LreqOutcome *o) {
    const SvccResult r = as_result(o);
    sreqa_post_code1_b(&r);
}
void client_code1_hook(const LreqOutcome *o) {
    const SvccResult r = as_result(o);
    sreqa_post_code1_hook(&r);
}

}  // namespace

void sreqa_post_code1(const SvccResult *r) { defer_report(r, kCodeClient, 0); }
void sreqa_post_code2(const SvccResult *r) { defer_report(r, kCodeAck, 0); }
void sreqa_post_code1_b(const SvccResult *r) { defer_report(r, kCodeClient, 0); }
void sreqa_post_code2_b(const SvccResult *r) { defer_report(r, kCodeAck, 0); }
void sreqa_post_code1_hook(const SvccResult *r) { defer_report(r, kCodeClient, 1); }
void sreqa_post_code2_hook(const SvccResult *r) { defer_report(r, kCodeAck, 1); }

void sreqa_on_data_request(const TaskMessage *message) {
    namespace R = status_request;
    if (message->length < R::BYTES) {
        evlog_record_input(SREQA_EVLOG_SHORT, SYS_HERE(), message->id, message->length);
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    const u8 node = b[R::NODE];
    const u8 sub = b[R::SUB];
    const u16 channel = be16_get(b + R::CHANNEL);
    const u32 route = be32_get(b + R::ROUTE);
    // The text: its length word bounded by the 62 bytes the field holds, terminated here.
    char text[R::TEXT_FIELD] = {};
    u32 length = be16_get(b + R::TEXT_LENGTH);
    if (length > R::TEXT_MAX) {
        length = R::TEXT_MAX;
    }
    std::memcpy(text, b + R::TEXT, length);
    text[length] = '\0';
    switch (route) {
    case 1:
        // The tag is the request's default priority level, the flag its call kind; the text
        // request reports its own progress (0x2C06).
        (void)lreq_send_text(client_code1, node, sub, b[R::TAG], b[R::FLAG], channel, text);
        return;
    case 2:
        if (feat_appc_request_text(ack_text_done, node, sub, channel, b[R::TAG], 0, text) == 0) {
            refuse(node, sub, kCodeAck);  // not taken: no answer follows
        }
        return;
    default:
        refuse(node, sub, route);
        return;
    }
}

void sreqa_on_typed_request(const TaskMessage *message) {
    if (message->length < 26) {
        evlog_record_input(SREQA_EVLOG_SHORT, SYS_HERE(), message->id, message->length);
        return;
    }
    const u8 node_a = uimsg_u8(message, 8);
    const u8 sub_a = uimsg_u8(message, 9);
    const u8 node_b = uimsg_u8(message, 10);
    const u8 sub_b = uimsg_u8(message, 11);
    const u16 argument = uimsg_u16(message, 12);
    const u8 option = uimsg_u8(message, 14);
    const u32 type = uimsg_u32(message, 20);
    const u8 value = uimsg_u8(message, 24);
    const u8 option2 = uimsg_u8(message, 25);
    if (value > kValueMax) {
        refuse(node_b, sub_b, type <= 1 ? kCodeClient : type <= 3 ? kCodeAck : 0);
        return;
    }
    switch (type) {
    case 0:
        // On the argument's channel: the option is the entry asked for, the value (at most 100)
        // the default priority level, the second option the call kind.
        (void)lreq_class4(client_code1_b, node_b, sub_b, argument, option, value, option2);
        return;
    case 1:
        (void)lreq_class3(client_code1_b, node_b, sub_b, argument, option, value);
        return;
    case 2:
        feat_appc_request(ack_code2_b, node_a, sub_a, argument, option, value, 16, 0, 1);
        return;
    case 3:
        feat_appc_request(ack_code2_b, node_a, sub_a, argument, option, value, 16, 2, 1);
        return;
    default:
        refuse(node_b, sub_b, 0);
        return;
    }
}

u32 sreqa_request_with_hook(u8 a, u8 b, u8 c, u8 d, u16 e, u32 f, u32 g, u32 type, SreqaHook hook) {
    if (type == 1) {
        g_hook = hook;
        // a and b the requester, c the channel, d the value, e the default priority level, f the
        // call kind.
        (void)g;
        (void)lreq_class4b(client_code1_hook, a, b, c, d, static_cast<u8>(e), f);
        return 1;
    }
    if (type == 2) {
        g_hook = hook;
        feat_appc_request(ack_code2_hook, a, b, c, d, static_cast<u8>(e), 16, 0, 1);
        return 1;
    }
    return 0;
}

void sreqa_on_scan_request(const TaskMessage *message) {
    const u8 node = uimsg_u8(message, 8);
    const u8 sub = uimsg_u8(message, 9);
    const u16 argument = uimsg_u16(message, 12);
    const u32 type = uimsg_u32(message, 16);
    if ((type == 1 || type == 2) && !(db_initialised() && db_is_open(1))) {
        evlog_record_input(SREQA_EVLOG_NO_CONFIG, SYS_HERE(), type, argument);
        return;
    }
    switch (type) {
    case 0:
        scan_submit_stop(node, sub);
        return;
    case 1:
        scan_submit_selection(node, sub, argument, nullptr, 0);
        return;
    case 2:
        scan_select_list(node, sub, argument, 1);
        return;
    default:
        return;
    }
}

void sreqa_on_list_query(const TaskMessage *message, u8 node, u8 sub) {
    if (message->length < 16) {
        evlog_record_input(SREQA_EVLOG_SHORT, SYS_HERE(), message->id, message->length);
        return;
    }
    u16 list = 0xFFFF;
    if (db_initialised() && db_is_open(1)) {
        list = cfg_list_find(uimsg_u16(message, 12), uimsg_u16(message, 14));
    }
    uimsg_send_1d1b(node, sub, list);
}

void sreqa_reset_for_tests(void) { g_hook = nullptr; }
