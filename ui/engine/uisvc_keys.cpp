// ui/engine/uisvc_keys.cpp
#include "ui/engine/uisvc_keys.h"

#include <array>
#include <cstring>

#include "board/hal.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/bootargs.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_boot_hook.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_link.h"
#include "ui/screens/scr_settings.h"

namespace {

constexpr u32 KEY_GUARDED = 23;
constexpr u32 HAL_KEY_NOT_FITTED = 4;

struct KeyCode {
    u8 group;
    u16 code;  // 0: the key has no code
};
// Key id 0..29 -> group and code bit.
constexpr std::array<KeyCode, UISVC_PANEL_KEYS> kKeyCodes = {{
    {0, 0},                                                         // 0: never reported
    {1, 0x200}, {1, 0x001}, {1, 0x002}, {1, 0x004}, {1, 0x008},     // 1..5
    {1, 0x010}, {1, 0x020}, {1, 0x040}, {1, 0x080}, {1, 0x100},     // 6..10
    {1, 0x400}, {1, 0x800},                                         // 11, 12
    {0, 0x001}, {0, 0x002}, {0, 0x004}, {0, 0x008},                 // 13..16
    {2, 0x01}, {2, 0x02}, {2, 0x04}, {2, 0x08}, {2, 0x10}, {2, 0x20},  // 17..22
    {0, 0x010}, {0, 0x020}, {0, 0x040}, {0, 0x080}, {0, 0x100},     // 23..27
    {0, 0x200}, {0, 0x400},                                         // 28, 29
}};

struct PanelKeys {
    std::array<u32, UISVC_PANEL_KEYS> flags;  // PanelKeyFlags
    u8 keys_present;
    u8 guard_running;     // key 23's guard
    u8 press_deferred;    // a key-23 press waits for the guard's end
    Timer *guard;
    u8 swap_taken;
    u8 boot_handover_done;
    u8 key10_forced;
};
PanelKeys g_panel;

struct KeyChange {
    u32 key;
    u32 state;
};

u32 swapped(u32 key) {
    switch (key) {
    case 13:
        return 14;
    case 14:
        return 13;
    case 15:
        return 16;
    case 16:
        return 15;
    default:
        return key;
    }
}

// In task 8: the change as the HAL reported it.
void key_change_work(void *payload) {
    KeyChange c;
    std::memcpy(&c, payload, sizeof c);
    const u32 k = uisvc_key_swap(c.key, c.state);
    if (k >= UISVC_PANEL_KEYS || (g_panel.flags[k] & PANEL_KEY_LOCAL) == 0) {
        return;
    }
    if (k != KEY_GUARDED) {
        uisvc_send_key_event(k, 1 - c.state, 0);
        return;
    }
    if (c.state != 0) {  // released
        if (g_panel.press_deferred != 0) {
            g_panel.press_deferred = 0;  // the deferred press and this release cancel out
            return;
        }
        uisvc_send_key_event(k, 0, 0);
        return;
    }
    if (g_panel.guard_running != 0) {
        g_panel.press_deferred = 1;
        return;
    }
    tmr_start(g_panel.guard, UISVC_KEY23_GUARD_MS);
    g_panel.guard_running = 1;
    uisvc_send_key_event(k, 1, 0);
}

// In task 8: the guard ran out; a deferred press goes now (without a new guard).
void guard_end_work(void *) {
    g_panel.guard_running = 0;
    if (g_panel.press_deferred != 0) {
        g_panel.press_deferred = 0;
        uisvc_send_key_event(KEY_GUARDED, 1, 0);
    }
}

// Timer context.
void guard_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, guard_end_work); }

// The HAL's callback. A key's bit is set while it is pressed: the HAL's "active" (bit clear) is a
// released key.
void on_hal_input(u32 input, u32 active) { uisvc_on_key_change(input, active != 0 ? 1 : 0); }

}  // namespace

void uisvc_keys_init(void) {
    g_panel.guard_running = 0;
    g_panel.press_deferred = 0;
    g_panel.key10_forced = 0;
    g_panel.flags.fill(0);
    std::array<u8, UISVC_PANEL_KEYS> ids{};
    const u32 n = hal_input_list(UISVC_PANEL_KEYS, ids.data());
    for (u32 i = 0; i < n; ++i) {
        if (ids[i] < UISVC_PANEL_KEYS) {
            g_panel.flags[ids[i]] |= PANEL_KEY_LOCAL;
        }
    }
    g_panel.keys_present = n > 0 ? 1 : 0;
    if (g_panel.guard == nullptr) {
        g_panel.guard = tmr_create_callback(guard_expired);
    }
    if (g_panel.keys_present != 0) {
        hal_input_set_callback(on_hal_input);
    }
}

