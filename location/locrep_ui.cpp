// location/locrep_ui.cpp
#include "location/locrep_ui.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_fix.h"
#include "location/gps_request.h"
#include "location/loc_emg.h"
#include "location/locrep.h"
#include "location/locrep_textroute.h"
#include "platform/byteorder.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kFixFromStatus = 64;  // the bytes of the fix the display takes, from its status on
static_assert(sizeof(GpsFix) >= offsetof(GpsFix, status) + kFixFromStatus);

constexpr u16 kNoNetwork = 0xFFFF;

struct State {
    u8 stream_on;
    u8 first_sent;
    u8 pdu_busy;
    Timer *timer;
    u16 mode;          // the current network's profile's location mode
    u32 choice;        // the user's choice (LOCREP_CHOICE_...)
    u16 last_network;  // kNoNetwork: none seen yet
};
State g{0, 0, 0, nullptr, 0, LOCREP_CHOICE_UNSET, kNoNetwork};
LocrepUiServices g_services{};

u8 *new_message(u32 size, TaskMessage **head) {
    auto *m = static_cast<u8 *>(mem_calloc(1, size));
    *head = reinterpret_cast<TaskMessage *>(m);
    (*head)->length = static_cast<u16>(size);
    (*head)->kind = MSG_KIND_BUILT;
    return m;
}

void node_bytes(u8 *m) {
    m[8] = board_local_platform();
    m[9] = 2;
    m[10] = board_local_platform();
    m[11] = 2;
}

void send_gps_state(u32 word, u8 value) {
    TaskMessage *head;
    u8 *m = new_message(20, &head);
    node_bytes(m);
    be32_put(m + 12, word);
    m[16] = value;
    msg_send(TASK_PERS, LOCREP_MSG_GPS_STATE, head);
}

// 0x2406 to the PERS task: the fix callback hears code with the current fix.
void ask_fix(u8 byte8, u32 code) {
    TaskMessage *head;
    u8 *m = new_message(16, &head);
    m[8] = byte8;
    std::memcpy(m + 12, &code, 4);
    msg_send(TASK_PERS, GPS_MSG_2406, head);
}

void send_position(const GpsFix &fix) {
    TaskMessage *head;
    u8 *m = new_message(LOCREP_POSITION_BYTES, &head);
    node_bytes(m);
    m[12] = g.first_sent == 0 ? 1 : 0;
    m[13] = fix.receiver_error;
    std::memcpy(m + 16, reinterpret_cast<const u8 *>(&fix) + offsetof(GpsFix, status), kFixFromStatus);
    be32_put(m + 80, fix.kind == 5 ? 1 : 0);
    m[84] = fix.rmc_present;
    m[85] = fix.gga_present;
    be32_put(m + 88, fix.checksum_errors);
    msg_send(TASK_PERS, LOCREP_MSG_POSITION, head);
}

void send_pdu(const GpsFix &fix, bool long_form) {
    u8 pdu[LOCREP_PDU_MAX] = {};
    u16 length = 0;
    const u16 channel = plat_get_active_sel_id();
    if (long_form) {
        locrep_build_report_pdu_long(&fix, pdu, &length, channel);
    } else {
        locrep_build_report_pdu(&fix, pdu, &length, channel);
    }
    TaskMessage *head;
    u8 *m = new_message(32, &head);
    length = length > 22 ? 22 : length;
    std::memcpy(m + 8, &length, 2);
    std::memcpy(m + 10, pdu, length);
    msg_send(TASK_PERS, LOCREP_MSG_PDU, head);
}

void on_fix(const GpsFixNotice *notice) {
    switch (notice->code) {
    case 0:
        if (gps_is_enabled() != 0 && g.stream_on != 0) {
            send_position(notice->fix);
            g.first_sent = 1;
        } else if (g.stream_on == 0) {
            g.first_sent = 0;
        }
        return;
    case 1:
    case 4:
        send_pdu(notice->fix, notice->code == 4);
        break;
    case 2:
        locrep_send_store_copy(g_services.current_text != nullptr ? g_services.current_text() : nullptr);
        break;
    default:
        break;
    }
    g.pdu_busy = 0;
}

void on_stream_timer(void *) {
    if (g.timer == nullptr || g.stream_on == 0) {
        return;
    }
    ask_fix(1, 0);
    tmr_start(g.timer, LOCREP_STREAM_MS);
}

}  // namespace

