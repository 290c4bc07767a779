// ui/engine/ui_mode_common.cpp
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_mode_common.h"

#include <algorithm>
#include <array>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "storage/loader.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uimsg_filter.h"
#include "ui/engine/uimsg_mode_request.h"
#include "ui/engine/ui_notice_texts.h"
#include "ui/engine/uisvc_volume.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_acc.h"
#include "ui/engine/uisvc_display.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/engine/uisvc_led.h"
#include "ui/engine/uisvc_link.h"
#include "ui/engine/uisvc_selector.h"
#include "ui/screens/scr_display.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"

namespace {

constexpr u32 BLOCK_UI = 7;
constexpr u32 BLOCK_INTERNAL = 32;
constexpr u32 BLOCK_ENGINE = 33;
constexpr u32 BLOCK_IGNORED_FROM = 40;
constexpr u32 NOTICE_1C09 = 425;

struct Key24Slot {
    u32 node;
    u32 down;
    bool operator==(const Key24Slot &) const = default;
};

struct Common {
    u8 operating_state_entered = 0;
    u8 startup_params_received = 0;
    u8 operational = 0;
    u32 key23_holder = UIMSG_NODE_NONE;
    std::array<Key24Slot, 2> key24{{{UIMSG_NODE_NONE, 0}, {UIMSG_NODE_NONE, 0}}};
    u32 key24_last = 0;
};
Common g_common;

u32 block_of(MessageId id) { return static_cast<u32>(id) >> 10; }

bool ignored(MessageId id) { return id == 0 || block_of(id) >= BLOCK_IGNORED_FROM; }

void forward(const TaskMessage *message) { scr_forward_to_active(message); }

const UiMessage *as_ui(const TaskMessage *message) {
    return reinterpret_cast<const UiMessage *>(message);
}

// Head-independent ids, sorted: the filter passes these from any known head.
constexpr u16 HEAD_INDEPENDENT[] = {
    0x1C00, 0x1C01, 0x1C02, 0x1C03, 0x1C04, 0x1C0F, 0x1C11, 0x1C12, 0x1C13, 0x1C14,
    0x1C21, 0x1C29, 0x1C3D, 0x1C3F, 0x1C40, 0x1C42, 0x1C5D, 0x1C5E, 0x1C60, 0x1C62,
    0x1C63, 0x1C67, 0x1C6B, 0x1C6C, 0x1C72, 0x1C74, 0x1C75, 0x1C77, 0x1C7F, 0x1C86,
    0x1C87, 0x1C89, 0x1C9E, 0x1CCD, 0x1CCF, 0x1CDB, 0x1CF7, 0x1D26, 0x1D29,
};
static_assert(std::size(HEAD_INDEPENDENT) == 39);

// Operating state 0x1C6B: u32 state at 12; state 0 carries u32 at 24 and a byte at 28, state 1
// the programming reason (byte at 16, u32 at 20).
void on_operating_state(TaskMessage *message) {
    const u8 node = uimsg_src_node(message);
    const u32 state = uimsg_u32(message, 12);
    if (state == 0) {
        ui_param_op_value_set(uimsg_u32(message, 24));
        ui_param_op_flag_set(uimsg_u8(message, 28));
        if (g_common.operating_state_entered == 0) {
            ui_set_mode(UI_MODE_OPERATION_START, 0);
            ui_mirror_peer_own();
            g_common.operating_state_entered = 1;
            g_common.operational = 1;
        }
        uisvc_apply_display_level();
        ui_settings_report(node);
        uisvc_feat17_restore();  // function 17 asked for again when NV kept it on
        ui_key_functions_request(node);
        return;
    }
    if (state > 3 || g_common.operating_state_entered != 0) {
        return;
    }
    static constexpr u32 MODE_OF_STATE[4] = {0, UI_MODE_PROGRAMMING, UI_MODE_STATE2,
                                             UI_MODE_STATE3};
    ui_set_mode(MODE_OF_STATE[state], 0);
    ui_send_product_code(node);
    g_common.operating_state_entered = 1;
    if (state == 1) {
        ui_prog_reason_set(uimsg_u8(message, 16), uimsg_u32(message, 20), 0);
        forward(message);
    }
}

void on_radio_status(const TaskMessage *message) {
    ui_radio_status_set(uimsg_u32(message, 12));
    const bool silent_start = ui_emerg_active() != 0 && ui_param_emergency_get() == 1 &&
                              ui_dual_display() == 0;
    if (!silent_start) {
        uisvc_backlight_auto_on();
    }
}

// 0x1CA5, a key of a head: u8 pressed at 12, u32 group at 16, u16 code bit at 20, u8 extra at 22.
void on_head_key(const TaskMessage *message) {
    const u32 key = uisvc_key_from_code(uimsg_u16(message, 20), uimsg_u32(message, 16));
    const u32 action = 1u - (uimsg_u8(message, 12) != 0 ? 1u : 0u);
    ui_key_input_ext(key, action, uimsg_u8(message, 22), uimsg_src_node(message));
}

// The LED and selector messages a remote head executes for its main unit.
void on_remote_led_message(const TaskMessage *message) {
    switch (message->id) {
    case UIMSG_SELECTOR_QUERY: uisvc_on_selector_query(message); break;
    case UIMSG_SELECTOR_REQUEST: uisvc_on_selector_request(message); break;
    case UIMSG_LED_QUERY: uisvc_on_led_query(message); break;
    case UIMSG_LED_REQUEST: uisvc_on_led_request(message); break;
    case UIMSG_LED_CONTROL: uisvc_on_led_control(message); break;
    default: uisvc_on_led_curve(message); break;
    }
}

void on_ui_message(TaskMessage *message) {
    switch (message->id) {
    case 0x1C00:
        if (ui_msg_system_request_allowed(message) != 0) {
            ui_halt_request(as_ui(message));
        }
        break;
    case 0x1C01: ui_set_mode(UI_MODE_OFF, 1); break;
    case 0x1C02:
        if (ui_msg_system_request_allowed(message) != 0) {
            sys_restart_to_loader();
        }
        break;
    case 0x1C09:
        ShowTimedNotice(NOTICE_1C09);
        ui_post_event_code6();
        break;
    case 0x1C0C: on_radio_status(message); break;
    case 0x1C67:
        if (ui_msg_system_request_allowed(message) != 0) {
            uimsg_on_mode_request(message);
        }
        break;
    case 0x1C6A: ui_on_startup_report(message); break;
    case 0x1C6B: on_operating_state(message); break;
    case 0x1C77: ui_key_functions_message(message); break;
    case 0x1C7D:
        if (uimsg_u32(message, 12) == 11) {
            char name[33] = {};  // the registry cuts it to a head name
            uimsg_copy_out(message, 18, name, sizeof name - 1);
            ui_head_set_name(name, uimsg_src_node(message));
        } else {
            forward(message);
        }
        break;
    case UIMSG_LED_REPORT:
        if (ui_is_main_unit() != 0) {
            uisvc_on_led_report(message);
        }
        break;
    case UIMSG_SELECTOR_REPORT:
        if (ui_is_main_unit() != 0) {
            uisvc_on_selector_report(message);
        }
        break;
    case UIMSG_SELECTOR_EVENT:
        if (ui_is_main_unit() != 0) {
            uisvc_on_selector_event(message);
        }
        break;
    case UIMSG_SELECTOR_QUERY:
    case UIMSG_SELECTOR_REQUEST:
    case UIMSG_LED_QUERY:
    case UIMSG_LED_REQUEST:
    case UIMSG_LED_CONTROL:
    case UIMSG_LED_CURVE:
        if (ui_is_main_unit() == 0) {
            on_remote_led_message(message);
        }
        break;
    case 0x1C08: uisvc_display_setting_message(message); break;
    case 0x1CA3: uisvc_on_key_query(message); break;
    case 0x1CA4: uisvc_on_key_report(message); break;
    case 0x1CA6: uisvc_on_keypad_control(message); break;
    case UIMSG_DISPLAY_REPORT: uisvc_on_display_report(message); break;
    case UIMSG_DISPLAY_CONTROL_REPLY: uisvc_on_display_control_reply(message); break;
    case 0x1CA5: on_head_key(message); break;
    case 0x1CFA:
        ui_request_control(message);
        forward(message);
        break;
    case 0x1CFB:
        ui_request_message(message);
        forward(message);
        break;
    case 0x1CFE:
        uisvc_backlight_wake(uisvc_backlight_auto_flag());
        ui_unit_message(message);
        forward(message);
        break;
    case 0x1CFF: forward(message); break;
    case 0x1D01: evlog_record(UI_EVLOG_1D01, SYS_HERE(), uimsg_src_node(message), 0); break;
    case 0x1D12:
        uisvc_volume_on_report(message);
        if (uisvc_mark() != 0 && uimsg_u32(message, 16) == 1) {
            forward(message);
        }
        break;
    case 0x1D13:
    case 0x1D15:
        if (message->id == 0x1D13) {
            uimsg_notice_info(message);
        } else {
            uimsg_notice_text_record(message);
        }
        if (g_common.operating_state_entered != 0) {
            forward(message);
        }
        break;
    case 0x1D89: ui_key_set_label(message); break;
    case 0x1CCD: ui_feature_request(message); break;  // the audio output's request table
    default: break;  // 0x1C06 among them: accepted, no effect
    }
}

bool operational_forwarded(MessageId id) {
    static constexpr u16 IDS[] = {
        0x8005, 0x8006, 0x8007, 0x8008, 0x8009, 0x800A, 0x800B, 0x800C, 0x800D, 0x800E,
        0x8011, 0x8014, 0x8015, 0x8016, 0x801B, 0x801C, 0x801D, 0x8020, 0x8021, 0x8023,
        0x8025, 0x8026, 0x8028, 0x8029, 0x802A, 0x802B, 0x802D, 0x802E, 0x802F, 0x8033,
        0x8034, 0x8037, 0x8038, 0x8039, 0x803A, 0x803C, 0x803D, 0x803E, 0x8050, 0x8051,
        0x8055, 0x8057, 0x8059, 0x805A, 0x805C, 0x805F,
    };
    return std::binary_search(std::begin(IDS), std::end(IDS), id);
}

void end_of_call_refresh(void) {
    if (ui_radio_state_is_2() != 0) {
        ui_call_action_3_none();
    }
    if (ui_call_state_1_not_5() != 0 || ui_call_state_is_5() != 0) {
        ui_call_alert_stop();
    }
    if (ui_radio_state_busy() != 0) {
        uisvc_call_display_reset();
    }
    ui_call_alert_reset();
    display_mode_clear();
    ui_post_refresh_once();
    ui_switch_head();
}

void operational_internal(TaskMessage *message) {
    const MessageId id = message->id;
    if (operational_forwarded(id)) {
        forward(message);
        return;
    }
    switch (id) {
    case 0x8004:
        if (ui_normal_auto_repeat_mark() != 0) {
            scr_repeat_restart();
            ui_post_event_code5();
        } else {
            scr_repeat_schedule();
        }
        forward(message);
        break;
    case 0x8022:
    case 0x805B:
        if (g_common.operational != 0) {
            forward(message);
        }
        break;
    case 0x8027: ui_send_radio_event_report(); break;
    case 0x8032: end_of_call_refresh(); break;
    case 0x803B: ui_list_timer_kick(2); break;
    case UIENG_MSG_KEY_PRESSED: ui_light_key_event(1); break;
    case UIENG_MSG_KEY_RELEASED: ui_light_key_event(0); break;
    case UIENG_MSG_KEY24_RELEASED:
        if (ui_key_lock_mode() == 0) {
            uisvc_backlight_wake(1);
        }
        break;
    default: break;
    }
}

void operational_engine(TaskMessage *message) {
    switch (message->id) {
    case UIENG_MSG_KEY_NO_BEHAVIOUR: ui_post_event_code6(); break;
    case 0x8404:
        if (ui_emerg_active() != 0) {
            scr_head_release();
            uisvc_send_1cc1(15, 1);
        }
        break;
    default: break;
    }
}

}  // namespace

