// services/svc_glue.h: the radio services the data requests and the home selection call around
// them: the selection requests, the requester answers and network hooks, the transmit status, and the P25 application services with the service clients.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"

// Selections.
void sreq_hold_selection(u16 entry);          // submits the entry as the home selection
int sreq_svc_current_selection(u16 *list);    // the saved home scan list, when there is one
int sreq_svc_index_in_range(u16 entry);       // entry below the number of channel-list entries

// Requester answers and network hooks.
void sreq_answer_active(u32 word1, u32 word2, u32 slot);
void sreq_answer_failed(u32 word1, u32 word2, u32 reason, u32 slot);
void sreq_apply_network_hooks(u16 network);

// Transmit status (services/txstat.h): 1 while a transmission is in progress.
int txstat_is_transmitting(void);

// The P25 application services (the registration state is services/p25app_reg.h).
void p25app_list_resume(u16 list);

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
int sreqc_cancel_all_user_work(void);
void sreqc_drop_user_work(u32 flag);
void sreqc_refresh(u32 value);
void svcc_data_channel_hook(u16 target, u32 client);
u32 svcc_state_is_2_or_12(void);  // 1 while the clients' state word is 2 or 12
u8 svcc_hold_flag(void);          // the clients' hold flag (the deferred selection waits on it)