void locrep_fix_stream(u8 on) {
    if (gps_is_enabled() == 0) {
        send_gps_state(0, 0);
        return;
    }
    gps_post_set_fix_callback(on_fix);
    ask_fix(on, 0);
    if (on != 0) {
        if (g.timer == nullptr) {
            g.timer = tmr_create_callback([] { msg_post_call(TASK_PERS, on_stream_timer); });
        }
        tmr_start(g.timer, LOCREP_STREAM_MS);
        if (g.stream_on == 0) {
            g.first_sent = 0;
        }
        g.stream_on = 1;
    } else {
        if (g.timer != nullptr) {
            tmr_delete(&g.timer);
        }
        g.first_sent = 0;
        g.stream_on = 0;
    }
}

void locrep_fix_stream_toggle(void) {
    if (gps_is_enabled() == 0) {
        send_gps_state(0, 0);
        return;
    }
    if (g.stream_on != 0) {
        send_gps_state(0, 0);
    }
    locrep_fix_stream(g.stream_on != 0 ? 0 : 1);
}

void locrep_on_display_request(const TaskMessage *message) {
    const u8 *b = reinterpret_cast<const u8 *>(message);
    if (message->length < 17) {
        return;
    }
    const u32 word = be32_get(b + 12);
    if (word != 0) {
        evlog_record(LOCREP_EVLOG_DISPLAY_REQUEST, SYS_HERE(), word, 0);
        return;
    }
    locrep_fix_stream(b[16]);
}

void locrep_on_pdu_request(const TaskMessage *message) {
    if (message->length < 16) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    const u32 kind = be32_get(b + 12);  // as the serial command interface sends it
    if (kind != 1 && kind != 4) {
        return;  // other kinds belong to the report routing
    }
    if (g.pdu_busy != 0) {
        TaskMessage *head;
        (void)new_message(9, &head);
        msg_send(TASK_PERS, LOCREP_MSG_PDU_BUSY, head);
        return;
    }
    g.pdu_busy = 1;
    gps_post_set_fix_callback(on_fix);
    ask_fix(b[8], kind);
}

namespace {

struct Callbacks {
    LocrepUnitSelectFn unit_select;
    LocrepPositionReqFn position_req;
    LocrepThirdReqFn third_req;
};
Callbacks g_cb{};

void send_notice(u8 sub_address, u32 kind, u8 value) {
    TaskMessage *head;
    u8 *m = new_message(52, &head);
    m[8] = board_local_platform();
    m[9] = sub_address;
    m[10] = board_local_platform();
    m[11] = 0;
    be32_put(m + 12, kind);
    m[16] = value;
    msg_send(TASK_PERS, LOCREP_MSG_NOTICE, head);
}

// The default report header as a unit id: exactly 8 decimal digits, else 0.
u32 header_unit(void) {
    const char *h = locrep_report_header();
    u32 v = 0;
    for (u32 i = 0; i < 8; ++i) {
        if (h == nullptr || h[i] < '0' || h[i] > '9') {
            return 0;
        }
        v = v * 10 + static_cast<u32>(h[i] - '0');
    }
    return h[8] == '\0' ? v : 0;
}

// A report call; operation 1 carries its unit list, the names and texts in the pool.
struct ReportCall {
    u32 operation;
    u32 mode;
    u32 number;
    u32 count;
    u32 identity[LOCREP_UNIT_LIST_MAX];
    u16 name_at[LOCREP_UNIT_LIST_MAX];
    u16 extra_at[LOCREP_UNIT_LIST_MAX];  // kNoExtra: none
    char pool[LOCREP_UNIT_LIST_POOL];
};
constexpr u16 kNoExtra = 0xFFFF;

// Copies a text into the pool, terminated; false when it does not fit.
bool pool_put(ReportCall &c, u32 &used, const char *text, u16 &at) {
    const size_t n = strnlen(text, LOCREP_UNIT_LIST_POOL);
    if (used + n + 1 > LOCREP_UNIT_LIST_POOL) {
        return false;
    }
    at = static_cast<u16>(used);
    std::memcpy(c.pool + used, text, n);
    c.pool[used + n] = '\0';
    used += static_cast<u32>(n + 1);
    return true;
}

void run_report_call(void *payload);

void post_call(const ReportCall &call) {
    auto *c = static_cast<ReportCall *>(msg_alloc_call(TASK_PERS, run_report_call, sizeof(ReportCall)));
    std::memcpy(c, &call, sizeof call);
    msg_post(TASK_PERS);
}

void run_report_call(void *payload) {
    auto &c = *static_cast<ReportCall *>(payload);
    switch (c.operation) {
    case 0: {
        u32 unit = 0;
        if (c.mode == 2) {
            unit = 0xFFFFFF;  // all units
        } else if (c.mode == 3) {
            if (g_cb.unit_select == nullptr) {
                return;
            }
            unit = header_unit();
        } else if (c.mode == 0) {
            unit = c.number;
        } else {
            return;
        }
        if (g_cb.unit_select != nullptr) {
            g_cb.unit_select(unit, LOCREP_OWN_SUB_ADDRESS, locrep_unit_select_answer);
        }
        break;
    }
    case 1:
        if (g_cb.position_req != nullptr) {
            LocrepUnitItem items[LOCREP_UNIT_LIST_MAX] = {};
            const u32 n = c.count < LOCREP_UNIT_LIST_MAX ? c.count : LOCREP_UNIT_LIST_MAX;
            for (u32 i = 0; i < n; ++i) {
                items[i].identity = c.identity[i];
                items[i].name = c.pool + c.name_at[i];
                items[i].extra = c.extra_at[i] != kNoExtra ? c.pool + c.extra_at[i] : nullptr;
            }
            (void)g_cb.position_req(items, n, locrep_position_req_answer);
        } else {
            const u8 none[4] = {};
            locrep_position_req_answer(none, 0);
        }
        break;
    case 2:
        loc_emg_unit_request(c.number);
        break;
    case 3:
        if (g_cb.third_req != nullptr) {
            g_cb.third_req(c.number, 0);
        }
        break;
    case 4: {
        TaskMessage *head;
        u8 *m = new_message(16, &head);
        be32_put(m + 12, 2);
        msg_send(TASK_PERS, LOCREP_MSG_PDU_REQUEST, head);
        break;
    }
    default:
        break;  // the serial command interface sends 0 to 4 only
    }
}

}  // namespace