void uisvc_on_key_change(u32 key, u32 state) {
    void *payload = msg_alloc_call(TASK_UIMMI_ENGINE, key_change_work, sizeof(KeyChange));
    const KeyChange c = {key, state};
    std::memcpy(payload, &c, sizeof c);
    msg_post(TASK_UIMMI_ENGINE);
}

void uisvc_send_key_event(u32 key, u32 pressed, u8 extra) {
    if (ui_is_main_unit() == 0 && key == 24) {
        ui_key24_local_event(pressed != 0 ? 0 : 1);
    }
    u32 group = 0;
    u32 code = 0;
    if (uisvc_key_to_code(key, &group, &code) == 0) {
        return;
    }
    TaskMessage *m = uisvc_link_alloc(UIMSG_KEY_EVENT, UIMSG_KEY_EVENT_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::OWN_SUB, 0, nullptr);
    b[UIMSG_KEY_EVENT_PRESSED] = pressed != 0 ? 1 : 0;
    uimsg_put32(b + UIMSG_KEY_EVENT_GROUP, group);
    uimsg_put16(b + UIMSG_KEY_EVENT_CODE, static_cast<u16>(code));
    b[UIMSG_KEY_EVENT_EXTRA] = extra;
    uisvc_link_send(m);
}

u32 uisvc_key_to_code(u32 key, u32 *group, u32 *code) {
    if (key >= UISVC_PANEL_KEYS || kKeyCodes[key].code == 0) {
        return 0;
    }
    *group = kKeyCodes[key].group;
    *code = kKeyCodes[key].code;
    return 1;
}

u32 uisvc_key_from_code(u32 code, u32 group) {
    for (u32 key = 1; key < UISVC_PANEL_KEYS; ++key) {
        if (kKeyCodes[key].group == group && kKeyCodes[key].code == code) {
            return key;
        }
    }
    return 0;
}

u32 uisvc_key_swap(u32 key, u32 state) {
    const u8 f = scr_key_swap() != 0 ? 1 : 0;
    const u8 t = g_panel.swap_taken;
    if (f == t) {
        return f != 0 ? swapped(key) : key;
    }
    if (state == 1 && ((key == 14 && f == 1) || (key == 13 && f == 0))) {
        g_panel.swap_taken = f;
        return t != 0 ? swapped(key) : key;
    }
    return key;
}

void uisvc_key_swap_taken(u8 flag) { g_panel.swap_taken = flag != 0 ? 1 : 0; }

u32 uisvc_key_state(u32 key) {
    const u32 s = hal_input_state(key);
    if (s == HAL_INPUT_NO_MASK) {
        return HAL_KEY_NOT_FITTED;
    }
    return s == HAL_INPUT_ACTIVE ? 1 : 0;  // bit clear: released
}

u32 uisvc_key_flags(u32 key) { return key < UISVC_PANEL_KEYS ? g_panel.flags[key] : 0; }

u32 uisvc_key10_available(void) {
    return g_panel.key10_forced != 0 || (g_panel.flags[10] & (PANEL_KEY_LOCAL | PANEL_KEY_REMOTE)) != 0
               ? 1
               : 0;
}
void uisvc_key10_force(void) { g_panel.key10_forced = 1; }
u32 uisvc_key20_available(void) { return (g_panel.flags[20] & 3) != 0 ? 1 : 0; }
u32 uisvc_key21_available(void) { return (g_panel.flags[21] & 3) != 0 ? 1 : 0; }
u32 uisvc_key22_available(void) { return (g_panel.flags[22] & 3) != 0 ? 1 : 0; }

void uimsg_send_key_query(void) {
    TaskMessage *m = uisvc_link_alloc(UIMSG_KEY_QUERY, UIMSG_HEAD_BYTES);
    uisvc_link_address(reinterpret_cast<u8 *>(m), UiLinkAddress::OWN, 0, nullptr);
    uisvc_link_send(m);
}

void uisvc_on_key_query(const TaskMessage *message) {
    std::array<u16, 3> masks{};
    for (u32 key = 1; key < UISVC_PANEL_KEYS; ++key) {
        if ((g_panel.flags[key] & PANEL_KEY_LOCAL) != 0 && kKeyCodes[key].code != 0) {
            masks[kKeyCodes[key].group] = static_cast<u16>(masks[kKeyCodes[key].group] |
                                                           kKeyCodes[key].code);
        }
    }
    TaskMessage *m = uisvc_link_alloc(UIMSG_KEY_REPORT, UIMSG_KEY_REPORT_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::ANSWER, 0, message);
    uimsg_put16(b + UIMSG_KEY_REPORT_MASK2, masks[2]);
    uimsg_put16(b + UIMSG_KEY_REPORT_MASK1, masks[1]);
    uimsg_put16(b + UIMSG_KEY_REPORT_MASK0, masks[0]);
    b[UIMSG_KEY_REPORT_HAS_KEYS] = g_panel.keys_present != 0 ? UISVC_KEY_ANSWER_HAS_KEYS : 0;
    uisvc_link_send(m);
}

