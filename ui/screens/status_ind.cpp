// ui/screens/status_ind.cpp: the status bar's indicators: the single kinds 1 to 20 and the
// pairs 21 to 28.
#include "ui/screens/status_ind.h"

#include <cstring>
#include <initializer_list>

#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "ui/screens/msg_alert.h"
#include "storage/nvdefer.h"
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_mirror.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_battery.h"
#include "ui/engine/ui_reactions.h"
#include "ui/engine/ui_settings.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/engine/uisvc_profile.h"
#include "ui/screens/msgstore_list.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/status_bar.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 FONT = SCR_STATUS_FONT;
constexpr u32 TEXT_FONT = 1;
constexpr u32 KINDS = 21;  // kinds 1..20
constexpr u32 NV_SIGNAL_NUMERIC = 102;
constexpr u32 FIELD_IND16_A = 0x22634;
constexpr u32 FIELD_IND16_B = 0x22635;
constexpr u32 FIELD_IND17_A = 0x22637;
constexpr u32 FIELD_IND17_B = 0x22638;
constexpr u32 FIELD_IND9 = 0x25302;
constexpr u32 FIELD_SIGNAL = 0x25303;
constexpr u32 ACTIVITY_MS = 500;

const PwColour kRed = {255, 0, 0};
const PwColour kGreen = {25, 178, 25};

// One record for every single kind: the common head, then what some kinds keep of their own.
struct IndObject {
    StatusGlyphIndicator g;
    u32 kind;
    char text[5];  // signal: the level in dBm
    s16 text_x;
    u8 text_x_valid;
    Timer *timer;  // activity
    u32 state;     // activity: 0..6
    u8 centre_valid;  // letter
    s16 centre_x;
};

struct PairObject {
    s16 x;
    s16 y;
    u32 width;
    u32 id;
};

struct PairMember {
    void *object;
    const StatusIndicatorOps *ops;
    u8 frames;  // 0: not read yet
};

struct PairState {
    PairMember first;
    PairMember second;
};

// Module state of the kinds.
u32 g_owner[KINDS];
u8 g_flag3, g_flag5, g_flag6, g_flag19, g_value8, g_mode18;
u8 g_battery_toggle = 1;
u8 g_ind16_a = 0, g_ind16_b = 1, g_ind17_a, g_ind17_b;
u8 g_ind9_flag = 1;
u8 g_signal_enabled, g_signal_hidden, g_signal_numeric;
u8 g_activity_alternate;
PairState g_pair[SCR_STATUS_IDS];

u8 head(void) { return ui_current_head(); }
bool colour_display(const PwGC *gc) {
    return uisvc_window_profile(gc->window) == &display_profile_colour;
}

// The tally of what the indicators draw, while the bar keeps one.
StatusDrawTally *g_tally;

void fold(u32 v) { g_tally->fold = (g_tally->fold ^ v) * 16777619u; }

// Folds a draw at (x, y) with the context's font and pen into the tally; true when the draw is
// only tallied.
bool tallied(const PwGC *gc, s16 x, s16 y) {
    if (g_tally == nullptr) {
        return false;
    }
    fold(static_cast<u16>(x) | static_cast<u32>(static_cast<u16>(y)) << 16);
    fold(static_cast<u32>(reinterpret_cast<uintptr_t>(gc->font)));
    const PwColour *pen = gc->pen != nullptr ? gc->pen : &pw_default_pen;
    fold(pen->r | static_cast<u32>(pen->g) << 8 | static_cast<u32>(pen->b) << 16);
    return !g_tally->draw;
}

void glyph_at(PwGC *gc, s16 x, s16 y, u32 code) {
    if (code == SCR_GLYPH_NONE) {
        return;
    }
    uisvc_gc_set_font(gc, FONT);
    const bool only_tallied = tallied(gc, x, y);
    if (g_tally != nullptr) {
        fold(code);
    }
    if (!only_tallied) {
        scr_draw_glyph(gc, x, y, code);
    }
}

void text_at(PwGC *gc, s16 x, s16 y, const char *text) {
    const bool only_tallied = tallied(gc, x, y);
    if (g_tally != nullptr) {
        for (const char *c = text; *c != '\0'; ++c) {
            fold(static_cast<u8>(*c));
        }
        fold(0x100);  // the end of the text
    }
    if (!only_tallied) {
        scr_draw_text(gc, x, y, text);
    }
}

void glyph(PwGC *gc, const IndObject *o, u32 code) { glyph_at(gc, o->g.x, o->g.y, code); }

void glyph_in(PwGC *gc, const IndObject *o, u32 code, const PwColour *colour) {
    const PwColour *pen = gc->pen;
    gc->pen = colour;
    glyph(gc, o, code);
    gc->pen = pen;
}

u32 advance(const PwWindow *w, u32 code) {
    const s8 a = uisvc_glyph_advance(w, FONT, code);
    return a > 0 ? static_cast<u32>(a) : 0;
}
u32 bitmap_width(const PwWindow *w, u32 code) {
    const s8 a = uisvc_glyph_width(w, FONT, code);
    return a > 0 ? static_cast<u32>(a) : 0;
}
u32 larger(u32 a, u32 b) { return a > b ? a : b; }

