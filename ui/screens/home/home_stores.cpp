// ui/screens/home/home_stores.cpp: the notice slots, call texts, position line and message
// display of the home screen.
#include "BaseLibrary/text_strings.h"
#include "ui/engine/ui_call.h"
#include "ui/screens/home/home_stores.h"

#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_lines.h"
#include "ui/screens/scr_position.h"
#include "ui/screens/scr_text.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u16 kNoticeText[HOME_NOTICE_SLOTS] = {100, 0, 88, 428, 170, 92, 93, 150};
constexpr u16 TEXT_CALL_ALERT = 26;
constexpr u16 TEXT_CALL = 210;
constexpr u16 TEXT_KIND7_PARTY = 367;
constexpr u16 TEXT_KIND7_TITLE = 948;
constexpr u16 FORMAT_PARTY = 315;
constexpr u16 FORMAT_LINE = 323;
constexpr u32 CALL_KIND_7 = 7;
constexpr u32 CALL_PARTY_TEXT_AT = 21;
constexpr u32 CALL_NUMBER_AT = 120;
constexpr u32 CALL_ALERT_AT = 568;
constexpr u32 CALL_PARTY_TEXT_BYTES = 99;
constexpr u32 FIX_DISTANCE_VALID_AT = 68;
constexpr u32 FIX_DISTANCE_AT = 72;
constexpr u32 FIX_BEARING_AT = 76;
constexpr u32 MASK_DIRECTION = 1u << 21;
constexpr u32 MASK_COORDINATES = 1u << 20;
constexpr u32 POSITION_PART_BYTES = 61;

struct Stores {
    NoticeSlot slots[HOME_NOTICE_SLOTS];
    u8 any_pending;
    char call_title[HOME_CALL_TITLE_BYTES];
    char call_party[HOME_CALL_TITLE_BYTES];
    char call_text_a[HOME_CALL_TEXT_BYTES];
    char call_text_b[HOME_CALL_TEXT_BYTES];
    u8 title_once;
    char position_text[HOME_POSITION_BYTES];
    u32 position_kind;
    u32 position_source;
    u8 message_shown;
    u8 urgent_shown;
    u8 urgent_mark;
    u8 message_text[HOME_MESSAGE_BYTES];
    u8 urgent_text[HOME_MESSAGE_BYTES];
    u16 message_id;
};
Stores g_st;

void copy_text(char *dst, u32 size, const char *src) {
    if (size == 0) {
        return;
    }
    const char *from = src != nullptr ? src : "";
    const size_t n = strnlen(from, size - 1);
    std::memmove(dst, from, n);
    dst[n] = '\0';
}

void recompute_any(void) {
    g_st.any_pending = 0;
    for (const NoticeSlot &s : g_st.slots) {
        g_st.any_pending = static_cast<u8>(g_st.any_pending | s.pending);
    }
}

// The party text: the name when names are shown and it is not empty, else the number with
// format text 315; empty when neither is there.
void party_text(char *dst, u32 size, const char *text, u32 number) {
    dst[0] = '\0';
    if (text != nullptr && text[0] != '\0') {
        copy_text(dst, size, text);
    } else if (number != 0) {
        scr_format_name_or_number(nullptr, number, FORMAT_PARTY, dst, size);
    }
}

// A text field of a call message, bounded by the message and the field.
void call_text_at(const TaskMessage *call, u32 offset, char *dst, u32 size) {
    const u32 n = uimsg_copy_out(call, offset, dst, size - 1);
    dst[n] = '\0';
}

}  // namespace

// ---- Notice slots -----------------------------------------------------------------------------

void home_notice_init(void) {
    g_st.any_pending = 0;
    rotation_restart();
    for (u32 i = 0; i < HOME_NOTICE_SLOTS; ++i) {
        NoticeSlot &s = g_st.slots[i];
        if (kNoticeText[i] != 0) {
            scr_get_text(kNoticeText[i], s.text, sizeof s.text);
        } else {
            s.text[0] = '\0';
        }
        s.index = i;
        s.pending = 0;
    }
}

void home_notice_clear(u32 slot) {
    if (slot >= HOME_NOTICE_SLOTS) {
        fatal(slot, 0, CALLER);
    }
    g_st.slots[slot].pending = 0;
    recompute_any();
}

void home_notice_set(u32 slot) {
    if (slot >= HOME_NOTICE_SLOTS) {
        fatal(slot, 0, CALLER);
    }
    g_st.slots[slot].pending = 1;
    g_st.any_pending = 1;
}

void home_notice_clear_56(void) {
    if (ui_emerg_active() != 0) {
        return;
    }
    g_st.slots[5].pending = 0;
    g_st.slots[6].pending = 0;
    recompute_any();
}

