// ui/screens/level_bar.h: the level bar window: a child window (of a dialog) that shows a value
// between a minimum and a maximum as a horizontal bar in a frame, with a label at each end and a
// caption above them. Its creator sets its values; it repaints itself from its record.
//
// Style 0 draws nothing, 1 a bar filled from the left, 2 a slider knob; another style is drawn
// as style 1 with an event. A minimum not below the maximum is recorded and drawn as an empty
// bar (the knob at the left end); a value outside the range is recorded and drawn clamped to it.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_window.h"

constexpr u32 LEVEL_BAR_CAPTION_BYTES = 41;
constexpr u32 LEVEL_BAR_BAR_ENTRY = 31;    // layout entry of the bar's colour
constexpr u32 LEVEL_BAR_FRAME_ENTRY = 32;  // layout entry of the frame's colour

struct LevelBarRecord {
    UiScreenHead head;
    char caption[LEVEL_BAR_CAPTION_BYTES];
    u32 left_text_id;
    u32 right_text_id;
    u16 value;
    u16 maximum;
    u16 minimum;
    u32 style;
    u32 bar_colour;    // colour role
    u32 frame_colour;  // colour role
};

void level_bar_create(PwWindow *parent, s16 x, s16 y, s16 width, s16 height, PwWindow **out);
LevelBarRecord *level_bar_record(PwWindow *window);  // null for another window
void level_bar_set(LevelBarRecord *record, const char *caption, u32 left_text_id,
                   u32 right_text_id, u16 value, u16 maximum, u16 minimum, u32 style);
s32 level_bar_proc(PwEvent *event);
void level_bar_paint(PwGC *gc);

// The bar's horizontal measures for a window width: the margin (a sixteenth of the width), the
// inner width (between the frame's two-pixel sides) and the filled width of value.
struct LevelBarSpan {
    s16 margin;
    s16 inner;
    s16 filled;
};
LevelBarSpan level_bar_span(s16 width, u16 value, u16 minimum, u16 maximum);

enum : s32 {
    LEVEL_BAR_EVLOG_STYLE = 208,  // (style, 0): an unknown style, drawn as style 1
    LEVEL_BAR_EVLOG_RANGE = 182,  // (minimum, maximum): the minimum is not below the maximum
    LEVEL_BAR_EVLOG_VALUE = 185,  // (value, maximum): the value is outside the range
};
