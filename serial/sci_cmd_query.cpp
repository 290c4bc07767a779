// serial/sci_cmd_query.cpp: the serial command interface's query command 'q' (identity,
// versions, counters, state, instrumentation values, the display's contents) and its location
// command 'l'.
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "instrumentation/instr.h"
#include "platform/byteorder.h"
#include "runtime/crash.h"
#include "runtime/identity.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/sci_cmd.h"
#include "serial/sci_internal.h"
#include "serial/sci_report.h"
#include "serial/sci_services.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr char INTERFACE_VERSION[] = "54103.06";
constexpr u32 F_LOCAL_ADDRESS = 0x1EC03;
constexpr u32 F_LOCATION_ALLOWED = 0x11554;
constexpr u32 LOCATION_UNLOCK_MS = 1000;
constexpr u32 QUERY_VALUES_MAX = 5;
constexpr u32 TEXT_MAX = 31;

struct State {
    u32 query_number = 0;  // the pending instrumentation query's console number (0: none)
    u32 query_id = 0;
    u32 display_open = 0;
    u32 location_allowed = 1;
    Timer *location_timer = nullptr;
    Timer *query_timer = nullptr;  // frees the route when the query's end never comes
};
State g;

struct Text {
    char *buf;
    u32 size;
    u32 n = 0;
    void str(const char *s, u32 max = 0xFFFF) {
        for (u32 i = 0; s[i] != '\0' && i < max && n < size; ++i) {
            buf[n++] = s[i];
        }
    }
    void fmt(const char *f, u32 v) {
        char tmp[16];
        const int k = std::snprintf(tmp, sizeof tmp, f, v);
        if (k > 0) {
            str(tmp);
        }
    }
};

void send(SciPortContext *context, u8 ident, const Text &t) {
    sci_send_frame(context, ident, static_cast<u16>(t.n), t.buf);
}

void post_u32(MessageId id, u32 value) {
    u8 *m = sci_request(16);
    be32_put(m + 12, value);
    sci_send_request(TASK_PERS, id, m);
}

u32 network_option(u32 field) {
    const SciCommandOps &ops = sci_command_ops();
    return ops.network_option != nullptr ? ops.network_option(field) : 0;
}

void report_unit_id(SciPortContext *context) {
    char buf[16];
    Text t{buf, sizeof buf};
    t.str("0801");
    bool known = false;
    const SciCommandOps &ops = sci_command_ops();
    const u32 id = ops.own_unit_id != nullptr ? ops.own_unit_id(&known) : 0;
    if (known) {
        t.fmt("%u", id);
    }
    send(context, 'q', t);
}

void report_db_version(SciPortContext *context) {
    char buf[24];
    Text t{buf, sizeof buf};
    t.str("0807");
    u8 bytes[4] = {};
    if (db_initialised() && db_is_open(1) && db_record_count(nullptr, F_LOCAL_ADDRESS) != 0 &&
        db_field_element_count(nullptr, F_LOCAL_ADDRESS, 0) >= 4 &&
        db_read_array(nullptr, F_LOCAL_ADDRESS, 0, 4, DB_OUT_8, bytes, false) == 4) {
        for (u32 i = 0; i < 4; ++i) {
            t.fmt(i == 0 ? "%u" : ".%u", bytes[i]);
        }
    }
    send(context, 'q', t);
}

void report_ip_address(SciPortContext *context) {
    char buf[24];
    Text t{buf, sizeof buf};
    t.str("0808");
    const u32 a = sci_report_address();
    for (u32 i = 0; i < 4; ++i) {
        t.fmt(i == 0 ? "%u" : ".%u", (a >> (24 - 8 * i)) & 0xFF);
    }
    send(context, 'q', t);
}

u32 query_identity(SciPortContext *context, char which) {
    switch (which) {
    case '1':
        report_unit_id(context);
        return SCI_OK;
    case '7':
        report_db_version(context);
        return SCI_OK;
    case '8':
        report_ip_address(context);
        return SCI_OK;
    case '2':
        sci_send_system_id_record(context);
        return SCI_OK;
    case '3':
        sci_send_wacn_record(context);
        return SCI_OK;
    case '5':
        sci_send_alias_record(context);
        return SCI_OK;
    case '6':
        return sci_send_config_record(context);
    case '0':
        report_unit_id(context);
        sci_send_alias_record(context);
        report_db_version(context);
        report_ip_address(context);
        sci_send_system_id_record(context);
        sci_send_wacn_record(context);
        (void)sci_send_config_record(context);
        return SCI_OK;
    case '4':
        return SCI_ERR_UNKNOWN;
    default:
        return SCI_ERR_STATE;
    }
}

