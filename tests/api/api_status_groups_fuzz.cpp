// tests/api/api_status_groups_fuzz.cpp: the notification, radio, network and bearer resources
// of the application interface, started in the PERS task over the socket layer, under any sequence
// of requests from a peer on the link and of the UI messages those groups follow. The input is a
// list of records: a kind byte, a length byte and that many bytes. Kind 0 is a datagram to the
// CoAP port (the request bodies and queries of the resources); kind 1 a UI message whose id the
// next byte picks from the groups' table, the rest its body from byte 8; kind 2 switches the local
// selection on or off; kind 3 lets virtual time run (housekeeping, refresh, postponed requests).
// Nothing a peer or a message does may stop the radio.
#include <cstddef>
#include <cstdint>

#include "radio_hw/plat_sel.h"
#include "tests/api/api_fuzz_driver.h"

namespace {

constexpr MessageId kIds[] = {
    0x1D58, 0x1D5A,                  // the notifications
    0x1C83,                          // the radio status
    0x1C7F, 0x1C80, 0x1C81, 0x1C82,  // the network slots, the zone report (the built-in bearer)
    0x1C84, 0x1C86, 0x1D5F,          // the channel status, slot states, selection events
};
constexpr u32 kMessageMax = 236;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    apifuzz::start_interface();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return apifuzz::run_records(data, size, [](u8 kind, const u8 *bytes, size_t n) {
        switch (kind) {
        case 0:
            apifuzz::datagram(bytes, n);
            break;
        case 1:
            apifuzz::message<kMessageMax>(kIds, bytes, n);
            break;
        case 2:
            plat_set_active_sel_id(n != 0 && (bytes[0] & 1) != 0 ? 0xFFFE : 0);
            break;
        default:
            apifuzz::advance(bytes, n);
            break;
        }
    });
}
