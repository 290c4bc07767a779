// location/locrep_textroute.cpp
#include "location/locrep_textroute.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "board/platform_table.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/locrep.h"
#include "location/locrep_route.h"
#include "location/locrep_sched.h"
#include "location/locrep_udp.h"
#include "net/pdnet_gate.h"
#include "net/pdnet_sap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kDb = 1;
constexpr u32 kTextMax = 2 * GPS_SENTENCE_CHARS + 8 + 128 > LOCREP_UNIT_LIST_BYTES + 1
                            ? 2 * GPS_SENTENCE_CHARS + 8 + 128
                            : LOCREP_UNIT_LIST_BYTES + 1;

struct Entry {
    u32 kind;
    u32 mode;
    u32 destination;
    u8 fix_given;
    GpsFix fix;
    LocrepUnitAnswerFn done;
    u8 argument;
    u8 tells_service;  // its result goes to the report service
    u8 tells_sender;   // its result goes to the sender's record
    LocrepSenderRecord sender;
    u8 argument_from_board;  // the answer's argument is the radio's sub-address
    char *text;              // a text built by its producer (heap), or null
    u32 text_length;
};

struct Config {
    u32 destination;
    u8 gga;
    u8 rmc;
    u8 always_long;
    u8 format;
    u8 mode_d;
};

struct Route {
    u8 ready;
    u8 udp;
    u8 key_missing;
    u8 report_active;
    u8 commands;
    u8 in_flight;
    Config config;
    Entry queue[LOCREP_TEXT_QUEUE];
    u32 head;
    u32 count;
    LocrepReplyTarget reply_target;
    u8 reply_counter = 1;
    LocrepModeDListener listener;
    u32 generation;  // a deferred completion of an earlier route or report is stale
    u8 reply_set;
    u32 reply_address;
    u16 reply_port;
};
Route g{};
LocrepTextServices g_services{};

u32 read(u32 field, u8 bits) { return db_read_field(nullptr, field, 0, 0, bits, false, false); }

u32 own_unit_id(void) { return g_services.own_unit_id != nullptr ? g_services.own_unit_id() : 0; }

LocrepSentenceContext context(void) {
    LocrepSentenceContext c{};
    c.own_unit_id = own_unit_id();
    c.format_digit = g.config.format;
    c.always_long = g.config.always_long;
    c.link_ready = g_services.link_ready != nullptr ? g_services.link_ready() : 0;
    c.signal = g_services.signal != nullptr ? g_services.signal() : 0;
    if (g_services.data_status != nullptr) {
        c.data_status = g_services.data_status(&c.data_value, &c.data_value_set);
    }
    c.pending_talkgroup =
        g_services.pending_talkgroup != nullptr ? g_services.pending_talkgroup() : 0;
    return c;
}

void build_and_send(void);

struct Later {
    u32 result;
    u32 generation;
};
void post_complete(void *payload) {
    Later later;
    std::memcpy(&later, payload, sizeof later);
    if (later.generation == g.generation) {
        locrep_queue_complete(later.result);
    }
}
void complete_later(u32 result) {
    const Later later{result, g.generation};
    void *p = msg_alloc_call(TASK_PERS, post_complete, sizeof later);
    std::memcpy(p, &later, sizeof later);
    msg_post(TASK_PERS);
}

// Removes the head report and tells its producer and the report service the result.
void finish_head(u32 result) {
    const Entry e = g.queue[g.head];
    g.head = (g.head + 1) % LOCREP_TEXT_QUEUE;
    --g.count;
    g.in_flight = 0;
    ++g.generation;
    if (e.text != nullptr) {
        mem_free(e.text);
    }
    if (e.done != nullptr) {
        const u8 record[1] = {static_cast<u8>(result == LOCREP_TEXT_DELIVERED ? 1 : 0)};
        e.done(record, e.argument_from_board != 0 ? board_local_sub_id() : e.argument);
    }
    if (e.tells_sender != 0) {
        if (result == LOCREP_TEXT_DELIVERED) {
            if (e.sender.on_sent != nullptr) {
                e.sender.on_sent(e.sender.context);
            }
        } else if (e.sender.on_failed != nullptr) {
            e.sender.on_failed(e.sender.context,
                               result == LOCREP_TEXT_KEY_MISSING ? LOCREP_SENDER_KEY_MISSING : 0);
        }
    }
    if (e.tells_service != 0 && g.report_active != 0) {
        locrep_post_report_result(result == LOCREP_TEXT_DELIVERED ? LOCREP_RESULT_SENT
                                                                  : LOCREP_RESULT_FAILED);
    }
}

