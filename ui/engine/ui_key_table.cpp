// ui/engine/ui_key_table.cpp
#include "ui/engine/ui_key_table.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_key_functions.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_selectors.h"
#include "ui/engine/uimsg_keys.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_softkey_bar.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u32 KEYS = 16;
constexpr u32 RECORD_KEYS = 0x20FFF;        // instance count of record 0x20F
constexpr u32 FIELD_KEY_SLOT0 = 0x20F00;    // ..0x20F03: assignment index of slots 0..3
constexpr u32 FIELD_KEY_NUMBER = 0x20F04;
constexpr u32 FIELD_KEY_HEAD_TYPE = 0x20F05;
constexpr u32 RECORD_ASSIGN = 0x20EFF;
constexpr u32 FIELD_ASSIGN_ID = 0x20E00;
constexpr u32 FIELD_ASSIGN_TYPE = 0x20E01;
constexpr u32 FIELD_ASSIGN_HEAD_TYPE = 0x20E02;
constexpr u32 RECORD_FUNCS = 0x218FF;
constexpr u32 FIELD_FUNC_ACTION = 0x21800;
constexpr u32 FIELD_FUNC_PARAM1 = 0x21801;
constexpr u32 FIELD_FUNC_PARAM2 = 0x21802;
constexpr u32 FIELD_FUNC_LABEL = 0x21803;
constexpr u32 FIELD_FUNC_HEAD_TYPE = 0x21804;
constexpr u32 FIELD_FUNC_ASSIGN_ID = 0x21805;
constexpr u16 NO_INDEX = 0xFFFF;
constexpr u16 TEXT_KEY_LABEL = 262;
constexpr u32 VALUE_DEFAULT = 10;
constexpr u32 FUNCTION_IMMEDIATE = 57;  // applied to the current head at once
constexpr u32 FUNCTION_SELECTION = 4;
constexpr u32 FUNCTION_SELECTOR = 16;
constexpr u32 FUNCTION_TEXT_KEY = 24;
constexpr u32 FUNCTION_CONFIRM = 25;
constexpr u32 FUNCTION_ALERT_KEY = 23;
constexpr u32 FUNCTION_NO_SLOT3 = 56;
constexpr u32 FUNCTION_21 = 21;
constexpr u32 LAMP_EVENT_FIRST = 126;
constexpr u32 LAMP_KEYS = 4;
constexpr u32 EVENT_LIT = 117;
constexpr u32 EVENT_DARK = 118;
constexpr MessageId MSG_ALERT_KEY = 0x804C;  // 12 bytes, u32 key index at 8
constexpr u32 PENDING_TEXT_MAX = 60;

// Slot number to storage position (slots 3, 2, 0, 1) and storage position to flag.
constexpr u32 kPosOfSlot[UI_KEY_SLOT_COUNT] = {2, 3, 1, 0};
constexpr u32 kSlotOfPos[UI_KEY_SLOT_COUNT] = {3, 2, 0, 1};
constexpr u32 kFlagOfPos[UI_KEY_SLOT_COUNT] = {UI_KEY_FLAG_SLOT3, UI_KEY_FLAG_SLOT2, UI_KEY_FLAG_SLOT0,
                                          UI_KEY_FLAG_SLOT1};

// Table A: feature number (index) to function code.
constexpr u8 kFeatureFunction[55] = {
    0,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 26, 27, 28, 0,
    29, 30, 31, 32, 33, 34, 36, 37, 39, 40, 35, 9,  50, 51, 52, 87, 57, 24, 25,
    43, 0,  0,  0,  0,  0,  0,  0,  0,  69, 0,  0,  0,  0,  97, 0,  98};
// Table B: action code (index) to function code.
constexpr u8 kPositionFunction[55] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  0,  38, 0,  0,  41, 42, 0,  48, 49, 45,
    44, 46, 47, 53, 54, 55, 0,  0,  56, 70, 0,  0,  0,  0,  58, 59, 0,  0,  61,
    0,  60, 0,  0,  0,  0,  0,  0,  0,  0,  68, 0,  0,  0,  0,  0,  99};