void query_versions(SciPortContext *context) {
    char buf[40];
    Text t{buf, sizeof buf};
    t.str("00");
    t.str(board_product_code(), TEXT_MAX);
    send(context, 'v', t);
    sci_send_prompt(context);
    t = Text{buf, sizeof buf};
    t.str("01");
    t.str(sys_get_build_name(), TEXT_MAX);
    send(context, 'v', t);
    sci_send_prompt(context);
    t = Text{buf, sizeof buf};
    t.str("02");
    t.fmt("%04u", db_schema_version(1) % 10000u);
    t.str(",");
    t.fmt("%04u", db_schema_version(0) % 10000u);
    send(context, 'v', t);  // the command's second prompt follows
}

// The network letter, digit and code of 'q' code 'd'.
void query_network(SciPortContext *context) {
    const SciCommandOps &ops = sci_command_ops();
    const SciOps &sops = sci_module().ops;
    const u32 type = ops.network_type != nullptr ? ops.network_type() : 0xFF;
    const bool mode_one = sops.net_mode_one != nullptr && sops.net_mode_one();
    const u16 entry = ops.current_entry != nullptr ? ops.current_entry() : CFG_NONE;
    char letter = 'C';
    char digit = '1';
    switch (type) {
    case 0:
        digit = '2';
        break;
    case 2:
        digit = '3';
        break;
    case 3:
        letter = 'T';
        digit = mode_one ? '2' : '1';
        break;
    case 6:
        if (entry != CFG_NONE && cfg_entry_is_type_3(entry)) {
            letter = 'T';
        }
        digit = '4';
        break;
    default:
        break;
    }
    u32 code = 4;
    if (!(type == 0 || (type == 3 && mode_one))) {
        static constexpr u32 kKind[7] = {1, 0, 3, 2, 6, 4, 5};
        const u32 kind = entry != CFG_NONE ? cfg_entry_system_kind(entry) : 0;
        code = kind < 7 ? kKind[kind] : 1;
    }
    char buf[16];
    Text t{buf, sizeof buf};
    t.str("0D");
    const char ld[3] = {letter, digit, '\0'};
    t.str(ld);
    t.fmt("%u", code);
    send(context, 'q', t);
}

void end_query(void) {
    con_route_replies(CON_ORIGIN_SCI, nullptr);
    if (g.query_timer != nullptr) {
        (void)tmr_stop(g.query_timer);
    }
    g.query_number = 0;
    g.query_id = 0;
}

// The instrumentation query's replies (PERS task): each value of a reply without error and of
// the integer-list type as a 'j' frame; the reply that ends the command ends the query, an error
// as an 'e' frame with digit 2.
void query_reply(ConsoleCommandMessage *reply) {
    SciPortContext *context = sci_get_context();
    const ConsoleCommandBody &body = reply->body;
    if (body.code == CMDARG_STATUS_DONE && body.arg.tag == CMDARG_TAG_INT) {
        u32 count = body.arg.u.ints.count;
        if (count > QUERY_VALUES_MAX) {
            evlog_record(SCI_EVLOG_QUERY_VALUES, SYS_HERE(), count, g.query_number);
            count = QUERY_VALUES_MAX;
        }
        for (u32 i = 0; i < count && i < CMDARG_LIST_MAX; ++i) {
            char buf[20];
            const int n = std::snprintf(buf, sizeof buf, "%03u%d", g.query_number % 1000,
                                        body.arg.u.ints.values[i]);
            sci_send_frame(context, 'j', static_cast<u16>(n), buf);
            sci_send_prompt(context);
        }
    }
    if (reply->last_part == 0) {
        return;
    }
    end_query();
    if (body.code != CMDARG_STATUS_DONE) {
        sci_send_error_reply(context, 2, static_cast<u8>(body.code));
        sci_send_prompt(context);
    }
}