namespace {

// The location mode follows the current network's profile; the user's choice, until the user
// makes one, is the mode.
void refresh_mode(void) {
    u16 network = kNoNetwork;
    if (feat_get_current_network(&network) == 0 || network == g.last_network) {
        return;
    }
    const u16 key = cfg_network_option_85(network);
    if (key == 0xFFFF) {
        g.mode = 0;
    } else if (db_is_open(1) && key < db_record_count(nullptr, LOCREP_FIELD_LOCATION_MODE)) {
        g.mode = static_cast<u16>(db_read_field(nullptr, LOCREP_FIELD_LOCATION_MODE, key, 0, 16, false, false));
    }
    if (g.choice == LOCREP_CHOICE_UNSET) {
        g.choice = g.mode;
    }
    g.last_network = network;
}

u8 key_ready(void) { return g_services.location_key_ready == nullptr || g_services.location_key_ready() != 0 ? 1 : 0; }

// The key group's name (at most 32 characters); 0 when it has none.
u32 key_group_name(char *out) {
    std::memset(out, 0, 33);
    if (g_services.key_group_name == nullptr) {
        return 0;
    }
    const u32 n = g_services.key_group_name(out, 33);
    out[32] = '\0';
    return n > 32 ? 32 : static_cast<u32>(strnlen(out, 33));
}

void send_name_notice(u8 sub_address, const char *name, u32 length) {
    TaskMessage *head;
    u8 *m = new_message(52, &head);
    m[8] = board_local_platform();
    m[9] = sub_address;
    m[10] = board_local_platform();
    m[11] = 0;
    be32_put(m + 12, 10);
    m[17] = static_cast<u8>(length);
    std::memcpy(m + 18, name, length);
    msg_send(TASK_PERS, LOCREP_MSG_NOTICE, head);
}

void send_key_notice(const char *name, u32 length) {
    TaskMessage *head;
    u8 *m = new_message(52, &head);
    m[8] = 4;
    m[9] = 2;
    m[10] = board_local_platform();
    m[11] = 2;
    if (length >= 1 && length <= 32) {
        m[24] = static_cast<u8>(length);
        std::memcpy(m + 25, name, length);
    }
    be32_put(m + 48, 5);
    msg_send(TASK_PERS, LOCREP_MSG_KEY_NOTICE, head);
}

}  // namespace