constexpr u8 kLampFunctions[] = {1,  2,  4,  10, 11, 12, 14, 15, 16, 20, 23, 24, 26, 29, 33,
                                 36, 37, 38, 41, 43, 44, 46, 47, 48, 49, 52, 55, 56, 60, 61,
                                 62, 63, 64, 65, 69, 70, 87, 96, 97, 99};

struct LampEntry {
    u32 function;
    u8 on;
    u8 head;
};
constexpr u32 LAMP_FEATURES = 55;
constexpr u32 LAMP_NODES = 32;

struct KeyTableState {
    u8 keys_ready[UI_HEAD_MAX];
    u8 nodes[UI_HEAD_MAX] = {12, 12};
    u8 node_free[UI_HEAD_MAX] = {1, 1};
    u8 text_key_present;
    u32 text_key;
    u8 confirm_present;
    u16 confirm_id;
    u8 text_pending;
    char pending_text[PENDING_TEXT_MAX + 1];
    LampEntry queue[UI_LAMP_QUEUE_MAX];
    u16 queue_count;
    u32 asked[LAMP_FEATURES];  // the last state asked, per feature and node
};
KeyTableState g_keys;

u32 read16(u32 field, u16 instance) {
    return db_read_field(nullptr, field, instance, 0, 16, false, false) & 0xFFFF;
}

UiKeyEntry *table_of(u8 head) {
    const UiHeadRecord *r = ui_head_record(head);
    return r != nullptr && r->key_table != nullptr ? reinterpret_cast<UiKeyEntry *>(r->key_table)
                                                    : nullptr;
}
UiKeyEntry *current_entry(u32 key) { return ui_key_entry(ui_current_head(), key); }
bool carries(const UiKeySlot &s) { return s.assignment_type == 1 || s.assignment_type == 2; }

// The record 0x20F instance of a key and head type, or NO_INDEX.
u16 key_instance(u32 key, u32 head_type) {
    const u16 count = db_record_count(nullptr, RECORD_KEYS);
    for (u16 i = 0; i < count; ++i) {
        if (read16(FIELD_KEY_NUMBER, i) == key && read16(FIELD_KEY_HEAD_TYPE, i) == head_type) {
            return i;
        }
    }
    return NO_INDEX;
}
// The record 0x218 instance of a head type and assignment id, or NO_INDEX.
u16 function_instance(u32 head_type, u16 id) {
    if (id == 0 || id == NO_INDEX) {
        return NO_INDEX;
    }
    const u16 count = db_record_count(nullptr, RECORD_FUNCS);
    for (u16 i = 0; i < count; ++i) {
        if (read16(FIELD_FUNC_HEAD_TYPE, i) == head_type && read16(FIELD_FUNC_ASSIGN_ID, i) == id) {
            return i;
        }
    }
    return NO_INDEX;
}

void send_1d88(u8 step, u8 head_type) {
    UiMessageBuf<uimsg_1d88::BYTES> m(uimsg_1d88::ID);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    m.put8(uimsg_1d88::STEP, step);
    m.put8(uimsg_1d88::HEAD_TYPE, head_type);
    msg_send_copy(TASK_PERS, m.msg());
}

u8 head_of_node(u8 node, u8 *head) { return ui_head_from_node(node, head); }

// The first slot position whose flag is in flags, or UI_KEY_SLOT_COUNT.
u32 chosen_pos(u32 flags) {
    for (u32 p = 0; p < UI_KEY_SLOT_COUNT; ++p) {
        if ((flags & kFlagOfPos[p]) != 0) {
            return p;
        }
    }
    return UI_KEY_SLOT_COUNT;
}

