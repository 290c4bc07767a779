// ui/screens/list_pairs.h: the pair list and the option lists.
//
// Pair list (kind 17). A channel entry carries a pair of settings, four 16-bit values. The user
// asks for an entry's pair (the detail of kind 18 for the row's entry, or 0x1CED for the browsed
// entry): 0x2815 goes to the PERS task, whose answer 0x2C34 is kept in the pair context and told
// to the client with 0x1CEC (code 1 browsed, 3 a row). The list then shows the known pairs
// (record 40, one list node per pair after list head 23): its first row stands for the entry's
// own pair, "Original" when the answer marks it as programmed, "Unknown Pair" otherwise; the list
// opens on the known pair equal to the entry's values. Choosing a row answers 0x1CEC code 2.
//
// Option lists (kinds 12 and 13). The rows of list head 10; each row's target (low byte) is an
// option code whose text and visibility come from the lists' configuration lookups, under the
// system of the channel entry (or of the browsed scan list) and six condition flags. The list
// opens on the row of the group mark (100 when the entry is on another system). A mark that no
// row carries ends the search after one pass (LIST_PAIRS_EVLOG_NO_MARK) on the first row.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/screens/list_cfg_lookup.h"
#include "ui/screens/list_view.h"

constexpr u32 LIST_HEAD_FIELD = 0x14F00;  // the list heads, by instance
constexpr u16 PAIR_LIST_HEAD = 23;
constexpr u16 OPTION_LIST_HEAD = 10;
constexpr u32 PAIR_VALUE_C = 0x12801;  // the four values of a known pair (record 40)
constexpr u32 PAIR_VALUE_D = 0x12802;
constexpr u32 PAIR_VALUE_A = 0x12803;
constexpr u32 PAIR_VALUE_B = 0x12804;
constexpr u32 SYSTEM_TX_TEMPLATE = 0x11D01;
constexpr u32 SYSTEM_OPTION_FLAG = 0x11D11;
constexpr u8 PAIR_HEAD_ITEM_TYPE = 23;
constexpr MessageId PAIR_MSG_REQUEST = 0x2815;  // 12 bytes to PERS (host order)
constexpr MessageId PAIR_MSG_ANSWER = 0x2C34;   // PERS notification (host order)
constexpr MessageId PAIR_MSG_CLIENT = 0x1CEC;   // 20 bytes to the client through PERS
constexpr u32 PAIR_CODE_BROWSED = 1;
constexpr u32 PAIR_CODE_CHOSEN = 2;
constexpr u32 PAIR_CODE_ROW = 3;

enum : s32 {
    LIST_PAIRS_EVLOG_NO_MARK = 6970,  // no option row carries the mark: the list opens first (mark)
    LIST_PAIRS_EVLOG_SHORT = 6971,    // an answer shorter than its fields (length)
};

struct PairContext {
    u8 pending_from_browse;
    u8 as_programmed;
    u16 entry;
    u16 value_a;
    u16 value_b;
    u16 value_c;
    u16 value_d;
};
const PairContext &pair_context(void);

void pair_request_for_row(const TaskMessage *request, u8 slot);  // detail of kind 18
void pair_request_for_browsed(const TaskMessage *message);      // 0x1CED with word 12 = 1
void pair_context_store(const TaskMessage *message);            // 0x2C34
ListCursor *pair_list_create(void);
void pair_list_detail(const TaskMessage *request, u8 slot);  // detail of kind 17
void pair_list_first(void *object);
bool pair_list_prev(void *object);
bool pair_list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                         u8 *is_first, u8 *is_last, u32 *entry_id);
bool pair_list_matched(void);  // the last construction found a matching pair
extern const ListProvider PAIR_LIST_OPS;

struct OptionList {
    ListCursor base;  // first: the cursor operations take the object as a ListCursor
    SystemRef context;
    u8 flags[6];
    u32 request_value;
};
OptionList *option_list_build(u32 value, u16 entry);
OptionList *option_list_create(u32 value, u16 entry);  // kind 12
OptionList *option_list_create_plain(u16 entry);       // kind 13
bool option_list_on_message(const TaskMessage *message, void **object);
bool option_list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                           u8 *is_first, u8 *is_last, u32 *entry_id);
bool option_list_is_current(void *object);
bool option_list_filter(void *object);
u8 option_list_peek_value(void *object);
// The class-1 status of a system: 0, 1 or 2 type-2 entries in its transmit template.
u8 option_system_status(u16 system);
extern const ListProvider OPTION_LIST_OPS;
extern const ListFilterOps OPTION_LIST_FILTER;

// Tests: the pair context back to its start.
void list_pairs_reset(void);
