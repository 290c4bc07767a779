// ui/engine/uisvc.cpp
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_call_status.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_volume.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"

#include "board/hal.h"
#include "platform/byteorder.h"

#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/ui_notice_texts.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_modes.h"
#include "ui/screens/scr_manager.h"

namespace {
struct InputReport {
    bool sent = false;
    u32 kind, value, state, node;
};
InputReport g_last_report;
}  // namespace

namespace {
struct DisplaySetting {
    u8 received;
    u8 value;
};
DisplaySetting g_display_setting;
}  // namespace

// 0x1C08: the display setting in the byte at offset 12.
void uisvc_display_setting_message(const TaskMessage *message) {
    g_display_setting.value = uimsg_u8(message, 12);
    g_display_setting.received = 1;
}
void uisvc_display_setting_reset(void) { g_display_setting = DisplaySetting{}; }
u8 uisvc_display_setting_received(void) { return g_display_setting.received; }
u8 uisvc_display_setting(void) { return g_display_setting.value; }

void uisvc_input_report(u32 kind, u32 value, u32 state, u32 node) {
    const InputReport r{true, kind, value, state, node};
    if (g_last_report.sent && g_last_report.kind == kind && g_last_report.value == value &&
        g_last_report.state == state && g_last_report.node == node) {
        return;
    }
    g_last_report = r;
    UiMessageBuf<28> m(0x1C71);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put32(12, kind);
    m.put8(16, static_cast<u8>(state));
    m.put32(20, value);
    m.put8(24, static_cast<u8>(node));
    msg_send_copy(TASK_PERS, m.msg());
}

// The key-23 service keeps the head that holds key 23. Its routing request has no message on
// this board: the HAL task's table (board/hal.h) holds none, and the HAL records every id outside
// its table as a fault, so while the key is held the refresh has nothing to send again.
namespace {
struct Key23 {
    u32 holder = UIMSG_NODE_NONE;
};
Key23 g_key23;
}  // namespace

void uisvc_key23_set(u32 node, u32 down) {
    g_key23.holder = down != 0 ? node : UIMSG_NODE_NONE;
}
u32 uisvc_key23_holder(void) { return g_key23.holder; }
void uisvc_key23_route_refresh(void) {}  // held or not: no routing message (above)
// The hold flag is the backlight's event lighting (configured, and always on in timed mode): a
// hold is one more lighting event while the flag is set, so the display stays lit while it lasts.
void uisvc_display_hold_if_enabled(u8 on) {
    if (ui_light_event_lighting() == 0) {
        return;
    }
    if (on != 0) {
        ui_light_event_on();
    } else {
        ui_light_event_off();
    }
}

namespace {
u8 g_feature28;
}  // namespace

void uisvc_set_feature28(u8 on) { g_feature28 = on != 0 ? 1 : 0; }
u8 uisvc_feature28(void) { return g_feature28; }

u32 ui_radio_state_is_2(void) { return ui_radio_state_get() == 2 ? 1 : 0; }
u32 ui_radio_state_busy(void) { return ui_radio_state_get() != 0 ? 1 : 0; }

void uisvc_send_1cc1(u32 a, u32 b) {
    UiMessageBuf<20> m(0x1CC1);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put32(12, a);
    m.put32(16, b);
    msg_send_copy(TASK_PERS, m.msg());
}

namespace {
void send_word16(MessageId id, u32 value) {
    UiMessageBuf<16> m(id);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put32(12, value);
    msg_send_copy(TASK_PERS, m.msg());
}
}  // namespace

void uimsg_send_1cbe(u32 value) { send_word16(0x1CBE, value); }

void uisvc_info_request(u32 kind) {
    UiMessageBuf<20> m(0x1CE5);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put32(12, kind);
    m.put16(16, 0);
    msg_send_copy(TASK_PERS, m.msg());
}
void uimsg_send_1d18(u32 value) { send_word16(0x1D18, value); }

void uimsg_send_1c64(u32 a, u32 b) {
    UiMessageBuf<24> m(0x1C64);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put32(12, a);
    m.put32(16, b);
    msg_send_copy(TASK_PERS, m.msg());
}

void uimsg_send_identity_request(u32 item) {
    UiMessageBuf<16> m(0x1C7C);
    m.address(board_local_platform(), 0, board_local_platform(), 0);
    m.put32(12, item);
    msg_send_copy(TASK_PERS, m.msg());
}

void uimsg_send_answer(u16 owner, u8 kind_flag, u8 question, u32 word, u8 answer) {
    UiMessageBuf<28> m(0x1C16);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put16(12, owner);
    if (kind_flag != 0) {
        m.put32(16, 1);
        m.put32(20, word);
    } else {
        m.put8(14, 255);
        m.put32(16, 2);
        m.put32(20, 4);
    }
    m.put8(24, question);
    m.put8(25, answer);
    msg_send_copy(TASK_PERS, m.msg());
    ui_post_refresh_once();
}

namespace {
u8 g_dialog71_allowed;
}  // namespace
u8 uisvc_dialog71_allowed(void) { return g_dialog71_allowed; }
void uisvc_dialog71_allow(u8 allowed) { g_dialog71_allowed = allowed != 0 ? 1 : 0; }

namespace {
struct Aux {
    void *timer = nullptr;
    u32 state = 0;
};
Aux g_aux;
}  // namespace

void uisvc_aux_reset(void) {
    g_aux = Aux{};
    msg_send_byte(TASK_HAL, 0x8808, 0);
}