void home_status_fields_set(u8 f0, u8 f7, u8 f4, u8 f2, u8 f5, u8 f6, u8, u8 left_flag) {
    g_st.slots[0].pending = f0 != 0 ? 1 : 0;
    g_st.slots[7].pending = f7 != 0 ? 1 : 0;
    g_st.slots[4].pending = f4 != 0 ? 1 : 0;
    g_st.slots[2].pending = f2 != 0 ? 1 : 0;
    g_st.slots[5].pending = f5 != 0 ? 1 : 0;
    g_st.slots[6].pending = f6 != 0 ? 1 : 0;
    left_key_flag_set(left_flag);
    recompute_any();
}

u8 home_notice_any_pending(void) { return g_st.any_pending; }

const NoticeSlot *home_notice_slot(u32 slot) {
    return slot < HOME_NOTICE_SLOTS ? &g_st.slots[slot] : nullptr;
}

// ---- Call texts -------------------------------------------------------------------------------

void call_title_set_text(u32 text_id) {
    scr_get_text(static_cast<u16>(text_id), g_st.call_title, sizeof g_st.call_title);
}
const char *call_title_get(void) { return g_st.call_title; }
const char *call_party_get(void) { return g_st.call_party; }
void call_party_copy(const char *text) { copy_text(g_st.call_party, sizeof g_st.call_party, text); }

void call_party_format(const char *text, u32 number) {
    if (ui_call_kind() == CALL_KIND_7 && ui_call_mark_is_1() != 0) {
        scr_get_text(TEXT_KIND7_PARTY, g_st.call_party, sizeof g_st.call_party);
    } else {
        party_text(g_st.call_party, sizeof g_st.call_party, text, number);
    }
}

void call_texts_set(u8 alert, const char *line_text, u32 line_number, const char *party,
                    u32 party_number) {
    call_alert_set(alert);
    if (alert != 0) {
        scr_get_text(TEXT_CALL_ALERT, g_st.call_text_a, sizeof g_st.call_text_a);
        party_text(g_st.call_text_b, sizeof g_st.call_text_b, party, party_number);
        return;
    }
    party_text(g_st.call_text_a, sizeof g_st.call_text_a, party, party_number);
    if ((line_text != nullptr && line_text[0] != '\0') || line_number != 0) {
        scr_format_name_or_number(line_text, line_number, FORMAT_LINE, g_st.call_text_b,
                                  sizeof g_st.call_text_b);
    } else {
        g_st.call_text_b[0] = '\0';
    }
}

const char *call_text_a_get(void) { return g_st.call_text_a; }
const char *call_text_b_get(void) { return g_st.call_text_b; }

void call_title_show(u32 text_id) {
    call_title_set_text(text_id);
    char alias[HOME_CALL_TITLE_BYTES];
    str_printf(alias, sizeof alias, "%s", ui_call_party_b_name());
    call_party_format(alias, ui_call_party_b_id());
    display_mode_set(4);
}

void call_title_update(const TaskMessage *call) {
    if (ui_call_kind() == CALL_KIND_7) {
        if (ui_call_mark_is_1() != 0 || g_st.title_once != 0) {
            return;
        }
        call_title_set_text(TEXT_KIND7_TITLE);
        g_st.title_once = 1;
        return;
    }
    call_title_set_text(uimsg_u8(call, CALL_ALERT_AT) != 0 ? TEXT_CALL_ALERT : TEXT_CALL);
    char party[CALL_PARTY_TEXT_BYTES];
    call_text_at(call, CALL_PARTY_TEXT_AT, party, sizeof party);
    call_party_format(party, uimsg_u32(call, CALL_NUMBER_AT));
}

void call_texts_from_call(const TaskMessage *call) {
    char party[CALL_PARTY_TEXT_BYTES];
    u32 number = 0;
    if (ui_call_kind() == CALL_KIND_7 && ui_call_mark_is_1() != 0) {
        scr_get_text(TEXT_KIND7_PARTY, party, sizeof party);
    } else {
        call_text_at(call, CALL_PARTY_TEXT_AT, party, sizeof party);
        number = uimsg_u32(call, CALL_NUMBER_AT);
    }
    char line[CALL_PARTY_TEXT_BYTES];
    str_printf(line, sizeof line, "%s", ui_call_party_b_name());
    call_texts_set(uimsg_u8(call, CALL_ALERT_AT), line, ui_call_party_b_id(), party, number);
    display_mode_set(2);
}

u8 call_title_once(void) { return g_st.title_once; }
void call_title_once_clear(void) { g_st.title_once = 0; }

// ---- Position line ----------------------------------------------------------------------------

u32 position_direction_text_id(u32 b) {
    if (b > 360) {
        evlog_record(HOME_STORES_EVLOG_BEARING, CALLER, b, 0);
        return 969;
    }
    if (b >= 337 || b <= 22) return 969;
    if (b <= 67) return 974;
    if (b <= 112) return 971;
    if (b <= 157) return 976;
    if (b <= 202) return 970;
    if (b <= 247) return 975;
    if (b <= 292) return 972;
    return 973;
}

