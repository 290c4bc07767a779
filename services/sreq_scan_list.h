// services/sreq_scan_list.h: what the radio services tell the scan-list lists of the user
// interface about one scan list: its detail message to a requesting client, whether the services
// hold it in state 3, and their option flag for it.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Sends the scan list's detail message to the requesting client (node, sub); flag is the
// request's value being nonzero.
void sreq_scan_list_detail(u16 list, u8 node, u8 sub, u8 flag);
// 1 when the services hold the scan list in state 3.
u8 sreq_scan_list_state_is_3(u16 list);
// The services' option flag for the scan lists.
u8 sreq_scan_list_option(void);