// The first dial-state flag of the current head: byte 15 of its channel names (0x1C46), kept in
// the head's channel display object.
u8 uisvc_head_dial_flag_a(void) {
    const UiDisplayObject *d = ui_hs_current_display_object();
    return d != nullptr && d->byte_d != 0 ? 1 : 0;
}
// Keys 1 to 12 act during an emergency while the current head has its first dial-state flag and
// its link state allows it (link state 2, or key 23 held).
u8 uisvc_head_keys_open(void) {
    return uisvc_head_dial_flag_a() != 0 && ui_hs_state_allows() != 0 ? 1 : 0;
}
u32 ui_radio_state_is_3(void) { return ui_radio_state_get() == 3 ? 1 : 0; }

// The current head's entries are its information lines (0x1D5F): lines 0 to 3 with their text
// as the name and their value as the type; line 6 is the special entry (text 930).
u8 uisvc_head_entry(u32 index, char *name, u32 size, u32 *type) {
    const bool line = index < UI_HS_INFO_LINES;
    if (type != nullptr) {
        *type = line ? ui_hs_info_line_value(ui_current_head(), index) : 0;
    }
    if (name == nullptr || size == 0) {
        return 0;
    }
    name[0] = '\0';
    if (!line && index != UI_HS_INFO_LINE_TEXT930) {
        return 0;
    }
    return str_utf8_lcpy(name, ui_hs_info_line_text(ui_current_head(), index), size) != 0 ? 1 : 0;
}
// The chosen entry is the current head's selected level entry (0..3).
u32 uisvc_head_entry_index(void) { return ui_hs_level_select(ui_current_head()); }
// The extra entry and the two indicator tests read nothing a head reports: no UI message carries
// them and the head state keeps no field for them. A head therefore offers no extra entry, and
// both indicator tests fail (indicator 52 goes off for a connecting entry and on for kind 6).
u8 uisvc_head_extra_entry(void) { return 0; }
u8 uisvc_head_extra_chosen(void) { return 0; }
u8 uisvc_head_indicator_test(void) { return 0; }
u8 uisvc_head_indicator_test2(void) { return 0; }

namespace {
u32 g_level_value;
}
u32 uisvc_level_value(void) { return g_level_value; }
void uisvc_level_value_set(u32 thousandths) { g_level_value = thousandths; }

namespace {
u8 g_powerdown_screen_flag;
constexpr u32 POWERDOWN_SCREEN_SETTING = 0x2263B;  // 1 bit
}  // namespace
void uisvc_powerdown_screen_flag_set(u8 on) { g_powerdown_screen_flag = on != 0 ? 1 : 0; }
u8 uisvc_powerdown_screen_enabled(void) {
    return g_powerdown_screen_flag != 0 && ui_config_field(POWERDOWN_SCREEN_SETTING, 1, 0) != 0
               ? 1
               : 0;
}

namespace {
u8 g_head_lamp;
constexpr MessageId HAL_LAMP_ON = HAL_MSG_IND_SET;  // the HAL sets the indicator GPIO: lit
constexpr MessageId HAL_LAMP_OFF = HAL_MSG_IND_CLEAR;
}  // namespace
void uisvc_head_lamp_on(void) {
    g_head_lamp = 1;
    msg_send_byte(TASK_HAL, HAL_LAMP_ON, 0);
}
void uisvc_head_lamp_off(void) {
    g_head_lamp = 0;
    msg_send_byte(TASK_HAL, HAL_LAMP_OFF, 0);
}
u8 uisvc_head_lamp_state(void) { return g_head_lamp; }

namespace {
u8 g_function_keys = 1;
}  // namespace
void uisvc_function_keys_set(u8 on) { g_function_keys = on != 0 ? 1 : 0; }
u8 uisvc_function_keys_enabled(void) { return g_function_keys; }

// Arming a slot overrides its programmable key (0x804C to the engine itself), so the key acts as
// a keypad key; a key that is part of the power-up code keeps its programmed function.
void uisvc_key_slot_arm(u32 slot) {
    if (slot >= UI_KEY_PROG_COUNT || ui_code_key_in_powerup_code(UI_KEY_PROG_FIRST + slot) != 0) {
        return;
    }
    alignas(8) u8 b[12] = {};
    const TaskMessage h{sizeof b, UIENG_MSG_PROGKEY_OVERRIDE, MSG_KIND_INLINE};
    std::memcpy(b, &h, sizeof h);
    std::memcpy(b + 8, &slot, sizeof slot);
    msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<const TaskMessage *>(b));
}

// The call-display mode: a change stops the call alert, runs the call display's timer on a
// current head of type 1 (started for a mode, stopped for 0) and resets the call display.
namespace {
u32 g_call_display_mode;
}  // namespace
void uisvc_call_display_mode(u32 mode) {
    g_call_display_mode = mode;
    ui_call_alert_stop();
    if (ui_head_kind(ui_current_head()) == 1) {
        if (mode != 0) {
            ui_call_display_timer_start();
        } else {
            ui_call_display_timer_stop();
        }
    }
    ui_call_display_reset();
}
u32 uisvc_call_display_mode_get(void) { return g_call_display_mode; }
void uisvc_call_display_reset(void) {
    if (g_call_display_mode != 0) {
        uisvc_call_display_mode(0);
    }
}

// Key 13 acts during an emergency while the current call record's flags word has bit 0 and bit 6
// clear and is not negative.
u8 uisvc_key13_enabled(void) {
    const u32 flags = be32_get(ui_call_current()->body + UI_CALL_AT_FLAGS);
    return (flags & 0x80000041U) == 0 ? 1 : 0;
}
