// ui/screens/scr_window.h: window contexts, screen opening by screen id, screen levels, the
// selection marks of the screen records, and key words.
//
// Every screen, bar and dialog is a window of the window library (ui/pw/) that carries a screen
// record. A window context is a window in storage the screens allocate on the task heap; its
// `user` field holds the screen record, which the context owns. The record begins with the screen
// head below, copied from the template the screen table gives for the screen id; the screen's own
// fields follow it. A context is freed on the library's last event for it (unlinked), never
// before.
//
// Key words: bits 0..24 the key code, bits 25..27 the action (3 for ordinary presses and
// releases), bits 28..31 the class (0 a press, 1 the end of a press).
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"

constexpr u32 SCR_SCREEN_ID_LAST = 443;
constexpr u32 SCR_SCREEN_HOME = 1;
constexpr u32 SCR_SCREEN_HOME_REDUCED = 267;
constexpr u32 SCR_MENU_SCREEN_FIRST = 426;  // 426..443: menus built from display records
constexpr u32 SCR_MENU_SCREEN_LAST = 443;
constexpr u32 SCR_KIND_LAST = 12;
constexpr u32 SCR_SOFTKEY_LABEL_BYTES = 24;
constexpr u32 SCR_TARGET_NONE = 1;  // a soft-key target with no action

// A soft-key label: a colour byte by the label's class, the text and its padding.
struct ScrSoftKeyLabel {
    u8 bytes[SCR_SOFTKEY_LABEL_BYTES];
};

// The head every screen record begins with (the screen template has exactly this layout).
struct UiScreenHead {
    u32 screen_id;    // 0..443
    u32 screen_kind;  // 0..12
    u32 node;         // the node code the screen was opened for
    PwPaintProc paint_proc;
    // The pens of the screen's colour roles (roles 0 and 1 unless the screen chooses others): 1
    // ink, 0 paper (scr_pen_role).
    u32 background_colour;
    u32 foreground_colour;
    u8 repaint_pending;
    ScrSoftKeyLabel left_key_label;
    ScrSoftKeyLabel right_key_label;
    u32 left_key_target;  // a screen id or action number; SCR_TARGET_NONE: no action
    u32 right_key_target;
    u8 key_highlight;
    u16 list_number;
    u32 updown_function;  // 0..16
    u32 updown_target;
    u32 entry_screen_id;
    u32 argument;
    void *extra_buffer;  // one further heap buffer, freed with the record; or null
    u8 sel_owner;
    u8 sel_answered;
    u8 sel_stale;
    u16 sel_number;
    u32 view_style;  // the list view's style word (0: the profile's margins apply)
    u8 view_margin;  // the list view's margin when its style is set
    u32 title_text_id;
    u32 status_bar_mode;
    // The screen manager's common fields (ui/screens/scr_manager.h).
    u32 aux_value;
    u32 selection_value;
    u8 table_byte;
    u8 busy;        // a list screen at work: not idle
    u8 not_normal;  // opened outside normal operation
    // A pre-event hook (scr_set_hook): called first for every event; nonzero ends the handling.
    // own_proc is then the screen's own procedure.
    PwEventProc pre_hook;
    PwEventProc own_proc;
    char title[41];
};

struct UiWindowContext {
    PwWindow window;  // first: a context pointer is a window pointer
};

// Allocates a zeroed context and a zeroed record of record_size bytes (at least the head),
// creates the window under parent (x, y relative to it), copies the template into the head when
// given and stores the record in the window's user field. Neither mapped nor focused.
PwWindow *scr_window_create(PwWindow *parent, s16 x, s16 y, s16 width, s16 height,
                            const UiScreenHead *screen_template, u32 record_size);
// The same at the parent's own stored position and size.
PwWindow *scr_window_create_from_template(PwWindow *parent, const UiScreenHead *screen_template,
                                          u32 record_size);
// Frees the record's extra buffer, the record and the context; on the unlinked event only.
void scr_window_free(PwWindow *context);
s32 scr_window_destroy(PwWindow *window);  // 0 always
s32 scr_close_levels(PwWindow *window, u32 levels);  // 1 when a window was destroyed
PwWindow *scr_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node, const void *descriptor);
PwWindow *scr_open_local(PwWindow *parent, u32 screen_id, u32 arg);
PwWindow *scr_open_for(PwWindow *parent, u32 screen_id, u32 arg, u32 node);

UiScreenHead *scr_head(const PwWindow *window);  // the record's head, or null

void scr_sel_mark_requested(PwWindow *window);
void scr_sel_take(PwWindow *window);
u8 scr_sel_find_owner(PwWindow *window);
void scr_sel_mark_stale_all(void);
s32 scr_sel_release(PwWindow *window);
u8 scr_sel_answer(PwWindow *window, u16 answer);
s32 scr_sel_awaiting(PwWindow *window);
u16 scr_sel_number(PwWindow *window);
void scr_sel_set_number(PwWindow *window, u16 number);

void scr_clear_window(PwGC *gc);  // fills the context's window with the context's colour

u32 key_make_word(u32 code, u32 key_class, u32 action);
constexpr u32 key_word_code(u32 word) { return word & 0x1FFFFFFu; }
constexpr u32 key_word_class(u32 word) { return word >> 28; }

enum : s32 {
    SCR_WINDOW_EVLOG_DESTROY_NULL = 286,
    SCR_WINDOW_EVLOG_DESTROY_ORPHAN = 297,
    // (screen id, 0): a close of the base screen (the home screen), which stays: the screens are
    // rebuilt from it and only the display's shutdown ends it.
    SCR_WINDOW_EVLOG_DESTROY_BASE = 1373,
    SCR_WINDOW_EVLOG_KIND0 = 543,
    SCR_WINDOW_EVLOG_KIND2 = 499,
    SCR_WINDOW_EVLOG_KIND5 = 539,
    SCR_WINDOW_EVLOG_KIND8 = 515,
    // (screen id, kind): a screen not built yet, or one its creator refused, did not open; the
    // screen shown stays. The bars and the clock (kinds 9 to 12) are not recorded.
    SCR_WINDOW_EVLOG_NOT_OPENED = 5430,
};

// The pen the screens keep for a colour: 1 (ink) when uisvc_gc_set_colour gives a context a pen
// that sets the one-bit panel's pixel (a first colour byte of 0), else 0 (paper). foreground: 1
// for text and lines, 0 for fills behind them; element: a colour role's colour, or null.
u32 scr_pen_role(u32 foreground, const PwColour *element);
