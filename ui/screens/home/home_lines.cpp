// ui/screens/home/home_lines.cpp: the two display lines of the home screen, their rotation and
// the last step of a composition.
#include "ui/screens/home/home_lines.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "hooks/evlog.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_util.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/home_stores.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_settings.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_timing.h"
#include "ui/engine/uisvc_font.h"
#include "ui/screens/home/home_compose.h"

#define CALLER __builtin_return_address(0)

HomeLine home_line_upper{1, 0, 0, 0, 0, {}};
HomeLine home_line_lower{2, 0, 0, 0, 0, {}};

namespace {

constexpr u32 REMINDER_TEXT_ID = 102;
constexpr u32 TEXT_299 = 299;
constexpr u16 TEXT_299_INTERVAL = 10;
constexpr u32 TEXT_MESSAGE_NOTICE = 869;
constexpr u32 WRAP_FONT = 16;

struct LinesState {
    Timer *rotation_timer;
    const char *sticky_text;
    char sticky_copy[HOME_LINE_TEXT_BYTES];
    u8 last_counts[3];  // by line id 1 and 2
};
LinesState g_lines;

void copy_text(char *dst, u32 size, const char *src) {
    if (size == 0) {
        return;
    }
    const char *from = src != nullptr ? src : "";
    const size_t n = strnlen(from, size - 1);
    std::memmove(dst, from, n);
    dst[n] = '\0';
}

// One piece of a source text into an entry: whole up to 72 characters; a longer one is cut to
// 71 characters and "..", or with the extended texts to its first 73 bytes.
void copy_piece(HomeLineEntry *e, const char *piece, u32 length) {
    if (length <= HOME_LINE_WHOLE_CHARS) {
        std::memcpy(e->text, piece, length);
        e->text[length] = '\0';
    } else if (uisvc_extended_text() == 0) {
        std::memcpy(e->text, piece, HOME_LINE_CUT_CHARS);
        std::memcpy(e->text + HOME_LINE_CUT_CHARS, "..", 3);
    } else {
        std::memcpy(e->text, piece, HOME_LINE_TEXT_CHARS);
        e->text[HOME_LINE_TEXT_CHARS] = '\0';
    }
}

u32 lower_holds(const char *text) {
    for (const HomeLineEntry &e : home_line_lower.entries) {
        if (std::strcmp(e.text, text) == 0) {
            return 1;
        }
    }
    return 0;
}

// Moves the non-empty entries of from after those of to; from is cleared.
void merge(HomeLine *to, HomeLine *from, s32 event_line) {
    HomeLineEntry combined[HOME_LINE_ENTRIES * 2]{};
    u32 n = 0;
    for (const HomeLine *l : {to, from}) {
        for (const HomeLineEntry &e : l->entries) {
            if (e.text[0] != '\0') {
                combined[n++] = e;
            }
        }
    }
    line_clear(to);
    for (u32 i = 0; i < n; ++i) {
        if (i >= HOME_LINE_ENTRIES || to->entries[i].text[0] != '\0') {
            evlog_record(event_line, CALLER, i, n);
            break;
        }
        to->entries[i] = combined[i];
    }
    line_clear(from);
}

void rotation_expired_in_task(void *) {
    line_rotate(&home_line_upper, 0);
    line_rotate(&home_line_lower, 0);
    ui_refresh_tick();
}

void rotation_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, rotation_expired_in_task); }

// The upper text wrapped into two record texts of the window's width.
void wrap_two(const char *text, const PwWindow *window, char *first, char *second) {
    first[0] = '\0';
    second[0] = '\0';
    const u32 width = window != nullptr ? static_cast<u32>(window->width) : 0xFFFFFFFFu;
    const u32 length = static_cast<u32>(std::strlen(text));
    if (window == nullptr || uisvc_text_width_by_id(window, WRAP_FONT, text) <= width) {
        copy_text(first, HOME_TEXT_BYTES, text);
        return;
    }
    // The last space at which the first part still fits; none: cut where it fits.
    u32 cut = 0;
    u32 last_fit = 0;
    char part[HOME_LINE_TEXT_BYTES];
    for (u32 i = 1; i <= length && i < sizeof part; ++i) {
        std::memcpy(part, text, i);
        part[i] = '\0';
        if (uisvc_text_width_by_id(window, WRAP_FONT, part) > width) {
            break;
        }
        last_fit = i;
        if (text[i] == ' ') {
            cut = i;
        }
    }
    if (cut == 0) {
        cut = last_fit;
    }
    const u32 first_len = cut < HOME_TEXT_BYTES - 1 ? cut : HOME_TEXT_BYTES - 1;
    std::memcpy(first, text, first_len);
    first[first_len] = '\0';
    const char *rest = text + cut;
    while (*rest == ' ') {
        ++rest;
    }
    copy_text(second, HOME_TEXT_BYTES, rest);
}

}  // namespace

void line_clear(HomeLine *line) {
    for (HomeLineEntry &e : line->entries) {
        e.pinned = 0;
        e.visible = 0;
        e.interval = 0;
        e.reminder = HOME_REMINDER_NONE;
        e.text[0] = '\0';
    }
    line->digits = 0;
    line->tagged = 0;
    line->entries[0].pinned = 1;
}

