// ui/screens/home/home_lines.h: the home screen's two display lines and their rotation. Each line
// is a small rotating list of up to six entries: with more than one displayable entry they take
// turns, one every three seconds. A composition (home_compose.h) clears and refills the lines,
// then home_lines_commit hands the current entries to the home record and the idle reminder.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"

struct HomeRecord;

constexpr u32 HOME_LINE_ENTRIES = 6;
// An entry holds 73 characters and the terminator: a cut piece is 71 characters and "..".
constexpr u32 HOME_LINE_TEXT_CHARS = 73;
constexpr u32 HOME_LINE_TEXT_BYTES = HOME_LINE_TEXT_CHARS + 1;
constexpr u32 HOME_LINE_CUT_CHARS = 71;      // a longer piece: 71 characters then ".."
constexpr u32 HOME_LINE_WHOLE_CHARS = 72;    // a piece of this length or less is copied whole
constexpr u32 HOME_REMINDER_NONE = 205;
constexpr u32 HOME_ROTATION_MS = 3000;
constexpr u32 HOME_POSITION_TEXT_CHARS = 98;

struct HomeLineEntry {
    u8 pinned;     // displayable whatever the exclusion text is
    u8 visible;    // computed before each rotation
    u32 next_time; // seconds since start: not shown again before
    u16 interval;  // seconds; 0: at every turn
    u32 reminder;  // UI event code of the idle reminder; HOME_REMINDER_NONE: none
    char text[HOME_LINE_TEXT_BYTES];  // empty: a free entry
};

struct HomeLine {
    u32 line_id;  // 1 upper, 2 lower
    u8 digits;
    u8 tagged;
    u8 current;
    u8 shown_count;
    HomeLineEntry entries[HOME_LINE_ENTRIES];
};

extern HomeLine home_line_upper;
extern HomeLine home_line_lower;

void line_clear(HomeLine *line);
// Returns the first entry written, or HOME_LINE_ENTRIES when append is set and the line is full.
u32 line_set_texts(const char *text, HomeLine *line, u32 append);
void line_add_text_id(u32 text_id, u16 interval);
void line_add_text_id_if(u32 flag);
void line_message_notice(u32 kind);
void line_merge_into_upper(void);
void line_merge_into_lower(void);
void line_set_upper_from_id(u32 text_id);
void line_upper_from_engine_text(void);
void line_add_position_text(HomeRecord *record);
void line_prefix_with_head_name(u8 head, char *text, u32 size);

u32 line_count_visible(HomeLine *line, u8 *needs_rotation, u8 *rotate_now);
void line_rotate(HomeLine *line, u32 reset);
void rotation_restart(void);
void rotation_stop(void);
u32 rotation_running(void);
void home_lines_set_sticky(const char *text);  // the next rotation brings this text to the front

void home_lines_commit(HomeRecord *record, PwWindow *window, HomeLine *upper, HomeLine *lower,
                       u32 channel_number, u32 number_hidden);

// Start and tests: lines, counts, sticky text; the rotation timer stopped.
void home_lines_reset(void);

// The seconds clock of the rotation (whole seconds since start).
u32 home_lines_now_s(void);

enum : s32 {
    HOME_LINES_EVLOG_MERGE_UPPER = 391,  // the target entry was not free
    HOME_LINES_EVLOG_MERGE_LOWER = 424,
};