bool enqueue(const Entry &e) {
    if (g.count == LOCREP_TEXT_QUEUE) {
        evlog_record(LOCREP_TEXT_EVLOG_QUEUE_FULL, SYS_HERE(), e.kind, 0);
        if (e.text != nullptr) {
            mem_free(e.text);
        }
        return false;
    }
    g.queue[(g.head + g.count) % LOCREP_TEXT_QUEUE] = e;
    ++g.count;
    if (g.in_flight == 0) {
        build_and_send();
    }
    return true;
}

// The 0x2C40 copy's type word: 0 in an emergency, else 1 "P", 4 "A", 3 "V".
u32 copy_type(u32 kind) {
    if (g_services.emergency_active != nullptr && g_services.emergency_active() != 0) {
        return 0;
    }
    return kind == LOCREP_KIND_POSITION ? 1 : kind == LOCREP_KIND_AUTO ? 4 : 3;
}

// The head entry's text is built and sent; its completion comes through locrep_queue_complete.
void build_and_send(void) {
    if (g.count == 0) {
        return;
    }
    const Entry &e = g.queue[g.head];
    g.in_flight = 1;
    char text[kTextMax] = "";
    u32 length = 0;
    if (e.text != nullptr) {
        // A unit list's text, built by its producer.
        std::memcpy(text, e.text, e.text_length);
        length = e.text_length;
        text[length] = '\0';
    } else if (e.kind != LOCREP_KIND_POLL && e.kind != LOCREP_KIND_LOOKUP && e.mode != 2) {
        GpsFix fix = e.fix;
        if (e.fix_given == 0) {
            (void)gps_get_current_fix(&fix);
        }
        const bool none = fix.status == GPS_STATUS_UNDETERMINED;
        if (g.config.gga != 0) {
            const char *s = none || fix.gga_present == 0 ? LOCREP_EMPTY_GGA : fix.gga_text;
            length += static_cast<u32>(std::snprintf(text + length, kTextMax - length, "%s\r\n", s));
        }
        if (g.config.rmc != 0) {
            const char *s = none || fix.rmc_present == 0 ? LOCREP_EMPTY_RMC : fix.rmc_text;
            length += static_cast<u32>(std::snprintf(text + length, kTextMax - length, "%s\r\n", s));
        }
    }
    char name[LOCREP_NAME_MAX + 1] = "";
    const bool named = g_services.network_name != nullptr &&
                       g_services.network_name(name, sizeof name) != 0;
    LocrepSentence s{e.kind, e.mode, LOCREP_OWN_IDENTITY, 0, named ? name : nullptr};
    if (e.mode == 2) {
        s.identity = g.reply_target.identity;
        s.sequence = g.reply_target.sequence;
    } else if (e.mode == 1 || e.mode == 3) {
        s.sequence = g.reply_counter;
    }
    if (e.text == nullptr) {
        length = locrep_sentence_append(s, context(), text, length, sizeof text);
    }

    g.key_missing = 0;
    if (g.ready == 0 || length == 0) {
        complete_later(LOCREP_TEXT_FAILED);
        return;
    }
    if (lip_location_key_ready() == 0) {
        g.key_missing = 1;
        complete_later(LOCREP_TEXT_KEY_MISSING);
        return;
    }
    if (g.udp == 0) {
        locrep_apply_format0(text);
    }
    ByteBuffer *unit = bbuf_alloc(static_cast<u16>(length));
    bbuf_write(unit, text, static_cast<u16>(length));
    if (g.udp != 0) {
        u32 address = 0;
        u16 port = 0;
        if (e.kind == LOCREP_KIND_POLL || e.kind == LOCREP_KIND_POSITION) {
            (void)locrep_take_reply_address(&address, &port);
        }
        locrep_udp_send(unit, address, port);
        bbuf_free(unit);
    } else {
        const u32 mode = e.kind == LOCREP_KIND_SERVICE && e.destination == 0
                             ? PDNET_MODE_ALTERNATE
                             : PDNET_MODE_UNCONFIRMED;
        const u32 to = e.destination != 0 ? e.destination : g.config.destination;
        const KeyRecord *key =
            g_services.location_key != nullptr ? g_services.location_key() : nullptr;
        if (e.kind == LOCREP_KIND_SERVICE || e.mode == 1) {
            pdnet_sap_send(LOCREP_TEXT_SAP, 0, unit, mode, to, key);
        } else {
            const PdnetSendItem item{LOCREP_TEXT_SAP, 0, unit, mode, to, key, 0};
            pdnet_post_sap_send(&item);
        }
    }
    if ((e.kind == LOCREP_KIND_SERVICE || e.kind == LOCREP_KIND_POSITION ||
         e.kind == LOCREP_KIND_AUTO) &&
        g_services.copy_text != nullptr) {
        g_services.copy_text(copy_type(e.kind), text, length);
    }
}

