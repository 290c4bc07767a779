// services/svc_glue.h: the radio services the data requests and the home selection call around
// them: the selection requests, the requester answers and network hooks, the transmit status, and the P25 application services with the service clients.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"
#include "services/sreq_answer.h"

// Selections.
void sreq_hold_selection(u16 entry);          // submits the entry as the home selection
int sreq_svc_current_selection(u16 *list);    // the saved home scan list, when there is one
int sreq_svc_index_in_range(u16 entry);       // entry below the number of channel-list entries

// Requester answers and network hooks: services/sreq_answer.h.

// Transmit status (services/txstat.h): 1 while a transmission is in progress.
int txstat_is_transmitting(void);

// The identity services: the programmed traffic keys into the key store.
void ids_load_db_keys(void);

enum : s32 {
    // The programmed key not stored (1 unknown algorithm code, 2 key array short, 3 the key's
    // check failed, 4 the store refused it; 0 the configuration not open)
    SVC_EVLOG_PROGRAMMED_KEY = 8260,
};
// The entry the channel context re-applies: the data request head's target when its status is
// confirmed (kind 0), else the selected value while the selection is confirmed; 0xFFFF none.
u16 sreq_reapply_entry(void);

// The service clients.
void svcc_end_all(u32 flag);  // ends their open work (a selection request is coming)
// Leaves the receive hold, cancels the user service requests and drops the clients' queued work;
// 1 when anything was cancelled or dropped.
int sreqc_cancel_all_user_work(void);
void sreqc_drop_user_work(u32 flag);  // drops the queued requests of kinds 36 to 42 and 47
void sreqc_refresh(u32 value);
void svcc_data_channel_hook(u16 target, u32 client);
// A client request's result record: two result words, the requester, one further word.
struct SvccResult {
    u32 a;
    u32 b;
    u32 node;
    u32 sub;
    u32 word;
};
using SvccResultFn = void (*)(const SvccResult *result);
// The sender of PERS message 0x2C06 the text client is handed: (first, second, third, fourth,
// fifth).
using SvccSender = void (*)(u32 first, u32 second, u32 third, u32 fourth, u32 fifth);
// Client requests that end with one call of the result callback.
void svcc_request_text(SvccSender sender, SvccResultFn result, u32 zero, u8 node, u8 sub,
                       u16 channel, u8 tag, const char *text, u8 flag);
void svcc_request_typed_0(SvccResultFn result, u8 node, u8 sub, u16 argument, u8 option, u8 value,
                          u32 sixteen, u8 option2);
void svcc_request_typed_1(SvccResultFn result, u8 node, u8 sub, u16 argument, u8 option, u8 value,
                          u32 sixteen, u8 option2);
void svcc_request_hooked(SvccResultFn result, u8 a, u8 b, u8 c, u8 d, u16 e, u32 sixteen, u32 f,
                         u32 g);
u32 svcc_state_is_2_or_12(void);  // 1 while the clients' state word is 2 or 12
u8 svcc_hold_flag(void);          // the clients' hold flag (the deferred selection waits on it)
