// ui/screens/list_view.h: list views, the server side of the radio's open lists (zones, channels,
// scan lists, talkgroups, the message store, call histories ...), and the content providers that
// enumerate a list's entries.
//
// A list view is one of LIST_VIEW_SLOTS static slots. It holds a provider object with its
// operations table side by side (the object holds no pointer to its operations), the view's
// bounds (first and last entries its filters accept), its filter chain, its quick-search text and
// its flags. Clients (the UI engine, sub-address 0, and the application interface, sub-address
// 6) never see entries except through the read replies; they address a view by its slot and
// their own node code and sub-address.
//
// Owner checks: every operation that names a slot for a client checks that the slot is open and
// owned by that node AND sub-address. A request naming a slot it does not own comes from outside
// (a head or an application's CoAP request): it is recorded (LIST_VIEW_EVLOG_NOT_OWNER) and
// refused without touching any view, never fatal.
//
// Calls: the PERS task only; nothing here takes a lock.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 LIST_VIEW_SLOTS = 20;
constexpr u8 LIST_SLOT_NONE = 0xFF;    // no slot (a failed open)
constexpr u32 LIST_KIND_NONE = 255;    // list_view_get_kind of a bad or free slot
constexpr u16 LIST_KEY_NONE = 0xFFFF;  // no key; also list_view_get_key of a bad or free slot
constexpr u8 LIST_SUB_ENGINE = 0;      // the UI engine's sub-address
constexpr u8 LIST_SUB_API = 6;         // the application interface's sub-address
constexpr u32 LIST_SEARCH_MAX = 32;    // quick-search characters, a terminator follows

// Event lines.
constexpr s32 LIST_VIEW_EVLOG_NOT_OWNER =
    101;  // a slot not open or not the caller's (slot, node|sub<<8)
constexpr s32 LIST_VIEW_EVLOG_SLOTS_FULL = 102;     // an open with every slot in use (kind, node)
constexpr s32 LIST_CURSOR_EVLOG_THIRD_ENTRY = 120;  // a third leading entry refused
constexpr s32 LIST_CURSOR_EVLOG_BROKEN_CHAIN =
    121;  // a programmed chain that does not close (item, first)
constexpr s32 LIST_CURSOR_EVLOG_NO_CONFIG =
    122;  // an item read while the configuration is closed (field, item): read as absent

// ---------------------------------------------------------------------------------------------
// Content providers.

// The operations of a list kind, in slot order. The object is the provider's own; positions are
// opaque u32 values to the view (it stores, compares and hands them back). on_message and
// extra_value may be null: an absent on_message counts as "unaffected", an absent extra_value
// leaves the value 0.
struct ListProvider {
    // 0 when the change notification changed the list, nonzero when the list is unaffected. It
    // may destroy *object and construct a new one in its place.
    bool (*on_message)(const TaskMessage *message, void **object);
    bool (*is_empty)(void *object);
    u32 (*get_cursor)(void *object);
    void (*set_cursor)(void *object, u32 position);
    void (*first)(void *object);
    void (*last)(void *object);
    bool (*prev)(void *object);  // 0 at the first entry
    bool (*next)(void *object);  // 0 at the last entry
    // Describes the entry at the cursor: text (terminated, at most size - 1 characters), its
    // length, item type (icon), whether it is the list's first and last, and its id.
    bool (*item_text)(void *object, char *text, u32 size, u8 *length, u8 *item_type, u8 *is_first,
                      u8 *is_last, u32 *entry_id);
    bool (*is_current)(void *object);  // the radio's current choice (zone, channel, group ...)
    void (*extra_value)(void *object, u32 *value);
    void (*destroy)(void *object);
};

// The cursor over a programmed list: a circular, doubly linked chain of list items (database 1
// record 0x49), known by its first item, whose previous link names the last. Item 0 is no item.
//
// Cursor coding: a plain value is an item; LIST_CURSOR_ENTRY_A | x and LIST_CURSOR_ENTRY_B | x
// are the leading entries A and B (entries without an item of their own, such as "all" or
// "none"), x being the first item's number. Order: A, B, then the items first to last. B never
// exists without A.
constexpr u16 LIST_CURSOR_ENTRY_A = 0x8000;
constexpr u16 LIST_CURSOR_ENTRY_B = 0x4000;
constexpr u16 LIST_CURSOR_ITEM_MASK = 0x3FFF;
constexpr u32 LIST_CURSOR_WALK_MAX = 2000;  // previous links followed by list_cursor_position

struct ListCursor {
    u16 cursor;
    u16 first;  // 0 when the chain is empty
    u16 last;
    u8 has_entry_a;
    u8 has_entry_b;
    u32 entry_a_id;
    u32 entry_b_id;
};

// The fields of a list item (database 1 record 0x49).
constexpr u32 LIST_ITEM_TEXT = 0x14900;  // text: the entry's name
constexpr u32 LIST_ITEM_TYPE = 0x14901;  // u8: item type (icon; some lists: what it stands for)
constexpr u32 LIST_ITEM_NEXT = 0x14902;  // u16: next item of the same list
constexpr u32 LIST_ITEM_PREV = 0x14903;  // u16: previous item of the same list
constexpr u32 LIST_ITEM_REF = 0x14904;   // u16: the record the entry stands for