void hand_over(u32 identity, const char *alias, u32 type, const char *text, u8 flag) {
    if (g_services.unit_report == nullptr) {
        return;
    }
    LocrepUnitReport r{};
    r.identity = identity;
    const u32 n = static_cast<u32>(strnlen(alias, LOCREP_TEXT_ALIAS_MAX));
    std::memcpy(r.alias, alias, n);
    r.alias_length = static_cast<u8>(n);
    r.type = type;
    g_services.unit_report(&r, text, flag);
}

}  // namespace

void locrep_text_set_services(const LocrepTextServices &services) { g_services = services; }

namespace {

void send_copy(MessageId id, const LocrepUnitReport &unit, u8 last, u8 own, const char *text,
               u32 length) {
    if (length > LOCREP_COPY_TEXT_MAX) {
        length = LOCREP_COPY_TEXT_MAX;
    }
    const u32 total = length + LOCREP_COPY_EXTRA;
    auto *m = static_cast<u8 *>(mem_calloc(1, total));
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = static_cast<u16>(total);
    head->kind = MSG_KIND_BUILT;
    LocrepCopyHead h{};
    h.unit = unit.identity;
    h.alias_length = unit.alias_length;
    std::memcpy(h.alias, unit.alias, sizeof unit.alias);
    h.type = unit.type;
    h.last = last;
    h.own = own;
    locrep_copy_put(m, h);
    if (length != 0) {
        std::memcpy(m + LOCREP_COPY_TEXT, text, length);
    }
    msg_send(TASK_PERS, id, head);
}

}  // namespace

void locrep_post_report_copy(const LocrepUnitReport &unit, u8 last, u8 own, const char *text,
                             u32 length) {
    send_copy(LOCREP_MSG_REPORT_COPY, unit, last, own, text, length);
}

void locrep_send_store_copy(const char *text) {
    LocrepUnitReport unit{};
    unit.type = 2;
    u16 network = 0;
    const int known = feat_get_current_network(&network);
    if (known != 0 && db_is_open(kDb) && db_field_element_count(nullptr, LOCREP_FIELD_OWN_UNIT, network) != 0) {
        unit.identity = db_read_field(nullptr, LOCREP_FIELD_OWN_UNIT, network, 0, 32, false, false);
    } else {
        evlog_record(LOCREP_TEXT_EVLOG_STORE_NO_UNIT, SYS_HERE(), network, static_cast<u32>(known));
    }
    const u32 length = text != nullptr ? static_cast<u32>(strnlen(text, LOCREP_COPY_TEXT_MAX)) : 0;
    send_copy(LOCREP_MSG_STORE_COPY, unit, 0, 0, text, length);
}

void locrep_text_route_up(u8 udp) {
    if (!db_is_open(kDb)) {
        return;
    }
    g.config.destination = read(LOCREP_FIELD_TEXT_DESTINATION, 32);
    g.config.gga = static_cast<u8>(read(LOCREP_FIELD_TEXT_GGA, 1));
    g.config.rmc = static_cast<u8>(read(LOCREP_FIELD_TEXT_RMC, 1));
    g.config.always_long = static_cast<u8>(read(LOCREP_FIELD_TEXT_LONG, 1));
    g.config.format = static_cast<u8>(read(LOCREP_FIELD_TEXT_FORMAT, 8));
    g.config.mode_d = static_cast<u8>(read(LOCREP_FIELD_TEXT_MODE_D, 1));
    g.udp = udp;
    g.ready = 1;
}

