// ui/screens/list_browse.h: the list browse of the user-interface screens, as other components
// read it.
//
// Calls: any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// ---- the list browse context ----------------------------------------------------------------
// What the user browses and what was last selected from a zone list, kept in the PERS task. The
// zone lists choose their zone and starting item from it and mark the current item by it; the
// scan-list and option lists read it too. Browse mode m (1 to 3) holds while a scan list of list
// type 0 and browse kind m is browsed.
//
// Configuration read (database 1): 0x10700 an entry's zone, 0x11002 and 0x11006 a scan list's
// type and browse kind, 0x11021 its zone.

constexpr u16 LIST_BROWSE_NONE = 0xFFFF;
// A browse start (0x2C16, which a control head may send too) while database 1 is closed: the list
// is browsed with no type, kind or zone read (list, 0), at a bounded rate.
constexpr s32 LIST_BROWSE_EVLOG_DB_CLOSED = 1236;
constexpr u16 LIST_BROWSE_MARK_ITEM_NONE = 100;

// Back to nothing browsed or selected (the PERS-side list service's start).
void list_browse_reset(void);
// The PERS task's notifications and the UI's requests that feed the context.
void list_browse_set_item(const TaskMessage *message);        // 0x2C00: u32 entry at 12
void list_browse_start(const TaskMessage *message);           // 0x2C16: list at 12, entry at 16
void list_browse_end(void);                                   // 0x2C17
void list_browse_set_preset_list(const TaskMessage *message);  // 0x2C1D: list at 12
void list_browse_set_group_mark(const TaskMessage *message);  // 0x2C0F: item at 8, entry at 10
void list_browse_set_mode(const TaskMessage *message);        // 0x1C89: mode at 12
// 0x1CAA and 0x1C80 with word 20 = 1: the zone-list selections are forgotten.
void list_browse_reset_selections(void);

// The zone that zone lists show: the zone override, else the zone of the entry kept as the home
// entry, else zone 1.
u16 list_get_selected_group(void);
void list_set_selected_group(u16 zone);  // sets the zone override
// The radio services' home entry (1 and the entry when one is kept); set by the wiring, unset
// reads as none.
void list_browse_set_home_entry_query(int (*read_home_entry)(u16 *entry));
// The channel entry being browsed; 0xFFFF when none.
u16 list_get_browsed_item(void);
u16 list_browse_get_selected_entry(void);
u16 list_browse_get_selected_list(void);
u16 list_browse_get_list(void);
u16 list_browse_get_preset_list(void);
u16 list_browse_get_mark_item(void);
u16 list_browse_get_mark_entry(void);
u8 list_browse_is_active(void);
u8 list_browse_list_flag(void);  // the last zone-list selection was a scan list
u8 list_browse_mode1(void);
u8 list_browse_mode2(void);
u8 list_browse_mode3(void);
u8 list_selection_mode_not_2(void);
// 1 when field 0x11002 of list is 1; 0 for 0xFFFF and when the field cannot be read.
u8 scan_list_is_type_1(u16 list);
// The zone lists record a selection.
void list_browse_note_selected_entry(u16 entry);
void list_browse_note_selected_list(u16 list);

// The home screen's list browse: the channel knob and the browse keys step the cursor of a
// PERS list view; the current head shows the item under the cursor as its dial entry, and the
// item is taken when the user stops for 500 ms (list kinds 0 and 1) or at once (other kinds),
// unless the browse stays in the list (its kind's configuration), where a key takes it. The take
// is the list view's activation 0x1C56. One browse runs at a time.
//
// Messages (browse_on_message, from the home screen's window procedure): 0x805B the knob's steps
// (u32 list kind at 12, s16 steps at 16), 0x8001 the take timer's expiry, 0x1C14 the call lock's
// release (a deferred action goes out), the list view's answers 0x1C51, 0x1C53 and 0x1C58, and
// 0x8016 (the browse ends). A reply addressed to another client (sub-address not 0) is ignored; an
// open reply that does not fit the request sounds the refusal beep and, when it opened a view,
// closes that view again at its sender.
constexpr MessageId BROWSE_MSG_TAKE = 0x8001;  // one byte 0, to task 8
constexpr u32 BROWSE_TAKE_MS = 500;
struct PwWindow;
struct HomeRecord;
// 1 when the message was the browse's.
u32 browse_on_message(PwWindow *window, HomeRecord *home, const TaskMessage *message);
void browse_reset_all(HomeRecord *home);  // the home screen's start
void browse_add_steps(HomeRecord *home, u32 list_kind, s32 steps, u32 key);
bool browse_send_steps(HomeRecord *home);
void browse_take(PwWindow *window, HomeRecord *home);
void browse_stop(HomeRecord *home);
void browse_end(HomeRecord *home);
bool browse_timer_running(void);
// The home screen's key hooks; the head browses while it has a dial entry.
bool browse_take_if_in_list(PwWindow *window, HomeRecord *home);
void browse_settle(PwWindow *window, HomeRecord *home);
bool browse_end_if_in_list(PwWindow *window, HomeRecord *home);
bool browse_abort(PwWindow *window, HomeRecord *home);  // true when the head was browsing
