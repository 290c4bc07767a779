// ui/engine/ui_preview.cpp
#include "ui/engine/ui_preview.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_requests.h"

namespace {

struct CopySlot {
    MessageId id;
    u32 bytes;
};
constexpr CopySlot kSlots[] = {
    {uimsg_1c18::ID, uimsg_1c18::BYTES}, {0x1C3F, 100}, {0x1C40, 104}, {0x1C46, 184},
    {uimsg_1c84::ID, uimsg_1c84::BYTES},
};
constexpr u32 SLOTS = sizeof kSlots / sizeof kSlots[0];
constexpr u32 COPY_MAX = uimsg_1c18::BYTES;

struct UiStatusPreview {
    u8 armed;
    u8 active;
    u16 selection;
    u8 pending;
    UiPreviewCallback callback;
    u32 argument;
    Timer *timer;
    alignas(8) u8 copies[SLOTS][COPY_MAX];
};
UiStatusPreview g_pv{0, 0, UI_PREVIEW_NO_SELECTION, 0, nullptr, 0, nullptr, {}};

// In the alarm's context: the engine task gives the preview up.
void armed_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_preview_timed_out(); }); }

void timer_stop(void) {
    if (g_pv.timer != nullptr && tmr_is_valid(g_pv.timer) != 0) {
        tmr_stop(g_pv.timer);
    }
}

const u8 *copy_of(MessageId id) {
    for (u32 i = 0; i < SLOTS; ++i) {
        if (kSlots[i].id == id) {
            return g_pv.copies[i];
        }
    }
    return nullptr;
}

u8 use_copy(void) { return g_pv.active; }
const u8 *display(void) { return copy_of(uimsg_1c18::ID); }
UiHeadState *head(void) { return ui_hs_record(ui_current_head()); }

}  // namespace

void ui_preview_init(void) {
    timer_stop();
    Timer *t = g_pv.timer;
    g_pv = UiStatusPreview{0, 0, UI_PREVIEW_NO_SELECTION, 0, nullptr, 0, t, {}};
}

u8 ui_preview_request(PwWindow *screen, u32 param_c, u32 tag, u32 param_b,
                      UiPreviewCallback callback, u32 argument) {
    if (g_pv.pending != 0) {
        return 0;
    }
    UiMessageBuf<UI_PREVIEW_REQUEST_BYTES> m(UI_PREVIEW_REQUEST);
    m.address(board_local_platform(), 0, board_local_platform(), 0);
    m.put32(16, 2);
    m.put32(20, tag);
    m.put32(28, param_c);
    m.put32(32, param_b);
    g_pv.pending = 1;
    g_pv.callback = callback;
    g_pv.argument = argument;
    msg_send_copy(TASK_PERS, m.msg());
    if (screen != nullptr) {
        scr_preview_wait(screen);
    }
    return 1;
}

void ui_preview_arm(u16 selection) {
    g_pv.armed = 1;
    g_pv.selection = selection;
    if (g_pv.timer == nullptr || tmr_is_valid(g_pv.timer) == 0) {
        g_pv.timer = tmr_create_callback(armed_expired);
    }
    tmr_start(g_pv.timer, UI_PREVIEW_ARMED_MS);
}

void ui_preview_activate(void) {
    if (g_pv.armed != 0 && g_pv.selection != UI_PREVIEW_NO_SELECTION) {
        g_pv.armed = 0;
        g_pv.active = 1;
        timer_stop();
    }
}

void ui_preview_clear(void) {
    g_pv.active = 0;
    g_pv.selection = UI_PREVIEW_NO_SELECTION;
}

u8 ui_preview_armed(void) { return g_pv.armed; }

void ui_preview_timed_out(void) {
    if (g_pv.armed == 0) {
        return;
    }
    evlog_record(UI_PREVIEW_EVLOG_TIMED_OUT, __builtin_return_address(0), g_pv.selection, 0);
    g_pv.armed = 0;
    ui_preview_clear();
}

u8 ui_preview_capture(const UiMessage *msg) {
    if (g_pv.armed == 0) {
        return 0;
    }
    const TaskMessage *m = &msg->head;
    u8 index = UI_HEAD_INDEX_NONE;
    if (ui_head_from_node(uimsg_src_node(m), &index) == 0 || ui_head_record(index) == nullptr) {
        return 0;
    }
    for (u32 i = 0; i < SLOTS; ++i) {
        if (kSlots[i].id != m->id) {
            continue;
        }
        // The copy takes what the message holds, never more than the copy's size; a short
        // message leaves the rest of the copy zero.
        std::memset(g_pv.copies[i], 0, sizeof g_pv.copies[i]);
        const u32 n = uimsg_copy_out(m, 0, g_pv.copies[i], kSlots[i].bytes);
        if (n < kSlots[i].bytes) {
            evlog_record(UI_PREVIEW_EVLOG_SHORT, __builtin_return_address(0), m->id, n);
        }
        return 1;
    }
    return 0;
}

void ui_preview_end(PwWindow *screen) {
    if (scr_preview_release(screen) != 0) {
        g_pv.pending = 0;
        g_pv.armed = 0;  // an ended preview captures nothing more
        timer_stop();
        ui_preview_clear();
    }
}

void ui_preview_end_any(void) { ui_preview_end(nullptr); }

u8 ui_preview_pending(void) { return g_pv.pending != 0 ? 1 : 0; }
u8 ui_preview_busy(void) { return g_pv.pending != 0 || ui_preview_active() != 0 ? 1 : 0; }

