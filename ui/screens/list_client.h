// ui/screens/list_client.h: the list view client of the screens: the handle that names a list view
// the PERS task keeps, the five requests (open 0x1C50, page 0x1C52, close 0x1C54, activate 0x1C56,
// action 0x1C57) and the list-wide settings (the pending step of the next open, the row limit of
// list kind 48). The answers (0x1C51, 0x1C53, 0x1C55) are handled by the list screen
// (ui/screens/list_screen.h), which keeps the items its list box shows.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

constexpr u8 LIST_CLIENT_NO_SLOT = 255;
constexpr u32 LIST_CLIENT_NO_KIND = 255;
constexpr u32 LIST_CLIENT_SEARCH_MAX = 32;

enum : u32 {
    LIST_STATE_CLOSED = 0,
    LIST_STATE_OPENING = 1,
    LIST_STATE_IDLE = 2,
    LIST_STATE_PAGING = 3,
};

struct ListViewHandle {
    u8 slot;
    u8 owner_node;
    u8 owner_sub;
    u32 list_kind;
    u32 state;
    u32 key;
    u8 wrap;
    u8 search_allowed;
    u8 search_len;
    char search_text[LIST_CLIENT_SEARCH_MAX + 1];
    u8 search_restart;
    u8 search_pending;
};

void list_client_init(ListViewHandle *handle);
void list_client_open(ListViewHandle *handle, u32 list_kind, u32 key, u16 selection);
void list_client_close(ListViewHandle *handle);
// Only while idle (state 2): a page request with step -steps (direction 1), +steps (2) or 0.
void list_client_step(u32 count, u32 direction, u32 steps, u32 argument, u8 flag,
                      ListViewHandle *handle);
// A search page request of count rows (state 2), or a search remembered for after the
// outstanding page (state 3).
void list_client_search_rows(ListViewHandle *handle, u32 count, u8 flag);
void list_client_activate(u32 first_word, s16 offset, u8 slot, u32 second_word);
void list_client_action(u16 action, const ListViewHandle *handle, u32 argument);
void list_client_request_done(ListViewHandle *handle);
u8 list_search_allowed(u32 list_kind);

// The row limit used for list kind 48, kept for the next open.
void list_set_row_limit(u32 rows);
u32 list_row_limit(void);
// The list screen's pending step for its next open: 1 one item up, 2 one item down.
void list_set_pending_step(u32 step);
u32 list_take_pending_step(void);  // the stored step, then cleared