u32 refresh_target(u32 kind) { return g_owner[kind] != 0 ? g_owner[kind] : kind; }

// ---------------------------------------------------------------------------------------------
// Operations every single kind shares.

void set_position(void *object, s16 x, s16 y, u32 width) {
    auto *o = static_cast<IndObject *>(object);
    o->g.x = x;
    o->g.y = y;
    o->g.width = width;
    o->text_x = x;
    o->text_x_valid = 0;
    o->centre_valid = 0;
}
void destroy_plain(void *object) { mem_free(object); }
void refresh_none(void *) {}
u8 frames_1(void) { return 1; }
u8 frames_2(void) { return 2; }

// Kinds drawn from a flag: the glyph when the condition holds, or in any icon-test picture.
template <u32 Kind>
void draw_flag(void *object, PwGC *gc, u32 step) {
    const auto *o = static_cast<const IndObject *>(object);
    bool on = false;
    u32 code = 0;
    switch (Kind) {
    case 3: code = 101; on = g_flag3 == 1; break;
    case 5: code = 109; on = g_flag5 != 0; break;
    case 6: code = 108; on = g_flag6 == 1; break;
    case 8: code = 107; on = g_value8 != 0; break;
    case 15: code = 33; on = false; break;
    case 18:
        code = 89;
        on = g_mode18 == 2 || (g_mode18 == 1 && scr_status_bar_blink_phase() == 1);
        break;
    case 19: code = 118; on = g_flag19 == 1; break;
    case 20: code = 114; on = msg_unread_flag() == 1; break;
    default: break;
    }
    if (on || step != 0) {
        glyph(gc, o, code);
    }
}

template <u32 Kind>
constexpr StatusIndicatorOps kFlagOps = {draw_flag<Kind>, refresh_none, destroy_plain,
                                         set_position, frames_1};

// Kind 7: its refresh always clears the glyph; only the icon test shows it.
void draw7(void *object, PwGC *gc, u32 step) {
    const auto *o = static_cast<const IndObject *>(object);
    if (step == 0) {
        glyph(gc, o, o->g.glyph);
    } else {
        glyph(gc, o, (step & 1u) != 0 ? 113 : 110);
    }
}
void refresh7(void *object) { static_cast<IndObject *>(object)->g.glyph = SCR_GLYPH_NONE; }
constexpr StatusIndicatorOps kOps7 = {draw7, refresh7, destroy_plain, set_position, frames_2};

// ---------------------------------------------------------------------------------------------
// Kind 13: the battery.

void battery_draw_level(PwGC *gc, const IndObject *o, u32 code) {
    if (!colour_display(gc)) {
        glyph(gc, o, code);
    } else if (code == 144) {
        glyph_in(gc, o, 144, &kRed);
    } else {
        glyph(gc, o, 144);
        glyph_in(gc, o, code, code == 145 ? &kRed : &kGreen);
    }
}

void draw13(void *object, PwGC *gc, u32 step) {
    const auto *o = static_cast<const IndObject *>(object);
    if (step == 0) {
        if (o->g.glyph != SCR_GLYPH_NONE) {
            battery_draw_level(gc, o, o->g.glyph);
        }
        return;
    }
    if (colour_display(gc)) {
        static const u32 kColour[6] = {149, 148, 147, 146, 145, 144};
        battery_draw_level(gc, o, kColour[step % 6]);
    } else {
        static const u32 kMono[8] = {149, 148, 147, 146, 145, 144, 150, 152};
        glyph(gc, o, kMono[step % 8]);
    }
}

void refresh13(void *object) {
    auto *o = static_cast<IndObject *>(object);
    const UiBatteryIndicator b = ui_bat_indicator();
    o->g.glyph = scr_battery_glyph(b.present, b.level, b.external != 0, b.low != 0,
                                   &g_battery_toggle);
}

u8 frames13(void) {
    PwWindow *bar = scr_status_bar_window();
    return bar != nullptr && uisvc_window_profile(bar) == &display_profile_colour ? 6 : 8;
}
constexpr StatusIndicatorOps kOps13 = {draw13, refresh13, destroy_plain, set_position, frames13};

// ---------------------------------------------------------------------------------------------
// Kind 8 (update), kind 2, kind 14, kinds 16 and 17.

u8 ind16_s(void) { return ui_hs_current_feature_20_seen(); }
u8 ind16_t(void) { return ui_hs_current_feature_20(); }

void draw16(void *object, PwGC *gc, u32 step) {
    const auto *o = static_cast<const IndObject *>(object);
    if (step != 0) {
        glyph(gc, o, (step & 1u) != 0 ? 40 : 41);
        return;
    }
    if (ind16_s() != 0) {
        if (ind16_t() != 0 && g_ind16_a != 0) {
            glyph(gc, o, 41);
        } else if (ind16_t() == 0 && g_ind16_b != 0) {
            glyph(gc, o, 40);
        }
    }
}
constexpr StatusIndicatorOps kOps16 = {draw16, refresh_none, destroy_plain, set_position, frames_2};

