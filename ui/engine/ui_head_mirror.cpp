// ui/engine/ui_head_mirror.cpp
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_head_mirror.h"

#include <cstring>

#include "hooks/evlog.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/ui_mirror.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_keys.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_status_warn.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/list_client.h"
#include "ui/screens/scr_bars.h"
#include "ui/screens/home/home_messages.h"
#include "ui/screens/home/home_stores.h"

namespace {

constexpr u32 kInfoLines = UI_HS_INFO_LINES;

u8 u8_at(const TaskMessage *m, u32 o) { return uimsg_u8(m, o); }
u16 u16_at(const TaskMessage *m, u32 o) { return uimsg_u16(m, o); }
u32 u32_at(const TaskMessage *m, u32 o) { return uimsg_u32(m, o); }

template <u32 N>
void text(char (&field)[N], const TaskMessage *m, u32 offset) {
    uimsg_text(m, offset, N, field, N);
}

// A name field with its u16 length before it: at most 31 bytes, the length kept (cut to 31).
template <u32 N>
void counted_name(char (&field)[N], u32 *length, const TaskMessage *m, u32 length_offset,
                  u32 offset) {
    u32 n = u16_at(m, length_offset);
    if (n > N) {
        n = N;
    }
    std::memset(field, 0, N);
    *length = uimsg_copy_out(m, offset, field, n);
}

void mirror_display_mode(UiHeadState *s, const TaskMessage *m) {
    const u32 kind = u32_at(m, 12);
    const u32 value = u32_at(m, 20);
    switch (kind) {
    case 2:
        s->display_mode = value == 1 ? 2 : 0;
        break;
    case 3:
        s->display_mode = value == 1 ? 1 : 0;
        break;
    case 4:
        s->kind4_on = value == 1 ? 1 : 0;
        break;
    case 5:
        s->kind4_on = s->kind5_on = value == 1 ? 1 : 0;
        break;
    case 8:
        if (value == 1 || value == 2) {
            s->hold_flag = value == 1 ? 1 : 0;
        }
        break;
    default:
        break;
    }
}

void mirror_names(UiHeadState *s, const TaskMessage *m) {
    UiDisplayObject *d = s->display_object;
    if (d != nullptr) {
        d->list_flag = u8_at(m, 12);
        d->dial_flag = u8_at(m, 13);
        d->option = u8_at(m, 14);
        d->byte_d = u8_at(m, 15);
        d->byte_e = u8_at(m, 179);
        d->word = u32_at(m, 16);
    }
    counted_name(s->name_a, &s->name_a_length, m, 34, 36);
    s->name_c_flag = u8_at(m, 178);
    s->name_u16 = u16_at(m, 180);
    counted_name(s->name_c, &s->name_c_length, m, 68, 70);
    text(s->name_d, m, 102);
    text(s->name_b, m, 23);
    text(s->name_e, m, 136);
}

// A feature state 0 stores 1, state 1 stores 0.
bool on_off(u32 state, u8 *field) {
    if (state > 1) {
        return false;
    }
    *field = state == 0 ? 1 : 0;
    return true;
}

void mirror_feature(u8 index, UiHeadState *s, const TaskMessage *m) {
    const u32 feature = u32_at(m, 12);
    const u32 state = u32_at(m, 16);
    bool accepted = true;
    switch (feature) {
    case 0:
        accepted = on_off(state, &s->feature_0);
        break;
    case 1:
        if (ui_hs_head_type(index) > 2) {
            accepted = false;
        } else {
            accepted = on_off(state, &s->feature_1);
        }
        break;
    case 2:
        accepted = state == 6 || state == 7 || on_off(state, &s->feature_2);
        break;
    case 4:
        accepted = state == 4 || on_off(state, &s->feature_4);
        break;
    case 8:
        accepted = state <= 3;
        break;
    case 9:
        accepted = on_off(state, &s->feature_9);
        break;
    case 10:
        accepted = (state == 1 && u8_at(m, 20) == 3) || on_off(state, &s->feature_9);
        break;
    case 11:
        accepted = on_off(state, &s->feature_11);
        break;
    case 12:
        accepted = on_off(state, &s->feature_12);
        break;
    case 13:
        accepted = on_off(state, &s->feature_13);
        break;
    case 15:
        accepted = on_off(state, &s->feature_15);
        break;
    case 20:
        s->feature_20_seen = 1;
        accepted = on_off(state, &s->feature_20);
        break;
    case 22:
        // The radio side never sends another state; one that arrives is recorded and ignored
        // rather than ending the radio on a message's content.
        accepted = on_off(state, &s->feature_22);
        break;
    default:
        break;  // accepted without effect, or above 22: ignored
    }
    if (!accepted) {
        evlog_record(UI_HEAD_MIRROR_EVLOG_FEATURE_STATE, __builtin_return_address(0), feature,
                     state);
    }
}

void mirror_indicator_b(UiHeadState *s, const TaskMessage *m) {
    switch (u32_at(m, 12)) {
    case 14:
        s->indicator_b_shown = s->indicator_b_kind = 1;
        break;
    case 15:
        s->indicator_b_shown = s->indicator_b_kind = 0;
        break;
    case 12:
        s->indicator_b_shown = 1;
        s->indicator_b_kind = 0;
        break;
    default:
        return;
    }
    scr_ind17_request_refresh();
}

void mirror_activity(UiHeadState *s, const TaskMessage *m) {
    switch (u32_at(m, 16)) {
    case 0:
        s->activity_on = s->activity_param = s->activity_aux = 0;
        break;
    case 1:
        s->activity_on = 1;
        s->activity_param = u8_at(m, 12);
        s->activity_aux = u8_at(m, 20);
        break;
    default:
        break;
    }
}

void mirror_key_label(u8 index, const TaskMessage *m) {
    const u8 entry = u8_at(m, uimsg_1c7a::BYTE);
    if (ui_head_has_key_table(index) == 0) {
        return;
    }
    if (entry >= UI_HEAD_KEY_ENTRIES) {
        evlog_record(UI_HEAD_MIRROR_EVLOG_KEY_ENTRY, __builtin_return_address(0), entry, index);
        return;
    }
    char *label = ui_key_entry(index, entry)->label;
    uimsg_text(m, uimsg_1c7a::LABEL, uimsg_1c7a::LABEL_ROOM, label, UI_KEY_LABEL_BYTES);
}

void mirror_flags(UiHeadState *s, const TaskMessage *m) {
    const u32 flags = u32_at(m, 12);
    if ((flags & (1U << 1)) != 0) {
        s->flags_bit1 = 1;
    }
    s->flags_bit4 = (flags >> 4) & 1;
    s->flags_bit5 = (flags >> 5) & 1;
    if ((flags & (1U << 6)) != 0) {
        s->flags_bit6 = 1;
    }
}

void mirror_info_line(u8 index, UiHeadState *s, const TaskMessage *m) {
    const u32 k = u32_at(m, 12);
    const u32 n = u32_at(m, 20);
    if (k == 6 || k == 7) {
        s->line_flag = k == 6 ? 1 : 0;
        s->line_word = u32_at(m, 24);
        return;
    }
    if (k == 3) {
        s->line_word = u32_at(m, 24);
    }
    if (n >= kInfoLines) {
        return;
    }
    UiInfoLine &line = s->info_lines[n];
    line.value = u32_at(m, 80);
    text(line.text, m, 28);
    std::memset(line.copy, 0, sizeof line.copy);
    std::memcpy(line.copy, line.text, sizeof line.text);
    line.flag = k != 2 ? 1 : 0;
    if (ui_head_is_current(index) != 0) {
        ui_hs_replay_lines();  // the line listener follows the current head only
    }
}

}  // namespace

