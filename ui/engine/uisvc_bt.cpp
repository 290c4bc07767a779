// ui/engine/uisvc_bt.cpp
#include "ui/engine/uisvc_bt.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/uimsg_clock_bt.h"
#include "ui/screens/scr_bt.h"
#include "ui/screens/scr_device_dialogs.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_title_bar.h"

namespace {

constexpr u32 STATE_CONNECTING = 3;
constexpr u32 TITLE_BUSY_BT = 2;  // the title bar's busy reason of the Bluetooth state 3
constexpr u32 BLINK_BT = 1;       // bit 0 of the blinking status mask
constexpr u32 SCREEN_CONNECTION = 309;
constexpr u32 SCREEN_CONNECTION_DETAIL = 314;
constexpr u32 NOTICE_PAIRING = 607;

enum : u32 {
    REQ_READY = 1, REQ_ROUTE = 2, REQ_OPTION3 = 3, REQ_ITEM_305 = 4, REQ_ITEM_306 = 5,
    REQ_ITEM_307 = 6, REQ_7 = 7, REQ_8 = 8, REQ_17 = 17, REQ_NAME = 18, REQ_MODE = 22,
    REQ_FLAG23 = 23, REQ_FLAG24 = 24,
};
enum : u32 { CODE_ON = 18, CODE_OFF = 19, CODE_OPTION_ON = 34, CODE_OPTION_OFF = 35 };
constexpr u32 ROUTE_CODES[4] = {32, 22, 33, 105};
constexpr u32 MODE_CODES[3] = {106, 107, 108};

struct BtUiState {
    u8 ready;
    u32 mode;
    u32 route;
    u8 option3;
    u8 flag24;
    u8 flag23;
    u32 state;
    u32 flags;
    u32 value24;
    char device_name[BT_UI_NAME_BYTES];
    char paired_name[BT_UI_NAME_BYTES];
    u8 state3;
};
BtUiState g;

u8 g_mode_held[4];
NvSpacedItem g_mode_nv{BT_UI_NV_MODE, 4, g_mode_held, TASK_UIMMI_ENGINE};
bool g_mode_registered;
void mode_flush(void) { nvdefer_spaced_flush(&g_mode_nv); }

// The index of code in table, or n when it is not there.
template <u32 N>
u32 index_of(const u32 (&table)[N], u32 code) {
    for (u32 i = 0; i < N; ++i) {
        if (table[i] == code) {
            return i;
        }
    }
    return N;
}

void load_mode(u32 default_mode) {
    u8 b[4] = {};
    g.mode = nvdefer_spaced_read(&g_mode_nv, b) == 1 ? be32_get(b) : default_mode;
}

void save_mode(u32 mode) {
    if (!g_mode_registered) {
        g_mode_registered = true;
        nvdefer_register(mode_flush);
    }
    u8 b[4];
    be32_put(b, mode);
    nvdefer_spaced_write(&g_mode_nv, b);
}

void show_state_notice_call(void *) { bt_ui_show_state_notice(); }
void show_state14_notice_call(void *) { bt_ui_show_state14_notice(); }

// Step 4 of a report: the backlight, the blinking bit and the title bar's busy reason follow
// state 3, once per entry and exit.
void follow_state3(void) {
    if (g.state == STATE_CONNECTING && g.state3 == 0) {
        ui_light_event_on();
        scr_status_blink_on(BLINK_BT);
        scr_title_bar_busy_on(TITLE_BUSY_BT);
    } else if (g.state != STATE_CONNECTING && g.state3 != 0) {
        ui_light_event_off();
        scr_status_blink_off(BLINK_BT);
        scr_title_bar_busy_off(TITLE_BUSY_BT);
    }
    g.state3 = g.state == STATE_CONNECTING ? 1 : 0;
}

void act_on_state(void) {
    switch (g.state) {
    case 3:
        if (scr_find_screen_window(SCREEN_CONNECTION) != nullptr) {
            if (scr_active_screen_id() == SCREEN_CONNECTION_DETAIL) {
                scr_window_destroy(scr_active_window());
            }
            scr_focus_window(scr_find_screen_window(SCREEN_CONNECTION));
        } else {
            scr_open_bt_connection();
        }
        break;
    case 6:
    case 7:
        if (scr_find_screen_window(SCR_CODE_REQUEST_SCREEN) == nullptr) {
            (void)scr_code_entry_open();
            if (g.state == 7) {
                ShowTimedNotice(NOTICE_PAIRING);
            }
            ui_light_restart(1);
        }
        break;
    case 11:
        if (scr_active_screen_id() == SCREEN_CONNECTION_DETAIL) {
            scr_window_destroy(scr_active_window());
        }
        break;
    case 1:
        bt_ui_send_request(REQ_MODE, static_cast<u8>(g.mode & 0xFF), nullptr);
        bt_ui_show_state_notice();
        break;
    default:
        bt_ui_show_state_notice();
        break;
    }
}

}  // namespace