void draw17(void *object, PwGC *gc, u32 step) {
    const auto *o = static_cast<const IndObject *>(object);
    if (step != 0) {
        if ((step & 1u) == 0) {
            glyph_in(gc, o, 155, &kGreen);
        } else {
            glyph_in(gc, o, 156, &kRed);
        }
        return;
    }
    const u8 h = head();
    if (ui_hs_indicator_b_shown(h) != 0) {
        if (ui_hs_indicator_b_kind(h) != 0 && g_ind17_a != 0) {
            glyph_in(gc, o, 155, &kGreen);
        } else if (ui_hs_indicator_b_kind(h) == 0 && g_ind17_b != 0) {
            glyph_in(gc, o, 156, &kRed);
        }
    }
}
constexpr StatusIndicatorOps kOps17 = {draw17, refresh_none, destroy_plain, set_position, frames_2};

u8 ind16_active(void) {
    if (ind16_s() == 0) {
        return 0;
    }
    return ind16_t() != 0 ? g_ind16_a : g_ind16_b;
}
u8 ind17_active(void) {
    const u8 h = head();
    if (ui_hs_indicator_b_shown(h) == 0) {
        return 0;
    }
    return ui_hs_indicator_b_kind(h) != 0 ? g_ind17_a : g_ind17_b;
}

void draw2(void *object, PwGC *gc, u32 step) {
    const auto *o = static_cast<const IndObject *>(object);
    u32 code = SCR_GLYPH_NONE;
    if (step != 0) {
        static const u32 kTest[4] = {153, 154, 99, 98};
        code = kTest[step % 4];
    } else {
        const u8 h = head();
        if (ui_hs_any_free_activity() != 0) {
            if (ui_emerg_active() != 0 && ui_emerg_icon_flag_get() != 0) {
                code = 98;
            } else if (ui_hs_any_free_activity_param() == 0) {
                code = 98;
            } else {
                code = ui_hs_feature_11(h) != 0 ? 154 : 99;
            }
        } else if (ui_hs_feature_11(h) != 0) {
            code = 153;
        }
    }
    glyph_in(gc, o, code, &kRed);
}
u8 frames2(void) { return 4; }
constexpr StatusIndicatorOps kOps2 = {draw2, refresh_none, destroy_plain, set_position, frames2};

void refresh14(void *object) {
    auto *o = static_cast<IndObject *>(object);
    const u8 h = head();
    const u8 a = ui_head_arrangement_flag_get();
    const u8 b = ui_hs_call_byte_c(h) == 0 ? ui_hs_feature_2(h) : 1;
    if (ui_req_flag_op_state_2() != 0) {
        o->g.glyph = 81;  // "Q"
    } else if (a == 0 && (b & 1u) == 0) {
        o->g.glyph = SCR_GLYPH_NONE;
    } else if ((b & 1u) == 0) {
        o->g.glyph = 82;  // "R"
    } else {
        o->g.glyph = a == 1 ? 84 : 80;  // "T", "P"
    }
}

void draw14(void *object, PwGC *gc, u32 step) {
    const auto *o = static_cast<const IndObject *>(object);
    if (step != 0) {
        static const u32 kTest[9] = {81, 85, 82, 80, 84, 83, 86, 88, 87};
        glyph(gc, o, kTest[step % 9]);
        return;
    }
    const u8 h = head();
    const bool blinks = ui_hs_two_way(h) == 1 && ui_hs_head_type(h) == 2;
    if (!blinks || scr_status_bar_blink_phase() == 1) {
        glyph(gc, o, o->g.glyph);
    }
}
u8 frames14(void) { return 9; }
constexpr StatusIndicatorOps kOps14 = {draw14, refresh14, destroy_plain, set_position, frames14};

// ---------------------------------------------------------------------------------------------
// Kind 1 (signal strength), kind 11 (its marker), kind 4 (activity), kind 9 (letter).

void signal_text(PwGC *gc, IndObject *o, const char *text) {
    if (text[0] == '\0') {
        return;
    }
    if (o->text_x_valid == 0) {
        o->text_x = static_cast<s16>(o->g.x + static_cast<s16>(uisvc_text_ink_width(gc->window, TEXT_FONT, "1")));
        o->text_x_valid = 1;
    }
    uisvc_gc_set_font(gc, TEXT_FONT);
    text_at(gc, std::strlen(text) <= 3 ? o->text_x : o->g.x, o->g.y, text);
}

void draw1(void *object, PwGC *gc, u32 step) {
    auto *o = static_cast<IndObject *>(object);
    if (g_signal_enabled == 0 && step == 0) {
        return;
    }
    if (step == 0) {
        if (g_signal_numeric != 0) {
            signal_text(gc, o, o->text);
        } else {
            glyph(gc, o, o->g.glyph);
        }
        return;
    }
    const u32 k = step % 10;
    if (k <= 7) {
        glyph(gc, o, '1' + k);
    } else if (k == 8) {
        signal_text(gc, o, "-120");
    }
}

