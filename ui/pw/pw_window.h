// ui/pw/pw_window.h: the window library's display, window tree, visible regions, focus and
// window events.
//
// One display holds a root window that covers it and a tree of child windows. A parent's
// children form a list from first_child along next_sibling: the first child is the front-most,
// a new child goes in front. For a mapped window the library keeps its visible region: its
// rectangle cut to every ancestor's rectangle, minus every mapped sibling in front of it and in
// front of each of its ancestors. Children are not cut out of their parent: a parent paints first,
// its children over it. An unmapped window has an empty region.
//
// Repainting runs the windows' paint procedures through contexts clipped to their regions and
// tells the driver's update hook one bounding rectangle per operation. Events go to the windows'
// event procedures; key, key-release and UI-message events start at the focus window and bubble to
// its ancestors until a procedure returns nonzero.
//
// The library owns no window storage: window records live in the caller's memory and are the
// caller's to free once destruction has sent the window its last event (unlinked). Unmapping or
// destroying a window releases the focus when the window or any of its descendants holds it, so
// the focus never points at a window that is gone from the screen.
//
// Calls: the UIMMI_ENGINE task only. Event and paint procedures are called synchronously and may
// map, unmap, raise or destroy windows.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_region.h"

struct UiMessage;      // ui/engine/uimsg_head.h
struct DisplayProfile; // ui/engine/uisvc_profile.h

// Window event types.
enum : u32 {
    PW_EV_KEY = 0,          // a KeyWord other than a release; bubbles from the focus window
    PW_EV_KEY_RELEASE = 1,  // bubbles
    PW_EV_USER = 2,         // two values; the procedure's result goes back to the sender
    PW_EV_FOCUS_IN = 3,
    PW_EV_FOCUS_OUT = 4,
    PW_EV_MAPPED = 5,
    PW_EV_UNMAPPED = 6,
    PW_EV_UNLINKED = 8,   // the last step of destruction: the storage is the caller's again
    PW_EV_MESSAGE = 9,    // a UI message; bubbles
    PW_EV_DESTROY = 10,   // destroy notice, to a window and all its descendants
};

struct PwEvent {
    u32 type;
    PwWindow *window;  // the window whose procedure is being called
    u32 value;         // the KeyWord, or the first value of a user event
    u32 value2;        // the second value of a user event
    const UiMessage *message;  // type 9
};

using PwEventProc = s32 (*)(PwEvent *event);  // nonzero: handled
using PwPaintProc = void (*)(PwGC *gc);

struct PwWindow {
    PwDisplay *display;
    s16 x;  // absolute screen position of the top-left corner
    s16 y;
    s16 width;
    s16 height;
    PwWindow *parent;  // null for the root
    PwWindow *first_child;
    s32 child_count;
    PwWindow *prev_sibling;  // in front of this one; null for the front-most
    PwWindow *next_sibling;  // behind this one
    PwRectNode *clip_list;   // the visible region; null when nothing is visible
    s32 clip_count;
    PwRect clip_bounds;      // all zero when the region is empty
    u32 mapped;
    u32 focusable;           // set by the user
    PwEventProc event_proc;
    PwPaintProc paint_proc;
    s32 id;                  // -1 at creation; not used by the library
    void *user;              // the user's record for this window
};

constexpr u32 PW_DISPLAY_WINDOW_SLOTS = 22;

struct PwDisplay {
    s16 width;
    s16 height;
    PwWindow root;
    PwWindow *focus;
    u32 active;  // cleared by initialisation and shutdown; not read by the library
    PwWindow *window_table[PW_DISPLAY_WINDOW_SLOTS];  // the user's window slots
    const PwDisplayDriver *driver;
    u32 user;
    // The display profile (font slots, font roles, layout metrics), stored by the display
    // set-up before initialisation; not used by the library.
    const DisplayProfile *fonts;
};

// ---- Display ------------------------------------------------------------------------------