// The selector key of a head's table: the first key carrying function 16 whose chosen slot has
// param2 1, 2 or 3.
UiKeyEntry *selector_key(u8 head, u8 *key, u16 *param1) {
    UiKeyEntry *t = table_of(head);
    for (u32 k = 0; t != nullptr && k < KEYS; ++k) {
        u32 flags = 0;
        for (u32 p = 0; p < UI_KEY_SLOT_COUNT; ++p) {
            if (carries(t[k].slots[p]) && t[k].slots[p].function == FUNCTION_SELECTOR) {
                flags |= kFlagOfPos[p];
            }
        }
        const u32 p = chosen_pos(flags);
        if (p != UI_KEY_SLOT_COUNT && t[k].slots[p].param2 >= 1 && t[k].slots[p].param2 <= 3) {
            *key = static_cast<u8>(k);
            *param1 = t[k].slots[p].param1;
            return &t[k];
        }
    }
    return nullptr;
}

// Keys 2 and 3 also show their lamp as a mark on the soft-key bar (redrawn at once).
void soft_key_mark(u32 key, u8 on) {
    if (key == 2) {
        scr_softkey_bar_set_key2_mark(on);
    } else if (key == 3) {
        scr_softkey_bar_set_key3_mark(on);
    }
}

void lamp_key(u32 key, bool on) {
    if (on) {
        ui_key_lamp_on(key);
    } else {
        ui_key_lamp_off(key);
    }
}

void lamp_set(u32 feature, u8 node, u8 on) {
    const u32 f = ui_feature_function(feature);
    if (feature < LAMP_FEATURES && node < LAMP_NODES) {
        if (on != 0) {
            g_keys.asked[feature] |= 1U << node;
        } else {
            g_keys.asked[feature] &= ~(1U << node);
        }
    }
    if (f == FUNCTION_IMMEDIATE) {
        ui_lamp_apply(f, on);
        return;
    }
    u8 head = UI_HEAD_INDEX_NONE;
    if (head_of_node(node, &head) == 0) {
        return;
    }
    if (g_keys.keys_ready[head] == 0) {
        ui_lamp_queue(f, on, head);
    } else {
        ui_lamp_apply(f, on);
    }
}

void lamp_by_position(u32 action, u8 on) {
    const u32 f = ui_position_function(action);
    const u8 head = ui_current_head();
    if (f == FUNCTION_IMMEDIATE || (head < UI_HEAD_MAX && g_keys.keys_ready[head] != 0)) {
        ui_lamp_apply(f, on);
    } else if (head < UI_HEAD_MAX) {
        ui_lamp_queue(f, on, head);
    }
}

u32 slot_function(u8 head, u32 key, u32 slot) {
    UiKeyEntry *e = ui_key_entry(head, key);
    return e != nullptr ? ui_key_slot(e, slot)->function : 0;
}

}  // namespace

u32 ui_feature_function(u32 feature) { return feature < 55 ? kFeatureFunction[feature] : 0; }
u32 ui_position_function(u32 action) { return action < 55 ? kPositionFunction[action] : 0; }

u8 ui_lamp_function_has_state(u32 function) {
    if (function == FUNCTION_21) {
        return 1;  // its lamp query always holds on this radio
    }
    for (u8 f : kLampFunctions) {
        if (f == function) {
            return 1;
        }
    }
    return 0;
}

void ui_key_table_alloc(void **out) {
    constexpr u32 BYTES = KEYS * sizeof(UiKeyEntry);
    *out = mem_alloc(BYTES);
    std::memset(*out, 0, BYTES);
}

UiKeyEntry *ui_key_entry(u8 index, u32 key) {
    UiKeyEntry *t = table_of(index);
    return t != nullptr && key < KEYS ? t + key : nullptr;
}

UiKeySlot *ui_key_slot(UiKeyEntry *entry, u32 slot) {
    return &entry->slots[kPosOfSlot[slot & 3]];
}

u32 ui_key_head_type(void) { return ui_param_radio_kind_get() == 1 ? 2 : 1; }