void refresh1(void *object) {
    auto *o = static_cast<IndObject *>(object);
    const u8 h = head();
    if (ui_hs_activity_allows(h) == 0 || g_signal_hidden != 0 || ui_hs_level_kind_is_5(h) != 0) {
        o->text[0] = '\0';
        o->g.glyph = SCR_GLYPH_NONE;
        return;
    }
    s16 level = 0;
    u16 quality = 0;
    u8 valid = 0;
    char label[8];
    ui_hs_level(h, &level, label, sizeof label, &quality, &valid);
    scr_signal_text(level, o->text);
    o->g.glyph = scr_signal_glyph(level, quality, valid);
}
u8 frames8(void) { return 8; }
constexpr StatusIndicatorOps kOps1 = {draw1, refresh1, destroy_plain, set_position, frames8};

void draw11(void *object, PwGC *gc, u32 step) {
    const auto *o = static_cast<const IndObject *>(object);
    const u8 h = head();
    u32 code = 74;
    bool beside = g_signal_numeric != 0;
    if (step == 0) {
        const u32 v = ui_hs_level_kind(h);
        switch (v) {
        case 0: case 1: case 6: code = ui_hs_req_byte(h) != 0 ? 161 : 74; break;
        case 2: code = 75; break;
        case 3: code = 77; break;
        case 4: code = 76; break;
        case 5: code = 78; break;
        default: code = 74; break;
        }
        if (!(ui_hs_req_kind(h) == 3 && ui_hs_entry_flag(h) != 0 && ui_hs_entry_word(h) == 0)) {
            return;
        }
    } else {
        static const u32 kTest[10] = {74, 161, 75, 77, 76, 74, 74, 74, 74, 78};
        code = kTest[step % 10];
        beside = beside || step % 10 == 8;
    }
    const s16 x = beside ? static_cast<s16>(o->g.x + uisvc_signal_marker_offset(gc->window) - 2)
                         : o->g.x;
    glyph_at(gc, x, o->g.y, code);
}
u8 frames6(void) { return 6; }
constexpr StatusIndicatorOps kOps11 = {draw11, refresh_none, destroy_plain, set_position, frames6};

void activity_advance(void *arg) {
    auto *o = static_cast<IndObject *>(arg);
    if (o->state <= 3) {
        o->state = (o->state + 1) & 3u;
        scr_status_bar_invalidate();
    }
}
// Only one activity object exists at a time: the timer's call finds it here.
IndObject *g_activity;
void activity_expired(void) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
        if (g_activity != nullptr) {
            activity_advance(g_activity);
        }
    });
}

void refresh4(void *object) {
    auto *o = static_cast<IndObject *>(object);
    const u8 h = head();
    u32 m = 3;
    if (ui_hs_call_kind_or_3(h, &m) == 0) {
        return;
    }
    if (ui_hs_type1_busy(h) != 0) {
        o->state = 6;
    } else if (ui_param_radio_kind_get() != 1 && ui_hs_call_active(h) == 0) {
        o->state = 6;
    } else if (m != 3) {
        o->state = 4;
    } else if (o->state > 3) {
        o->state = 0;
        tmr_start_periodic(o->timer, ACTIVITY_MS);
    }
    if (m == 3) {
        g_signal_hidden = ui_hs_head_type(h) == 0 ? 1 : 0;
    }
    if (o->state > 3) {
        g_signal_hidden = 0;
        tmr_stop(o->timer);
    }
}

void draw4(void *object, PwGC *gc, u32 step) {
    const auto *o = static_cast<const IndObject *>(object);
    if (step != 0) {
        const u32 n = ui_param_radio_kind_get() == 1 ? 5 : 9;
        const u32 k = step % n;
        glyph(gc, o, k == 0 ? 73 : 64 + k);
        return;
    }
    u8 a = 0;
    if (ui_param_radio_kind_get() != 1) {
        if (g_activity_alternate == 0 || ui_hs_call_byte_a(head(), &a) == 0) {
            return;
        }
    }
    const u32 base = a == 0 ? 65 : 69;
    switch (o->state) {
    case 0: case 1: case 2: case 3: glyph(gc, o, base + o->state); break;
    case 4:
        if (scr_status_bar_blink_phase() == 1) {
            glyph_in(gc, o, base, &kGreen);
        }
        break;
    case 5: glyph(gc, o, 73); break;
    case 6: break;
    default:
        evlog_record(a == 0 ? SCR_IND_EVLOG_ACTIVITY_STATE_A : SCR_IND_EVLOG_ACTIVITY_STATE_B,
                     CALLER, o->state, 0);
        break;
    }
}

void destroy4(void *object) {
    auto *o = static_cast<IndObject *>(object);
    g_signal_hidden = 0;
    if (o->timer != nullptr) {
        tmr_delete(&o->timer);
    }
    if (g_activity == o) {
        g_activity = nullptr;
    }
    mem_free(o);
}
u8 frames4(void) { return ui_param_radio_kind_get() == 1 ? 5 : 9; }
constexpr StatusIndicatorOps kOps4 = {draw4, refresh4, destroy4, set_position, frames4};

