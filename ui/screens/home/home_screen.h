// ui/screens/home/home_screen.h: the home screen (screen id 1, kind 1 of the screen table): its
// record, its two windows (the home window and the main area inside it), its reduced form
// (screen id 267) and its painting. It stays open for the whole life of the user interface; every
// other screen opens above it. What it shows is composed by home_compose.h into the two display
// lines of home_lines.h; its keys are home_keys.h, its UI and internal messages home_messages.h.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/list_client.h"
#include "ui/screens/scr_window.h"

constexpr u32 HOME_TEXT_BYTES = 61;     // upper_text, lower_text
constexpr u32 HOME_NUMBER_BYTES = 73;   // number_text
constexpr u32 HOME_LINE_FLAGS = 4;      // digits, tagged, needs rotation, shown count
constexpr u8 HOME_BOX_MARK = 0x12;      // splits a lower text: the part after it in an inverted box
constexpr u32 HOME_TEXT_REDUCED = 674;  // the reduced form's short text

// The record of the home window.
struct HomeRecord {
    UiScreenHead head;  // screen_id 1 or 267; colours from layout entries 2 and 3
    u8 status_bar_shown;
    u8 softkey_bar_shown;
    char upper_text[HOME_TEXT_BYTES];
    char lower_text[HOME_TEXT_BYTES];
    u8 upper_flags[HOME_LINE_FLAGS];
    u8 lower_flags[HOME_LINE_FLAGS];
    char number_text[HOME_NUMBER_BYTES];
    u8 number_wanted;
    PwWindow *main_area;
    ListViewHandle browse;  // the list view of the home screen's browse
    u8 browse_in_list;      // the browse stays in the list (a key takes the item)
    u8 key_highlight_left;
    u8 key_highlight_right;
    u8 alert_colour;  // paint the background in the alert colour
};

// The record of the main area: filled by the home paint before the main area paints.
struct MainAreaRecord {
    UiScreenHead head;
    u8 single_line;
    u8 emphasis;
    u8 progress;
    char upper_text[HOME_TEXT_BYTES];
    char lower_text[HOME_TEXT_BYTES];
    u8 upper_flags[HOME_LINE_FLAGS];
    u8 lower_flags[HOME_LINE_FLAGS];
    char number_text[HOME_NUMBER_BYTES];
};

// The kind 1 creator of scr_open: the home window with its main area, unmapped until scr_open
// maps it; null without a parent.
PwWindow *home_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
// The reduced form (screen id 267): only a short text (UI text 674 with_text, else none).
void home_reduce(PwWindow *window, u32 with_text);
// 1 when the window has a record whose screen kind equals kind.
u32 home_is_kind(const PwWindow *window, u32 kind);
HomeRecord *home_record(const PwWindow *window);  // null unless a home window (kind 1)
PwWindow *home_window(void);                       // the open home window, or null

// Layout helpers.
s32 centre_offset(s32 width, s32 text_width);       // 0 when the text is wider
s32 right_offset(const PwWindow *window, s32 width);  // window width - width - 4
s32 right_edge(const PwWindow *window, s32 width);    // window width - width

// Paint and event procedures.
void home_paint(PwGC *gc);
void home_reduced_paint(PwGC *gc);
void main_area_paint(PwGC *gc);
s32 main_area_proc(PwEvent *event);
s32 home_proc(PwEvent *event);  // every event answers 1

// Layout entries the home screen paints with.
constexpr u32 HOME_LAYOUT_BACKGROUND = 2;
constexpr u32 HOME_LAYOUT_FOREGROUND = 3;
constexpr u32 HOME_LAYOUT_ALERT = 23;

// Internal message the focus-in sends to task 8 (one byte 0).
constexpr MessageId HOME_MSG_FOCUS_COMPOSE = 0x8057;
