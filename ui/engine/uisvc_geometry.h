// ui/engine/uisvc_geometry.h: the display geometry's metrics the dialogs, lists and wrapped texts
// are laid out with: the dialog fonts, the icon and text insets, the number of dialog lines, the
// text alignment, the margins, the row gap and the list paddings, and the soft-key bar's
// placement. Each answers for the display of the window (or context) it is given: the 128 x 60
// monochrome display or the 240 x 180 colour display.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_window.h"

struct UiDialogFonts {
    u32 first;   // the dialog's text font
    u32 second;  // tried when a text does not fit in the first
};
struct UiInsets {
    s16 icon_spacing;  // on both sides of a dialog's icon
    s16 text_inset;    // left of a text without an icon
    s16 icon_inset;    // from the window's edge to the icon column
    u32 title_font;    // the title bar's font
};
UiDialogFonts uisvc_layout_dialog_fonts(const PwWindow *window);
UiInsets uisvc_layout_insets(const PwWindow *window);
u32 uisvc_layout_line_count(const PwWindow *window);  // 1..6
u32 uisvc_layout_text_align(const PwWindow *window);  // 1 centred, 2 right, other left
// The list geometry: left and right text margins, the gap between rows, the paddings above the
// first and below the last list row, the top margin of a row and its extra gap when spaced.
struct UiListMetrics {
    s16 left_margin;
    s16 right_margin;
    s16 row_gap;
    s16 pad_top;
    s16 pad_bottom;
    s16 top_margin;
    s16 extra_gap;
};
UiListMetrics uisvc_layout_metric(const PwWindow *window);
// The soft-key bar's placement: 2 the rows start below it, 3 it takes its whole height from the
// bottom, 4 it takes nothing, other values half of it from each side.
u32 uisvc_softkey_placement(const PwWindow *window);
// The title bar's geometry: the alignment of a screen's title (0 left, 1 centred, 2 right), the
// rows above and below its text, and the side space a fitted right text may take beside the
// bar's width.
struct UiTitleMetrics {
    u32 alignment;
    s16 padding;
    s16 side;
};
UiTitleMetrics uisvc_title_metrics(const PwWindow *window);
u32 uisvc_title_alignment(const PwWindow *window);
// The status bar's geometry: the rows above and below its icons and the margin at either end.
struct UiStatusBarMetrics {
    s16 pad_top;
    s16 pad_bottom;
    s16 margin;
};
UiStatusBarMetrics uisvc_status_bar_metrics(const PwWindow *window);
// How far the signal marker moves right when the signal shows its level as a number.
s16 uisvc_signal_marker_offset(const PwWindow *window);
// The soft-key bar's geometry: its layout (0 two label fields, otherwise four), the text padding
// and the centre of the side labels in per cent of the bar's width.
struct UiSoftKeyMetrics {
    u32 layout;
    s16 text_pad;
    u32 label_centre_pct;
};
u32 uisvc_softkey_layout(const PwWindow *window);
s16 uisvc_text_pad(const PwWindow *window);
u32 uisvc_softkey_label_centre_pct(const PwWindow *window);