u32 line_set_texts(const char *text, HomeLine *line, u32 append) {
    u32 first = 0;
    if (append != 0) {
        while (first < HOME_LINE_ENTRIES && line->entries[first].text[0] != '\0') {
            ++first;
        }
        if (first == HOME_LINE_ENTRIES) {
            return HOME_LINE_ENTRIES;
        }
    }
    u32 index = first;
    const char *p = text != nullptr ? text : "";
    while (*p != '\0' && index < HOME_LINE_ENTRIES) {
        const char *end = std::strchr(p, '\n');
        const u32 length = end != nullptr ? static_cast<u32>(end - p) : static_cast<u32>(std::strlen(p));
        copy_piece(&line->entries[index], p, length);
        ++index;
        p += length;
        if (*p == '\n') {
            ++p;
        }
    }
    for (; index < HOME_LINE_ENTRIES; ++index) {
        line->entries[index].text[0] = '\0';
    }
    return first;
}

void line_add_text_id(u32 text_id, u16 interval) {
    char text[HOME_LINE_TEXT_BYTES];
    scr_get_text(static_cast<u16>(text_id), text, sizeof text);
    if (lower_holds(text) != 0) {
        return;
    }
    const u32 i = line_set_texts(text, &home_line_lower, 1);
    if (i < HOME_LINE_ENTRIES) {
        home_line_lower.entries[i].interval = interval;
        home_line_lower.entries[i].reminder = REMINDER_TEXT_ID;
    }
}

void line_add_text_id_if(u32 flag) {
    if ((flag & 1u) != 0) {
        line_add_text_id(TEXT_299, TEXT_299_INTERVAL);
    }
}

void line_message_notice(u32 kind) {
    if (kind == 1) {
        line_add_text_id(TEXT_MESSAGE_NOTICE, 0);
    }
}

void line_merge_into_upper(void) {
    merge(&home_line_upper, &home_line_lower, HOME_LINES_EVLOG_MERGE_UPPER);
}

void line_merge_into_lower(void) {
    merge(&home_line_lower, &home_line_upper, HOME_LINES_EVLOG_MERGE_LOWER);
}

void line_set_upper_from_id(u32 text_id) {
    line_clear(&home_line_upper);
    scr_get_text(static_cast<u16>(text_id), home_line_upper.entries[0].text, HOME_LINE_TEXT_BYTES);
}

void line_upper_from_engine_text(void) {
    const u32 text_id = uisvc_pending_text_id();
    if (text_id == 0) {
        return;
    }
    line_merge_into_lower();
    line_set_upper_from_id(text_id);
}

void line_add_position_text(HomeRecord *) {
    if (position_text_present() == 0) {
        return;
    }
    char text[HOME_POSITION_TEXT_CHARS + 1];
    position_text_copy(text, sizeof text);
    const u32 i = line_set_texts(text, &home_line_lower, 1);
    if (i < HOME_LINE_ENTRIES && (display_mode_get() == 2 || display_mode_get() == 4) &&
        position_kind_is_2() != 0) {
        home_lines_set_sticky(home_line_lower.entries[i].text);
    }
}

void line_prefix_with_head_name(u8 head, char *text, u32 size) {
    char name[32];
    ui_head_name(name, head, sizeof name);
    if (name[0] == '\0' || size == 0) {
        return;
    }
    char joined[160];
    std::snprintf(joined, sizeof joined, "%s:%s", name, text);
    copy_text(text, size, joined);
}

u32 line_count_visible(HomeLine *line, u8 *needs_rotation, u8 *rotate_now) {
    u32 count = 0;
    for (HomeLineEntry &e : line->entries) {
        e.visible = e.text[0] != '\0' ? 1 : 0;
        count += e.visible;
    }
    const u32 id = line->line_id <= 2 ? line->line_id : 0;
    if (count != g_lines.last_counts[id] && count < 7) {
        g_lines.last_counts[id] = static_cast<u8>(count);
        *rotate_now = 1;
    }
    if (count > 0 && line->entries[line->current % HOME_LINE_ENTRIES].visible == 0) {
        *rotate_now = 1;
    }
    if (count >= 2) {
        *needs_rotation = 1;
    }
    return count;
}

void line_rotate(HomeLine *line, u32 reset) {
    u32 index;
    if (reset != 0) {
        for (HomeLineEntry &e : line->entries) {
            e.next_time = 0;
        }
        index = HOME_LINE_ENTRIES - 1;  // the first candidate is entry 0
        if (g_lines.sticky_text != nullptr) {
            for (u32 i = 0; i < HOME_LINE_ENTRIES; ++i) {
                if (std::strcmp(line->entries[i].text, g_lines.sticky_text) == 0) {
                    index = (i + HOME_LINE_ENTRIES - 1) % HOME_LINE_ENTRIES;
                }
            }
        }
    } else {
        index = line->current % HOME_LINE_ENTRIES;
    }
    const u32 now = home_lines_now_s();
    for (u32 step = 0; step < HOME_LINE_ENTRIES; ++step) {
        index = (index + 1) % HOME_LINE_ENTRIES;
        if (index == 0) {
            line->shown_count = 0;
        }
        HomeLineEntry &e = line->entries[index];
        if (e.visible == 0) {
            continue;
        }
        if (e.interval != 0 && now < e.next_time) {
            continue;
        }
        line->current = static_cast<u8>(index);
        line->shown_count = static_cast<u8>(line->shown_count + 1);
        e.next_time = now + e.interval;
        return;
    }
    line->current = 0;
    line->shown_count = 0;
}