// The talk value when the head has one: the accessor writes only then, so two presets tell.
bool talk_value(u8 h, u8 *out) {
    u8 a = 0;
    u8 b = 0xFF;
    ui_hs_talk_u16(h, &a);
    ui_hs_talk_u16(h, &b);
    if (a == 0 && b == 0xFF) {
        return false;
    }
    *out = a;
    return true;
}

void draw9(void *object, PwGC *gc, u32 step) {
    auto *o = static_cast<IndObject *>(object);
    u32 v = 38;
    if (step == 0) {
        if (g_ind9_flag == 0) {
            return;
        }
        const u8 h = head();
        u8 ch = 0;
        if (ui_hs_call_active(h) != 0) {
            v = ui_hs_call_kind(h) != 3 ? ui_hs_call_u16_c(h) : ui_hs_call_u16_b(h);
        } else if (talk_value(h, &ch)) {
            v = ch;
        } else if (ui_hs_channel(h, &ch) != 0) {
            v = ch;
        } else {
            v = 0;
        }
    }
    char text[4];
    scr_letter_text(static_cast<u8>(v), text);
    uisvc_gc_set_font(gc, TEXT_FONT);
    s16 x = o->g.x;
    if (text[1] == '\0') {
        if (o->centre_valid == 0) {
            const s32 w = static_cast<s32>(uisvc_text_width_by_id(gc->window, TEXT_FONT, "W"));
            o->centre_x = static_cast<s16>(o->g.x + (static_cast<s32>(o->g.width) - w) / 2);
            o->centre_valid = 1;
        }
        x = o->centre_x;
    }
    text_at(gc, x, o->g.y, text);
}
constexpr StatusIndicatorOps kOps9 = {draw9, refresh_none, destroy_plain, set_position, frames_1};

// ---------------------------------------------------------------------------------------------
// The kinds by id.

const StatusIndicatorOps *kind_ops(u32 kind) {
    switch (kind) {
    case 1: return &kOps1;
    case 2: return &kOps2;
    case 3: return &kFlagOps<3>;
    case 4: return &kOps4;
    case 5: return &kFlagOps<5>;
    case 6: return &kFlagOps<6>;
    case 7: return &kOps7;
    case 8: return &kFlagOps<8>;
    case 9: return &kOps9;
    case 11: return &kOps11;
    case 13: return &kOps13;
    case 14: return &kOps14;
    case 15: return &kFlagOps<15>;
    case 16: return &kOps16;
    case 17: return &kOps17;
    case 18: return &kFlagOps<18>;
    case 19: return &kFlagOps<19>;
    case 20: return &kFlagOps<20>;
    default: return nullptr;
    }
}

void *kind_new(u32 kind, u32 owner) {
    auto *o = static_cast<IndObject *>(mem_alloc(sizeof(IndObject)));
    std::memset(o, 0, sizeof *o);
    o->g.glyph = SCR_GLYPH_NONE;
    o->kind = kind;
    g_owner[kind] = owner;
    if (kind == 6) {
        g_flag6 = 0;
    }
    if (kind == 4) {
        o->state = 5;
        o->timer = tmr_create_callback(activity_expired);
        g_activity = o;
    }
    return o;
}

