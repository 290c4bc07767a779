// ui/screens/scr_dialog_actions.cpp: the dialogs' requests to the radio side that their keys
// start (the channel step of dialogs 214 and 219, the channel requests, the answers 0x1CBE) and
// the level dialog 78 with the display level it steps.
#include <cstring>

#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "board/platform_table.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/engine/uisvc_volume.h"
#include "ui/engine/ui_address.h"
#include "BaseLibrary/text_codec.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"

namespace {

// ---- The channel step --------------------------------------------------------------------------

constexpr u32 STEP_MS = 500;

constexpr u32 SELECTION_NONE = 0xFFFF;

u8 g_step_direction;
u8 g_selection_changed;
u32 g_selection_number = SELECTION_NONE;
u8 g_keep_221;
Timer *g_step_timer;

// ---- The status display's repeat ---------------------------------------------------------------

constexpr u32 STATUS_REPEAT_MS = 10'000;
Timer *g_status_timer;

// The repeat's expiry ends it: dialog 198 stays as it is shown (its text has nothing further to
// show on a repeat).
void status_repeat_expired(void) {}

void step_run(void *) { scr_channel_request(g_step_direction != 0 ? 2 : 3); }
void step_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, step_run); }

// ---- The display level -------------------------------------------------------------------------

constexpr u32 INFO_QUERY_KIND = 28;
constexpr u8 LEVEL_STEP = 20;
constexpr u8 LEVEL_MAX = 255;

void send_word(MessageId id, u32 bytes, u32 value) {
    alignas(8) u8 b[20] = {};
    const u8 own = board_local_platform();
    uimsg_set_head(b, id, bytes, UIMSG_KIND_STACK, own, 0, own, 0);
    be32_put(b + 12, value);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(b));
}

}  // namespace

// ---- Requests ----------------------------------------------------------------------------------

void scr_channel_request(u32 code) { send_word(SCR_MSG_CHANNEL_REQUEST, 16, code); }

void scr_channel_step_start(u8 direction) {
    g_selection_changed = 1;
    ui_post_event_code5();
    g_step_direction = direction;
    if (g_step_timer == nullptr || tmr_is_valid(g_step_timer) == 0) {
        g_step_timer = tmr_create_callback(step_expired);
    }
    if (tmr_is_running(g_step_timer) == 0) {
        tmr_start(g_step_timer, STEP_MS);
    }
}

u8 scr_selection_changed(void) { return g_selection_changed; }

void scr_selection_confirmed(void) {
    if (g_selection_changed != 0) {
        g_selection_changed = 0;
        g_selection_number = SELECTION_NONE;
    } else {
        scr_selection_note();
    }
}

void scr_selection_note(void) {
    const u32 number = uisvc_head_selection() & 0xFFFFu;
    if (number != 0) {
        g_selection_changed = 1;
        g_selection_number = number;
    }
}

void scr_selection_clear(void) {
    g_selection_changed = 0;
    g_selection_number = SELECTION_NONE;
}

u8 scr_keep_221(void) { return g_keep_221; }
void scr_keep_221_set(u8 keep) { g_keep_221 = keep; }

// The step's lines of dialogs 214 and 219: the title, the selected number (the one the step
// reached while it is still the head's), and while a step is not yet confirmed text 399 with soft
// key 2's label 49, otherwise text 400 with label 52.
void scr_selection_text(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return;
    }
    str_utf8_lcpy(r->lines[0], r->head.title, SCR_DIALOG_LINE_BYTES);
    const u32 head_number = uisvc_head_selection() & 0xFFFFu;
    u32 number = head_number;
    if (g_selection_changed != 0 && g_selection_number == head_number) {
        number = g_selection_number;
    } else if (g_selection_number != SELECTION_NONE && g_selection_number != head_number) {
        // The head moved away from the number the step reached: the step is over. A step whose
        // number the radio has not reported yet stays.
        scr_selection_clear();
    }
    ui_format_text_385(r->lines[1], SCR_DIALOG_LINE_BYTES, number);
    const bool changed = g_selection_changed != 0;
    scr_get_text(changed ? 399 : 400, r->lines[2], SCR_DIALOG_LINE_BYTES);
    scr_dialog_set_right_label(window, changed ? 49 : 52);
}

// ---- The level dialog 78 -----------------------------------------------------------------------


u8 scr_level_next(u8 level, u8 minimum, u8 up) {
    if (up != 0) {
        return level >= LEVEL_MAX - LEVEL_STEP ? LEVEL_MAX : static_cast<u8>(level + LEVEL_STEP);
    }
    return level < minimum + LEVEL_STEP ? minimum : static_cast<u8>(level - LEVEL_STEP);
}

// The level is the engine's volume level (NV item 111): the step is the volume service's.
u8 scr_level_step(u8 up) { return uisvc_volume_step(up); }

// ---- Text lists ---------------------------------------------------------------------------------