void ui_head_mirror(const UiMessage *msg) {
    const TaskMessage *m = &msg->head;
    u8 index = UI_HEAD_INDEX_NONE;
    if (!uimsg_has_head(m) || ui_head_from_node(uimsg_src_node(m), &index) == 0 ||
        ui_head_valid(index) == 0) {
        return;
    }
    const UiHeadRecord *r = ui_head_record(index);
    if (r == nullptr || r->state == nullptr) {
        return;
    }
    UiHeadState *s = r->state;
    switch (m->id) {
    case 0x1C0B:
        mirror_display_mode(s, m);
        break;
    case 0x1C14:
        if (ui_request_active(index) == 0) {
            s->saved_word = 0;
            s->saved_flag = 0;
        }
        break;
    case uimsg_1c18::ID:
        ui_mirror_system(index, m);
        break;
    case 0x1C46:
        mirror_names(s, m);
        break;
    case 0x1C5C:
        mirror_feature(index, s, m);
        break;
    case 0x1C65:
        mirror_indicator_b(s, m);
        break;
    case 0x1C6A:
        s->display_mode = u32_at(m, 20);
        break;
    case 0x1C70:
        s->link_state = u32_at(m, 24);
        break;
    case 0x1C72:
        mirror_activity(s, m);
        break;
    case uimsg_1c7a::ID:
        mirror_key_label(index, m);
        break;
    case uimsg_1c7f::ID:
        ui_mirror_zone(index, m);
        break;
    case 0x1C80:
        ui_mirror_talk_end(index, m);
        break;
    case uimsg_1c81::ID:
        ui_mirror_channel(index, m);
        break;
    case 0x1C82:
        ui_mirror_entry(index, m);
        break;
    case 0x1C83:
        ui_mirror_level(index, m);
        break;
    case uimsg_1c84::ID:
        ui_mirror_operating(index, m);
        break;
    case 0x1C86:
        ui_mirror_line_state(index, m);
        break;
    case 0x1C94:
        if (u32_at(m, 16) <= 1) {
            s->indicator_a = 0;
        } else if (u32_at(m, 16) == 2) {
            s->indicator_a = 1;
        }
        break;
    case 0x1C9D:
        s->code_byte = u8_at(m, 16);
        s->code_word = u32_at(m, 12);
        break;
    case 0x1C9E:
        switch (u32_at(m, 12)) {
        case 13:
            s->event_113 = u8_at(m, 16);
            break;
        case 14:
            s->event_114 = u8_at(m, 16);
            break;
        case 15:
            s->event_115 = u8_at(m, 16);
            break;
        case 16:
            s->event_116 = u8_at(m, 16);
            break;
        default:
            break;
        }
        break;
    case 0x1CA8:
        ui_mirror_call_byte_a(index, m);
        break;
    case 0x1CAA:
        ui_mirror_call_end(index, m);
        break;
    case 0x1CAB:
        ui_mirror_call_start(index, m);
        break;
    case 0x1CAE:
        ui_mirror_call_party(index, m);
        break;
    case 0x1CBA:
        s->status_a = u8_at(m, 12);
        s->value_d = u32_at(m, 16);
        s->status_c = u8_at(m, 33);
        s->value_e = u32_at(m, 20);
        s->feature_13 = u8_at(m, 32);
        s->value_f = u32_at(m, 28);
        s->status_b = u8_at(m, 24);
        break;
    case 0x1CBB:
        s->value_c = u32_at(m, 56);
        s->value_a = u32_at(m, 60);
        s->value_b = u32_at(m, 52);
        s->selected_group = u16_at(m, 64);
        break;
    case 0x1CCE:
        mirror_flags(s, m);
        break;
    case 0x1CD2:
        if (u32_at(m, 12) == 3) {
            if (r->type <= 2) {
                s->display_select = u8_at(m, 16);
            } else {
                evlog_record(UI_HEAD_MIRROR_EVLOG_NO_RECORD, __builtin_return_address(0), index,
                             r->type);
            }
        }
        break;
    case 0x1CF6:
        list_set_row_limit(u8_at(m, 13));
        break;
    case 0x1CFA:
        if (u32_at(m, 12) == 0) {
            s->lamp12_on = 1;
        } else if (u32_at(m, 12) <= 3) {
            s->lamp12_on = 0;
        }
        break;
    case 0x1D07:
        s->pair_a = u8_at(m, 12);
        s->pair_b = u8_at(m, 13);
        break;
    case 0x1D47:
        s->alias_flag = u8_at(m, 13);
        s->alias_kind = u8_at(m, 12);
        if (s->alias_flag != 0) {
            text(s->alias_text, m, 15);
            s->alias_value = u16_at(m, 48);
        } else {
            s->alias_text[0] = '\0';
            s->alias_value = 0;
        }
        break;
    case 0x1D4B:
        s->menu_flag_a = u8_at(m, 13);
        s->menu_flag_b = u8_at(m, 14);
        text(s->menu_text, m, 16);
        break;
    case 0x1D5F:
        mirror_info_line(index, s, m);
        break;
    default:
        break;
    }
}

