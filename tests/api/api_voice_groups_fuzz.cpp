// tests/api/api_voice_groups_fuzz.cpp: the emergency, voice-session, talk and dialler resources
// of the application interface, started in the PERS task over the socket layer, under any sequence
// of requests from a peer on the link and of the radio messages those groups follow. The input is
// a list of records: a kind byte, a length byte and that many bytes. Kind 0 is a datagram to the
// CoAP port; kind 1 a radio message whose id the next byte picks from the groups' table, the rest
// its body from byte 8; kind 2 a voice-activity report (active, source and blocker masks); kind
// 3 lets virtual time run (the talk intent's 5 s, the observers' 15 s). Nothing a peer or a
// message does may stop the radio.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/api_voice.h"
#include "tests/api/api_fuzz_driver.h"

namespace {

constexpr MessageId kIds[] = {
    0x1C13, 0x1C14, 0x1C0F, 0x1C20, 0x1C72, 0x1C84, 0x1C89, 0x1CCB,  // the sessions
    0x1C6A, 0x1C17, 0x1C3D, 0x1C70,                                  // the talk state
    0x1C18,                                                          // the emergency's channel
    0x1C40,                                                          // the dialler's schemes
};
constexpr u32 kMessageMax = 892;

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
        case 2: {
            u8 v[5] = {};
            std::memcpy(v, bytes, n < sizeof v ? n : sizeof v);
            const u16 sources = static_cast<u16>(v[1] << 8 | v[2]);
            const u16 blockers = static_cast<u16>(v[3] << 8 | v[4]);
            api_voice_activity_observer(v[0] % 3, &sources, &blockers);
            break;
        }
        default:
            apifuzz::advance(bytes, n);
            break;
        }
    });
}