// Sets up the rectangle-node pool, then the one-bit drawing operations (pw_bitmap_ops_install).
void pw_init(void);
PwDisplay *pw_display_init(s16 width, s16 height, const PwDisplayDriver *driver,
                           PwDisplay *display);
void IPw_RootWindowCreate(PwDisplay *display, s16 width, s16 height);
s32 pw_display_open(PwDisplay *display);  // the driver's open hook; nonzero = ready
void pw_display_refresh(PwDisplay *display);
void pw_display_shutdown(PwDisplay *display);
// Tells the driver: area alone; area and area2 as their union when they overlap, else each.
void pw_display_update(PwDisplay *display, const PwRect *area, const PwRect *area2);

// ---- Windows ------------------------------------------------------------------------------

PwWindow *pw_window_init(PwDisplay *display, PwWindow *window);
// x and y relative to the parent; the window is created unmapped.
PwWindow *pw_window_create(PwWindow *parent, s16 x, s16 y, s16 width, s16 height,
                           PwWindow *window);
void pw_window_map(PwWindow *window);
void Pw_WindowUnmap(PwWindow *window);
void pw_window_destroy(PwWindow *window);
void pw_window_raise(PwWindow *window);
void pw_window_place_before(PwWindow *window, PwWindow *sibling);
void pw_window_redraw(PwWindow *window);
void pw_window_update_gcs(PwWindow *window, const PwRect *area, u32 recurse);
void _WindowUpdateClipRegion(PwWindow *window);
void pw_window_update_siblings_behind(PwWindow *window);
void pw_window_repaint_siblings_behind(PwWindow *window, const PwRect *bounds);
void pw_window_clear_mapped_descendants(PwWindow *window);
void pw_window_clear_descendant_clips(PwWindow *window);
void pw_display_forget_window(PwWindow *window);

// ---- Drawing contexts ---------------------------------------------------------------------

// Without area the context shares the window's region; with area it owns the region's
// intersection with area. 1 when the context has a rectangle.
s32 _WindowCreateGC(PwWindow *window, const PwRect *area, PwGC *gc);
s32 pw_create_gc(PwWindow *window, const PwRect *area, PwGC *gc);
void pw_release_gc(PwGC *gc);
s32 pw_window_paint(PwWindow *window, PwGC *gc);  // 1 when the window has a paint procedure

// ---- Focus and events ---------------------------------------------------------------------

s32 pw_window_set_focus(PwWindow *window);
s32 pw_window_release_focus(PwWindow *window);
s32 pw_deliver_key(PwDisplay *display, u32 key_word);
s32 pw_deliver_key_release(PwDisplay *display, u32 key_word);
s32 pw_deliver_message(PwDisplay *display, const UiMessage *message);
s32 pw_window_bubble_key(PwWindow *start, u32 key_word);
s32 pw_window_bubble_key_release(PwWindow *start, u32 key_word);
s32 pw_window_bubble_message(PwWindow *start, const UiMessage *message);
s32 pw_window_send_user_event(PwWindow *window, u32 value, u32 value2);
void pw_window_notify_focus_in(PwWindow *window);
void pw_window_notify_focus_out(PwWindow *window);
void pw_window_notify_mapped(PwWindow *window);
void pw_window_notify_unmapped(PwWindow *window);
void pw_window_notify_unlinked(PwWindow *window);
void pw_window_notify_destroy(PwWindow *window);
void pw_window_destroy_notify_tree(PwWindow *window);

// The screens' hooks the library reports through (ui/screens): the diagnostic print, which
// discards its input, and the failure hook, which records an event.
void pw_print_sink(const char *format, ...) __attribute__((format(printf, 1, 2)));
void pw_report_error(void);