void bt_ui_send_request(u32 code, u8 value, const char *name) {
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(uimsg_1d23::ID, uimsg_1d23::BYTES, own, 0, own, 0);
    if (m == nullptr) {
        return;
    }
    u8 *b = reinterpret_cast<u8 *>(m);
    be32_put(b + uimsg_1d23::CODE, code);
    b[uimsg_1d23::VALUE] = value;
    if (name != nullptr) {
        char *dst = reinterpret_cast<char *>(b + uimsg_1d23::NAME);
        b[uimsg_1d23::NAME_LENGTH] = static_cast<u8>(str_utf8_lcpy(dst, name, uimsg_1d23::NAME_ROOM));
    }
    msg_send(TASK_PERS, uimsg_1d23::ID, m);
}

void bt_ui_request_ready(void) {
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(uimsg_1d09::REQUEST_ID, UIMSG_HEAD_BYTES, own, 0, own, 0);
    if (m != nullptr) {
        msg_send(TASK_PERS, uimsg_1d09::REQUEST_ID, m);
    }
}

void bt_ui_start(void) { bt_ui_request_ready(); }

void uimsg_bt_ready(const TaskMessage *m) {
    if (m == nullptr) {
        return;
    }
    bt_ui_set_ready(uimsg_u32(m, uimsg_1d09::READY) != 0 ? 1 : 0,
                    uimsg_u32(m, uimsg_1d09::DEFAULT_MODE));
}

void bt_ui_set_ready(u8 ready, u32 default_mode) {
    const u8 was = g.ready;
    g.ready = ready;
    if (was == 0 && ready != 0) {
        bt_ui_send_request(REQ_READY, 0, nullptr);
        load_mode(default_mode);
    }
}

u8 bt_ui_is_ready(void) { return g.ready; }

void bt_ui_set_route(u32 code) {
    const u32 route = index_of(ROUTE_CODES, code);
    if (route >= 4) {
        evlog_record(BT_UI_EVLOG_ROUTE_CODE, SYS_HERE(), 0, 0);
        return;
    }
    if (route == 3 && bt_ui_flag7() == 0) {
        evlog_record(BT_UI_EVLOG_ROUTE_UNAVAILABLE, SYS_HERE(), 0, 0);
    }
    if (route != g.route) {
        bt_ui_send_request(REQ_ROUTE, static_cast<u8>(route), nullptr);
        g.route = route;
    }
}

u32 bt_ui_route_code(void) {
    if (g.route >= 4) {
        evlog_record(BT_UI_EVLOG_ROUTE_VALUE, SYS_HERE(), 0, 0);
        return ROUTE_CODES[0];
    }
    return ROUTE_CODES[g.route];
}

void bt_ui_set_option3(u32 code) {
    if (code != CODE_OPTION_ON && code != CODE_OPTION_OFF) {
        evlog_record(BT_UI_EVLOG_OPTION3_CODE, SYS_HERE(), 0, 0);
        return;
    }
    const u8 value = code == CODE_OPTION_ON ? 1 : 0;
    if (value != g.option3) {
        bt_ui_send_request(REQ_OPTION3, value, nullptr);
        g.option3 = value;
    }
}