// The query's end never came: the route is freed, the query ends as failed.
void query_timed_out(void *) {
    // An expiry posted before the query ended (and perhaps a new one started) is stale.
    if (g.query_number == 0 || tmr_is_running(g.query_timer) != 0) {
        return;
    }
    evlog_record_input(SCI_EVLOG_QUERY_TIMEOUT, SYS_HERE(), g.query_number, 0);
    end_query();
    SciPortContext *context = sci_get_context();
    sci_send_error_reply(context, 2, static_cast<u8>(CMDARG_STATUS_FAILED));
    sci_send_prompt(context);
}
void query_timer_expired(void) { msg_post_call(TASK_PERS, query_timed_out); }

u32 start_instr_query(const char *digits, u16 n) {
    u32 number = 0;
    for (u16 i = 0; i < n; ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            return SCI_ERR_PARAM;
        }
        number = number * 10 + static_cast<u32>(digits[i] - '0');
    }
    if (n < 2 || n > 4 ||
        !(number == 411 || number == 47 || number == 63 || number == 64 || number == 318 ||
          number == 319)) {
        return SCI_ERR_PARAM;
    }
    if (g.query_number != 0) {
        return SCI_ERR_BUSY;
    }
    char line[8] = {};
    std::memcpy(line, digits, n);
    ParsedCommand parsed{};
    if (con_parse_line(line, &parsed) != CON_PARSE_OK) {
        return SCI_ERR_STATE;
    }
    g.query_number = number;
    g.query_id = parsed.id;
    // Only the replies to this request come to the interface; the console keeps its own, even
    // for the same command typed meanwhile.
    con_route_replies(CON_ORIGIN_SCI, query_reply);
    if (g.query_timer == nullptr) {
        g.query_timer = tmr_create_callback(query_timer_expired);
    }
    tmr_start(g.query_timer, SCI_QUERY_TIMEOUT_MS);
    instr_sys_dispatch_from(&parsed, CON_ORIGIN_SCI);
    return SCI_OK;
}

u32 query_display(u16 length, const char *parameters) {
    const char d = length == 2 ? parameters[1] : '0';
    switch (d) {
    case '0':
        if (g.display_open != 0) {
            return SCI_ERR_BUSY;
        }
        g.display_open = 1;
        post_u32(SCI_MSG_DISPLAY, 0);
        return SCI_OK;
    case '1':
        g.display_open = 0;
        post_u32(SCI_MSG_DISPLAY, 1);
        return SCI_OK;
    case '2':
        post_u32(SCI_MSG_DISPLAY, 2);
        return SCI_OK;
    default:
        return SCI_ERR_PARAM;
    }
}

void location_unlock_posted(void *) { g.location_allowed = 1; }
void location_unlock(void) { msg_post_call(TASK_PERS, location_unlock_posted); }

}  // namespace

