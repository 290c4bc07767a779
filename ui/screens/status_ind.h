// ui/screens/status_ind.h: the status bar's indicators.
//
// An indicator is one icon of the status bar (ui/screens/status_bar.h): a small record and a
// five-operation table. Kinds 1 to 20 are single indicators; 21 to 28 are pairs that put two
// kinds into one place and choose, at every draw, which of them draws. Glyphs are codes of the
// icon font (font 10); code 32 draws nothing. Per-kind flags are module state: they outlive the
// objects, and a new object shows the current flags at once.
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_gc.h"

struct StatusIndicatorOps {
    void (*draw)(void *object, PwGC *gc, u32 step);  // step: 0, or the icon test's step
    void (*refresh)(void *object);                   // re-reads the state the kind caches
    void (*destroy)(void *object);                   // frees the object (and a pair's members)
    void (*set_position)(void *object, s16 x, s16 y, u32 width);
    u8 (*test_frame_count)(void);                    // pictures the kind shows in the icon test
};

// The common head of every indicator record.
struct StatusGlyphIndicator {
    s16 x;
    s16 y;
    u32 width;
    u32 glyph;  // the cached glyph of kinds that cache one (initially 32)
};

constexpr u32 SCR_GLYPH_NONE = 32;

// A tally of what the indicators draw: while one is set, every glyph and text an indicator draws
// folds its place, font, pen and codes into `fold` (FNV-1a over words), and with `draw` false
// nothing reaches the context. Equal folds are equal pictures of the indicators; the bar tells
// with it whether a blink tick changes what it shows. Null: the indicators draw as usual.
struct StatusDrawTally {
    u32 fold;
    bool draw;
};
void scr_status_ind_set_tally(StatusDrawTally *tally);

// The layout's three operations per id; ids without an indicator answer width 0 and do nothing.
u32 scr_status_ind_width(const PwWindow *window, u32 id);
void scr_status_ind_create(u32 id);
void scr_status_ind_remove(u32 id);
// A kind's object created as a pair member (owner: the pair's id); null for ids with none.
void *scr_status_ind_member_create(u32 kind, u32 owner, const StatusIndicatorOps **ops);
// The pair check the bar's paint uses while a head dials: 1 when the pair keeps its picture
// hidden.
u8 scr_status_pair_hidden(u32 id);

// Refresh requests: to the owner pair when the kind was created as a member, else to the kind.
void scr_battery_ind_request_refresh(void);
void scr_ind2_request_refresh(void);
void scr_ind7_request_refresh(void);
void scr_ind9_request_refresh(void);
void scr_ind14_request_refresh(void);
void scr_ind17_request_refresh(void);
void scr_ind18_request_refresh(void);
void scr_ind20_request_refresh(void);

// State of the single-icon kinds.
void scr_ind3_set(u8 on);
u8 scr_ind3_get(void);
void scr_ind5_update(void);  // kind 5's flag := the user setting B
u8 scr_ind5_get(void);
void scr_ind6_set(u8 on);
u8 scr_ind6_get(void);
void scr_ind19_set(u8 on);
u8 scr_ind19_get(void);
void scr_ind8_set_value(u8 value);
u8 scr_ind8_value(void);
void scr_ind18_set_mode(u8 mode);  // the mode value of UI message 0x1D22
u8 scr_ind18_mode(void);
// Configuration flags of kinds 9, 16 and 17 (database 2, read when it is open); each load
// answers whether the kind shows at all.
u8 scr_ind9_load_config(void);
u8 scr_ind9_enabled(void);
u8 scr_ind16_load_config(void);
u8 scr_ind17_load_config(void);
u8 scr_ind25_configured(void);  // kind 9's flag or one of kind 16's two
// The signal indicator's switches.
void scr_signal_update_enabled(u32 radio_kind);
void scr_signal_load_numeric(void);  // NV item 102, one byte, at the bar's creation
u8 scr_signal_numeric(void);

void scr_ind8_update(void);
u8 scr_ind16_active(void);
u8 scr_ind17_active(void);
void scr_signal_ind_request_refresh(void);
void scr_activity_ind_request_refresh(void);
void scr_activity_ind_set_alternate(u8 on);
void scr_signal_set_hidden(u8 hidden);
void scr_signal_set_numeric(u8 value);  // kept in NV item 102 (written only on a change)

// The pictures the refreshes compute.
// The battery's glyph: a level (0..4, above 4 full) or external power, which swaps with glyph
// 152 at every refresh unless the low flag is set; *toggle is the swap's state (initially 1).
u32 scr_battery_glyph(u8 present, u32 level, bool external, bool low, u8 *toggle);
// The signal's bars "1".."8" (codes 49..56) or 32: from the quality when it is valid, else from
// the level in dBm (one bar at -120, one more every 5 dB, eight from -84).
u8 scr_signal_glyph(s16 level, u16 quality, u8 valid);
// The level in dBm as text; empty below -140 or above four characters.
void scr_signal_text(s16 level, char out[5]);
// The letter indicator's text: "A".."Z" up to 25, then two letters in base 26 ("AA" for 26).
void scr_letter_text(u8 value, char out[4]);

enum : s32 {
    SCR_IND_EVLOG_ACTIVITY_STATE_A = 247,  // (state, 0): an activity state above 6
    SCR_IND_EVLOG_ACTIVITY_STATE_B = 212,
};