void ui_key_table_load(u8 *table, u32 kind, u8) {
    auto *keys = reinterpret_cast<UiKeyEntry *>(table);
    const u32 head_type = kind == 1 ? 2 : 1;
    char label[UI_KEY_LABEL_BYTES] = {};
    scr_get_text(TEXT_KEY_LABEL, label, UI_KEY_LABEL_BYTES);
    for (u32 k = 0; k < KEYS; ++k) {
        std::memcpy(keys[k].label, label, UI_KEY_LABEL_BYTES);
        keys[k].value_a = VALUE_DEFAULT;
        keys[k].value_b = VALUE_DEFAULT;
    }
    // A database 2 that stayed closed (an image the start refused) leaves every key without a
    // configured function: the programmed configuration never ends the radio.
    for (u32 k = 0; ui_config_open() != 0 && k < KEYS; ++k) {
        const u16 n = key_instance(k, head_type);
        if (n == NO_INDEX) {
            continue;
        }
        for (u32 p = 0; p < UI_KEY_SLOT_COUNT; ++p) {
            const u32 slot = kSlotOfPos[p];
            const u16 index = static_cast<u16>(read16(FIELD_KEY_SLOT0 + slot, n));
            if (index == NO_INDEX) {
                continue;
            }
            UiKeySlot &s = keys[k].slots[p];
            s.assignment_id = static_cast<u16>(read16(FIELD_ASSIGN_ID, index));
            s.assignment_type = read16(FIELD_ASSIGN_TYPE, index);
            if (s.assignment_type != 2) {
                continue;
            }
            const u16 f = function_instance(head_type, s.assignment_id);
            if (f == NO_INDEX) {
                continue;
            }
            s.function = ui_position_function(read16(FIELD_FUNC_ACTION, f));
            s.param1 = static_cast<u16>(read16(FIELD_FUNC_PARAM1, f));
            s.param2 = static_cast<u16>(read16(FIELD_FUNC_PARAM2, f));
            std::memset(keys[k].label, 0, UI_KEY_LABEL_BYTES);
            db_read_string(nullptr, FIELD_FUNC_LABEL, f, UI_KEY_LABEL_BYTES - 1, 0, keys[k].label,
                           false);
        }
    }
    send_1d88(2, static_cast<u8>(head_type));
    send_1d88(3, static_cast<u8>(head_type));
}

void ui_keys_reset_flags(void) {
    for (u8 &r : g_keys.keys_ready) {
        r = 0;
    }
    g_keys.text_key_present = 0;
    g_keys.text_pending = 0;
    g_keys.pending_text[0] = '\0';
    g_keys.queue_count = 0;
    ui_key_functions_reset();
}

void ui_key_functions_request(u8 node) {
    for (u32 i = 0; i < UI_HEAD_MAX; ++i) {
        if (g_keys.node_free[i] == 0 && g_keys.nodes[i] == node) {
            return;
        }
    }
    for (u32 i = 0; i < UI_HEAD_MAX; ++i) {
        if (g_keys.node_free[i] != 0) {
            g_keys.nodes[i] = node;
            g_keys.node_free[i] = 0;
            break;
        }
    }
    const u32 head_type = ui_key_head_type();
    TaskMessage *m = uimsg_heap_new(uimsg_1c76::ID, uimsg_1c76::BYTES, node, 4,
                                    board_local_platform(), 0);
    u8 *b = reinterpret_cast<u8 *>(m);
    const u8 count =
        ui_config_open() != 0 ? static_cast<u8>(db_record_count(nullptr, RECORD_ASSIGN)) : 0;
    u32 n = 0;
    u32 matching = 0;
    for (u16 i = 0; i < count; ++i) {
        if (read16(FIELD_ASSIGN_HEAD_TYPE, i) != head_type || read16(FIELD_ASSIGN_TYPE, i) != 1) {
            continue;
        }
        ++matching;
        if (n == uimsg_1c76::ENTRIES_MAX) {
            continue;  // the programmed configuration offers more than a message holds
        }
        u8 *e = b + uimsg_1c76::ENTRIES + n * uimsg_1c76::ENTRY_BYTES;
        be16_put(e, static_cast<u16>(read16(FIELD_ASSIGN_ID, i)));
        e[2] = static_cast<u8>(head_type);
        ++n;
    }
    if (matching > uimsg_1c76::ENTRIES_MAX) {
        evlog_record(UI_KEY_EVLOG_REQUEST_CUT, __builtin_return_address(0), matching, head_type);
    }
    b[uimsg_1c76::COUNT] = static_cast<u8>(n);
    msg_send(TASK_PERS, uimsg_1c76::ID, m);
}