// Event lines.
enum : s32 {
    PW_EVLOG_DISPLAY_INIT_NULL = 72,  // also pw_display_open
    PW_EVLOG_SHUTDOWN_NULL = 108,
    PW_EVLOG_SHUTDOWN_NO_ROOT = 127,
    PW_EVLOG_REFRESH_NULL = 132,
    PW_EVLOG_WINDOW_INIT_NO_DISPLAY = 115,
    PW_EVLOG_WINDOW_INIT_NULL = 116,
    PW_EVLOG_CREATE_NULL = 960,
    PW_EVLOG_CREATE_HAS_PARENT = 962,
    PW_EVLOG_ROOT_NULL = 800,
    PW_EVLOG_ROOT_SIZE = 801,         // (width, height)
    PW_EVLOG_ROOT_OLD_REGION = 814,
    PW_EVLOG_CLIP_NULL = 314,
    PW_EVLOG_CLIP_COUNT_START = 326,
    PW_EVLOG_CLIP_COUNT_ANCESTOR = 351,
    PW_EVLOG_CLIP_COUNT_END = 400,
    PW_EVLOG_CLEAR_CLIPS_NULL = 280,
    PW_EVLOG_CLEAR_CLIPS_COUNT = 292,
    PW_EVLOG_CREATE_GC_NULL = 462,
    PW_EVLOG_RELEASE_GC_NULL = 546,
    PW_EVLOG_UPDATE_NULL = 680,
    PW_EVLOG_NOTIFY_TREE_NULL = 766,
    PW_EVLOG_NOTIFY_TREE_ENTRY = 1828,
    PW_EVLOG_SIBLINGS_BEHIND_NULL = 623,
    PW_EVLOG_UPDATE_GCS_NULL = 573,
    PW_EVLOG_REPAINT_BEHIND_NULL = 649,
    PW_EVLOG_CLEAR_MAPPED_NULL = 735,
    PW_EVLOG_FORGET_NULL = 836,
    PW_EVLOG_DESTROY_NULL = 1000,
    PW_EVLOG_DESTROY_ORPHAN = 1032,
    PW_EVLOG_DESTROY_ORPHAN_UNLINK = 218,
    PW_EVLOG_DESTROY_NOT_CHILD = 232,
    PW_EVLOG_SET_FOCUS_NULL = 1054,
    PW_EVLOG_RELEASE_FOCUS_NULL = 1102,
    PW_EVLOG_MAP_NULL = 1132,
    PW_EVLOG_UNMAP_NULL = 1189,
    PW_EVLOG_UNMAP_COUNT = 1221,
    PW_EVLOG_UNMAP_COPY_COUNT = 1259,
    PW_EVLOG_REDRAW_NULL = 1274,
    PW_EVLOG_PLACE_NULL = 1614,
    PW_EVLOG_PLACE_SAME = 1619,
    PW_EVLOG_PLACE_PARENTS = 1620,
    PW_EVLOG_RAISE_NULL = 1776,
    PW_EVLOG_SEND_KEY_NULL = 61,
    PW_EVLOG_SEND_KEY_RELEASE_NULL = 104,
    PW_EVLOG_SEND_MESSAGE_NULL = 478,
    PW_EVLOG_SEND_USER_NULL = 145,
    PW_EVLOG_SEND_FOCUS_IN_NULL = 177,
    PW_EVLOG_SEND_FOCUS_OUT_NULL = 207,
    PW_EVLOG_SEND_MAPPED_NULL = 237,
    PW_EVLOG_SEND_UNMAPPED_NULL = 267,
    PW_EVLOG_SEND_UNLINKED_NULL = 327,
    PW_EVLOG_SEND_DESTROY_NULL = 546,
    PW_EVLOG_DELIVER_KEY_NULL = 383,
    PW_EVLOG_DELIVER_KEY_RELEASE_NULL = 411,
    PW_EVLOG_DELIVER_MESSAGE_NULL = 518,
    PW_EVLOG_PAINT_NULL = 356,
    PW_EVLOG_REPORT_ERROR = 1031,  // pw_report_error
};