void ui_mode_message_base(TaskMessage *message) {
    const MessageId id = message->id;
    if (ignored(id)) {
        return;
    }
    switch (block_of(id)) {
    case BLOCK_INTERNAL: ui_common_internal_message(message); break;
    case BLOCK_ENGINE: ui_common_engine_message(message); break;
    case BLOCK_UI:
        if (uimsg_has_head(message)) {
            on_ui_message(message);
        }
        break;
    default: break;
    }
}

void ui_mode_message_operational(TaskMessage *message) {
    const MessageId id = message->id;
    if (!ignored(id)) {
        switch (block_of(id)) {
        case BLOCK_UI:
            if (uimsg_has_head(message)) {
                UiMessageFilter(as_ui(message));
            }
            break;
        case BLOCK_INTERNAL: operational_internal(message); break;
        case BLOCK_ENGINE: operational_engine(message); break;
        default: break;
        }
    }
    ui_mode_message_base(message);
}

void ui_common_internal_message(TaskMessage *message) {
    switch (message->id) {
    case 0x8000:
    case 0x8001:
    case 0x8002:
    case 0x801F:
    case 0x8024:
    case 0x8052:
    case 0x8054:
    case 0x8056:
    case 0x8058:
    case 0x8060: forward(message); break;
    case SCR_MSG_REDRAW: scr_redraw_pass(uimsg_u8(message, 8) != 0 ? 1 : 0); break;
    case UIENG_MSG_REMOTE_LINK_SWITCH:
        scr_remote_link_switch(uimsg_u8(message, 8) != 0 ? 1 : 0);
        break;
    case 0x8019:
        ui_set_mode(UI_MODE_OPERATION_START, 0);
        ui_mirror_peer_own();
        break;
    case 0x801E: ui_powerdown_finish(); break;
    case 0x8046: {
        u32 code = 0;  // an engine message: its word is in host order
        if (message->length >= 12) {
            __builtin_memcpy(&code, uimsg_bytes(message) + 8, 4);
        }
        ui_event_finished(code);
        break;
    }
    case UIENG_MSG_KEY_TIMER: ui_key_timer_message(message); break;
    case UIENG_MSG_PROGKEY_OVERRIDE: ui_progkey_override(message); break;
    case UIENG_MSG_INPUT_CHANGE: ui_key_from_input(message); break;
    default: break;
    }
}