void ui_key_functions_message(const TaskMessage *message) {
    u8 head = UI_HEAD_INDEX_NONE;
    if (message->length < uimsg_1c77::BYTES ||
        head_of_node(uimsg_src_node(message), &head) == 0) {
        return;
    }
    UiKeyEntry *keys = table_of(head);
    u32 count = uimsg_u8(message, uimsg_1c77::COUNT);
    const u32 room = (message->length - uimsg_1c77::ENTRIES) / uimsg_1c77::ENTRY_BYTES;
    if (count > room) {
        count = room;  // entries past the message's end are not read
    }
    for (u32 k = 0; keys != nullptr && k < KEYS; ++k) {
        for (u32 i = 0; i < count; ++i) {
            const u32 at = uimsg_1c77::ENTRIES + i * uimsg_1c77::ENTRY_BYTES;
            const u16 id = uimsg_u16(message, at + uimsg_1c77::E_ID);
            for (u32 p = 0; p < UI_KEY_SLOT_COUNT; ++p) {
                UiKeySlot &s = keys[k].slots[p];
                if (s.assignment_type != 1 || s.assignment_id != id) {
                    continue;
                }
                s.function = ui_feature_function(uimsg_u8(message, at + uimsg_1c77::E_FEATURE));
                s.param1 = uimsg_u16(message, at + uimsg_1c77::E_PARAM1);
                s.param2 = uimsg_u8(message, at + uimsg_1c77::E_PARAM2);
                const u32 slot = kSlotOfPos[p];
                if (slot == 3 && s.function == FUNCTION_TEXT_KEY) {
                    g_keys.text_key = k;
                    g_keys.text_key_present = 1;
                } else if (slot == 2 && s.function == FUNCTION_CONFIRM) {
                    g_keys.confirm_id = s.assignment_id;
                    g_keys.confirm_present = 1;
                } else if (slot == 0 && s.function == FUNCTION_ALERT_KEY) {
                    alignas(8) u8 b[12] = {};
                    const TaskMessage h{sizeof b, MSG_ALERT_KEY, MSG_KIND_INLINE};
                    std::memcpy(b, &h, sizeof h);
                    std::memcpy(b + 8, &k, sizeof k);
                    msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<const TaskMessage *>(b));
                }
            }
        }
    }
    g_keys.keys_ready[head] = 1;
    ui_lamp_replay(head);
}

void ui_key_set_label(const TaskMessage *message) {
    u8 head = UI_HEAD_INDEX_NONE;
    if (message->length < uimsg_1d89::TEXT ||
        head_of_node(uimsg_src_node(message), &head) == 0) {
        return;
    }
    UiKeyEntry *e = ui_key_entry(head, uimsg_u32(message, uimsg_1d89::KEY));
    if (e == nullptr) {
        return;
    }
    e->value_a = uimsg_u32(message, uimsg_1d89::VALUE_A);
    e->value_b = uimsg_u32(message, uimsg_1d89::VALUE_B);
    uimsg_text(message, uimsg_1d89::TEXT, uimsg_1d89::TEXT_MAX, e->text, UI_KEY_TEXT_BYTES);
}

