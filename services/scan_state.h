// services/scan_state.h: the PERS task's record of the running scan list (ScanState) as the data
// requests, the home selection and the scan notices read it; the handlers of the scan engine's
// and the vote scan's notices 0x0C1C to 0x0C23; the list tests of the scan glue and the scan
// requests they make.
//
// Notices (layout in callctl/scan_control.h): 0x0C1C the scan stopped on an entry (the home
// report 0x184B, 0x2C18 {+8 u8 node, +9 u8 sub, +12 u16 list, +14 u16 entry}, event 26 to the
// service-request manager); 0x0C1D a value (a failed answer, index 99); 0x0C1E the confirmation
// lost and 0x0C1F a vote result (UI message 0x1CAE codes 3 and 4); 0x0C20 an entry confirmed
// (0x2C19 {+8 u16 0x0402, +12 u16 entry, +16 u32 word, +20 u32 link, +24 u8 byte}) and 0x0C21 the
// member left (0x2C1A {+8 u16 0x0402}).
//
// Calls: PERS task only.
// Failures: a notice shorter than its layout is recorded (SCANST_EVLOG_SHORT) and dropped.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "services/dreq_queue.h"

enum : MessageId {
    SCANST_MSG_STOPPED = 0x2C18,
    SCANST_MSG_CONFIRMED = 0x2C19,
    SCANST_MSG_VOTE_STOPPED = 0x2C1A,
    SCANST_MSG_LIST_ACTIVE = 0x2C16,      // 20: +8 u8 node, +9 u8 sub, +12 u16 list, +14 u16 home
                                          //     value, +16 u16 notified entry
    SCANST_MSG_LIST_ENDED = 0x2C17,       // 16: +8 u8 node, +9 u8 sub, +12 u16 list
    SCANST_MSG_SAVED_SELECTION = 0x2C1D,  // 28: +8 u8 node, +9 u8 sub, +12 u16 saved list
    SCANST_MSG_API_SELECT = 0x2821,       // 12: +8 u8 node, +9 u8 sub, +10 u16 list
};
// NV item 67 (2 bytes, big-endian): the saved scan selection; 0xFFFF or unreadable: none.
constexpr u32 SCANST_NV_SAVED_LIST = 67;
// Configuration fields read here (database 1): the scan list record (instance = list) and the
// radio record 17 (instance 0).
constexpr u32 SCANST_LIST_TYPE = 0x11002;       // 0 conventional list, 1 voting list
constexpr u32 SCANST_LIST_FLAG3 = 0x11003;
constexpr u32 SCANST_LIST_MODE = 0x11006;       // 0 to 3
constexpr u32 SCANST_LIST_KIND = 0x1100A;
constexpr u32 SCANST_LIST_FLAG11 = 0x1100B;
constexpr u32 SCANST_LIST_ONE_MEMBER = 0x1100C;  // set: one member is enough
constexpr u32 SCANST_LIST_FIELD32 = 0x11020;
constexpr u32 SCANST_TRUNKED_SCAN = 0x11104;
constexpr u32 SCANST_VOTE_ALLOWED = 0x1110A;
enum : s32 {
    SCANST_EVLOG_SHORT = 7440,  // a scan notice shorter than its layout (id, length)
    SCANST_EVLOG_FIRST_WITHOUT_MEMBERS = 7441,  // a list without members names a first (list, first)
    SCANST_EVLOG_MEMBERS_IN_MODE = 7442,  // a list of mode 0 or 1 has members (list, mode)
    SCANST_EVLOG_LIST_MODE = 7443,        // a list mode above 3: the entry is refused (list, mode)
    SCANST_EVLOG_LIST_TYPE = 7331,        // a list start of a list type above 1 (list, type)
    SCANST_EVLOG_START_ANSWER = 7332,     // an unknown answer of the list request (list, answer)
    SCANST_EVLOG_VOTE_SETTING = 7333,     // record 17 field 10 neither 0 nor 1 (list, value)
    SCANST_EVLOG_ENTRY_MODE = 7334,       // a scan entry request in list mode above 3 (entry, mode)
    SCANST_EVLOG_ADD_FIELD2 = 7444,       // an addition to a list whose field 2 is above 1 (list, field 2)
    SCANST_EVLOG_ADD_MODE = 7445,         // an addition to a list of mode above 3 (list, mode)
};

// The scan state.
int sreq_notified_state_on(void);
int sreq_get_confirmed_flag(void);
int scan_get_second_flag(void);
u16 scan_get_second_list(void);
u16 scan_get_current_list(void);
int scan_get_call_conflict(void);
void scan_clear_call_conflict(void);
u32 scan_get_list_mode(void);
void scan_set_notified_entry(u16 entry, u32 notify);
u32 scanst_current_slot(void);  // the data request slot of the running list, 5 for none
void scanst_clear_on(void);
u32 scanst_get_list_field2(void);
u8 scanst_list_member_flag(void);