void ui_common_engine_message(TaskMessage *message) {
    switch (message->id) {
    case UIENG_MSG_KEY_EVENT:
        if (message->length >= sizeof(KeyEventMessage)) {
            ui_mode_notify(message);
        }
        break;
    case 0x8402: ui_remote_connect_done(uimsg_u8(message, 8)); break;
    case 0x8405: ui_accept_or_refuse(uimsg_u8(message, 8)); break;
    case 0x8406: ui_on_startup_info(message); break;
    case 0x8407: ui_shutdown_request(); break;
    case 0x8408: ui_powerdown_display_off_ack(); break;
    case 0x8409: ui_halt_upgrade(); break;
    default: break;  // 0x8403, 0x8404 and the rest
    }
}

u32 ui_msg_head_independent(const UiMessage *message) {
    const u16 id = message->head.id;
    return std::binary_search(std::begin(HEAD_INDEPENDENT), std::end(HEAD_INDEPENDENT), id) ? 1
                                                                                           : 0;
}

u32 ui_msg_system_request_allowed(const TaskMessage *message) {
    const u8 node = uimsg_src_node(message);
    if (node == board_local_platform() || ui_msg_from_known_head(as_ui(message)) != 0) {
        return 1;
    }
    evlog_record(UI_EVLOG_SYSTEM_REQUEST_REFUSED, SYS_HERE(), message->id, node);
    return 0;
}

