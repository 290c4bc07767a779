// ui/engine/ui_keys.cpp
#include "ui/engine/ui_keys.h"

#include <array>
#include <cstring>

#include "board/hal.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_key_functions.h"
#include "ui/engine/uisvc_keys.h"

namespace {

constexpr u32 DB_UI = 2;
constexpr u32 FIELD_KEY_PRESS = 0x20F00;    // width 16, non-zero: KEY_FLAG_PRESS
constexpr u32 FIELD_KEY_RELEASE = 0x20F01;  // KEY_FLAG_RELEASE
constexpr u32 FIELD_KEY_SHORT = 0x20F02;    // KEY_FLAG_SHORT
constexpr u32 FIELD_KEY_HOLD = 0x20F03;     // KEY_FLAG_HOLD
constexpr u32 FIELD_KEY_DELAYED = 0x20F06;  // width 1, non-zero: KEY_FLAG_DELAYED
constexpr u32 FIELD_KEY_DELAY = 0x20F07;    // width 16: the delay in 250 ms units

constexpr u32 KEY_LATCHED = 23;
constexpr u32 KEY_24 = 24;
constexpr u32 KEY_SEQUENCE = 27;  // its notices only while a key sequence runs
constexpr u32 KEY_WINDOW = 18;    // the start-up window's key
constexpr u32 SLOT_WINDOW = 5;    // key 18's slot
constexpr u32 OVERRIDES = 16;

enum SlotState : u8 { SLOT_FREE = 0, SLOT_PRESSED = 1, SLOT_SHORT_DONE = 2, SLOT_HELD = 3 };

struct KeySlot {
    u8 state;
    u8 code;   // kept when the slot is freed
    u8 node;
    Timer *timer;
    u32 flags;  // kept until the slot's next press
};
struct ProgKeyOverride {
    u32 code;
    u8 enabled;
};

struct KeysState {
    std::array<KeySlot, UI_KEY_SLOTS> slots;
    std::array<ProgKeyOverride, OVERRIDES> overrides;
    u8 progkeys_configured = 1;
    u32 latch_held;
    u8 latch_owner = UI_KEY_NO_NODE;
    Timer *window;
};
KeysState g_keys;

bool is_prog(u32 code) { return code >= UI_KEY_PROG_FIRST && code < UI_KEY_PROG_FIRST + 6; }

u32 slot_of(u32 code) {
    if (code == KEY_LATCHED) {
        return 0;
    }
    if (code == KEY_24) {
        return 1;
    }
    if (code >= 25 && code <= 27) {
        return 3;
    }
    if (is_prog(code)) {
        return code - 13;
    }
    return 2;
}

void send_notice(MessageId id) { msg_send_byte(TASK_UIMMI_ENGINE, id, 0); }

void send_event(u32 code, u32 kind, u8 node, u8 extra, MessageId id = UIENG_MSG_KEY_EVENT) {
    auto *m = static_cast<KeyEventMessage *>(mem_alloc(sizeof(KeyEventMessage)));
    std::memset(m, 0, sizeof *m);
    m->head = {sizeof(KeyEventMessage), id, MSG_KIND_BUILT};
    m->body.code = code;
    m->body.kind = kind;
    m->body.node = node;
    m->body.extra = extra;
    msg_send(TASK_UIMMI_ENGINE, id, &m->head);
}

// A configured programmable key needs database 2: closed, the configuration is broken.
void require_ui_database(void) {
    if (!db_is_open(DB_UI)) {
        fatal(0, 0, SYS_HERE());
    }
}

u16 function_of(u32 code) {
    u32 index = 0;
    if (ui_key_index(code, &index) == 0) {
        return UI_KEY_NO_FUNCTION;
    }
    return ui_key_config_current(index, nullptr);
}

u32 prog_flags(u32 code, const KeySlot &slot) {
    if (g_keys.progkeys_configured == 0) {
        return KEY_FLAG_PRESS | KEY_FLAG_RELEASE;
    }
    const ProgKeyOverride &o = g_keys.overrides[code - UI_KEY_PROG_FIRST];
    if (o.enabled != 0 && o.code == code) {
        return slot.flags | 0x0F;
    }
    const u16 n = function_of(code);
    if (n == UI_KEY_NO_FUNCTION) {
        return 0;
    }
    require_ui_database();
    u32 flags = 0;
    if (db_read_field(nullptr, FIELD_KEY_DELAYED, n, 0, 1, false, false) != 0) {
        flags |= KEY_FLAG_DELAYED;
    }
    constexpr struct {
        u32 field;
        u32 flag;
    } kFields[] = {{FIELD_KEY_PRESS, KEY_FLAG_PRESS},
                   {FIELD_KEY_RELEASE, KEY_FLAG_RELEASE},
                   {FIELD_KEY_SHORT, KEY_FLAG_SHORT},
                   {FIELD_KEY_HOLD, KEY_FLAG_HOLD}};
    for (const auto &f : kFields) {
        if ((db_read_field(nullptr, f.field, n, 0, 16, false, false) & 0xFFFF) != 0) {
            flags |= f.flag;
        }
    }
    return flags | KEY_FLAG_PRESS | KEY_FLAG_RELEASE;
}

u32 prog_delay_ms(u32 code) {
    const u16 n = function_of(code);
    if (n == UI_KEY_NO_FUNCTION) {
        return UI_KEY_DELAY_MS;
    }
    require_ui_database();
    const u32 units = db_read_field(nullptr, FIELD_KEY_DELAY, n, 0, 16, false, false) & 0xFFFF;
    return units == 0 ? UI_KEY_DELAY_MS : units * UI_KEY_PROG_DELAY_UNIT_MS;
}

// The flags a press derives; a code outside 1..29 keeps the slot's previous ones.
u32 flags_of(u32 code, const KeySlot &slot) {
    if (code >= 1 && code <= 12) {
        return 0x0F;
    }
    if (code >= 13 && code <= 16) {
        return 0x0B;
    }
    if (is_prog(code)) {
        return prog_flags(code, slot);
    }
    if (code == 25) {
        return 0x13;
    }
    if (code >= 23 && code <= UI_KEY_CODE_MAX) {
        return 0x03;
    }
    evlog_record(UI_KEYS_EVLOG_PRESS_CODE, SYS_HERE(), 0, 0);
    return slot.flags;
}

void key_end(u32 s) {
    KeySlot &slot = g_keys.slots[s];
    tmr_stop(slot.timer);
    if ((slot.flags & KEY_FLAG_RELEASE) != 0) {
        send_event(slot.code, KEY_EVENT_RELEASE, slot.node, 0);
    }
    slot.state = SLOT_FREE;
}

// The short step.
void key_timeout(u32 s) {
    KeySlot &slot = g_keys.slots[s];
    slot.state = SLOT_SHORT_DONE;
    tmr_stop(slot.timer);
    if ((slot.flags & KEY_FLAG_SHORT) != 0) {
        send_event(slot.code, KEY_EVENT_SHORT, slot.node, 0);
    }
    if ((slot.flags & (KEY_FLAG_HOLD | KEY_FLAG_LONG | KEY_FLAG_DELAYED)) != 0) {
        key_end(s);
    }
}

void key_press(u32 s, u32 code, u8 node) {
    KeySlot &slot = g_keys.slots[s];
    slot.state = SLOT_PRESSED;
    slot.code = static_cast<u8>(code);
    slot.node = node;
    slot.flags = flags_of(code, slot);
    if (slot.flags == 0 && !is_prog(code)) {
        send_notice(UIENG_MSG_KEY_NO_BEHAVIOUR);
    }
    if ((slot.flags & KEY_FLAG_PRESS) != 0) {
        send_event(code, KEY_EVENT_PRESS, node, 0);
    }
    if ((slot.flags & KEY_FLAG_LONG) != 0) {
        tmr_start(slot.timer, UI_KEY_HOLD_MS);
    } else if ((slot.flags & KEY_FLAG_DELAYED) != 0) {
        tmr_start(slot.timer, is_prog(code) ? prog_delay_ms(code) : UI_KEY_DELAY_MS);
    } else if ((slot.flags & KEY_FLAG_HOLD) != 0) {
        tmr_start(slot.timer, UI_KEY_HOLD_MS);
    } else {
        key_timeout(s);
    }
}

bool notices_for(u32 code) { return code != KEY_SEQUENCE || ui_sequence_state_active() != 0; }

// Timer context: only the message to the engine.
void key_timer_expired(uintptr_t *slot) {
    alignas(8) u8 m[12] = {};
    const TaskMessage head{sizeof m, UIENG_MSG_KEY_TIMER, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    const u16 s = static_cast<u16>(*slot);
    std::memcpy(m + 8, &s, sizeof s);
    msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<const TaskMessage *>(m));
}

void key_window_closed(void *) { tmr_delete(&g_keys.window); }

// Timer context: the window closes in the engine's task.
void key_window_end(void) { msg_post_call(TASK_UIMMI_ENGINE, key_window_closed); }

u32 kind_of_action(u32 action) { return action == 0 ? KEY_EVENT_PRESS : KEY_EVENT_RELEASE; }

}  // namespace