void ui_key_state_message(const TaskMessage *message) {
    if (message->length < uimsg_1c9b::BYTES) {
        return;
    }
    u32 key = 0;
    switch (uimsg_u32(message, uimsg_1c9b::SUB)) {
    case 13: key = 0; break;
    case 14: key = 1; break;
    case 15: key = 2; break;
    case 16: key = 3; break;
    case 48: key = 4; break;
    case 49: key = 5; break;
    default: return;
    }
    char text[uimsg_1c9b::TEXT_MAX + 1] = {};
    uimsg_text(message, uimsg_1c9b::TEXT, uimsg_1c9b::TEXT_MAX, text, sizeof text);
    if (uimsg_u8(message, uimsg_1c9b::ACT) == 0) {
        scr_key_text_display(key, uimsg_u8(message, uimsg_1c9b::LIT), text);
    } else {
        u32 flags = 0;
        if (ui_key_has_function(key, FUNCTION_ALERT_KEY, &flags) != 0) {
            const u32 p = chosen_pos(flags);
            UiKeyEntry *e = current_entry(key);
            if (e != nullptr && p < UI_KEY_SLOT_COUNT && e->slots[p].assignment_type == 1) {
                const u8 quiet = uimsg_u8(message, uimsg_1c9b::ALERT) != 0 ? 0 : 1;
                if (uimsg_u8(message, uimsg_1c9b::LIT) != 0) {
                    ui_key_lamp_on_alert(key, quiet);
                } else {
                    ui_key_lamp_off_alert(key, quiet);
                }
                if (quiet == 0) {
                    scr_key_display(key, uimsg_u8(message, uimsg_1c9b::B18),
                                    uimsg_u8(message, uimsg_1c9b::LIT),
                                    uimsg_u8(message, uimsg_1c9b::B19), text);
                }
            }
        }
    }
    if (g_keys.text_key_present != 0 && key == g_keys.text_key) {
        if (uimsg_u8(message, uimsg_1c9b::TAKE) != 0) {
            std::memset(g_keys.pending_text, 0, sizeof g_keys.pending_text);
            uimsg_text(message, uimsg_1c9b::TEXT, uimsg_1c9b::TEXT_MAX, g_keys.pending_text,
                       sizeof g_keys.pending_text);
            g_keys.text_pending = 1;
        } else {
            g_keys.text_pending = 0;
        }
    }
}

void ui_lamp_on(u32 feature, u8 node) { lamp_set(feature, node, 1); }
void ui_lamp_off(u32 feature, u8 node) { lamp_set(feature, node, 0); }
u8 ui_lamp_is_on(u32 feature, u8 node) {
    return feature < LAMP_FEATURES && node < LAMP_NODES && ((g_keys.asked[feature] >> node) & 1U) != 0
               ? 1
               : 0;
}
void ui_lamp_on_by_position(u32 action) { lamp_by_position(action, 1); }
void ui_lamp_off_by_position(u32 action) { lamp_by_position(action, 0); }

void ui_lamp_queue(u32 function, u8 on, u8 head) {
    for (u32 i = 0; i < g_keys.queue_count; ++i) {
        if (g_keys.queue[i].function == function && g_keys.queue[i].head == head) {
            g_keys.queue[i].on = on;
            return;
        }
    }
    if (g_keys.queue_count == UI_LAMP_QUEUE_MAX) {
        evlog_record(UI_KEY_EVLOG_LAMP_QUEUE_FULL, __builtin_return_address(0), function, head);
        return;
    }
    g_keys.queue[g_keys.queue_count++] = LampEntry{function, on, head};
}

u32 ui_lamp_queue_count(void) { return g_keys.queue_count; }

void ui_lamp_replay(u8 head) {
    if (head != ui_current_head()) {
        return;
    }
    for (u32 i = 0; i < g_keys.queue_count; ++i) {
        if (g_keys.queue[i].head == head) {
            ui_lamp_apply(g_keys.queue[i].function, g_keys.queue[i].on);
        }
    }
}