void ui_key_bookkeeping(const TaskMessage *key_event) {
    const auto *k = reinterpret_cast<const KeyEventMessage *>(key_event);
    if (k->body.extra != 0) {
        ui_pressed_key_set(k->body.code);
    }
    if (k->body.code == 23) {
        if (k->body.kind == KEY_EVENT_PRESS) {
            g_common.key23_holder = k->body.node;
            uisvc_key23_set(k->body.node, 1);
        } else {
            g_common.key23_holder = UIMSG_NODE_NONE;
            uisvc_key23_set(UIMSG_NODE_NONE, 0);
        }
    }
}

void ui_mode_key_base(TaskMessage *key_event) {
    const auto *k = reinterpret_cast<const KeyEventMessage *>(key_event);
    switch (k->body.code) {
    case 23:
    case 26: break;
    case 24:
        if (ui_emerg_active() == 0 && ui_key24_update(k->body.kind, k->body.node) != 0) {
            uisvc_input_report(4, 0, ui_key24_is_up(k->body.node), k->body.node);
        }
        break;
    case 25:
        if (k->body.kind == KEY_EVENT_LONG_HOLD) {
            ui_power_key_held();
        }
        break;
    case 27: ui_power_key_timer_start(); break;
    default:
        if (k->body.extra == 0 && ui_power_confirm_check(k->body.code) == 0) {
            ui_post_event_code6();
        }
        break;
    }
}