void ui_keys_init(void) {
    for (ProgKeyOverride &o : g_keys.overrides) {
        o.enabled = 0;
    }
    for (u32 s = 0; s < UI_KEY_SLOTS; ++s) {
        KeySlot &slot = g_keys.slots[s];
        if (slot.timer == nullptr || tmr_is_valid(slot.timer) == 0) {
            slot.timer = tmr_create_callback_arg(key_timer_expired, s);
        }
        tmr_stop(slot.timer);
        slot.state = SLOT_FREE;
        slot.code = 0;
        slot.node = 0;
        slot.flags = 0;
    }
    g_keys.latch_held = 0;
    g_keys.latch_owner = UI_KEY_NO_NODE;
    if (g_keys.window == nullptr || tmr_is_valid(g_keys.window) == 0) {
        g_keys.window = tmr_create_callback(key_window_end);
    }
    tmr_start(g_keys.window, UI_KEY_WINDOW_MS);
    uisvc_keys_init();
}

void ui_key_input_ext(u32 code, u32 action, u8 extra, u8 node) {
    if (code == KEY_LATCHED) {
        if (node == UI_KEY_NO_NODE) {
            evlog_record(UI_KEYS_EVLOG_KEY23_NODE12, SYS_HERE(), 0, 0);
        }
        bool changed = false;
        if (g_keys.latch_held == 0 && action == 0) {
            g_keys.latch_held = 1;
            g_keys.latch_owner = node;
            changed = true;
        } else if (g_keys.latch_held != 0 && action != 0 && node == g_keys.latch_owner) {
            g_keys.latch_held = 0;
            g_keys.latch_owner = UI_KEY_NO_NODE;
            changed = true;
        }
        if (changed || extra != 0) {
            KeySlot &slot = g_keys.slots[0];
            slot.node = node;
            slot.state = action == 0 ? SLOT_PRESSED : SLOT_FREE;
            send_event(code, kind_of_action(action), node, extra);
        }
        return;
    }
    if (code == KEY_24) {
        if (action == 1) {
            send_notice(UIENG_MSG_KEY24_RELEASED);
        }
        KeySlot &slot = g_keys.slots[1];
        slot.node = node;
        slot.state = action == 0 ? SLOT_PRESSED : SLOT_FREE;
        send_event(code, kind_of_action(action), node, 0);
        return;
    }
    ui_key_input(code, action, node);
}

