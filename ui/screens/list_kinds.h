// ui/screens/list_kinds.h: the list kinds, the dispatch table of the list-view service. A kind (0
// to 62, named in the open request) decides the view's provider, the filters pushed on it, and
// what select (0x1C56) and detail (0x1C57) do with the entry at the cursor.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/screens/list_view.h"
#include "ui/screens/list_view_nav.h"

// The open request as the constructors read it.
struct ListOpenArgs {
    u8 slot;
    u8 node;
    u8 sub;
    u8 wrap;    // byte 16
    u8 option;  // byte 17
    u32 param;  // byte 20
    u16 key;    // byte 24
};

// Builds and attaches the provider of kind for the view opened in args.slot. False when the
// kind has no provider or its constructor refuses; the slot is then still open without one.
bool list_kind_construct(u32 kind, const ListOpenArgs &args);
// True when kind has a provider.
bool list_kind_has_provider(u32 kind);
// Pushes the search filter and the kind's filters, then rescans the view's bounds; done(user)
// when the scan is over (at once when the view is gone).
void list_view_install_filters(const ListHandle &handle, ListDoneFn done, void *user);

// Select styles of a kind.
enum class ListSelectStyle : u8 { NONE, A, B, C, D };
ListSelectStyle list_kind_select_style(u32 kind);
// The kind's select operation (style A: the result byte of 0x1C58).
u8 list_kind_select(u32 kind, u8 slot, const TaskMessage *request);
// The kind's detail operation; false when the kind has none (an event is recorded).
bool list_kind_detail(u32 kind, u8 slot, const TaskMessage *request);
// The value byte of the entry at the cursor of a node-tree list (kinds 12 and 13).
u8 list_kind_entry_value(u8 slot);
// Kind 32: the registered source value for key.
u32 list_kind_source_value(u16 key);

// The application list (kind 58): its provider and select operation belong to the application
// interface, which registers them when it starts. Until then an open of kind 58 fails.
struct ListAppListHooks {
    void *(*open)(void);                         // the provider object of a new list
    const ListProvider *ops;                     // its operations
    void (*select)(const TaskMessage *request);  // the user chose an entry (0x1C56)
};
void list_kinds_set_app_list(const ListAppListHooks *hooks);  // null: none

// Whether a radio operation is in progress (kinds 1 and 44 refuse to open meanwhile). Set at
// start by the wiring; none means no operation is ever in progress.
void list_kinds_set_operation_query(bool (*in_progress)(void));