void locrep_text_route_down(void) {
    g.ready = 0;
    while (g.count != 0) {
        finish_head(LOCREP_TEXT_FAILED);  // nothing more is sent
    }
    g.udp = 0;
    g.report_active = 0;
    g.commands = 0;
    g.in_flight = 0;
}

void locrep_text_commands_enable(u8 on) {
    g.commands = on;
    g.report_active = on != 0 ? 1 : g.report_active;
}

void locrep_queue_event_report(const LocationReportRequest *request, const GpsFix *fix) {
    const bool udp_waits = g_services.link_ready != nullptr && g_services.link_ready() != 0 &&
                           g.udp != 0 && locrep_udp_state() != LOCREP_UDP_READY;
    const bool held = g_services.reports_held != nullptr && g_services.reports_held() != 0;
    if (held || udp_waits) {
        if (g.report_active != 0) {
            locrep_post_report_result(LOCREP_RESULT_BUSY);
        }
        return;
    }
    Entry e{};
    e.kind = LOCREP_KIND_AUTO;
    e.mode = request != nullptr && (request->reasons & 0x01u) != 0 ? 3 : 0;
    e.fix_given = fix != nullptr ? 1 : 0;
    if (fix != nullptr) {
        e.fix = *fix;
    }
    e.tells_service = 1;
    (void)enqueue(e);
}

void locrep_queue_position_reply(u32 destination, u8 argument, LocrepUnitAnswerFn done) {
    Entry e{};
    e.kind = LOCREP_KIND_POSITION;
    e.destination = destination;
    e.done = done;
    e.argument = argument;
    if (!enqueue(e) && done != nullptr) {
        const u8 record[1] = {0};
        done(record, argument);
    }
}

void locrep_queue_poll(u32 destination, u32) {
    Entry e{};
    e.kind = LOCREP_KIND_POLL;
    e.destination = destination;
    (void)enqueue(e);
}

void locrep_queue_service_report(const LocrepSenderRecord *record, u8 flag, u8 confirmed) {
    Entry e{};
    if (confirmed != 0) {
        e.kind = LOCREP_KIND_SERVICE;
        e.mode = flag != 0 ? 3 : 0;
    } else {
        e.kind = flag != 0 ? LOCREP_KIND_AUTO : LOCREP_KIND_POSITION;
    }
    if (record != nullptr) {
        e.sender = *record;
        e.tells_sender = 1;
    }
    if (!enqueue(e) && record != nullptr && record->on_failed != nullptr) {
        record->on_failed(record->context, 0);
    }
}

void locrep_queue_unit_report(u32 destination, LocrepUnitAnswerFn done) {
    Entry e{};
    e.kind = LOCREP_KIND_AUTO;
    e.mode = 1;
    e.destination = destination;
    e.done = done;
    if (!enqueue(e) && done != nullptr) {
        const u8 record[1] = {0};
        done(record, 0);
    }
}

bool locrep_mark_more_follows(char *text) {
    char *start = text != nullptr ? std::strstr(text, "$PP25") : nullptr;
    if (start == nullptr) {
        return false;
    }
    char *star = std::strchr(start, '*');
    char *field = start;
    for (u32 commas = 0; commas < 6; ++commas) {
        field = std::strchr(field, ',');
        if (field == nullptr || (star != nullptr && field > star)) {
            evlog_record(LOCREP_TEXT_EVLOG_SHORT_LIST, SYS_HERE(),
                         static_cast<u32>(std::strlen(start)), 0);
            return false;
        }
        ++field;
    }
    if (star == nullptr || star - field < 2 || star[1] == '\0' || star[2] == '\0') {
        evlog_record(LOCREP_TEXT_EVLOG_SHORT_LIST, SYS_HERE(), static_cast<u32>(std::strlen(start)),
                     0);
        return false;
    }
    field[1] = '1';
    const u8 x = locrep_nmea_xor(start + 1, star);
    constexpr char kHex[] = "0123456789ABCDEF";
    star[1] = kHex[x >> 4];
    star[2] = kHex[x & 0x0F];
    return true;
}