u8 scr_text_list_fill(PwWindow *window, s32 step, u8 keep_style, const ScrTextProducer *producers,
                      u32 count, u8 reset) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr || producers == nullptr) {
        return 0;
    }
    // The producers whose text is not empty, in order; a null producer stands for the title.
    u8 kept[SCR_TEXT_LIST_MAX] = {};
    u32 texts = 0;
    count = count > SCR_TEXT_LIST_MAX ? SCR_TEXT_LIST_MAX : count;
    for (u32 i = 0; i < count; ++i) {
        if (producers[i] != nullptr) {
            r->lines[0][0] = '\0';
            producers[i](r->lines[0], SCR_DIALOG_LINE_BYTES);
            if (r->lines[0][0] == '\0') {
                continue;
            }
        }
        kept[texts++] = static_cast<u8>(i);
    }
    if (reset != 0) {
        r->scroll_offset = 0;
    }
    u32 page = uisvc_layout_line_count(window);
    page = page > SCR_DIALOG_LINES ? SCR_DIALOG_LINES : page;
    if (texts < r->scroll_offset + page) {
        r->scroll_offset = 0;
    }
    u8 moved = 0;
    const s32 next = static_cast<s32>(r->scroll_offset) + step;
    if (next >= 0 && next <= static_cast<s32>(texts) - static_cast<s32>(page)) {
        r->scroll_offset = static_cast<u8>(next);
        moved = 1;
    }
    if (keep_style == 0) {
        scr_dialog_set_style(window, 13);
    }
    for (u32 line = 0; line < SCR_DIALOG_LINES; ++line) {
        char *out = r->lines[line];
        out[0] = '\0';
        const u32 at = r->scroll_offset + line;
        if (line >= page || at >= texts) {
            continue;
        }
        const ScrTextProducer producer = producers[kept[at]];
        if (producer != nullptr) {
            producer(out, SCR_DIALOG_LINE_BYTES);
        } else {
            str_utf8_lcpy(out, r->head.title, SCR_DIALOG_LINE_BYTES);
            scr_dialog_set_style(window, 15);
            r->shows_title_bar = 1;
        }
    }
    return moved;
}

u8 scr_text_list_has_previous(PwWindow *window) {
    const UiDialogRecord *r = scr_dialog_of(window);
    return r != nullptr && r->scroll_offset != 0 ? 1 : 0;
}

u8 scr_text_list_has_next(PwWindow *window, u32 count) {
    const UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return 0;
    }
    u32 page = uisvc_layout_line_count(window);
    page = page > SCR_DIALOG_LINES ? SCR_DIALOG_LINES : page;
    return r->scroll_offset + page < count ? 1 : 0;
}

// ---- The information dialog 218 ----------------------------------------------------------------

namespace {

constexpr u32 INFO_PAGE_TEXTS = 5;

// The radio's information record (0x1CE6 kind 28 from offset 12): the kind, then the unit, the
// network word (its network above the low 12 bits, its system in them) and the mode.
struct InfoRecord {
    u8 bytes[SCR_INFO_RECORD_BYTES];
};
InfoRecord g_info;

u32 info_word(u32 at) { return be32_get(g_info.bytes + at); }
u32 info_count(void) { return info_word(4); }

void info_title(char *out, u32 size) { scr_get_text(860, out, size); }
void info_mode(char *out, u32 size) {
    const u32 mode = info_word(12);
    scr_get_text(static_cast<u16>(mode >= 1 && mode <= 6 ? 862 + mode : 862), out, size);
}
void info_unit(char *out, u32 size) { scr_format_name_or_number("", info_count(), 861, out, size); }
void info_network(char *out, u32 size) {
    scr_format_name_or_number("", info_word(8) >> 12, 394, out, size);
}
void info_system(char *out, u32 size) {
    scr_format_name_or_number("", info_word(8) & 0xFFFu, 395, out, size);
}

constexpr ScrTextProducer kInfoTexts[INFO_PAGE_TEXTS] = {info_title, info_mode, info_unit,
                                                          info_network, info_system};

}  // namespace

void scr_info_record_take(const TaskMessage *m) {
    std::memset(&g_info, 0, sizeof g_info);
    if (m != nullptr) {
        uimsg_copy_out(m, 12, g_info.bytes, sizeof g_info.bytes);
    }
}

u8 scr_info_valid(void) { return info_count() != 0 ? 1 : 0; }

// Without a valid information record (none has been reported) the dialog shows texts 860 and 703
// in style 15 and neither arrow; the list does not move.
u8 scr_info_list_fill(PwWindow *window, s32 step, u8 reset) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return 0;
    }
    if (info_count() != 0) {
        return scr_text_list_fill(window, step, 0, kInfoTexts, INFO_PAGE_TEXTS, reset);
    }
    if (reset != 0) {
        r->scroll_offset = 0;
    }
    scr_dialog_clear_lines(window);
    scr_get_text(860, r->lines[0], SCR_DIALOG_LINE_BYTES);
    scr_get_text(703, r->lines[1], SCR_DIALOG_LINE_BYTES);
    scr_dialog_set_style(window, 15);
    r->shows_title_bar = 0;
    return 0;
}

void scr_info_dialog_fill(PwWindow *window) {
    uisvc_info_request(INFO_QUERY_KIND);
    scr_dialog_set_mode(window, 1);
    scr_info_record_take(nullptr);
    scr_info_list_fill(window, 0, 1);
}

// ---- The status display's timer ---------------------------------------------------------------

void scr_status_timer_start(void) {
    if (g_status_timer == nullptr || tmr_is_valid(g_status_timer) == 0) {
        g_status_timer = tmr_create_callback(status_repeat_expired);
    }
    tmr_start(g_status_timer, STATUS_REPEAT_MS);
}

void scr_status_timer_stop(void) {
    if (g_status_timer != nullptr && tmr_is_valid(g_status_timer) != 0) {
        tmr_delete(&g_status_timer);
    }
    g_status_timer = nullptr;
}

u8 scr_status_timer_running(void) {
    return g_status_timer != nullptr && tmr_is_valid(g_status_timer) != 0 &&
                   tmr_is_running(g_status_timer) != 0
               ? 1
               : 0;
}

// The status display is dialog 198's repeat: it keeps no state and no second timer of its own, so
// its stop is the repeat timer's.
void scr_status_display_stop(void) { scr_status_timer_stop(); }

// No configuration field carries the status dialog's repeat count: none is configured.
u32 scr_status_repeat_count(void) { return 0; }

void scr_level_dialog_request(void) { scr_show_dialog_timed(78, 0, 0, nullptr, nullptr, nullptr); }