void locrep_set_unit_select_cb(LocrepUnitSelectFn callback) { g_cb.unit_select = callback; }
void locrep_set_position_req_cb(LocrepPositionReqFn callback) { g_cb.position_req = callback; }
void locrep_set_third_req_cb(LocrepThirdReqFn callback) { g_cb.third_req = callback; }

void locrep_unit_select_answer(const u8 *record, u8 sub_address) {
    const bool taken = record != nullptr && record[0] != 0;
    send_notice(sub_address, taken ? 1 : 0, 0);
    if (!taken && key_ready() == 0) {
        char name[33];
        const u32 n = key_group_name(name);
        if (n != 0) {
            send_name_notice(sub_address, name, n);
        }
    }
}

void locrep_position_req_answer(const u8 *record, u8 sub_address) {
    (void)sub_address;  // the answer goes to the serial interface's own sub-address 0
    const bool taken = record != nullptr && record[0] != 0;
    send_notice(0, taken ? 5 : 4, 0);
    if (key_ready() == 0) {
        char name[33];
        const u32 n = key_group_name(name);
        send_key_notice(name, n);
    }
}

void locrep_post_report_call(u32 operation, u32 mode, u32 number) {
    ReportCall c{};
    c.operation = operation;
    c.mode = mode;
    c.number = number;
    post_call(c);
}

void locrep_post_unit_list(const LocrepUnitItem *items, u32 count) {
    auto *c = static_cast<ReportCall *>(mem_calloc(1, sizeof(ReportCall)));
    c->operation = 1;
    u32 used = 0;
    const u32 n = items == nullptr ? 0 : count < LOCREP_UNIT_LIST_MAX ? count : LOCREP_UNIT_LIST_MAX;
    for (u32 i = 0; i < n; ++i) {
        u16 extra = kNoExtra;
        if (items[i].name == nullptr ||
            !pool_put(*c, used, items[i].name, c->name_at[c->count]) ||
            (items[i].extra != nullptr && !pool_put(*c, used, items[i].extra, extra))) {
            break;  // the list ends at a missing name or at what the pool no longer holds
        }
        c->extra_at[c->count] = extra;
        c->identity[c->count] = items[i].identity;
        ++c->count;
    }
    post_call(*c);
    mem_free(c);
}

u8 locrep_location_mode_off(void) {
    refresh_mode();
    return g.mode == 0 || g.choice != LOCREP_CHOICE_ON ? 1 : 0;
}

void locrep_on_ui_request(const TaskMessage *message) {
    if (message->length < 20) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    const u8 sub_address = b[9];
    switch (be32_get(b + 12)) {
    case LOCREP_UI_MODE_QUERY:
        send_notice(sub_address, LOCREP_UI_MODE_QUERY, locrep_location_mode_off());
        return;
    case LOCREP_UI_MODE_SET:
        refresh_mode();
        g.choice = be32_get(b + 16) == 0 ? LOCREP_CHOICE_OFF : LOCREP_CHOICE_ON;
        return;
    case LOCREP_UI_UNIT_SELECT:
        if (g_cb.unit_select != nullptr) {
            g_cb.unit_select(0, sub_address, locrep_unit_select_answer);
        } else {
            send_notice(sub_address, 0, 0);
        }
        return;
    default:
        return;
    }
}

void locrep_post_ui_request(u32 kind, u8 sub_address) {
    TaskMessage *head;
    u8 *m = new_message(32, &head);
    m[8] = board_local_platform();
    m[9] = sub_address;
    m[10] = board_local_platform();
    be32_put(m + 12, kind);
    msg_send(TASK_PERS, LOCREP_MSG_UI_REQUEST, head);
}

void locrep_ui_set_services(const LocrepUiServices &services) { g_services = services; }

void locrep_ui_reset_for_tests(void) {
    g_cb = Callbacks{};
    g_services = LocrepUiServices{};
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
    g = State{0, 0, 0, nullptr, 0, LOCREP_CHOICE_UNSET, kNoNetwork};
}

// Only a network whose profile gives a location mode has the report service: there the user's
// choice flips between on and off.
void locrep_toggle(void) {
    refresh_mode();
    if (g.mode == 0) {
        return;
    }
    g.choice = g.choice == LOCREP_CHOICE_ON ? LOCREP_CHOICE_OFF : LOCREP_CHOICE_ON;
}
