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
u32 svcc_state_is_2_or_12(void);  // 1 while the clients' state word is 2 or 12
u8 svcc_hold_flag(void);          // the clients' hold flag (the deferred selection waits on it)
