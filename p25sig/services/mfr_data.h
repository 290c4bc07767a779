// p25sig/services/mfr_data.h: the maker's short data messages on P25 data SAP 50.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// With a null close request: opens the SAP 50 client for the key (a client open for another key
// is closed first); a non-null close request closes an open client.
void mfr_data_open(const void *close_request, u32 key);
