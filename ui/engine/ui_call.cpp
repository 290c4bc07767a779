// ui/engine/ui_call.cpp
#include "ui/engine/uimsg_alert.h"
#include "ui/engine/ui_call_status.h"
#include "ui/engine/ui_activity.h"
#include "ui/engine/ui_call.h"

#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_identity.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_preview.h"
#include "ui/engine/ui_reactions.h"
#include "ui/engine/ui_remote.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_acc.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"

namespace {

constexpr u32 FLAG_NO_CUE = 0x02;
constexpr u32 FLAG_GO_ON = UI_CALL_FLAG_GOES_ON;
constexpr u16 FLAGS2_HOLD = 0x40;
constexpr u32 ACTIVITY_CALL = 0x100;

struct CallRecords {
    UiCallRecord records[UI_CALL_SLOTS];
    u8 current;
    u8 other;
    UiCallEvent last_event;
    u32 saved_type;
    alignas(8) u8 progress[UI_CALL_PROGRESS_BYTES];
    u8 attention;
    u8 mark;
};
CallRecords g_calls;

u32 rec32(const UiCallRecord *r, u32 at) { return be32_get(r->body + at); }
u16 rec16(const UiCallRecord *r, u32 at) { return be16_get(r->body + at); }
const UiCallRecord *cur(void) { return &g_calls.records[g_calls.current]; }

u8 current_head_kind_is_1(void) { return ui_head_kind(ui_current_head()) == 1 ? 1 : 0; }

// Copies at most the record's body from a call request; a short request leaves the rest zero.
void body_from(UiCallRecord *r, const TaskMessage *msg, u8 head) {
    std::memset(r, 0, sizeof *r);
    uimsg_copy_out(msg, UIMSG_HEAD_BYTES, r->body, UI_CALL_RECORD_BYTES);
    r->head = head;
}

void forward(const TaskMessage *msg) { scr_forward_to_active(msg); }

u8 code_in_mask(u32 code, u32 mask) { return code < 32 && ((mask >> code) & 1U) != 0 ? 1 : 0; }

void advance_and_settle(void) { ui_call_set_state(ui_call_advance() != 0 ? 4 : 0); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records.

void ui_call_init(void) {
    g_calls = CallRecords{};
    ui_call_record_clear(0);
    ui_call_record_clear(1);
    g_calls.current = 0;
    g_calls.other = 0;
}

void ui_call_record_clear(u8 index) {
    if (index >= UI_CALL_SLOTS) {
        return;
    }
    UiCallRecord *r = &g_calls.records[index];
    std::memset(r, 0, sizeof *r);
    be16_put(r->body + UI_CALL_AT_CHANNEL, UI_CALL_CHANNEL_EMPTY);
}

u8 ui_call_record_empty(const UiCallRecord *record) {
    return rec16(record, UI_CALL_AT_CHANNEL) == UI_CALL_CHANNEL_EMPTY ? 1 : 0;
}

u8 ui_call_free_slot(void) {
    if (ui_call_record_empty(cur()) != 0) {
        return g_calls.current;
    }
    return static_cast<u8>(g_calls.current ^ 1U);
}

u8 ui_call_advance(void) {
    ui_call_record_clear(g_calls.current);
    if (ui_call_record_empty(&g_calls.records[g_calls.other]) != 0) {
        return 0;
    }
    g_calls.current = g_calls.other;
    g_calls.other = ui_call_free_slot();
    return 1;
}

UiCallRecord *ui_call_current(void) { return &g_calls.records[g_calls.current]; }
UiCallRecord *ui_call_other(void) { return &g_calls.records[g_calls.other]; }

void ui_call_store_event(const UiCallEvent *event) { g_calls.last_event = *event; }
const UiCallEvent *ui_call_last_event(void) { return &g_calls.last_event; }
u32 ui_call_saved_type(void) { return g_calls.saved_type; }

void ui_call_set_hold(u32 hold) {
    u8 *p = ui_call_current()->body + UI_CALL_AT_FLAGS2;
    const u16 flags = be16_get(p);
    if (hold == 1) {
        be16_put(p, static_cast<u16>(flags & ~FLAGS2_HOLD));
    } else if (hold == 2) {
        be16_put(p, static_cast<u16>(flags | FLAGS2_HOLD));
    }
}

void ui_call_update_party_b(const TaskMessage *msg) {
    namespace L = uimsg_1c20;
    const bool blank = uimsg_u32(msg, L::BLOCK_ID) == 0 && uimsg_u8(msg, L::BLOCK_BYTE_142) == 0 &&
                       uimsg_u8(msg, L::BLOCK_NAME_LEN) == 0 &&
                       uimsg_u8(msg, L::BLOCK_ID_TEXT_LEN) == 0 && uimsg_u8(msg, L::BLOCK_BYTE_100) == 0;
    if (blank) {
        return;
    }
    const u32 kind = uimsg_u32(msg, uimsg_1c20::KIND);
    UiCallRecord *target = nullptr;
    if (kind == rec32(cur(), UI_CALL_AT_KIND)) {
        target = ui_call_current();
    } else if (kind == rec32(ui_call_other(), UI_CALL_AT_KIND)) {
        target = ui_call_other();
    }
    if (target != nullptr) {
        u8 copy[uimsg_1c20::BLOCK_BYTES] = {};
        uimsg_copy_out(msg, L::BLOCK, copy, sizeof copy);
        std::memcpy(target->body + UI_CALL_AT_SECOND, copy, sizeof copy);
    }
}

void ui_call_store_progress(const TaskMessage *msg) {
    std::memset(g_calls.progress, 0, sizeof g_calls.progress);
    uimsg_copy_out(msg, 0, g_calls.progress, sizeof g_calls.progress);
    if (msg->length < UI_CALL_PROGRESS_BYTES) {
        // A short copy keeps the length it had, so its readers stop where the message stopped.
        reinterpret_cast<TaskMessage *>(g_calls.progress)->length = msg->length;
    } else {
        reinterpret_cast<TaskMessage *>(g_calls.progress)->length = UI_CALL_PROGRESS_BYTES;
    }
}

const TaskMessage *ui_call_progress(void) {
    const auto *m = reinterpret_cast<const TaskMessage *>(g_calls.progress);
    return m->id == uimsg_1c20::ID ? m : nullptr;
}

void ui_call_on_release(const TaskMessage *msg) {
    u8 head = UI_HEAD_INDEX_NONE;
    if (ui_head_from_node(uimsg_src_node(msg), &head) != 0) {
        ui_hs_set_info_text(head, "");
    }
    if (ui_msg_from_current_head(reinterpret_cast<const UiMessage *>(msg)) == 0) {
        return;
    }
    if (ui_call_state() != 3) {
        if (ui_call_state() == 0) {
            scr_call_marks_clear();
            ui_activity_clear(ACTIVITY_CALL, 0);
        }
        ui_call_set_state(0);
        if (cur()->body[UI_CALL_AT_REFERENCE] == uimsg_u8(msg, uimsg_1c14::REFERENCE) &&
            cur()->head == head) {
            ui_call_record_clear(g_calls.current);
            ui_call_record_clear(g_calls.other);
            g_calls.last_event = UiCallEvent{};
            std::memset(g_calls.progress, 0, sizeof g_calls.progress);
        }
        g_calls.saved_type = 0;
    }
    ui_preview_end_any();
    ui_suspend_event(2);
}

// ---------------------------------------------------------------------------------------------
// The state machine.

u32 ui_call_state(void) { return ui_radio_state_get(); }

void ui_call_set_state(u32 state) {
    if (state == ui_call_state()) {
        return;
    }
    const u8 kind1 = current_head_kind_is_1();
    switch (state) {
    case 0:
        ui_call_alert_stop();
        ui_progkeys_set_configured(1);
        scr_call_marks_clear();
        ui_activity_clear(ACTIVITY_CALL, 0);
        ui_call_mark_set(0);
        if (kind1 != 0) {
            ui_call_display_timer_stop();
            ui_call_display_reset();
            ui_call_attention(0);
            uisvc_acc_select_default();
        }
        break;
    case 1:
        ui_activity_clear(ACTIVITY_CALL, 0);
        if (kind1 != 0) {
            ui_call_display_timer_start();
            ui_call_attention(1);
        }
        break;
    case 2:
        ui_activity_clear(ACTIVITY_CALL, 0);
        if (kind1 != 0) {
            ui_call_display_timer_stop();
            ui_call_attention(1);
        }
        break;
    case 3:
        ui_activity_clear(ACTIVITY_CALL, 0);
        scr_call_marks_clear();
        break;
    case 4:
        ui_activity_clear(ACTIVITY_CALL, 0);
        ui_progkeys_set_configured(1);
        if (kind1 != 0) {
            ui_call_display_timer_start();
            ui_call_attention(1);
            ui_call_display_reset();
            if (ui_call_display_ready() != 0) {
                uisvc_acc_select_mode();
            }
        }
        break;
    case 5:
        if (ui_stat_display_option() == 1) {
            ui_activity_set(ACTIVITY_CALL);
        }
        scr_call_marks_clear();
        break;
    default:
        return;  // not a state: our own callers pass constants only
    }
    ui_radio_state_set(state);
    ui_call_output_update(state);
}

void ui_call_attention(u8 on) {
    if (on != 0) {
        if (g_calls.attention == 0) {
            if ((rec32(cur(), UI_CALL_AT_FLAGS) & FLAG_NO_CUE) == 0) {
                ui_light_event_on();
            }
            g_calls.attention = 1;
        }
    } else if (g_calls.attention != 0) {
        ui_light_event_off();
        g_calls.attention = 0;
    }
}

u8 ui_call_attention_on(void) { return g_calls.attention; }

void ui_call_on_request(const TaskMessage *msg) {
    for (;;) {
        u8 head = UI_HEAD_INDEX_NONE;
        if (ui_head_from_node(uimsg_src_node(msg), &head) == 0) {
            return;
        }
        UiCallRecord work;
        body_from(&work, msg, head);
        const bool from_current = ui_msg_from_current_head(reinterpret_cast<const UiMessage *>(msg)) != 0;
        const u32 incoming = rec32(&work, UI_CALL_AT_INCOMING);
        if (!from_current && ui_call_state() != 0) {
            uimsg_send_call_action(0, 0);
            return;
        }
        if (!from_current && incoming == 0) {
            return;
        }
        const u8 b = ui_call_free_slot();
        if (ui_call_state() != 0) {
            const u32 new_kind = rec32(&work, UI_CALL_AT_KIND);
            if (rec32(cur(), UI_CALL_AT_KIND) == 4 && new_kind == 3) {
                g_calls.other = g_calls.current;
                g_calls.saved_type = rec32(cur(), UI_CALL_AT_TYPE);
            } else if ((ui_call_record_empty(ui_call_other()) == 0 || ui_call_is_kind3() != 0) &&
                       new_kind == 4) {
                g_calls.records[b] = work;
                g_calls.other = b;
                return;
            } else {
                g_calls.saved_type = rec32(cur(), UI_CALL_AT_TYPE);
            }
        }
        g_calls.records[b] = work;
        g_calls.current = b;
        if (incoming == 0) {
            ui_call_set_state(2);
            forward(msg);
            return;
        }
        ui_remote_note_caller(ui_call_current());
        if (from_current) {
            ui_call_set_state(1);
            forward(msg);
            if ((rec32(cur(), UI_CALL_AT_FLAGS) & FLAG_GO_ON) != 0) {
                ui_call_set_state(4);
            }
            return;
        }
        // An incoming call from the other head while idle.
        if (ui_scr_state_is_one() != 0 && ui_hs_activity_on(ui_current_head()) == 0) {
            if (ui_head_kind(ui_current_head()) == 0) {
                uimsg_send_call_action(3, 0);
            }
            const u16 flags2 = rec16(cur(), UI_CALL_AT_FLAGS2);
            if (((flags2 >> 1) & 7U) != 4 && (flags2 & UI_CALL_FLAGS2_GROUP) != 0) {
                return;
            }
            ui_light_wake();
            // The call came from the other head: that head becomes the current one.
            u8 from = UI_HEAD_INDEX_NONE;
            if (ui_head_from_node(uimsg_src_node(msg), &from) != 0) {
                ui_switch_head_to(from);
            }
            if (ui_msg_from_current_head(reinterpret_cast<const UiMessage *>(msg)) != 0) {
                continue;  // now from the current head: taken again from the start
            }
            forward(msg);
            return;
        }
        ui_light_wake();
        uimsg_send_call_action(0, 0);
        return;
    }
}

void ui_call_on_event(const TaskMessage *msg) {
    const UiCallEvent ev{uimsg_u32(msg, uimsg_1c0f::KIND), uimsg_u32(msg, uimsg_1c0f::CODE),
                         uimsg_u32(msg, uimsg_1c0f::VALUE)};
    bool keep = true;
    if (ui_call_is_kind3() != 0) {
        if (ev.kind == 2 || ev.kind == 3) {
            return;
        }
        if (ev.kind == 1 && ev.code >= 5 && ev.code <= 7) {
            advance_and_settle();
            return;
        }
        keep = !(ev.kind == 1 && ev.code == 36);
    } else {
        if (ev.kind == 7 && ev.value != 1 && ev.code == 39) {
            forward(msg);
            return;
        }
        keep = !(ev.kind == 1 && ev.code == 36);
    }
    if (keep) {
        ui_call_store_event(&ev);
        ui_call_set_hold(uimsg_u32(msg, uimsg_1c0f::HOLD));
    }
    bool by_record = false;
    if (ev.kind == 1) {
        const u32 c = ev.code;
        if ((c >= 1 && c <= 4) || (c >= 8 && c <= 10) || (c >= 12 && c <= 16) || c == 25 ||
            (c >= 27 && c <= 29) || c == 31) {
            by_record = true;
        } else if (c >= 5 && c <= 7) {
            ui_call_event_common(msg);
        } else if (c == 17 || c == 18) {
        } else if (c == 36) {
            ui_call_record_clear(g_calls.other);
        } else if (c == 37) {
            ui_call_alert_stop();
            ui_progkeys_set_configured(1);
            advance_and_settle();
        } else {
            evlog_record(UI_CALL_EVLOG_EVENT_CODE, __builtin_return_address(0), ev.kind, c);
        }
    } else if (ev.kind == 2) {
        ui_call_event_common(msg);
    } else {
        by_record = true;
    }
    if (by_record) {
        if (rec32(cur(), UI_CALL_AT_INCOMING) == 1) {
            ui_call_event_incoming(msg);
        } else {
            ui_call_event_own(msg);
        }
    }
    forward(msg);
}

void ui_call_event_common(const TaskMessage *msg) {
    const u32 kind = uimsg_u32(msg, uimsg_1c0f::KIND);
    const u32 code = uimsg_u32(msg, uimsg_1c0f::CODE);
    if (kind == 1) {
        if (ui_call_state() != 3 && code >= 5 && code <= 7) {
            ui_call_set_state(0);
        }
    } else if (kind == 2) {
        ui_call_set_state(4);
    }
}

void ui_call_event_own(const TaskMessage *msg) {
    const u32 kind = uimsg_u32(msg, uimsg_1c0f::KIND);
    const u32 code = uimsg_u32(msg, uimsg_1c0f::CODE);
    switch (kind) {
    case 0: ui_call_set_state(0); break;
    case 1:
        if (code_in_mask(code, UI_CALL_OWN_END_MASK) != 0) {
            ui_call_set_state(0);
        }
        break;
    case 3:
        ui_call_set_state(2);
        if ((rec16(cur(), UI_CALL_AT_FLAGS2) & FLAGS2_HOLD) != 0 && ui_get_mode() == 5) {
            ui_suspend_event(1);
        }
        break;
    case 4:
        ui_progkeys_set_configured(1);
        ui_call_set_state(4);
        break;
    case 7:
        if (code == 32) {
            ui_call_set_state(0);
        }
        break;
    default: break;
    }
}

void ui_call_event_incoming(const TaskMessage *msg) {
    const u32 kind = uimsg_u32(msg, uimsg_1c0f::KIND);
    const u32 code = uimsg_u32(msg, uimsg_1c0f::CODE);
    switch (kind) {
    case 1:
        if (code == 4 || code == 27) {
            ui_call_alert_stop();
            ui_call_set_state(0);
        } else if (code == 8) {
            ui_call_alert_stop();
            ui_progkeys_set_configured(1);
            ui_call_set_state(4);
        }
        break;
    case 3:
    case 5:
        if (current_head_kind_is_1() != 0) {
            ui_call_set_state(1);
        }
        break;
    case 4:
        if (ui_call_is_kind3() == 0) {
            ui_progkeys_set_configured(1);
            ui_call_set_state(4);
        }
        break;
    case 6:
        if (code == 34) {
            ui_call_set_state(5);
        } else if (code == 35) {
            ui_call_set_state(0);
        } else {
            ui_progkeys_set_configured(1);
            ui_call_set_state(3);
        }
        break;
    case 7:
        if (code == 21 || code == 22) {
            ui_call_set_state(0);
        }
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Queries.

u8 ui_call_idle(void) { return ui_call_state() == 0 ? 1 : 0; }
u8 ui_call_active(void) { return ui_call_state() != 0 ? 1 : 0; }
u8 ui_call_state_is_1(void) { return ui_call_state() == 1 ? 1 : 0; }
u8 ui_call_state_is_2(void) { return ui_call_state() == 2 ? 1 : 0; }
u8 ui_call_state_is_3(void) { return ui_call_state() == 3 ? 1 : 0; }
u8 ui_call_state_is_4(void) { return ui_call_state() == 4 ? 1 : 0; }
u8 ui_call_state_not_4(void) { return ui_call_state() != 4 ? 1 : 0; }
u8 ui_call_state_is_5(void) { return ui_call_state() == 5 ? 1 : 0; }
u8 ui_call_state_1_or_2(void) { return ui_call_state() == 1 || ui_call_state() == 2 ? 1 : 0; }
u8 ui_call_state_1_not_5(void) {
    return ui_call_state() == 1 && rec32(cur(), UI_CALL_AT_SUB_STATE) != 5 ? 1 : 0;
}
u8 ui_call_type_active(void) {
    return ui_call_state() != 0 && code_in_mask(ui_call_type(), UI_CALL_TYPE_ACTIVE_MASK) != 0 ? 1 : 0;
}
u8 ui_call_active_flag2_b5(void) { return ui_call_state() != 0 && ui_call_flag2_b5() != 0 ? 1 : 0; }
u8 ui_call_last_event_kind5(void) { return g_calls.last_event.kind == 5 ? 1 : 0; }
u8 ui_call_last_event_3_38(void) {
    return g_calls.last_event.kind == 3 && g_calls.last_event.code == 38 ? 1 : 0;
}
u8 ui_call_saved_type_4_6_12_13(void) {
    const u32 t = g_calls.saved_type;
    return t == 4 || t == 6 || t == 12 || t == 13 ? 1 : 0;
}
u8 ui_scr_state_is_one(void) { return scr_focused_kind() == 1 ? 1 : 0; }  // the home screen
u8 ui_call_is_kind3(void) {
    const u32 mode = ui_head_mode(ui_current_head());
    return (mode == 1 || mode == 2) && rec32(cur(), UI_CALL_AT_KIND) == 3 ? 1 : 0;
}

u8 ui_call_is_own(void) { return rec32(cur(), UI_CALL_AT_INCOMING) == 0 ? 1 : 0; }
u8 ui_call_is_incoming(void) { return rec32(cur(), UI_CALL_AT_INCOMING) == 1 ? 1 : 0; }
u8 ui_call_substate_5_6(void) {
    const u32 s = rec32(cur(), UI_CALL_AT_SUB_STATE);
    return s == 5 || s == 6 ? 1 : 0;
}
u8 ui_call_flag_b0(void) { return (rec32(cur(), UI_CALL_AT_FLAGS) & 0x01) != 0 ? 1 : 0; }
u8 ui_call_flag_b7(void) { return (rec32(cur(), UI_CALL_AT_FLAGS) & 0x80) != 0 ? 1 : 0; }
u8 ui_call_flag2_b5(void) { return (rec16(cur(), UI_CALL_AT_FLAGS2) & 0x20) != 0 ? 1 : 0; }
u8 ui_call_flag2_b0_clear(void) { return (rec16(cur(), UI_CALL_AT_FLAGS2) & 0x01) == 0 ? 1 : 0; }
u8 ui_call_subtype_is_4(void) { return ((rec16(cur(), UI_CALL_AT_FLAGS2) >> 1) & 7U) == 4 ? 1 : 0; }
u8 ui_call_flag2_plain(void) {
    const u16 f = rec16(cur(), UI_CALL_AT_FLAGS2);
    if ((f & 0x8000) != 0 || (f & FLAGS2_HOLD) != 0) {
        return 0;
    }
    return (f & 0x01) == 0 ? 1 : 0;
}
u32 ui_call_type(void) { return rec32(cur(), UI_CALL_AT_TYPE); }
u32 ui_call_word(void) { return rec32(cur(), UI_CALL_AT_WORD); }
u16 ui_call_channel(void) { return rec16(cur(), UI_CALL_AT_CHANNEL); }
u32 ui_call_party_a_id(void) { return rec32(cur(), UI_CALL_AT_FIRST_ID); }
const char *ui_call_party_a_name(void) {
    UiCallRecord *r = ui_call_current();
    r->body[UI_CALL_AT_FIRST_NAME + UI_CALL_NAME_MAX] = 0;  // the radio side's text, kept terminated
    return reinterpret_cast<const char *>(r->body + UI_CALL_AT_FIRST_NAME);
}
u32 ui_call_party_b_id(void) { return rec32(cur(), UI_CALL_AT_SECOND_ID); }
const char *ui_call_party_b_name(void) {
    UiCallRecord *r = ui_call_current();
    r->body[UI_CALL_AT_SECOND_NAME + UI_CALL_NAME_MAX - 1] = 0;
    return reinterpret_cast<const char *>(r->body + UI_CALL_AT_SECOND_NAME);
}
const char *ui_call_party_b_text(void) {
    UiCallRecord *r = ui_call_current();
    char *id_text = reinterpret_cast<char *>(r->body + UI_CALL_AT_SECOND_ID_TEXT);
    id_text[UI_CALL_ID_TEXT_MAX - 1] = 0;
    if (r->body[UI_CALL_AT_SECOND_NAME_LEN] != 0) {
        return ui_call_party_b_name();
    }
    if (r->body[UI_CALL_AT_SECOND_ID_TEXT_LEN] != 0) {
        return id_text;
    }
    const u32 id = ui_call_party_b_id();
    if (id == 0) {
        return ui_call_party_b_name();
    }
    // The id is unsigned: an id above 2^31 prints as its own value, never as a negative number.
    const int n = str_printf(id_text, UI_CALL_ID_TEXT_MAX, "%lu", static_cast<unsigned long>(id));
    r->body[UI_CALL_AT_SECOND_ID_TEXT_LEN] = static_cast<u8>(n > 0 ? n : 0);
    return id_text;
}
void ui_call_mark_set(u8 mark) { g_calls.mark = mark; }
u8 ui_call_mark_pending(void) { return g_calls.mark; }
u8 ui_call_word3_bit7(void) { return (rec32(cur(), UI_CALL_AT_FLAGS) & 0x80) != 0 ? 1 : 0; }
u8 ui_call_mark_is_1(void) { return g_calls.mark == 1 ? 1 : 0; }
u8 ui_call_reference(void) { return cur()->body[UI_CALL_AT_REFERENCE]; }
u32 ui_call_kind(void) { return rec32(cur(), UI_CALL_AT_KIND); }
u32 ui_call_word4(void) { return rec32(cur(), UI_CALL_AT_PROFILE); }

// ---------------------------------------------------------------------------------------------
// Actions.

void ui_call_action_0(void) { uimsg_send_call_action(0, ui_call_reference()); }
void ui_call_action_1(void) {
    uimsg_send_call_action(1, ui_call_reference());
    ui_call_advance();
}
void ui_call_action_4_5(u8 flag) { uimsg_send_call_action(flag == 0 ? 4 : 5, ui_call_reference()); }
void ui_call_action_3_none(void) { uimsg_send_call_action(3, 0); }
void ui_call_action_0_none(void) { uimsg_send_call_action(0, 0); }
u8 ui_call_end_if_active(void) {
    if (ui_call_state() == 0) {
        return 0;
    }
    ui_call_action_1();
    return 1;
}
void ui_call_end(void) {
    if (ui_call_state() != 0) {
        ui_call_set_state(0);
        ui_call_action_1();
    }
}
void ui_call_end_if_3(void) {
    if (ui_call_state() == 3) {
        ui_call_set_state(0);
        ui_call_action_1();
    }
}
void ui_call_end_kind3_and_request(void) {
    if (ui_call_is_kind3() != 0) {
        ui_call_action_1();
    }
    uimsg_send_1c5b(26, 1, 0);
}
void ui_call_post_event_165(void) {
    const u32 v = ui_call_flag_b0() != 0 ? 1 : (ui_hs_scan_byte(ui_current_head()) ^ 1U);
    UiPostEvent(1, 165, v);
}

u8 ui_call_kind_match(u32 kind, u32 b, u32 c, u32 d) {
    switch (kind) {
    case 0: return c == 3 || (c == 2 && b == 3) ? 1 : 0;
    case 1: return c == 2 && b == 1 ? 1 : 0;
    case 2: return c == 2 && d == 1 ? 1 : 0;
    default: return 0;
    }
}

u32 ui_call_code_map(u32 x) { return x == 1 || x == 2 ? x : 0; }