void position_text_format(u32 source, const u8 *fix, u32 fix_bytes, u32 kind) {
    if (fix == nullptr || fix_bytes < FIX_BEARING_AT + 2) {
        return;
    }
    const u8 distance_valid = fix[FIX_DISTANCE_VALID_AT];
    const u32 distance_m = be32_get(fix + FIX_DISTANCE_AT);
    const u16 bearing = be16_get(fix + FIX_BEARING_AT);
    char distance[POSITION_PART_BYTES];
    char unit[POSITION_PART_BYTES];
    if (!scr_pos_format_distance(distance_valid, distance_m, sizeof distance, distance, unit)) {
        return;  // the position display formats nothing for this fix
    }
    char direction[POSITION_PART_BYTES];
    direction[0] = '\0';
    if (ui_hs_current_mask_test(MASK_DIRECTION) != 0) {
        scr_get_text(static_cast<u16>(position_direction_text_id(bearing)), direction,
                     sizeof direction);
    } else if (ui_hs_current_mask_test(MASK_COORDINATES) != 0) {
        scr_pos_format_bearing(distance_valid, distance_m, bearing, sizeof direction, direction);
    } else {
        return;
    }
    if (std::snprintf(g_st.position_text, sizeof g_st.position_text, " %s%s %s", distance, unit,
                      direction) < 0) {
        g_st.position_text[0] = '\0';
    }
    g_st.position_kind = kind;
    g_st.position_source = source;
}

void position_text_copy(char *dst, u32 size) {
    if (dst == nullptr) {
        evlog_record(HOME_STORES_EVLOG_NULL_DST, CALLER, 0, 0);
        return;
    }
    copy_text(dst, size < HOME_POSITION_BYTES ? size : HOME_POSITION_BYTES, g_st.position_text);
}

u8 position_text_present(void) { return g_st.position_text[0] != '\0' ? 1 : 0; }
u8 position_kind_is_2(void) { return g_st.position_kind == 2 ? 1 : 0; }
u32 position_source_get(void) { return g_st.position_source; }
void position_clear(void) {
    g_st.position_text[0] = '\0';
    g_st.position_kind = 0;
    g_st.position_source = 0;
}

// ---- Message display --------------------------------------------------------------------------

u8 message_display_shown(void) {
    return g_st.urgent_shown != 0 || (g_st.message_shown != 0 && uisvc_head_option_a() != 0) ? 1
                                                                                             : 0;
}

u8 message_display_any(void) { return g_st.urgent_shown != 0 || g_st.message_shown != 0 ? 1 : 0; }

void message_display_clear(u32 reason) {
    if (g_st.urgent_shown != 0) {
        g_st.urgent_shown = 0;
        g_st.urgent_mark = 0;
    } else {
        g_st.message_shown = 0;
    }
    if (reason != 0) {
        ui_call_action_4_5(reason == 2 ? 1 : 0);
    }
}

void message_display_set(u8 urgent, const u8 *text, u32 size, u16 message_id) {
    u8 *dst = urgent != 0 ? g_st.urgent_text : g_st.message_text;
    std::memset(dst, 0, HOME_MESSAGE_BYTES);
    if (text != nullptr) {
        std::memcpy(dst, text, size < HOME_MESSAGE_BYTES ? size : HOME_MESSAGE_BYTES);
    }
    dst[HOME_MESSAGE_NUMBER_AT - 1] = '\0';  // the sender's text ends before the number
    if (urgent != 0) {
        g_st.urgent_shown = 1;
    } else {
        g_st.message_shown = 1;
    }
    g_st.message_id = message_id;
}

const u8 *message_display_text(u8 urgent) {
    return urgent != 0 ? g_st.urgent_text : g_st.message_text;
}
u16 message_display_id(void) { return g_st.message_id; }

void message_display_party(u8 urgent, char *dst, u32 size) {
    const u8 *m = urgent != 0 ? g_st.urgent_text : g_st.message_text;
    char text[HOME_MESSAGE_NUMBER_AT];
    std::memcpy(text, m + 1, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    const u32 number = static_cast<u32>(m[HOME_MESSAGE_NUMBER_AT]) << 24 |
                       static_cast<u32>(m[HOME_MESSAGE_NUMBER_AT + 1]) << 16 |
                       static_cast<u32>(m[HOME_MESSAGE_NUMBER_AT + 2]) << 8 |
                       m[HOME_MESSAGE_NUMBER_AT + 3];
    party_text(dst, size, text, number);
}

void home_stores_reset(void) {
    std::memset(&g_st, 0, sizeof g_st);
}