namespace {

// The select_flags entry of the head's level selection; a selection past the table has none.
u8 select_flag(const UiHeadState *s) {
    return s->level_select < sizeof s->select_flags ? s->select_flags[s->level_select] : 0;
}

}  // namespace

void ui_head_redraw(UiHeadState *s, u32 keep, u32 b, u8 node) {
    u8 index = 0;
    if (s == nullptr || ui_head_from_node(node, &index) == 0) {
        return;
    }
    const u8 start = static_cast<u8>((keep ^ 1) & 1);
    const bool two_heads = ui_has_two_heads() != 0;
    if (s->alert_flag != 0) {
        UiPostEvent(start, 91, 0);
    }
    if (s->activity_on != 0) {
        ui_activity_alerts_start(s->activity_param);
        if (two_heads && ui_emerg_active() == 0) {
            uisvc_send_1cc1(2, 1);
        }
    } else if (two_heads) {
        uisvc_send_1cc1(2, 0);
        ui_activity_alerts_end();
    }
    if (s->feature_11 != 0) {
        ui_alert_43_on(b, start, node);
    }
    if (s->feature_12 != 0) {
        ui_alert_37_on(b, start, 1, node);
    }
    scr_signal_ind_request_refresh();
    if (ui_head_arrangement_flag_get() != 0) {
        ui_alert_174_on(b, start);
    }
    if (s->lamp12_on != 0 || ui_emerg_active() != 0) {
        ui_lamp_on(12, node);
    }
    if (s->feature_2 != 0) {
        ui_alert_51_on(b, start, 0, node);
    }
    ui_hold_word_set(1, s->hold_flag == 1 ? 1 : 0);
    if (s->feature_1 != 0) {
        ui_alert_49_on(b, start, node);
    }
    if (s->feature_4 != 0) {
        ui_alert_119_on(b, start, node);
    }
    if (s->display_select != 0) {
        ui_alert_122_on(b, start, node);
    }
    if (select_flag(s) != 0 && ui_hs_once1_unshown() != 0) {
        UiPostEvent(start, 4, 0);
        ui_hs_once1_mark();
    }
    if (s->feature_0 != 0) {
        ui_alert_124_on(b, start, node);
    }
    if (s->display_mode == 1 || s->display_mode == 2) {
        ui_display_mode_request(s->display_mode);
    }
    if (s->feature_9 != 0) {
        ui_alert_83_on(b, start, node);
    }
    scr_ind5_update();
    uisvc_volume_init();  // the level settings again
    UiPostEvent(s->event_113, 113, 1);
    UiPostEvent(s->event_114, 114, 1);
    UiPostEvent(s->event_115, 115, 1);
    UiPostEvent(s->event_116, 116, 1);
    if (s->code_word != 0) {
        ui_ioline_set(s->code_word, s->code_byte);
    }
    ui_alert_summary_refresh();
}

