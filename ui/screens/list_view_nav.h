// ui/screens/list_view_nav.h: moving a list view's cursor over the entries its filters accept,
// its bounds (the first and last accepted entries), reading entries for a reply, and the quick
// search.
//
// Long lists are walked in passes of at most LIST_PASS_ENTRIES entries; between passes the PERS
// task is handed back (the next pass waits until the system is idle, through BUSY_BEE), so a
// search over a long list never blocks the task. Every pass re-resolves its ListHandle and ends
// quietly when the view was closed meanwhile. The synchronous moves (select, detail) are
// unlimited: they move a few steps only.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"
#include "ui/screens/list_view.h"

constexpr u32 LIST_PASS_ENTRIES = 51;  // entries one pass examines before it yields

enum : u32 {
    LIST_ORIGIN_CURRENT = 0,
    LIST_ORIGIN_FIRST = 1,
    LIST_ORIGIN_LAST = 2,
};

enum : u32 {
    LIST_SKIP_FOUND = 0,   // an accepted entry was reached
    LIST_SKIP_END = 1,     // none before the bound or the list's end
    LIST_SKIP_BUDGET = 2,  // the pass budget was used up
};

// Event lines.
constexpr s32 LIST_NAV_EVLOG_ORIGIN_SYNC = 562;  // a move origin other than 0, 1, 2 (origin)
constexpr s32 LIST_NAV_EVLOG_ORIGIN_ASYNC = 728;
constexpr s32 LIST_NAV_EVLOG_BACK_COUNT = 385;    // a backward read of 0x8000 entries or more
constexpr s32 LIST_NAV_EVLOG_SEARCH_TEXT = 1372;  // item_text failed for the search compare
constexpr s32 LIST_NAV_EVLOG_SEARCH_CONVERT = 1401;
constexpr s32 LIST_NAV_EVLOG_READ_TEXT = 2041;  // item_text failed while reading

// The entry record of a read reply (84 bytes, a wire format: built and read with these offsets,
// words big-endian).
namespace list_item_rec {
constexpr u32 BYTES = 84;
constexpr u32 TYPE = 0;   // u8: the entry's item type (icon)
constexpr u32 FLAGS = 1;  // u8: LIST_ITEM_FIRST_BOUND | LIST_ITEM_LAST_BOUND | LIST_ITEM_CURRENT
constexpr u32 TEXT_LENGTH = 2;  // u8
constexpr u32 TEXT = 3;         // terminated, at most 70 characters
constexpr u32 TEXT_ROOM = 71;
constexpr u32 ENTRY_ID = 76;  // u32
constexpr u32 EXTRA = 80;     // u32: the provider's extra value, 0 when none
}  // namespace list_item_rec
constexpr u8 LIST_ITEM_FIRST_BOUND = 0x01;
constexpr u8 LIST_ITEM_LAST_BOUND = 0x02;
constexpr u8 LIST_ITEM_CURRENT = 0x04;

using ListFoundFn = void (*)(void *user, bool found);
using ListMovedFn = void (*)(void *user, s16 made);
using ListDoneFn = void (*)(void *user);

// 0 while the view is empty; else 1 when every filter accepts (newest first, stops at a refusal).
bool list_view_accepts(ListView *view);
u32 list_view_skip_prev(ListView *view, bool limited);  // LIST_SKIP_...
u32 list_view_skip_next(ListView *view, bool limited);
bool list_view_step_prev(ListView *view);  // one filtered step; the cursor stays when there is none
bool list_view_step_next(ListView *view);
void list_view_goto_first(ListView *view);
void list_view_goto_last(ListView *view);
// Moves by steps over accepted entries from origin; returns the signed steps made. A refused
// owner check moves nothing and answers 0.
s16 list_view_move_cursor(u8 slot, u8 node, u8 sub, u32 origin, s16 steps, bool stop_at_start);

void list_view_scan_next_async(const ListHandle &handle, ListFoundFn done, void *user);
void list_view_scan_prev_async(const ListHandle &handle, ListFoundFn done, void *user);
void list_view_move_async(const ListHandle &handle, u32 origin, s16 steps, bool stop_at_start,
                          ListMovedFn done, void *user);
void list_view_scan_bounds(const ListHandle &handle, bool jump_to_first, bool narrowing,
                           ListDoneFn done, void *user);
void list_view_rescan(const ListHandle &handle, ListDoneFn done, void *user);
void list_view_set_single(const ListHandle &handle, u32 position);

// A read in progress: the context of the read request (list_view_service.h) and what it
// collected. Entries are list_item_rec records in items (wanted * 84 bytes, heap).
struct ListReadContext;
struct ListRead {
    ListReadContext *context;  // kept: handed back to done
    u8 *items;
    s16 moved;  // steps moved before the read (echoed in the reply)
    u32 start;
    u16 wanted;
    u16 collected;
    void (*done)(ListRead *read);  // completion: takes the read
};
void list_view_read_begin(ListRead *read);
void list_view_read_items(ListRead *read, bool moved);

// Applies the search text and mode of the read request in context, then done(context).
void list_view_apply_search(ListReadContext *context, void (*done)(ListReadContext *context));
void list_view_add_search_filter(const ListHandle &handle);
bool list_view_search_match(void *view);  // the search filter's accept (object: the ListView)

// Offers a change notification (held by copy) to every open view; a view it changed is marked
// out of date, gets its filters rebuilt and its bounds rescanned, then its owner is sent the
// list-changed notice (addressed with bytes 8 and 9 of message).
void list_view_notify_change(const TaskMessage *message);

// The power-down query: scans end with nothing found once it answers true. Set at start by the
// wiring; none means the power-down never starts.
void list_view_set_shutdown_query(bool (*started)(void));