void uisvc_on_key_report(const TaskMessage *message) {
    constexpr struct {
        u32 offset;
        u32 group;
    } kMasks[] = {{UIMSG_KEY_REPORT_MASK2, KEY_GROUP_PROG},
                  {UIMSG_KEY_REPORT_MASK1, KEY_GROUP_KEYPAD},
                  {UIMSG_KEY_REPORT_MASK0, KEY_GROUP_FIXED}};
    for (const auto &mask : kMasks) {
        const u16 bits = uimsg_u16(message, mask.offset);
        for (u32 bit = 0; bit < 16; ++bit) {
            if ((bits & (1u << bit)) == 0) {
                continue;
            }
            const u32 key = uisvc_key_from_code(1u << bit, mask.group);
            if (key != 0) {
                g_panel.flags[key] |= PANEL_KEY_REMOTE;
            }
        }
    }
    ui_light_reapply_keypad();
}

void uimsg_send_keypad_control(u8 op, u8 value) {
    TaskMessage *m = uisvc_link_alloc(UIMSG_KEYPAD_CONTROL, UIMSG_KEYPAD_CONTROL_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::OWN, 0, nullptr);
    b[UIMSG_KEYPAD_OP] = op;
    b[UIMSG_KEYPAD_VALUE] = value;
    uisvc_link_send(m);
}

void uisvc_on_keypad_control(const TaskMessage *message) {
    const u8 op = uimsg_u8(message, UIMSG_KEYPAD_OP);
    const u8 value = uimsg_u8(message, UIMSG_KEYPAD_VALUE);
    if (op == UISVC_KEYPAD_OP_BOOT_HANDOVER) {
        if (value != 0 || g_panel.boot_handover_done != 0) {
            return;
        }
        const char c = sys_boot_mode_char();
        if (c != '!') {
            ui_boot_mode_hook(c);
        }
        g_panel.boot_handover_done = 1;
    } else if (op == UISVC_KEYPAD_OP_BACKLIGHT) {
        uisvc_set_keypad_backlight(value);
    }
}

void uisvc_set_keypad_backlight(u32 step) {
    if (step >= UISVC_KEYPAD_STEPS) {
        // A step from a remote head or a setting: the table has four entries.
        evlog_record(UISVC_KEYS_EVLOG_BACKLIGHT_STEP, SYS_HERE(), step, 0);
        step = UISVC_KEYPAD_STEPS - 1;
    }
    if (g_panel.keys_present == 0) {
        return;
    }
    hal_keypad_backlight(step);
    hal_keypad_backlight_line(step != 0 ? 1 : 0);
}

void uimsg_send_keypad_curve(const u8 *table) {
    TaskMessage *m = uisvc_link_alloc(UIMSG_KEYPAD_CURVE, UIMSG_KEYPAD_CURVE_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::OWN, 0, nullptr);
    b[UIMSG_KEYPAD_CURVE_COUNT] = UISVC_KEYPAD_STEPS;
    std::memcpy(b + UIMSG_KEYPAD_CURVE_TABLE, table, UISVC_KEYPAD_STEPS);
    uisvc_link_send(m);
}

void uisvc_on_keypad_curve(const TaskMessage *message) {
    if (message->length < UIMSG_KEYPAD_CURVE_TABLE + UISVC_KEYPAD_STEPS) {
        return;  // a table cut short keeps the one in use
    }
    std::array<u8, UISVC_KEYPAD_STEPS> table{};
    for (u32 i = 0; i < UISVC_KEYPAD_STEPS; ++i) {
        table[i] = uimsg_u8(message, UIMSG_KEYPAD_CURVE_TABLE + i);
    }
    hal_set_keypad_curve(table.data());
}

namespace {
u8 g_key_lock_a;
u8 g_key_lock_b;
}  // namespace

void uisvc_key_lock_a_set(u8 on) { g_key_lock_a = on != 0 ? 1 : 0; }
void uisvc_key_lock_b_set(u8 on) { g_key_lock_b = on != 0 ? 1 : 0; }
u8 uisvc_key_lock_a(void) { return g_key_lock_a; }
u8 uisvc_key_lock_b(void) { return g_key_lock_b; }
