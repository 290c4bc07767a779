// ui/screens/home/home_views.cpp
#include "ui/engine/ui_call.h"
#include "ui/screens/home/home_views.h"

#include <cstring>

#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_lines.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/home_stores.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u32 LABEL_NONE = 0;
constexpr u32 LABEL_BACK = 2;
constexpr u32 LABEL_CLEAR = 4;
constexpr u32 LABEL_OPTION26 = 6;
constexpr u32 LABEL_CALL_STATUS5 = 12;
constexpr u32 LABEL_READ = 13;
constexpr u32 LABEL_UNIT = 35;

struct Views {
    char status_upper[HOME_LINE_TEXT_BYTES];
    char status_lower[HOME_LINE_TEXT_BYTES];
    u8 after_call;
    u8 text269;
    u8 engine_text;
};
Views g_views;

void text_into(u32 text_id, HomeLine *line, u32 entry) {
    scr_get_text(static_cast<u16>(text_id), line->entries[entry].text, HOME_LINE_TEXT_BYTES);
}

void status_view(HomeRecord *r, u32 right_label) {
    home_state_set(HOME_STATE_STATUS);
    home_left_key_label(r, LABEL_CLEAR);
    home_right_key_label(r, right_label);
    home_set_highlights(r, 0, 0);
    line_set_texts(g_views.status_upper, &home_line_upper, 0);
    line_set_texts(g_views.status_lower, &home_line_lower, 0);
}

}  // namespace

void home_view_request(HomeRecord *r) {
    const u8 head = ui_current_head();
    home_state_set(HOME_STATE_REQUEST);
    line_clear(&home_line_upper);
    text_into(HOME_TEXT_REQUEST, &home_line_upper, 0);
    const UiHeadState *s = ui_hs_record(head);
    if (s != nullptr) {
        line_set_texts(s->request.req_text, &home_line_lower, 0);
    }
    if (ui_request_not_update(head) != 0 && ui_hs_saved_word(head) != 0) {
        home_left_key_set(r, HOME_TARGET_UNIT, LABEL_UNIT);
    }
    home_right_key_default(r);
}

void home_view_call_texts(HomeRecord *r) {
    home_state_set(HOME_STATE_CALL_TEXTS);
    line_set_texts(call_text_a_get(), &home_line_upper, 0);
    r->number_wanted = 0;
    line_set_texts(call_text_b_get(), &home_line_lower, 0);
    if (ui_alert_83_mark_state() != 0) {
        home_left_key_set(r, HOME_TARGET_OPTION26, LABEL_OPTION26);
    } else {
        home_left_key_label(r, LABEL_NONE);
    }
    home_right_key_label(r, ui_call_state_is_5() != 0 ? LABEL_CALL_STATUS5 : LABEL_NONE);
    home_set_highlights(r, 1, 1);
}

void home_view_call_texts_state1(HomeRecord *r) {
    home_state_set(HOME_STATE_AFTER_CALL);
    if (call_text_a_get()[0] != '\0') {
        line_set_texts(call_text_a_get(), &home_line_upper, 0);
    }
    line_set_texts(call_text_b_get(), &home_line_lower, 0);
    home_left_key_label(r, LABEL_CLEAR);
}

void home_view_status_a(HomeRecord *r) { status_view(r, LABEL_NONE); }

void home_view_status_b(HomeRecord *r) {
    const bool read = ui_call_active_flag2_b5() == 0 && uisvc_head_option_a() != 0;
    status_view(r, read ? LABEL_READ : LABEL_NONE);
}

void home_view_text115(HomeRecord *r, u32 entry) {
    home_state_set(HOME_STATE_TEXT115);
    text_into(HOME_TEXT_115, &home_line_lower, entry < HOME_LINE_ENTRIES ? entry : 0);
    home_left_key_label(r, LABEL_BACK);
    home_right_key_label(r, LABEL_NONE);
    home_set_highlights(r, 1, 1);
    g_views.after_call = 0;
}

void home_view_text269(HomeRecord *r) {
    home_state_set(HOME_STATE_TEXT269);
    text_into(HOME_TEXT_269, &home_line_lower, 0);
    home_left_key_label(r, LABEL_CLEAR);
}

void home_status_texts_set(const char *upper, const char *lower) {
    std::memset(g_views.status_upper, 0, sizeof g_views.status_upper);
    std::memset(g_views.status_lower, 0, sizeof g_views.status_lower);
    if (upper != nullptr) {
        std::memcpy(g_views.status_upper, upper, strnlen(upper, sizeof g_views.status_upper - 1));
    }
    if (lower != nullptr) {
        std::memcpy(g_views.status_lower, lower, strnlen(lower, sizeof g_views.status_lower - 1));
    }
}

u8 home_after_call_flag(void) { return g_views.after_call; }
void home_after_call_flag_set(u8 flag) { g_views.after_call = flag; }
u8 home_text269_flag(void) { return g_views.text269; }
void home_text269_flag_set(u8 flag) { g_views.text269 = flag; }
u8 home_engine_text_flag(void) { return g_views.engine_text; }
void home_engine_text_flag_set(u8 flag) { g_views.engine_text = flag; }

void home_views_reset(void) { g_views = Views{}; }
