// tests/api/api_message_groups_fuzz.cpp: the text-message and status-message resources of the
// application interface, started in the PERS task over the socket layer, under any sequence of
// requests from a peer on the link (their send bodies, queries and read marks) and of the radio
// messages those groups follow (the text capability, the dial schemes and results, the radio
// services' notices, received texts and statuses). The input is a list of records: a kind byte, a
// length byte and that many bytes. Kind 0 is a datagram to the CoAP port; kind 1 a radio message
// whose id the next byte picks from the groups' table, the rest its body from byte 8; kind 2
// switches the local selection between the dialling selection and another; kind 3 lets virtual
// time run (the NV items' minute, the observers). Nothing a peer or a message does may stop the
// radio.
#include <cstddef>
#include <cstdint>

#include "radio_hw/plat_sel.h"
#include "tests/api/api_fuzz_driver.h"

namespace {

constexpr MessageId kIds[] = {
    0x1C18, 0x1C84, 0x1C40,  // the text capability, the channel status, the dial schemes
    0x1C48, 0x1C3D,          // the radio services' notice, the dial result
    0x1D5C, 0x1D5E,          // a received text, a received status
    0x1C13, 0x1C0F, 0x1D87,  // the status send's call record and event, a read mark
};
constexpr u32 kMessageMax = 492;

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
