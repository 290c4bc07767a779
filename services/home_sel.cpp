// services/home_sel.cpp
#include "services/home_sel.h"

// MINIMAL BODY until the home selection is built: every operation does nothing and answers 0.
void sreq_store_home_entry(u16) {}
int sreq_read_home_entry(u16 *) { return 0; }
u16 sreq_home_entry_or_stored(void) { return 0; }
void scan_store_scan_flag(u8) {}
void scan_store_scan_list(u16) {}
int scan_read_scan_flag(u8 *) { return 0; }
int scan_read_scan_list(u16 *) { return 0; }
void sreq_init_home_state(void) {}
int sreq_restore_home_quick(void) { return 0; }
void sreq_restore_home(u8) {}
void sreq_set_selected_entry(u16) {}
u16 sreq_get_selected_value(void) { return 0; }
void sreq_on_vote_entry(TaskMessage *) {}
void sreq_home_started(u32, u32, u32) {}
void sreq_home_started_flagged(u32, u32, u32) {}
void sreq_home_failed(u32, u32, u32, u32) {}
void sreq_home_resumed(u32, u32, u32) {}