u32 bt_ui_option3_code(void) { return g.option3 == 1 ? CODE_OPTION_ON : CODE_OPTION_OFF; }

void bt_ui_set_mode(u32 code) {
    const u32 mode = index_of(MODE_CODES, code);
    if (mode >= 3) {
        evlog_record(BT_UI_EVLOG_MODE_CODE, SYS_HERE(), 0, 0);
        return;
    }
    if (mode != g.mode) {
        bt_ui_send_request(REQ_MODE, static_cast<u8>(mode), nullptr);
        g.mode = mode;
        save_mode(mode);
    }
}

u32 bt_ui_mode_code(void) {
    if (g.mode >= 3) {
        evlog_record(BT_UI_EVLOG_MODE_VALUE, SYS_HERE(), 0, 0);
        return MODE_CODES[0];
    }
    return MODE_CODES[g.mode];
}

void bt_ui_set_flag23(u32 code) {
    if (code == CODE_ON) {
        bt_ui_send_request(REQ_FLAG23, 1, nullptr);
        g.flag23 = 1;
        g.flag24 = 1;
    } else if (code == CODE_OFF) {
        if (g.flag23 != 0) {
            bt_ui_send_request(REQ_FLAG23, 0, nullptr);
            g.flag23 = 0;
        }
    } else {
        evlog_record(BT_UI_EVLOG_FLAG23_CODE, SYS_HERE(), 0, 0);
    }
}

u32 bt_ui_flag23_code(void) { return g.flag23 != 0 ? CODE_ON : CODE_OFF; }

void bt_ui_set_flag24(u32 code) {
    if (code == CODE_ON) {
        if (g.flag24 == 0) {
            bt_ui_send_request(REQ_FLAG24, 1, nullptr);
            g.flag24 = 1;
        }
    } else if (code == CODE_OFF) {
        if (g.flag24 != 0) {
            bt_ui_send_request(REQ_FLAG24, 0, nullptr);
            g.flag24 = 0;
            g.flag23 = 0;
        }
    } else {
        evlog_record(BT_UI_EVLOG_FLAG24_CODE, SYS_HERE(), 0, 0);
    }
}

u32 bt_ui_flag24_code(void) { return g.flag24 != 0 ? CODE_ON : CODE_OFF; }

void bt_ui_select_item(u32 item) {
    switch (item) {
    case 305: bt_ui_send_request(REQ_ITEM_305, 0, nullptr); break;
    case 306:
    case 308: bt_ui_send_request(REQ_ITEM_306, 0, nullptr); break;
    case 307: bt_ui_send_request(REQ_ITEM_307, 0, nullptr); break;
    default:
        evlog_record(BT_UI_EVLOG_ITEM, SYS_HERE(), 0, 0);
        ui_post_event_code6();
        return;
    }
    ui_post_event_code5();
}

u32 bt_ui_item_callback(void *, u32 item) {
    bt_ui_select_item(item);
    return 0;
}

u8 bt_ui_request7_in_state14(void) {
    if (g.state != 14) {
        return 0;
    }
    bt_ui_send_request(REQ_7, 0, nullptr);
    return 1;
}

u8 bt_ui_request8_in_state14(void) {
    if (g.state != 14) {
        return 0;
    }
    bt_ui_send_request(REQ_8, 0, nullptr);
    return 1;
}

void bt_ui_request_name(const char *name) { bt_ui_send_request(REQ_NAME, 0, name); }
void bt_ui_request17(void) { bt_ui_send_request(REQ_17, 0, nullptr); }