u8 ui_operational_get(void) { return g_common.operational; }
void ui_operational_set(u8 v) { g_common.operational = v; }
u8 ui_operating_state_entered_get(void) { return g_common.operating_state_entered; }
void ui_mode_common_reset_for_tests(void) { g_common = Common{}; }

u8 ui_startup_params_received_get(void) { return g_common.startup_params_received; }
void ui_startup_params_received_set(void) { g_common.startup_params_received = 1; }
u32 ui_key23_holder_get(void) { return g_common.key23_holder; }
u32 ui_key23_held(void) { return g_common.key23_holder != UIMSG_NODE_NONE ? 1 : 0; }

// Node 12 is no head: it would take a slot under the free marker and make it look free again, so
// the report is refused.
u32 ui_key24_update(u32 down, u32 node) {
    if (node == UIMSG_NODE_NONE) {
        evlog_record(UI_EVLOG_KEY24_NO_HEAD, SYS_HERE(), node, down);
        return 0;
    }
    const auto before = g_common.key24;
    Key24Slot *slot = nullptr;
    for (Key24Slot &s : g_common.key24) {
        if (s.node == node || s.node == UIMSG_NODE_NONE) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) {
        evlog_record(UI_EVLOG_KEY24_THIRD_HEAD, SYS_HERE(), node, down);
        return 0;
    }
    slot->node = node;
    g_common.key24_last = down != 0 ? 1 : 0;
    slot->down = g_common.key24_last;
    return g_common.key24 == before ? 0 : 1;
}

u32 ui_key24_is_up(u32 node) {
    for (const Key24Slot &s : g_common.key24) {
        if (s.node == node) {
            return s.down == 0 ? 1 : 0;
        }
    }
    return 0;
}

u32 ui_key24_last_up(void) { return g_common.key24_last == 0 ? 1 : 0; }

u8 ui_engine_word_zero(void) {
    const u32 mode = ui_get_mode();
    return mode == UI_MODE_SHUTDOWN || mode == UI_MODE_HALT || mode == UI_MODE_OFF ? 0 : 1;
}
