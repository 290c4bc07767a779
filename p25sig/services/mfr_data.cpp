// p25sig/services/mfr_data.cpp
// MINIMAL BODY until the maker's short data messages are built (the SAP 50 client, its envelope,
// the unit message's status answer): nothing is opened.
#include "p25sig/services/mfr_data.h"

void mfr_data_open(const void *close_request, u32 key) {
    (void)close_request;
    (void)key;
}