namespace {

void status_fields(const UiHeadState *s, bool full) {
    const u8 select = select_flag(s);
    if (full) {
        home_status_fields_set(s->feature_1, s->feature_4, s->display_select, select,
                               s->call_kind == 1 ? 1 : 0, s->call_kind == 2 ? 1 : 0,
                               s->call_byte_b, 0);  // byte 157 of 0x1C7F is a list index
    } else {
        home_status_fields_set(s->feature_1, s->feature_4, s->display_select, select, 0, 0, 0, 0);
    }
}

}  // namespace

void ui_head_redraw_full(UiHeadState *s, u32 keep, u32 b, u8 node) {
    if (s == nullptr) {
        return;
    }
    ui_head_redraw(s, keep, b, node);
    ui_call_alert_stop();
    status_fields(s, true);
    ui_call_state_apply(1, node);
    ui_show_text_71(0);
    home_talk_fields_set(s->talk_flag, s->talk_mark, s->talk_text, s->talk_text_b);
    scr_ind7_request_refresh();
    scr_ind20_request_refresh();
}

void ui_head_redraw_type1(UiHeadState *s) {
    if (s == nullptr) {
        return;
    }
    u8 node = 0;
    ui_current_head_node(&node);
    ui_head_redraw(s, 0, 0, node);
    ui_call_alert_stop();
    status_fields(s, false);
    scr_signal_ind_request_refresh();
}

void ui_head_redraw_reduced(UiHeadState *s, u32 keep, u32 b, u8 node) {
    if (s == nullptr) {
        return;
    }
    ui_head_redraw(s, keep, b, node);
    status_fields(s, false);
}