u32 kind_width(const PwWindow *w, u32 kind) {
    switch (kind) {
    case 1: return uisvc_text_ink_width(w, TEXT_FONT, "-144");
    case 2: return advance(w, 98);
    case 3: return advance(w, 101);
    case 4: return advance(w, 104);
    case 5: return advance(w, 109);
    case 6: return advance(w, 108);
    case 7: return advance(w, 110);
    case 8: return advance(w, 107);
    case 9: return uisvc_text_width_by_id(w, TEXT_FONT, "AW");
    case 11: return advance(w, 78);
    case 13: return advance(w, 150);
    case 14: return advance(w, 86);
    case 15: return advance(w, 33);
    case 16: return advance(w, 40);
    case 17: return larger(bitmap_width(w, 155), bitmap_width(w, 156));
    case 18: return advance(w, 89);
    case 19: return advance(w, 118);
    case 20: return advance(w, 114);
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Pairs.

struct PairSpec {
    u32 first;
    u32 second;
};
constexpr PairSpec kPairs[8] = {{4, 19}, {1, 11}, {5, 17}, {15, 16},
                                {9, 16}, {18, 20}, {18, 7}, {6, 20}};
const PairSpec &pair_spec(u32 id) { return kPairs[id - 21]; }
bool is_pair(u32 id) { return id >= 21 && id <= 28; }

void member_draw(const PairMember &m, PwGC *gc, u32 step) {
    if (m.object != nullptr && m.ops != nullptr) {
        m.ops->draw(m.object, gc, step);
    }
}

// Alternation: a's member when only a holds, b's when only b; both: the blink phase chooses,
// phase 1 a's member.
void alternate(PairMember &a_member, PairMember &b_member, u8 a, u8 b, PwGC *gc) {
    if (a != 0 && b != 0) {
        member_draw(scr_status_bar_blink_phase() == 1 ? a_member : b_member, gc, 0);
    } else if (a != 0) {
        member_draw(a_member, gc, 0);
    } else if (b != 0) {
        member_draw(b_member, gc, 0);
    }
}

void mode_rule(PairState &p, bool second_wanted, PwGC *gc) {
    const u8 m = g_mode18;
    if (m == 1) {
        member_draw(p.first.object != nullptr ? p.first : (second_wanted ? p.second : PairMember{}),
                    gc, 0);
    } else if (second_wanted) {
        member_draw(p.second, gc, 0);
    } else if (m != 0) {
        member_draw(p.first, gc, 0);
    }
}

void pair_draw(void *object, PwGC *gc, u32 step) {
    const u32 id = static_cast<PairObject *>(object)->id;
    PairState &p = g_pair[id];
    if (step != 0 && id != 22) {
        PairMember &a = id == 21 ? p.second : p.first;
        PairMember &b = id == 21 ? p.first : p.second;
        if (a.frames == 0) {
            a.frames = a.ops != nullptr ? a.ops->test_frame_count() : 0;
            b.frames = b.ops != nullptr ? b.ops->test_frame_count() : 0;
        }
        const u8 total = static_cast<u8>(a.frames + b.frames);
        if (total == 0) {
            return;
        }
        const u8 k = static_cast<u8>(static_cast<s32>(step) % total);
        if (k < a.frames) {
            member_draw(a, gc, k + 1u);
        } else {
            member_draw(b, gc, static_cast<u32>(k - a.frames + 1));
        }
        return;
    }
    switch (id) {
    case 21: member_draw(g_flag19 != 0 ? p.second : p.first, gc, 0); break;
    case 22:
        member_draw(p.first, gc, step);
        member_draw(p.second, gc, step);
        break;
    case 23: alternate(p.first, p.second, g_flag5, ind17_active(), gc); break;
    case 24: alternate(p.first, p.second, 0, ind16_active(), gc); break;
    case 25: alternate(p.second, p.first, ind16_active(), g_ind9_flag, gc); break;
    case 26: mode_rule(p, msg_unread_flag() == 1, gc); break;
    case 27: {
        const auto *second = static_cast<const IndObject *>(p.second.object);
        mode_rule(p, second != nullptr && second->g.glyph != SCR_GLYPH_NONE, gc);
        break;
    }
    case 28: alternate(p.first, p.second, g_flag6, msg_unread_flag(), gc); break;
    default: break;
    }
}

void pair_refresh(void *object) {
    PairState &p = g_pair[static_cast<PairObject *>(object)->id];
    for (PairMember *m : {&p.first, &p.second}) {
        if (m->object != nullptr && m->ops != nullptr) {
            m->ops->refresh(m->object);
        }
    }
}

void pair_destroy(void *object) {
    PairState &p = g_pair[static_cast<PairObject *>(object)->id];
    for (PairMember *m : {&p.first, &p.second}) {
        if (m->object != nullptr && m->ops != nullptr) {
            m->ops->destroy(m->object);
        }
        *m = PairMember{};
    }
    mem_free(object);
}

void pair_set_position(void *object, s16 x, s16 y, u32 width) {
    auto *o = static_cast<PairObject *>(object);
    o->x = x;
    o->y = y;
    o->width = width;
    PairState &p = g_pair[o->id];
    for (PairMember *m : {&p.first, &p.second}) {
        if (m->object != nullptr && m->ops != nullptr) {
            m->ops->set_position(m->object, x, y, width);
        }
    }
}

// The bar asks a pair's count through the pair's ops, which carry no id: one table per pair.
template <u32 Id>
u8 pair_frames(void) {
    const PairState &p = g_pair[Id];
    const u8 a = p.first.ops != nullptr ? p.first.ops->test_frame_count() : 0;
    const u8 b = p.second.ops != nullptr ? p.second.ops->test_frame_count() : 0;
    return static_cast<u8>(a + b);
}
template <u32 Id>
constexpr StatusIndicatorOps kPairOps = {pair_draw, pair_refresh, pair_destroy, pair_set_position,
                                         pair_frames<Id>};
const StatusIndicatorOps *pair_ops(u32 id) {
    static const StatusIndicatorOps *const kTable[8] = {
        &kPairOps<21>, &kPairOps<22>, &kPairOps<23>, &kPairOps<24>,
        &kPairOps<25>, &kPairOps<26>, &kPairOps<27>, &kPairOps<28>};
    return kTable[id - 21];
}

void pair_create(u32 id) {
    auto *o = static_cast<PairObject *>(mem_alloc(sizeof(PairObject)));
    std::memset(o, 0, sizeof *o);
    o->id = id;
    PairState &p = g_pair[id];
    PairMember *made[2] = {};
    if (p.first.object == nullptr) {
        p.first.object = scr_status_ind_member_create(pair_spec(id).first, id, &p.first.ops);
        p.first.frames = 0;
        made[0] = &p.first;
    }
    if (p.second.object == nullptr) {
        p.second.object = scr_status_ind_member_create(pair_spec(id).second, id, &p.second.ops);
        p.second.frames = 0;
        made[1] = &p.second;
    }
    if (scr_status_bar_register(id, o, pair_ops(id)) == 0) {
        // Refused: nothing keeps the object, nor the members made for it. Members that were
        // there already belong to the pair on the bar.
        for (PairMember *m : made) {
            if (m != nullptr && m->object != nullptr && m->ops != nullptr) {
                m->ops->destroy(m->object);
            }
            if (m != nullptr) {
                *m = PairMember{};
            }
        }
        mem_free(o);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

u32 scr_status_ind_width(const PwWindow *window, u32 id) {
    if (window == nullptr || id == 0 || id >= SCR_STATUS_IDS) {
        return 0;
    }
    if (id == 22) {
        return uisvc_text_ink_width(window, TEXT_FONT, "-144");
    }
    if (is_pair(id)) {
        return larger(kind_width(window, pair_spec(id).first), kind_width(window, pair_spec(id).second));
    }
    return kind_width(window, id);
}

void scr_status_ind_create(u32 id) {
    if (is_pair(id)) {
        pair_create(id);
        return;
    }
    const StatusIndicatorOps *ops = kind_ops(id);
    if (ops == nullptr) {
        return;
    }
    void *o = kind_new(id, 0);
    if (scr_status_bar_register(id, o, ops) == 0) {
        ops->destroy(o);  // refused: nothing keeps it
    }
}

void scr_status_ind_remove(u32 id) {
    if (id == 16) {
        g_ind16_a = 0;
        g_ind16_b = 0;
    }
    scr_status_bar_remove(id);
}

void *scr_status_ind_member_create(u32 kind, u32 owner, const StatusIndicatorOps **ops) {
    const StatusIndicatorOps *k = kind < KINDS ? kind_ops(kind) : nullptr;
    *ops = k;
    return k != nullptr ? kind_new(kind, owner) : nullptr;
}

u8 scr_status_pair_hidden(u32 id) {
    switch (id) {
    case 25: return g_ind9_flag != 0 ? 1 : 0;
    case 26: case 28: return msg_unread_flag() == 1 ? 1 : 0;
    case 27: {
        const auto *second = static_cast<const IndObject *>(g_pair[27].second.object);
        return second != nullptr && second->g.glyph != SCR_GLYPH_NONE ? 1 : 0;
    }
    default: return 0;
    }
}

void scr_status_ind_set_tally(StatusDrawTally *tally) { g_tally = tally; }

void scr_battery_ind_request_refresh(void) { scr_status_bar_request_refresh(refresh_target(13)); }
void scr_ind2_request_refresh(void) { scr_status_bar_request_refresh(refresh_target(2)); }
void scr_ind7_request_refresh(void) { scr_status_bar_request_refresh(refresh_target(7)); }
void scr_ind9_request_refresh(void) { scr_status_bar_request_refresh(refresh_target(9)); }
void scr_ind14_request_refresh(void) { scr_status_bar_request_refresh(refresh_target(14)); }
void scr_ind17_request_refresh(void) { scr_status_bar_request_refresh(refresh_target(17)); }
void scr_ind18_request_refresh(void) { scr_status_bar_request_refresh(refresh_target(18)); }
void scr_ind20_request_refresh(void) { scr_status_bar_request_refresh(refresh_target(20)); }
void scr_signal_ind_request_refresh(void) { scr_status_bar_request_refresh(refresh_target(1)); }
void scr_activity_ind_request_refresh(void) { scr_status_bar_request_refresh(refresh_target(4)); }

void scr_ind3_set(u8 on) { g_flag3 = on; }
u8 scr_ind3_get(void) { return g_flag3; }
void scr_ind5_update(void) { g_flag5 = ui_setting_b(); }
u8 scr_ind5_get(void) { return g_flag5; }
void scr_ind6_set(u8 on) { g_flag6 = on; }
u8 scr_ind6_get(void) { return g_flag6; }
void scr_ind19_set(u8 on) { g_flag19 = on; }
u8 scr_ind19_get(void) { return g_flag19; }
u8 scr_ind8_value(void) { return g_value8; }
void scr_ind18_set_mode(u8 mode) { g_mode18 = mode; }
u8 scr_ind18_mode(void) { return g_mode18; }

void scr_ind8_update(void) {
    const u8 h = head();
    if (ui_hs_selected_group(h) != 0xFFFF && ui_hs_call_active(h) != 0 && ui_hs_call_kind(h) == 3 &&
        ui_hs_call_group(h) != ui_hs_selected_group(h)) {
        return;
    }
    const u32 a = ui_hs_value_a(h) - 1u;
    if (a <= 2) {
        g_value8 = 3;
        return;
    }
    const u32 t = ui_hs_operating_state(h);
    if (ui_hs_feature_12(h) != 0 && t <= 6) {
        const u32 sub = ui_hs_operating_sub(h);
        g_value8 = t == 0 || t == 3 || t == 4 || t == 6 || (t == 2 && (sub == 1 || sub == 3)) ? 2 : 0;
        return;
    }
    g_value8 = 0;
}

u8 scr_ind9_load_config(void) {
    if (ui_config_open() != 0) {
        g_ind9_flag = ui_config_field(FIELD_IND9, 8, g_ind9_flag) != 0 ? 1 : 0;
    }
    return g_ind9_flag;
}
u8 scr_ind9_enabled(void) { return g_ind9_flag; }

u8 scr_ind16_load_config(void) {
    if (ui_config_open() != 0) {
        g_ind16_a = ui_config_field(FIELD_IND16_A, 8, g_ind16_a) != 0 ? 1 : 0;
        g_ind16_b = ui_config_field(FIELD_IND16_B, 8, g_ind16_b) != 0 ? 1 : 0;
    }
    return g_ind16_a != 0 || g_ind16_b != 0 ? 1 : 0;
}

u8 scr_ind17_load_config(void) {
    if (ui_config_open() != 0) {
        g_ind17_a = ui_config_field(FIELD_IND17_A, 8, g_ind17_a) != 0 ? 1 : 0;
        g_ind17_b = ui_config_field(FIELD_IND17_B, 8, g_ind17_b) != 0 ? 1 : 0;
    }
    return g_ind17_a != 0 || g_ind17_b != 0 ? 1 : 0;
}
u8 scr_ind16_active(void) { return ind16_active(); }
u8 scr_ind17_active(void) { return ind17_active(); }

u8 scr_ind25_configured(void) {
    return g_ind9_flag != 0 || g_ind16_a != 0 || g_ind16_b != 0 ? 1 : 0;
}

void scr_signal_update_enabled(u32 radio_kind) {
    if (radio_kind == 1) {
        g_signal_enabled = 1;
    } else {
        g_signal_enabled = ui_config_open() != 0 && ui_config_field(FIELD_SIGNAL, 8, 0) != 0 ? 1 : 0;
    }
}
void scr_signal_set_hidden(u8 hidden) { g_signal_hidden = hidden; }

namespace {
// NV item 102 as a spaced writer: on a change, at most once a minute, and at power-down through
// the deferred writers' flush.
u8 g_nv_numeric_held[1];
NvSpacedItem g_nv_numeric{NV_SIGNAL_NUMERIC, 1, g_nv_numeric_held, TASK_UIMMI_ENGINE};
bool g_nv_numeric_registered;

void nv_numeric_flush(void) { nvdefer_spaced_flush(&g_nv_numeric); }
}  // namespace

void scr_signal_load_numeric(void) {
    u8 v = 0;
    (void)nvdefer_spaced_read(&g_nv_numeric, &v);  // a change still held for the flash first
    g_signal_numeric = v;
}
u8 scr_signal_numeric(void) { return g_signal_numeric; }


void scr_signal_set_numeric(u8 value) {
    g_signal_numeric = value;
    if (!g_nv_numeric_registered) {
        g_nv_numeric_registered = true;
        nvdefer_register(nv_numeric_flush);
    }
    nvdefer_spaced_write(&g_nv_numeric, &value);
}

void scr_activity_ind_set_alternate(u8 on) {
    g_activity_alternate = on;
    scr_activity_ind_request_refresh();
}

u32 scr_battery_glyph(u8 present, u32 level, bool external, bool low, u8 *toggle) {
    u32 code = SCR_GLYPH_NONE;
    if (present != 0) {
        code = level <= 4 ? 144 + level : 149;
    }
    if (external) {
        code = 150;
    }
    if (!low) {
        if (*toggle == 1) {
            *toggle = 0;
            code = 152;
        } else {
            *toggle = 1;
        }
    }
    return code;
}

u8 scr_signal_glyph(s16 level, u16 quality, u8 valid) {
    u32 bars = 0;
    if (valid != 0) {
        if (quality == 0) {
            return SCR_GLYPH_NONE;
        }
        bars = static_cast<u8>((2 * static_cast<s32>(quality)) / 25 + 1);
    } else {
        if (level < -120) {
            return SCR_GLYPH_NONE;
        }
        bars = level >= -84 ? 8u : static_cast<u32>((70 * (level + 120)) / 350 + 1);
    }
    return static_cast<u8>('0' + (bars > 8 ? 8 : bars));
}

void scr_signal_text(s16 level, char out[5]) {
    const u32 n = str_count_digits_signed(level);
    if (n > 4 || level < -140) {
        out[0] = '\0';
        return;
    }
    str_put_dec_n_signed(level, n, out);
    out[n] = '\0';
}

void scr_letter_text(u8 v, char out[4]) {
    if (v <= 25) {
        out[0] = static_cast<char>('A' + v);
        out[1] = '\0';
    } else {
        str_put_base26(v - 26u, 2, out, 4);
    }
}