void ui_lamp_apply(u32 f, u8 on) {
    const u8 head = ui_current_head();
    if (table_of(head) == nullptr || ui_lamp_function_has_state(f) == 0) {
        return;
    }
    for (u32 key = 0; key < KEYS; ++key) {
        u32 flags = 0;
        if (ui_key_has_function(key, f, &flags) == 0) {
            continue;
        }
        const UiKeyEntry *e = current_entry(key);
        u32 functions = 0;
        u32 lamps = 0;
        for (const UiKeySlot &s : e->slots) {
            if (carries(s)) {
                ++functions;
                lamps += ui_lamp_function_has_state(s.function);
            }
        }
        if (functions >= 2 && lamps >= 2 && (flags & UI_KEY_FLAG_SLOT3) == 0) {
            continue;  // the key shows another function's lamp
        }
        bool lit = on != 0;
        if (lit && f == FUNCTION_SELECTION) {
            lit = ui_key_slot_param1(key, flags) == uisvc_head_selection();
        } else if (lit && f == FUNCTION_SELECTOR) {
            u32 mode = 0;
            lit = ui_key_slot_param2(key, flags) == 2 && ui_head_mode_query(&mode) != 0 &&
                  mode == 2;
        }
        lamp_key(key, lit);
    }
}

void ui_key_lamp_on(u32 key) {
    if (key < LAMP_KEYS) {
        UiPostEvent(1, LAMP_EVENT_FIRST + key, 0);
        soft_key_mark(key, 1);
    }
}
void ui_key_lamp_off(u32 key) {
    if (key < LAMP_KEYS) {
        UiPostEvent(0, LAMP_EVENT_FIRST + key, 0);
        soft_key_mark(key, 0);
    }
}
void ui_key_lamp_on_alert(u32 key, u8 quiet) {
    ui_key_lamp_on(key);
    if (quiet == 0) {
        UiPostEvent(1, EVENT_LIT, 0);
    }
}
void ui_key_lamp_off_alert(u32 key, u8 quiet) {
    ui_key_lamp_off(key);
    if (quiet == 0) {
        UiPostEvent(1, EVENT_DARK, 0);
    }
}

u8 ui_key_has_function(u32 key, u32 function, u32 *flags) {
    const UiKeyEntry *e = current_entry(key);
    u32 found = 0;
    for (u32 p = 0; e != nullptr && p < UI_KEY_SLOT_COUNT; ++p) {
        const UiKeySlot &s = e->slots[p];
        if (!carries(s) || s.function != function) {
            continue;
        }
        if (function == FUNCTION_NO_SLOT3 && kSlotOfPos[p] == 3) {
            continue;
        }
        found |= kFlagOfPos[p];
    }
    if (flags != nullptr) {
        *flags = found;
    }
    return found != 0 ? 1 : 0;
}

u8 ui_key_slot_has_entry(u32 key, u32 type, u32 function) {
    const UiKeyEntry *e = current_entry(key);
    for (u32 p = 0; e != nullptr && p < UI_KEY_SLOT_COUNT; ++p) {
        if (e->slots[p].assignment_type == type && e->slots[p].function == function) {
            return 1;
        }
    }
    return 0;
}

u8 ui_key_find_function(u32 function, u8 *key, u32 *flags) {
    *key = UI_KEY_NONE;
    *flags = 0;
    for (u8 h = 0; h < UI_HEAD_MAX; ++h) {
        UiKeyEntry *t = table_of(h);
        for (u32 k = 0; t != nullptr && k < KEYS; ++k) {
            u32 found = 0;
            for (u32 p = 0; p < UI_KEY_SLOT_COUNT; ++p) {
                if (carries(t[k].slots[p]) && t[k].slots[p].function == function) {
                    found |= kFlagOfPos[p];
                }
            }
            if (found != 0) {
                *key = static_cast<u8>(k);
                *flags = found;
                return 1;
            }
        }
    }
    return 0;
}

