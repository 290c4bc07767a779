// ui/screens/scr_softkey_bar.h: the soft-key label bar, the strip at the bottom of the display
// that tells what the soft keys do. One window (screen kind 10), created once and shared by every
// screen: each screen hands it its labels when it paints. It shows two labels (left and right)
// with the scroll marks between them, a middle text between "<<" and ">>", or, on displays whose
// geometry has four soft-key fields, up to four labels with the texts of the head's programmable
// keys 2 and 3.
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_window.h"

constexpr u32 SCR_SOFTKEY_BAR_KIND = 10;
constexpr u32 SCR_SOFTKEY_LABEL_FONT = 13;
constexpr u32 SCR_SOFTKEY_ARROW_FONT = 14;
constexpr u32 SCR_SOFTKEY_MARK_FONT = 10;
constexpr u32 SCR_SOFTKEY_MARK_GLYPH = 36;         // the key mark of keys 2 and 3
constexpr u32 SCR_SOFTKEY_UP_GLYPH = 111;          // something before or above
constexpr u32 SCR_SOFTKEY_DOWN_GLYPH = 112;        // something after or below
constexpr u32 SCR_SOFTKEY_TEXT_BYTES = 20;
constexpr u32 SCR_SOFTKEY_KEY_TEXT_BYTES = 17;
constexpr u32 SCR_SOFTKEY_MIDDLE_BYTES = 34;       // "<<  " + text + "  >>"
constexpr u32 SCR_SOFTKEY_NO_OVERRIDE = 0xFFFFFFFFu;  // no override background

// A label as the bar keeps it: its colour (a colour role, from the label's layout entry) and its
// text.
struct SoftKeyLabel {
    u32 colour;
    char text[SCR_SOFTKEY_TEXT_BYTES];
};

struct SoftKeyField {
    u32 colour;
    char text[SCR_SOFTKEY_KEY_TEXT_BYTES];
    u8 mark;  // draw the key mark even when the head does not ask for it
};

struct SoftKeyBar {
    UiScreenHead head;  // kind 10; colours from layout entries 12 and 13
    SoftKeyLabel left;
    SoftKeyLabel right;
    SoftKeyLabel middle;
    SoftKeyField key2;
    SoftKeyField key3;
    u8 key_labels_shown;
    u32 left_arrow;   // 1: drawn
    u32 right_arrow;  // 1: drawn
    u32 override_background;  // a colour, or SCR_SOFTKEY_NO_OVERRIDE
};

// Creates the bar at the bottom of parent (once; later calls answer the bar), unmapped.
PwWindow *scr_softkey_bar_create(PwWindow *parent, u32 screen_id, u32 a, u32 b);
PwWindow *scr_softkey_bar_window(void);   // the bar, or null
SoftKeyBar *scr_softkey_bar_record(void);  // its record, or null

// The two labels (24-byte screen labels: the layout entry of the label's class, then the text),
// the two scroll marks, the override background (SCR_SOFTKEY_NO_OVERRIDE for none) and whether
// the programmable keys' labels show. The middle text empties; keys 19 and 20 go back to the keys.
void scr_softkey_bar_set(const ScrSoftKeyLabel *left, const ScrSoftKeyLabel *right, u8 left_arrow,
                         u8 right_arrow, u32 override_background, u8 key_labels_shown);
// Three labels and no marks: 1 when the layout has four fields (keys 19 and 20 then act for the
// middle text), else 0.
u8 scr_softkey_bar_set3(const ScrSoftKeyLabel *left, const ScrSoftKeyLabel *right,
                        const ScrSoftKeyLabel *middle, u32 override_background);
// Reloads the texts and colours of the current head's programmable keys 2 and 3.
void scr_softkey_bar_load_key_labels(void);
void scr_softkey_bar_set_key2_mark(u8 flag);
void scr_softkey_bar_set_key3_mark(u8 flag);
void scr_softkey_bar_show(void);
void scr_softkey_bar_hide(void);
void scr_softkey_bar_redraw(void);
void scr_softkey_bar_repaint_if_dirty(void);
// The bar's height the screens leave free for it: 0 without a bar.
s16 scr_softkey_bar_height(const PwWindow *window);
// Where a text of width w starts in the left label field of the bar window.
s16 scr_softkey_text_x(const PwWindow *window, u32 width);
void scr_softkey_bar_paint(PwGC *gc);

// The soft-key bar's default right key: its target and label id.
void scr_softkey_default_right(u32 *target, u16 *label);
// The head's override of the left soft key: with use_default 0 and the current head asking for it,
// target 428 and label 16; 1 when it took the key.
u8 scr_softkey_head_override(u32 use_default, u32 *target, u16 *label);

// Where the two-field layout starts the left label (the larger of the padding and the label
// centre minus half the text) and the right label (mirrored, never past the bar's edge).
s16 scr_softkey_left_x(s16 bar_w, s16 pad, u32 centre_pct, u32 text_w);
s16 scr_softkey_right_x(s16 bar_w, u32 centre_pct, u32 text_w);

enum : s32 {
    SCR_SOFTKEY_EVLOG_NO_WINDOW = 10390,  // (screen id, 0): the bar's window could not be made
};
