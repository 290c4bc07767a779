// ui/engine/uisvc_geometry.cpp: the display geometry's metrics, one set per display profile.
#include "ui/engine/uisvc_geometry.h"

#include "ui/engine/uisvc_profile.h"

namespace {

struct Geometry {
    UiDialogFonts dialog_fonts;
    UiInsets insets;
    u32 line_count;
    u32 text_align;
    UiListMetrics list;
    u32 softkey_placement;
    UiTitleMetrics title;
    UiStatusBarMetrics status;
    s16 signal_marker_offset;
    UiSoftKeyMetrics softkey;
};

// The monochrome display: dialog text in the 11-row font, the 8-row font when it does not fit;
// four dialog lines above the soft-key bar; titles at the left.
constexpr Geometry kMono = {{2, 1}, {1, 2, 2, 1}, 4, 0, {2, 2, 1, 1, 1, 0, 1}, 3, {0, 2, 0}, {0, 0, 1}, 16, {0, 0, 25}};
// The soft-key bar: two label fields without padding on the monochrome display; four fields on
// the colour display.
// The colour display: six dialog lines, texts centred beside the icon; titles centred.
constexpr Geometry kColour = {{4, 2}, {4, 6, 6, 3}, 6, 1, {6, 6, 3, 2, 2, 1, 2}, 3, {1, 4, 0}, {2, 2, 4}, 26, {1, 2, 25}};

const Geometry &geometry(const PwWindow *window) {
    return uisvc_window_profile(window) == &display_profile_colour ? kColour : kMono;
}

}  // namespace

UiDialogFonts uisvc_layout_dialog_fonts(const PwWindow *window) {
    return geometry(window).dialog_fonts;
}
UiInsets uisvc_layout_insets(const PwWindow *window) { return geometry(window).insets; }
u32 uisvc_layout_line_count(const PwWindow *window) { return geometry(window).line_count; }
u32 uisvc_layout_text_align(const PwWindow *window) { return geometry(window).text_align; }
UiListMetrics uisvc_layout_metric(const PwWindow *window) { return geometry(window).list; }
u32 uisvc_softkey_placement(const PwWindow *window) { return geometry(window).softkey_placement; }
UiTitleMetrics uisvc_title_metrics(const PwWindow *window) { return geometry(window).title; }
u32 uisvc_title_alignment(const PwWindow *window) { return geometry(window).title.alignment; }
UiStatusBarMetrics uisvc_status_bar_metrics(const PwWindow *window) {
    return geometry(window).status;
}
s16 uisvc_signal_marker_offset(const PwWindow *window) {
    return geometry(window).signal_marker_offset;
}
u32 uisvc_softkey_layout(const PwWindow *window) { return geometry(window).softkey.layout; }
s16 uisvc_text_pad(const PwWindow *window) { return geometry(window).softkey.text_pad; }
u32 uisvc_softkey_label_centre_pct(const PwWindow *window) {
    return geometry(window).softkey.label_centre_pct;
}