u16 ui_key_slot_param1(u32 key, u32 flags) {
    const UiKeyEntry *e = current_entry(key);
    const u32 p = chosen_pos(flags);
    if (e == nullptr || p == UI_KEY_SLOT_COUNT) {
        evlog_record(UI_KEY_EVLOG_NO_SLOT, __builtin_return_address(0), key, flags);
        return 0;
    }
    return e->slots[p].param1;
}

u16 ui_key_slot_param2(u32 key, u32 flags) {
    const UiKeyEntry *e = current_entry(key);
    const u32 p = chosen_pos(flags);
    return e == nullptr || p == UI_KEY_SLOT_COUNT ? 0 : e->slots[p].param2;
}

u8 ui_key_find_selector(u8 *key, u16 *param1) {
    return selector_key(ui_current_head(), key, param1) != nullptr ? 1 : 0;
}

u8 ui_key_selector_value(u16 *out) {
    u8 key = 0;
    if (selector_key(ui_current_head(), &key, out) != nullptr) {
        return 1;
    }
    if (ui_selection_active() != 0) {
        *out = ui_selection_value();
        return 1;
    }
    return 0;
}

u8 ui_key_selector_present(void) {
    u16 value = 0;
    return ui_key_selector_value(&value);
}

void ui_key_selector_set(u16 value, u8 head) {
    u8 key = 0;
    u16 param1 = 0;
    UiKeyEntry *e = selector_key(head, &key, &param1);
    if (e == nullptr) {
        ui_selection_set(value);
        return;
    }
    for (UiKeySlot &s : e->slots) {
        if (carries(s) && s.function == FUNCTION_SELECTOR) {
            s.param1 = value;
        }
    }
}

u32 ui_key_slot_function0(u8 head, u32 key) { return slot_function(head, key, 0); }
u32 ui_key_slot_function1(u8 head, u32 key) { return slot_function(head, key, 1); }
u32 ui_key_slot_function2(u8 head, u32 key) { return slot_function(head, key, 2); }
u32 ui_key_slot_function3(u8 head, u32 key) { return slot_function(head, key, 3); }

void ui_key_copy_label(u8 head, u32 key, char *out, u32 size) {
    if (out == nullptr || size == 0) {
        return;
    }
    const UiKeyEntry *e = ui_key_entry(head, key);
    out[0] = '\0';
    if (e != nullptr) {
        std::strncpy(out, e->text, size - 1);
        out[size - 1] = '\0';
    }
}

u32 ui_key_label_value(u8 head, u32 key, u32 which) {
    const UiKeyEntry *e = ui_key_entry(head, key);
    if (e == nullptr) {
        return 12;
    }
    return which == 0 ? e->value_a : e->value_b;
}

u8 ui_key_copy_name(u8 flag, u32 key, char *out, u32 size) {
    const UiKeyEntry *e = current_entry(key);
    if (out != nullptr && size != 0) {
        out[0] = '\0';
        if (e != nullptr) {
            std::strncpy(out, e->label, size - 1);
            out[size - 1] = '\0';
        }
    }
    if (e == nullptr || flag == 0) {
        return 1;
    }
    bool has_type1 = false;
    for (const UiKeySlot &s : e->slots) {
        if (s.assignment_type == 2) {
            return 1;
        }
        has_type1 = has_type1 || s.assignment_type == 1;
    }
    return has_type1 ? 0 : 1;
}

u8 ui_head_has_key_table(u8 head) { return table_of(head) != nullptr ? 1 : 0; }
u8 ui_head_keys_ready(u8 head) { return head < UI_HEAD_MAX ? g_keys.keys_ready[head] : 0; }

u8 ui_key_confirm_id(u16 *id) {
    *id = g_keys.confirm_id;
    return g_keys.confirm_present;
}

u8 ui_key_text_pending(u32 *key, const char **text) {
    *key = g_keys.text_key;
    *text = g_keys.pending_text;
    return g_keys.text_key_present != 0 && g_keys.text_pending != 0 ? 1 : 0;
}