void ui_key_input(u32 code, u32 action, u8 node) {
    if (code > UI_KEY_CODE_MAX) {
        evlog_record(UI_KEYS_EVLOG_CODE, SYS_HERE(), 0, 0);
        return;
    }
    if (action > 1) {
        evlog_record(UI_KEYS_EVLOG_ACTION, SYS_HERE(), 0, 0);
    } else {
        ui_key_slot_event(code, action == 0 ? 1 : 0, node);
    }
    if (code == 26 || code == KEY_SEQUENCE) {
        ui_key_slot_event(code, 0, node);  // these keys never stay down
    }
}

void ui_key_slot_event(u32 code, u32 pressed, u8 node) {
    if (g_keys.slots[0].timer == nullptr) {  // a key before the key slots started: nothing takes it
        evlog_record(UI_KEYS_EVLOG_NOT_STARTED, SYS_HERE(), code, node);
        return;
    }
    const u32 s = slot_of(code);
    KeySlot &slot = g_keys.slots[s];
    if (pressed != 0) {
        if (slot.state != SLOT_FREE) {
            return;
        }
        if (notices_for(code)) {
            send_notice(UIENG_MSG_KEY_PRESSED);
        }
        key_press(s, code, node);
        return;
    }
    if (g_keys.window != nullptr && s == SLOT_WINDOW) {
        tmr_delete(&g_keys.window);
        send_event(KEY_WINDOW, KEY_EVENT_RELEASE, g_keys.slots[SLOT_WINDOW].node, 1);
    } else if (slot.code != code || slot.node != node) {
        return;
    }
    if (notices_for(code)) {
        send_notice(UIENG_MSG_KEY_RELEASED);
    }
    switch (slot.state) {
    case SLOT_PRESSED:
        key_timeout(s);
        break;
    case SLOT_SHORT_DONE:
    case SLOT_HELD:
        key_end(s);
        break;
    default:
        break;
    }
}