void ui_preview_complete(const TaskMessage *m) {
    ui_preview_activate();
    if (g_pv.pending != 0) {
        g_pv.pending = 0;
        scr_forward_to_active(m);
        if (g_pv.callback != nullptr) {
            g_pv.callback(reinterpret_cast<const UiMessage *>(m), g_pv.argument);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Getters.

u8 ui_preview_active(void) {
    return g_pv.active != 0 && g_pv.selection != UI_PREVIEW_NO_SELECTION ? 1 : 0;
}

u16 ui_stat_selection(void) {
    if (ui_preview_active() != 0) {
        return g_pv.selection;
    }
    const UiHeadState *s = head();
    return s != nullptr ? s->selected_group : 0;
}

u32 ui_stat_display_word_a(void) {
    if (use_copy() != 0) return be32_get(display() + uimsg_1c18::SYSTEM_A);
    const UiHeadState *s = head();
    return s != nullptr ? s->system_a : 0;
}
u32 ui_stat_display_word_c(void) {
    if (use_copy() != 0) return be32_get(display() + uimsg_1c18::SYSTEM_C);
    const UiHeadState *s = head();
    return s != nullptr ? s->system_c : 0;
}
u8 ui_stat_display_has_triple(void) {
    if (use_copy() != 0) return be16_get(display() + uimsg_1c18::SCAN_U16) != 0 ? 1 : 0;
    const UiHeadState *s = head();
    return s != nullptr && be16_get(s->scan_record) != 0 ? 1 : 0;
}
u8 ui_stat_display_byte_a(void) {
    if (use_copy() != 0) return display()[uimsg_1c18::SYSTEM_FLAG_A];
    const UiHeadState *s = head();
    return s != nullptr ? s->system_flag_a : 0;
}
u8 ui_stat_display_option(void) {
    if (use_copy() != 0) return (be32_get(display() + uimsg_1c18::FLAGS) & 1U) != 0 ? 1 : 0;
    const UiHeadState *s = head();
    return s != nullptr ? s->system_flag_c : 0;
}
u16 ui_stat_display_code(void) {
    if (use_copy() != 0) return be16_get(display() + uimsg_1c18::SCAN_U16_B);
    const UiHeadState *s = head();
    return s != nullptr ? s->scan_u16_b : 0;
}
u8 ui_stat_display_byte_b(void) {
    if (use_copy() != 0) return display()[uimsg_1c18::SCAN_BYTE_B];
    const UiHeadState *s = head();
    return s != nullptr ? s->scan_byte_b : 0;
}

namespace {
constexpr u32 NAMES_TEXT_AT = 136;
constexpr u32 NAMES_TEXT_BYTES = 33;
constexpr u32 OPTION_KEY_AT = 13;
constexpr u32 OPTION_BLOCK_AT = 16;
constexpr u32 OPTION_LIST_COUNT_AT = 12;
constexpr u32 OPTION_LIST_AT = 16;
constexpr u32 OPTION_LIST_MAX = 11;
const u8 *names(void) { return copy_of(0x1C46); }
const UiDisplayObject *names_live(void) {
    const UiHeadState *s = head();
    return s != nullptr ? s->display_object : nullptr;
}
}  // namespace

u8 ui_stat_names_byte_a(void) {
    if (use_copy() != 0) return names()[12];
    return names_live() != nullptr ? names_live()->list_flag : 0;
}
u8 ui_stat_names_byte_b(void) {
    if (use_copy() != 0) return names()[13];
    return names_live() != nullptr ? names_live()->dial_flag : 0;
}
u8 ui_stat_names_byte_c(void) {
    if (use_copy() != 0) return names()[14];
    return names_live() != nullptr ? names_live()->option : 0;
}
u8 ui_stat_names_byte_d(void) {
    if (use_copy() != 0) return names()[15];
    return names_live() != nullptr ? names_live()->byte_d : 0;
}
u8 ui_stat_names_word_bit1(void) {
    const u32 w = use_copy() != 0 ? be32_get(names() + 16)
                                  : (names_live() != nullptr ? names_live()->word : 0);
    return (w & 2U) != 0 ? 1 : 0;
}
u8 ui_stat_names_byte_e(void) {
    if (use_copy() != 0) return names()[179];
    return names_live() != nullptr ? names_live()->byte_e : 0;
}
u8 ui_stat_names_text_is(const char *text) {
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    if (use_copy() != 0) {
        const char *t = reinterpret_cast<const char *>(names() + NAMES_TEXT_AT);
        return strncmp(text, t, NAMES_TEXT_BYTES - 1) == 0 && strlen(text) < NAMES_TEXT_BYTES ? 1 : 0;
    }
    const UiHeadState *s = head();
    return s != nullptr && strncmp(text, s->name_e, sizeof s->name_e) == 0 &&
                   strlen(text) < sizeof s->name_e
               ? 1
               : 0;
}

u32 ui_stat_option_key(void) {
    if (use_copy() != 0) return copy_of(0x1C3F)[OPTION_KEY_AT];
    return scr_head_slot_current(ui_current_head(), nullptr);
}
const u8 *ui_stat_option_block(void) {
    if (use_copy() != 0) return copy_of(0x1C3F) + OPTION_BLOCK_AT;
    return scr_head_slot_record(ui_current_head());
}
u32 ui_stat_option_value(void) {
    if (use_copy() == 0) {
        u32 value = 0;
        scr_head_slot_current(ui_current_head(), &value);
        return value;
    }
    const u32 key = copy_of(0x1C3F)[OPTION_KEY_AT];
    const u8 *list = copy_of(0x1C40);
    const u32 n = list[OPTION_LIST_COUNT_AT];
    for (u32 i = 0; i < n && i < OPTION_LIST_MAX; ++i) {
        if (be32_get(list + OPTION_LIST_AT + 8 * i) == key) {
            return be32_get(list + OPTION_LIST_AT + 8 * i + 4);
        }
    }
    return 0;
}

const u8 *ui_preview_copy(MessageId id) { return copy_of(id); }