u32 sci_cmd_query(SciPortContext *context, u16 length, const char *parameters) {
    if (length == 0 || parameters[0] == '0') {
        sci_send_frame(context, 'm', sizeof INTERFACE_VERSION - 1, INTERFACE_VERSION);
        sci_send_prompt(context);
        return SCI_OK;
    }
    const char c = parameters[0];
    const u32 code = c >= '0' && c <= '9'   ? static_cast<u32>(c - '0')
                     : c >= 'a' && c <= 'f' ? static_cast<u32>(c - 'a' + 10)
                                            : 0xFF;
    switch (code) {
    case 1:
        if (context->normal_operation == 0) {
            return SCI_ERR_STATE;
        }
        return SCI_ERR_UNKNOWN;  // the received message's full form waits for its report
    case 3:
        query_versions(context);
        return SCI_OK;
    case 4: {
        char buf[12];
        Text t{buf, sizeof buf};
        t.fmt("%u", db_unit_identity_word());
        send(context, 'n', t);
        sci_send_prompt(context);
        return SCI_OK;
    }
    case 5:
        return start_instr_query(parameters + 1, static_cast<u16>(length - 1));
    case 6: {
        if (length != 1) {
            return SCI_ERR_PARAM;
        }
        const SciCommandOps &ops = sci_command_ops();
        if (ops.location_enabled == nullptr || !ops.location_enabled() ||
            ops.gps_enabled == nullptr || !ops.gps_enabled()) {
            return SCI_ERR_STATE;
        }
        post_u32(SCI_MSG_LOCATION_NOW, 1);
        return SCI_OK;
    }
    case 7:
        if (length > 2) {
            return SCI_ERR_PARAM;
        }
        return query_display(length, parameters);
    case 8: {
        if (length != 2) {
            return SCI_ERR_PARAM;
        }
        const u32 r = query_identity(context, parameters[1]);
        if (r == SCI_OK) {
            sci_send_prompt(context);
        }
        return r;
    }
    case 9:
        return SCI_ERR_UNKNOWN;
    case 10: {
        const SciCommandOps &ops = sci_command_ops();
        const int n = ops.event_log_records != nullptr ? ops.event_log_records() : -1;
        if (n < 0) {
            return SCI_ERR_STATE;
        }
        char buf[12];
        Text t{buf, sizeof buf};
        t.fmt("%u", static_cast<u32>(n));
        send(context, 'c', t);
        sci_send_prompt(context);
        return SCI_OK;
    }
    case 11: {
        const char present = errdump_present() ? '1' : '0';
        sci_send_frame(context, 'f', 1, &present);
        sci_send_prompt(context);
        return SCI_OK;
    }
    case 12: {
        if (length != 1) {
            return SCI_ERR_PARAM;
        }
        u8 *m = sci_request(12);
        m[8] = m[9] = m[10] = m[11] = 0;
        sci_send_request(TASK_PERS, SCI_MSG_COUNTERS, m);
        return SCI_OK;
    }
    case 13:
        query_network(context);
        sci_send_prompt(context);
        return SCI_OK;
    default:
        return SCI_ERR_PARAM;  // 2, 14, 15 and characters that are no code
    }
}

u32 sci_cmd_location(SciPortContext *, u16 length, const char *parameters) {
    if (network_option(F_LOCATION_ALLOWED) != 2) {
        return SCI_ERR_PARAM;
    }
    const char request = parameters[0];
    const char sub = parameters[1];
    u32 number = 0;
    for (u16 i = 2; i < length; ++i) {
        if (parameters[i] < '0' || parameters[i] > '9') {
            return SCI_ERR_PARAM;
        }
        number = number * 10 + static_cast<u32>(parameters[i] - '0');
    }
    if (length > 2 && sub == '0' && (number < 1 || number > SCI_UNIT_MAX)) {
        return SCI_ERR_PARAM;
    }
    const SciCommandOps &ops = sci_command_ops();
    auto call = [&](u32 operation, u32 mode, u32 value) {
        if (ops.location_call != nullptr) {
            ops.location_call(operation, mode, value);
        }
        return SCI_OK;
    };
    switch (request) {
    case '0':
        switch (sub) {
        case '0':
            return call(0, 0, number);
        case '2':
            return call(0, 2, number);
        case '3':
            return call(0, 3, 0);
        case '1':
            return SCI_ERR_PARAM;
        default:
            return SCI_OK;
        }
    case '1':
        return sub == '0' ? call(2, 0, number) : SCI_ERR_PARAM;
    case '2':
        return sub == '0' ? call(3, 0, number) : SCI_ERR_PARAM;
    case '3': {
        if (sub != '0') {
            return SCI_ERR_PARAM;
        }
        bool known = false;
        const u32 own = ops.own_unit_id != nullptr ? ops.own_unit_id(&known) : 0;
        if (!known || own != number || g.location_allowed == 0) {
            return SCI_ERR_BUSY;
        }
        if (g.location_timer == nullptr) {
            g.location_timer = tmr_create_callback(location_unlock);
        }
        g.location_allowed = 0;
        tmr_start(g.location_timer, LOCATION_UNLOCK_MS);
        return call(4, 0, number);
    }
    default:
        return SCI_ERR_PARAM;
    }
}

void sci_query_radio_event(SciPortContext *, const TaskMessage *message) {
    if (message->id == SCI_MSG_DISPLAY_DONE) {
        g.display_open = 0;
    }
}

u32 sci_query_pending(void) { return g.query_number; }

void sci_query_test_reset(void) {
    if (g.query_number != 0) {
        con_route_replies(CON_ORIGIN_SCI, nullptr);
    }
    if (g.location_timer != nullptr) {
        tmr_delete(&g.location_timer);
    }
    if (g.query_timer != nullptr) {
        tmr_delete(&g.query_timer);
    }
    g = State{};
}