void ui_key_from_input(const TaskMessage *message) {
    u32 kind = 0;
    std::memcpy(&kind, reinterpret_cast<const u8 *>(message) + 8, sizeof kind);
    const u8 active = reinterpret_cast<const u8 *>(message)[12];
    const u8 own = board_local_platform();
    u32 code = 0;
    if (kind <= 1) {
        send_event(kind == 0 ? KEY_LATCHED : KEY_24, active != 0 ? KEY_EVENT_PRESS : KEY_EVENT_RELEASE,
                   own, 0);
        return;
    }
    if (kind == 2) {
        code = 25;
    } else if (kind <= 4) {
        code = kind + 12;        // 15, 16
    } else if (kind <= 10) {
        code = kind + 12;        // 17..22
    } else if (kind <= 22) {
        code = kind - 10;        // 1..12
    } else if (kind == 30 || kind == 31) {
        code = kind - 17;        // 13, 14
    } else {
        return;                  // 23..29 and above 31: no key
    }
    ui_key_input(code, active ^ 1u, own);
}

void ui_key_timer_message(const TaskMessage *message) {
    u16 s = 0;
    std::memcpy(&s, reinterpret_cast<const u8 *>(message) + 8, sizeof s);
    if (s >= UI_KEY_SLOTS) {
        return;
    }
    KeySlot &slot = g_keys.slots[s];
    switch (slot.state) {
    case SLOT_PRESSED: {
        if (tmr_is_running(slot.timer) != 0) {
            return;  // re-armed after this expiry was posted
        }
        slot.state = SLOT_HELD;
        u32 kind = KEY_EVENT_HOLD;
        if ((slot.flags & KEY_FLAG_LONG) != 0) {
            kind = KEY_EVENT_LONG_HOLD;
        } else if ((slot.flags & KEY_FLAG_DELAYED) != 0) {
            kind = (slot.flags & KEY_FLAG_HOLD) != 0 ? KEY_EVENT_HOLD : KEY_EVENT_SHORT;
        }
        send_event(slot.code, kind, slot.node, 0);
        return;
    }
    case SLOT_SHORT_DONE:
        key_timeout(s);
        return;
    default:
        return;
    }
}

void ui_progkey_override(const TaskMessage *message) {
    u32 index = 0;
    std::memcpy(&index, reinterpret_cast<const u8 *>(message) + 8, sizeof index);
    if (index >= UI_KEY_PROG_COUNT) {
        return;
    }
    g_keys.overrides[index] = {UI_KEY_PROG_FIRST + index, 1};
}

void ui_progkeys_set_configured(u8 flag) { g_keys.progkeys_configured = flag; }

u8 ui_key_code_held(u32 code) {
    const KeySlot &slot = g_keys.slots[slot_of(code) < UI_KEY_SLOTS ? slot_of(code) : 2];
    return slot.state != SLOT_FREE && slot.code == code ? 1 : 0;
}

u8 ui_key_is_held(u32 code) {
    const u32 s = slot_of(code);
    return g_keys.slots[s < UI_KEY_SLOTS ? s : 2].state != SLOT_FREE ? 1 : 0;
}

u8 ui_progkeys_configured(void) { return g_keys.progkeys_configured; }

void ui_progkey_reevaluate(u32 index) {
    if (index >= UI_KEY_PROG_COUNT) {
        return;
    }
    const u32 code = UI_KEY_PROG_FIRST + index;
    if (ui_key_listed(code) != 0) {
        return;
    }
    const u32 s = slot_of(code);
    KeySlot &slot = g_keys.slots[s];
    if (slot.state == SLOT_FREE) {
        if (uisvc_key_state(code) == 0) {  // pressed
            uisvc_send_key_event(code, 1, 0);
        }
        return;
    }
    tmr_stop(slot.timer);
    key_press(s, code, slot.node);
}

u32 ui_progkey_code(u32 index, u32 *code) {
    if (index >= UI_KEY_PROG_COUNT) {
        *code = UI_KEY_PROG_FIRST;
        return 0;
    }
    *code = UI_KEY_PROG_FIRST + index;
    return 1;
}

void ui_key24_local_event(u32 action) {
    send_event(KEY_24, action, board_local_platform(), 0, UIENG_MSG_KEY24_REMOTE);
}