// The notices (0x0C1C to 0x0C23): 1 when message is one of them (taken).
int scanst_handle_notice(const TaskMessage *message);
void scan_on_stopped(u16 entry);
void scan_on_value(u16 value16, u32 value);
void scan_on_confirm_lost(void);
void scan_on_vote_result(u32 code);
void scan_on_vote_end(void);
void scan_on_entry_confirmed(u16 entry, u32 word, u32 link, u8 byte, u32 notify);
void scan_on_vote_stopped(void);

// List tests.
// The list test: 1 when the list can be served now (the cached list: by its mode and members).
int scanst_list_usable(u16 list);
// 1 when the list (type 0) has a usable member; cached per list. 0xFFFF clears the cache.
int scanst_first_item_usable(u16 list);
int scanst_list_is_mode3(u16 list);
int scanst_home_list_usable(void);
int sreq_group_or_link_usable(void);
// 1 when the scan is on and the current list's first item is usable.
int sreq_group_usable(void);
// The service-request manager's trunk state word.
u32 sreq_trunk_state(void);
// A list-change report (offset 12 u16 list, offset 16 u32 kind): drops the cached list data.
void scanst_on_list_changed(const TaskMessage *message);

// The list admission: 1 when entry may be served by list (caches the list's attributes).
u8 scan_entry_allowed(u16 list, u16 entry);
// Fields 2 and 6 of a list; database 1 closed is fatal (a scan list runs only with it open).
u32 scan_list_field2(u16 list);
u32 scan_list_mode(u16 list);
u32 scanst_list_field(u16 list, u32 field, u8 width);

// The saved selection (NV item 67): stored (only when it changes) and announced with 0x2C1D.
void scan_store_selection(u16 list, u8 node, u8 sub);
u16 scan_saved_list(u16 fallback);
// The first activation of a data request: 0x2C1D with the fixed requester pair.
void scan_first_activation(void);

// Scan selection (service-request kind 45) and scan stop (kind 46).
using ScanStartFn = void (*)(u8 node, u8 sub, u16 list, u16 value, const DataRequestOps *ops,
                             u8 option);
void scan_submit_selection(u8 node, u8 sub, u16 list, const DataRequestOps *ops, u32 option);
void scan_select_list(u8 node, u8 sub, u16 list, u8 keep);
void scan_select_list_from_api(u16 list, u8 node, u8 sub);
void scan_on_api_select(const TaskMessage *message);  // 0x2821
void scan_submit_stop(u8 node, u8 sub);

// The call-conflict check: the target requested again as the home entry.
void scan_call_conflict(u8 node, u8 sub, u16 target);
void scan_call_conflict_current(u8 node, u8 sub);

// The scan list glue: list starts, the client tables and the scan engine commands.
struct ScanStartRecord {
    u32 node;
    u32 sub;
    u16 list;
    u16 value;
    u8 option;
};
static_assert(sizeof(ScanStartRecord) == 16);
void scan_glue_post(const ScanStartRecord &record);
void scan_on_deferred_start(const ScanStartRecord &record);
void scan_start_list(u8 node, u8 sub, u16 list, u16 value, const DataRequestOps *ops, u8 option);
void scan_select_list_start(u8 node, u8 sub, u16 list, u16 value, const DataRequestOps *ops,
                            u8 option);
void scan_restart_after_store(u8 node, u8 sub, u16 list);
// The scan path of a home entry request: 0 deferred, else 1.
int scan_request_entry(u8 node, u8 sub, u16 entry, u8 with_list, u16 list);
extern const DataRequestOps scan_list_table;
extern const DataRequestOps scan_entry_table;
// The scan list as the home selection: NV items 68 (1) and 70 (list) in one save.
void scan_store_scan_state(u16 list);
void scan_list_started(u32 slot, u32 node, u32 sub);
void scan_list_finished(u32 slot, u32 node, u32 sub, u32 word1, u32 word2);
void scan_entry_started(u32 slot, u32 node, u32 sub);
void scan_tbl_failed(u32 slot, u32 reason, u32 node, u32 sub);
void scan_entry_tbl_failed(u32 slot, u32 reason, u32 node, u32 sub);
void scan_tbl_interrupted(u32 slot, u32 node, u32 sub);
void scan_tbl_resumed(u32 slot, u32 node, u32 five);

// For tests: the record's requester and run fields.
void scanst_set_for_tests(u8 on, u16 list, u32 node, u32 sub, u32 list_mode);
void scanst_reset_for_tests(void);
// The scan engine commands of the user functions (0x1828 hold, 0x1829 release).
// A user's request to add the entry the scan stopped on to the running list (or, where the list
// takes no additions, the nuisance command): answered to the requester with 0x1CAE code 4 when
// refused (1 scan off, 3 transmitting or busy, 9 a list kind that takes neither, 0 a list without
// members).
void svcg_mode_request(u8 node, u8 sub);
void scan_cmd_b_if_ready(void);
void scan_cmd_b_unless_flagged(void);
void scan_cmd_c_unless_flagged(void);
void scan_check_hold_ready(void);
void scan_note_channel_held(void);
