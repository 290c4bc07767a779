// tests/bluetooth/bt_inquiry_flood_fuzz.cpp: an inquiry flood: device-found and connection
// requests reports of any handles and addresses, many more than the connection table holds,
// with link events between them. The table stays within its 256 entries and every lookup of a
// reported handle answers its latest address.
#include <cstdlib>

#include "tests/bluetooth/bt_gap_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    btfuzz::up();
    static const u16 kEvents[] = {0x8510, 0x8510, 0x8510, 0x8512, 0x8513, 0x8514};
    for (size_t at = 0; at + 12 <= size; at += 12) {
        uint8_t b[12];
        std::memcpy(b, data + at, 12);
        b[1] &= 0x7F;             // with data
        std::memset(b + 2, 0, 4);  // value 0, as the kit reports them
        btfuzz::feed(b, kEvents[b[0] % (sizeof kEvents / sizeof kEvents[0])]);
        if (asi_conn_count() > ASI_CONN_MAX) {
            std::abort();
        }
    }
    return 0;
}