namespace {

// Queues one unit-list text (taken from the heap copy); the answer goes with it.
void queue_list_text(const char *text, u32 length, LocrepUnitAnswerFn done) {
    Entry e{};
    e.kind = LOCREP_KIND_LIST;
    e.destination = LOCREP_OWN_IDENTITY;  // all units
    e.argument_from_board = 1;
    e.done = done;
    e.text = static_cast<char *>(mem_alloc(length + 1));
    std::memcpy(e.text, text, length);
    e.text[length] = '\0';
    e.text_length = length;
    if (!enqueue(e) && done != nullptr) {
        const u8 record[1] = {0};
        done(record, board_local_sub_id());
    }
}

}  // namespace

u32 locrep_send_unit_list(const LocrepUnitItem *items, u32 count, LocrepUnitAnswerFn done) {
    char text[LOCREP_UNIT_LIST_BYTES + 1] = "";
    u32 length = 0;
    u32 queued = 0;
    const u32 n = items == nullptr ? 0 : count < LOCREP_UNIT_LIST_MAX ? count : LOCREP_UNIT_LIST_MAX;
    for (u32 i = 0; i < n && items[i].name != nullptr && items[i].name[0] != '\0'; ++i) {
        char one[LOCREP_UNIT_LIST_BYTES + 1] = "";
        const LocrepSentence s{LOCREP_KIND_LIST, 0, items[i].identity, 0, items[i].name};
        u32 size = locrep_sentence_append(s, context(), one, 0, sizeof one);
        const u32 extra = items[i].extra != nullptr ? static_cast<u32>(std::strlen(items[i].extra)) : 0;
        if (size == 0 || size + extra > LOCREP_UNIT_LIST_BYTES) {
            evlog_record_input(LOCREP_TEXT_EVLOG_UNIT_TOO_LONG, SYS_HERE(), i, size + extra);
            continue;
        }
        if (extra != 0) {
            std::memcpy(one + size, items[i].extra, extra);
            size += extra;
        }
        if (length + size > LOCREP_UNIT_LIST_BYTES) {
            (void)locrep_mark_more_follows(text);
            queue_list_text(text, length, nullptr);
            ++queued;
            length = 0;
        }
        std::memcpy(text + length, one, size);
        length += size;
        text[length] = '\0';
    }
    if (length != 0) {
        queue_list_text(text, length, done);
        ++queued;
    } else if (done != nullptr) {
        const u8 record[1] = {0};
        done(record, board_local_sub_id());  // nothing to send
    }
    return queued;
}

void locrep_queue_complete(u32 result) {
    if (g.count == 0) {
        return;
    }
    finish_head(result);
    build_and_send();
}

u32 locrep_queue_length(void) { return g.count; }