void rotation_restart(void) {
    if (g_lines.rotation_timer == nullptr || tmr_is_valid(g_lines.rotation_timer) == 0) {
        g_lines.rotation_timer = tmr_create_callback(rotation_expired);
    }
    if (tmr_is_running(g_lines.rotation_timer) != 0) {
        tmr_stop(g_lines.rotation_timer);
    }
    tmr_start_periodic(g_lines.rotation_timer, HOME_ROTATION_MS);
}

void rotation_stop(void) {
    if (g_lines.rotation_timer != nullptr && tmr_is_valid(g_lines.rotation_timer) != 0 &&
        tmr_is_running(g_lines.rotation_timer) != 0) {
        tmr_stop(g_lines.rotation_timer);
    }
    line_rotate(&home_line_upper, 1);
    line_rotate(&home_line_lower, 1);
}

u32 rotation_running(void) {
    return g_lines.rotation_timer != nullptr && tmr_is_valid(g_lines.rotation_timer) != 0 &&
                   tmr_is_running(g_lines.rotation_timer) != 0
               ? 1
               : 0;
}

void home_lines_set_sticky(const char *text) {
    if (text == nullptr) {
        g_lines.sticky_text = nullptr;
        return;
    }
    copy_text(g_lines.sticky_copy, sizeof g_lines.sticky_copy, text);
    g_lines.sticky_text = g_lines.sticky_copy;
}

void home_lines_commit(HomeRecord *record, PwWindow *window, HomeLine *upper, HomeLine *lower,
                       u32 channel_number, u32 number_hidden) {
    u8 upper_rotation = 0;
    u8 lower_rotation = 0;
    u8 rotate_now = 0;
    line_count_visible(upper, &upper_rotation, &rotate_now);
    line_count_visible(lower, &lower_rotation, &rotate_now);
    if (rotate_now != 0 || g_lines.sticky_text != nullptr) {
        line_rotate(upper, 1);
        line_rotate(lower, 1);
        if (upper_rotation != 0 || lower_rotation != 0) {
            rotation_restart();
        } else {
            rotation_stop();
        }
        g_lines.sticky_text = nullptr;
    }
    if (record == nullptr) {
        return;
    }
    const u8 up[HOME_LINE_FLAGS] = {upper->digits, upper->tagged, upper_rotation, upper->shown_count};
    const u8 lo[HOME_LINE_FLAGS] = {lower->digits, lower->tagged, lower_rotation, lower->shown_count};
    std::memcpy(record->upper_flags, up, sizeof up);
    std::memcpy(record->lower_flags, lo, sizeof lo);
    const HomeLineEntry &ue = upper->entries[upper->current % HOME_LINE_ENTRIES];
    const HomeLineEntry &le = lower->entries[lower->current % HOME_LINE_ENTRIES];
    if (le.text[0] != '\0') {
        copy_text(record->upper_text, HOME_TEXT_BYTES, ue.text);
        copy_text(record->lower_text, HOME_TEXT_BYTES, le.text);
    } else {
        wrap_two(ue.text, record->main_area != nullptr ? record->main_area : window,
                 record->upper_text, record->lower_text);
    }
    if (scr_item_numbers_enabled() != 0 && channel_number != 0 && number_hidden == 0) {
        std::snprintf(record->number_text, HOME_NUMBER_BYTES, "%u", channel_number);
    } else {
        record->number_text[0] = '\0';
    }
    const u32 code = ue.reminder != HOME_REMINDER_NONE ? ue.reminder : le.reminder;
    scr_reminder_set(code);
    if (window != nullptr && scr_active_screen_id() == SCR_SCREEN_HOME) {
        scr_window_redraw(window);
    }
}

void home_lines_reset(void) {
    if (g_lines.rotation_timer != nullptr && tmr_is_valid(g_lines.rotation_timer) != 0 &&
        tmr_is_running(g_lines.rotation_timer) != 0) {
        tmr_stop(g_lines.rotation_timer);
    }
    line_clear(&home_line_upper);
    line_clear(&home_line_lower);
    home_line_upper.current = home_line_upper.shown_count = 0;
    home_line_lower.current = home_line_lower.shown_count = 0;
    g_lines.sticky_text = nullptr;
    g_lines.last_counts[0] = g_lines.last_counts[1] = g_lines.last_counts[2] = 0;
}

u32 home_lines_now_s(void) { return static_cast<u32>(sys_time_ms() / 1000); }