void uimsg_bt_status(const TaskMessage *m) {
    if (m == nullptr || m->length < uimsg_1d22::BYTES) {
        return;
    }
    g.route = uimsg_u32(m, uimsg_1d22::ROUTE);
    g.option3 = uimsg_u8(m, uimsg_1d22::OPTION3);
    g.flags = uimsg_u32(m, uimsg_1d22::FLAGS);
    const u32 event = uimsg_u32(m, uimsg_1d22::EVENT);
    if (event == 24) {
        g.flag24 = 1;
        return;
    }
    if (event == 25) {
        g.flag23 = 0;
        return;
    }
    char name[BT_UI_NAME_BYTES] = {};
    uimsg_text(m, uimsg_1d22::NAME, uimsg_1d22::NAME_ROOM, name, sizeof name);
    const u32 state = uimsg_u32(m, uimsg_1d22::STATE);
    bool changed = false;
    if (event == 14 || state == 6 || state == 7 || state == 14 || state != g.state ||
        std::strcmp(name, g.device_name) != 0) {
        std::memcpy(g.device_name, name, sizeof name);
        g.state = state;
        changed = true;
    }
    follow_state3();
    if ((g.flags & (1u << 6)) != 0) {
        scr_mark_item(22);
    }
    if (event == 4) {
        std::memcpy(g.paired_name, name, sizeof name);
    }
    if ((g.flags & (1u << 7)) != 0) {
        scr_mark_item(105);
    }
    const u32 value24 = uimsg_u32(m, uimsg_1d22::VALUE24);
    if (value24 != g.value24) {
        g.value24 = value24;
        scr_bt_refresh();
    }
    if (scr_device_dialog(event, name[0] != '\0' ? name : g.device_name,
                     uimsg_u32(m, uimsg_1d22::EVENT_VALUE), g.state) == 1 ||
        !changed) {
        return;
    }
    act_on_state();
}

void uimsg_bt_event(const TaskMessage *m) {
    if (m == nullptr) {
        return;
    }
    char name[BT_UI_NAME_BYTES] = {};
    uimsg_text(m, uimsg_1d61::NAME, uimsg_1d61::NAME_ROOM, name, sizeof name);
    (void)scr_device_dialog(uimsg_u32(m, uimsg_1d61::CODE), name, uimsg_u32(m, uimsg_1d61::VALUE),
                       g.state);
}

u8 bt_ui_item_available(u32 item) {
    const u32 f = g.flags;
    switch (item) {
    case 293: return (f >> 4) & 1u;
    case 305: return f & 1u;
    case 306: return (f >> 1) & 1u;
    case 307: return (f >> 2) & 1u;
    case 308: return ((f >> 3) & 1u) != 0 && g.paired_name[0] != '\0' ? 1 : 0;
    case 309: return (f >> 5) & 1u;
    case 310:
    case 318: return 1;
    case 311: return (f >> 6) & 1u;
    case 312:
    case 313: return bt_ui_flag7();
    default: evlog_record(BT_UI_EVLOG_ITEM_UNKNOWN, SYS_HERE(), 0, 0); return 0;
    }
}

u8 bt_ui_flag7(void) { return static_cast<u8>((g.flags >> 7) & 1u); }
u8 bt_ui_state3_active(void) { return g.state3; }
u8 bt_ui_state_11_or_12(void) { return g.state == 11 || g.state == 12 ? 1 : 0; }
u32 bt_ui_value24(void) { return g.value24; }
u8 bt_ui_value24_is_2(void) { return g.value24 == 2 ? 1 : 0; }
const char *bt_ui_paired_name(void) { return g.paired_name; }
void bt_ui_show_state_notice(void) { scr_device_status_show(g.state, g.device_name); }

void bt_ui_post_state_notice(void) {
    if (scr_device_status_busy() == 0) {
        msg_post_call(TASK_UIMMI_ENGINE, show_state_notice_call);
    }
}

void bt_ui_show_state14_notice(void) {
    if (g.state == 14) {
        scr_device_status_show(14, g.device_name);
    }
}

void bt_ui_post_state14_notice(void) {
    msg_post_call(TASK_UIMMI_ENGINE, show_state14_notice_call);
}

BtUiView bt_ui_view_for_tests(void) {
    return {g.ready,   g.mode,  g.route,   g.option3,     g.flag24,     g.flag23,
            g.state,   g.flags, g.value24, g.device_name, g.paired_name};
}

void bt_ui_reset_for_tests(void) {
    g = BtUiState{};
    g_mode_nv.pending = false;
    g_mode_nv.written = false;
    g_mode_nv.last_ms = 0;
}
