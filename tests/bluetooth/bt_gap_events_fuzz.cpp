// tests/bluetooth/bt_gap_events_fuzz.cpp: the service interface's GAP event function on any
// sequence of events a peer can bring about through the kit: every listed event (and others),
// any value, any connection handle and address, with and without data. None may stop the radio:
// unknown events and unexpected values are recorded, ends that no request waits for are dropped.
// Input: records of 12 bytes (byte 0 picks the event, the rest as btfuzz::feed reads them).
// The GAP ready event is left out: only the kit's own start reports it, and a registration waits
// for it.
#include "tests/bluetooth/bt_gap_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    btfuzz::up();
    static const u16 kEvents[] = {0x4503, 0x4504, 0x4505, 0x4506, 0x4507, 0x4508, 0x450A,
                                  0x450B, 0x450C, 0x450D, 0x450E, 0x450F, 0x8510, 0x8511,
                                  0x8512, 0x8513, 0x8514, 0x8515, 0x8516, 0x8517, 0x85FF,
                                  0x4599, 0x0000, 0xFFFF};
    for (size_t at = 0; at + 12 <= size; at += 12) {
        const u16 event = kEvents[data[at] % (sizeof kEvents / sizeof kEvents[0])];
        btfuzz::feed(data + at, event);
    }
    return 0;
}