void locrep_receive_text(char *text, u32 source_llid) {
    if (text == nullptr || *text == '\0' || (source_llid != 0 && source_llid == own_unit_id())) {
        return;
    }
    const LocrepReadText r = locrep_read_text(text);
    if (r.verdict == LOCREP_READ_STAR_AT_NAME) {
        evlog_record_input(LOCREP_TEXT_EVLOG_STAR_AT_NAME, SYS_HERE(), source_llid, 0);
        return;
    }
    if (r.verdict == LOCREP_READ_NO_STAR) {
        evlog_record_input(LOCREP_TEXT_EVLOG_NO_STAR, SYS_HERE(), source_llid, 0);
        return;
    }
    if (r.verdict != LOCREP_READ_OK) {
        return;
    }
    if (r.kind == LOCREP_KIND_LIST) {
        hand_over(source_llid, "", 2, text, r.sequence == 0 ? 1 : 0);
        return;
    }
    char name[LOCREP_NAME_MAX + 1] = "";
    const bool named = g_services.network_name != nullptr &&
                       g_services.network_name(name, sizeof name) != 0;
    const char *alias = named && r.name[0] != '\0' ? r.name : "";
    if (r.mode == 1 && g.config.mode_d != 0) {
        g.reply_target = {r.identity, r.sequence};
        hand_over(r.identity, alias, 0, text, 1);
        return;
    }
    if (r.mode == 2) {
        g.reply_target = {r.identity, r.sequence};
        if (g.listener == nullptr) {
            evlog_record_input(LOCREP_TEXT_EVLOG_NO_LISTENER, SYS_HERE(), r.identity, 0);
        } else if (r.identity == own_unit_id() && r.sequence == g.reply_counter) {
            char short_alias[LOCREP_NAME_MAX + 1] = {};
            std::strncpy(short_alias, alias, LOCREP_NAME_MAX);
            g.listener(short_alias, source_llid);
        }
        g.reply_counter = static_cast<u8>(g.reply_counter == 255 ? 1 : g.reply_counter + 1);
        return;
    }
    if (r.kind == LOCREP_KIND_POLL) {
        locrep_queue_position_reply(r.identity, 0, nullptr);
        return;
    }
    if (r.kind == LOCREP_KIND_LOOKUP) {
        locrep_post_ui_request(5, board_local_sub_id());
        return;
    }
    const u32 type = r.kind == LOCREP_KIND_POSITION  ? 1
                     : r.kind == LOCREP_KIND_SERVICE ? 3
                                                     : 4;
    hand_over(r.identity, alias, type, text, 1);
}

void locrep_sap48_receive(ByteBuffer *unit, u32 source_llid, u32, const KeyRecord *) {
    if (unit == nullptr) {
        evlog_record(LOCREP_TEXT_EVLOG_NO_UNIT, SYS_HERE(), source_llid, 0);
        return;
    }
    const u16 length = bbuf_unread(unit);
    char *text = static_cast<char *>(mem_alloc(static_cast<u32>(length) + 1u));
    const u16 copied = bbuf_read(unit, text, length);
    if (copied != length) {
        evlog_record(LOCREP_TEXT_EVLOG_SHORT_COPY, SYS_HERE(), copied, length);
    }
    text[copied] = '\0';
    locrep_receive_text(text, source_llid);
    mem_free(text);
    pdnet_post_rx_release(unit, 0);
}

void locrep_sap48_event(ByteBuffer *unit, u32 result) {
    locrep_queue_complete(result);
    bbuf_free(unit);
}

void locrep_receive_command(u32 address, u16 port, ByteBuffer *datagram) {
    g.reply_set = 0;
    if (g.commands != 0 && datagram != nullptr) {
        u8 bytes[12];
        const u16 n = bbuf_read(datagram, bytes, sizeof bytes);
        const LocrepCommand c = locrep_read_command(bytes, n);
        if (c.reply_asked != 0) {
            if (address == locrep_udp_destination_address()) {
                g.reply_set = 1;
                g.reply_address = address;
                g.reply_port = port;
            } else {
                evlog_record_input(LOCREP_TEXT_EVLOG_FOREIGN_REPLY, SYS_HERE(), address, port);
            }
        }
        if (c.command == LOCREP_COMMAND_LOOKUP) {
            locrep_post_ui_request(1, 8);
        } else if (c.command == LOCREP_COMMAND_REPORT) {
            locrep_post_report_call(3, 1, 0);
        }
    }
    bbuf_free(datagram);
}

void locrep_set_mode_d_listener(LocrepModeDListener listener) { g.listener = listener; }
LocrepModeDListener locrep_get_mode_d_listener(void) { return g.listener; }

bool locrep_take_reply_address(u32 *address, u16 *port) {
    if (g.reply_set == 0) {
        return false;
    }
    g.reply_set = 0;
    *address = g.reply_address;
    *port = g.reply_port;
    return true;
}

LocrepReplyTarget locrep_reply_target(void) { return g.reply_target; }
u8 locrep_reply_counter(void) { return g.reply_counter; }

void locrep_text_reset_for_tests(void) {
    for (u32 i = 0; i < g.count; ++i) {
        char *text = g.queue[(g.head + i) % LOCREP_TEXT_QUEUE].text;
        if (text != nullptr) {
            mem_free(text);
        }
    }
    g = Route{};
    g_services = LocrepTextServices{};
}