// The operations of the simple providers, each a ListProvider slot where noted. The object is a
// ListCursor. Link reads of an item the configuration does not hold read as 0 (no item), so a
// badly programmed chain ends early; it never stops the system.
ListCursor *list_cursor_alloc(void);  // zeroed
void list_cursor_init(ListCursor *c, u16 first, u16 wanted);
bool list_cursor_add_entry(ListCursor *c, u32 id);  // 0: a third entry (event 120)
void list_cursor_first(void *object);               // slot 4
void list_cursor_last(void *object);                // slot 5
bool list_cursor_prev(void *object);                // slot 6
bool list_cursor_next(void *object);                // slot 7
u32 list_cursor_get(void *object);                  // slot 2
u16 list_cursor_value(const ListCursor *c);
void list_cursor_set(void *object, u32 position);  // slot 3: the low 16 bits
bool list_is_empty(void *object);                  // slot 1
bool list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type, u8 *is_first,
                    u8 *is_last, u32 *entry_id);  // slot 8
bool list_cursor_on_pseudo(const ListCursor *c);  // on a leading entry
u16 list_cursor_item_ref(const ListCursor *c);    // 0xFFFF on a leading entry
u8 list_cursor_item_type(const ListCursor *c);    // 0 on a leading entry
// The item's 0-based index in its list, 0 on a leading entry. A chain that does not reach its
// first item within LIST_CURSOR_WALK_MAX links is badly programmed: the list is treated as empty
// (cursor, first and last 0, event LIST_CURSOR_EVLOG_BROKEN_CHAIN) and 0 answered.
u16 list_cursor_position(ListCursor *c);
void list_cursor_free(void *object);  // slot 11

// ---------------------------------------------------------------------------------------------
// Views.

struct ListFilterOps {
    bool (*accept)(void *object);
    void (*release)(void *object);
};

struct ListFilter {
    ListFilter *next;
    void *object;  // usually the view's provider object; the search filter's is the view
    const ListFilterOps *ops;
};

// A view's queued request (requests of one view run one at a time; see list_view_service.h).
struct ListViewOp;

struct ListView {
    u8 owner_node;
    u8 owner_sub;
    u32 kind;  // 0 to 62
    u16 key;   // LIST_KEY_NONE when none
    void *provider;
    const ListProvider *ops;
    u8 wrap;
    u8 in_use;
    u8 empty;  // no entry is visible
    u32 first_bound;
    u32 last_bound;
    ListFilter *filters;  // newest first
    char search_text[LIST_SEARCH_MAX + 1];
    u8 search_mode;  // 1 text prefix, 0 keypad digits
    u8 up_to_date;
    u16 generation;  // counts the opens of this slot: a handle of an earlier view does not resolve
    u8 busy;         // a request of this view is running
    ListViewOp *queue;  // requests waiting for it, oldest first
};

// The value that addresses a view in callbacks and deferred work. It resolves when the slot is
// open with this owner and this generation (a view closed and opened again is a new view).
struct ListHandle {
    u8 slot;
    u16 generation;
    u32 kind;
    u8 owner_node;
    u8 owner_sub;
};
static_assert(sizeof(ListHandle) == 12);

void list_view_reset_all(void);  // every slot free and up to date; PERS start-up
// Takes the lowest free slot for (node, sub); false with *slot = LIST_SLOT_NONE when all are in
// use (nothing changes, event LIST_VIEW_EVLOG_SLOTS_FULL).
bool list_view_open(u16 key, u32 kind, u8 node, u8 sub, u8 *slot);
// True when slot is open and owned by (node, sub); otherwise records the event and answers false.
bool list_view_check_owner(u8 slot, u8 node, u8 sub);
void list_view_attach_provider(u8 slot, u8 node, u8 sub, u8 wrap, void *provider,
                               const ListProvider *ops);
u32 list_view_get_kind(u8 slot);                         // LIST_KIND_NONE for a bad or free slot
u16 list_view_get_key(u8 slot);                          // LIST_KEY_NONE for a bad or free slot
void *list_view_get_provider(u8 slot, u8 node, u8 sub);  // null when refused
u32 list_view_get_cursor(u8 slot, u8 node, u8 sub);      // 0 when refused
void list_view_set_cursor(u8 slot, u8 node, u8 sub, u32 position);
void list_view_release(u8 slot, u8 node, u8 sub);  // frees an open slot that has no provider yet
// Releases every filter, destroys the provider, drops queued requests, frees the slot.
void list_view_close(u8 slot, u8 node, u8 sub);
ListHandle list_view_handle(u8 slot);  // the handle of an open slot (the current generation)
ListView *list_handle_resolve(const ListHandle &handle);  // null when the view is gone
bool list_view_is_open(const ListHandle &handle);
void list_view_set_up_to_date(u8 slot, u8 node, u8 sub, u8 up_to_date);
bool list_view_is_up_to_date(u8 slot, u8 node, u8 sub);
// Pushes a filter at the head of the chain; false when the view is gone.
bool list_view_add_filter(const ListHandle &handle, const ListFilterOps *ops, void *object);
// 1 + (cursor - first bound) on the position values; 1 when the handle does not resolve.
s32 list_view_position(const ListHandle &handle);

// The record of slot, free or open, whatever its owner (null above the last slot): for the list
// machinery itself, after its owner check, and for tests.
ListView *list_view_slot(u8 slot);
