// tests/api/api_bodies_fuzz.cpp: any request body through the protocol-buffer decoders of the
// application interface (the value message, the text-message send request) and any text through
// the party text-form parser. What is accepted must make sense: a decoded text fits its field, a
// decoded destination writes back to a text that parses to the same address, and the heap holds
// what it held before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api/api_pb.h"
#include "hooks/heap.h"
#include "tests/support/boot_ladder.h"

namespace {

u32 live_blocks() {
    MemHeapStats s{};
    mem_heap_stats(&s);
    return s.live_blocks;
}

void check_round_trip(const ApiPartyAddress &a) {
    if (a.scheme == 0) {
        return;
    }
    char text[API_URI_BUFFER];
    if (!api_party_to_uri(text, sizeof text, &a)) {
        std::abort();
    }
    ApiPartyAddress again;
    if (!api_party_from_uri(&again, text) || std::memcmp(&again, &a, sizeof a) != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::TASKS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const u32 before = live_blocks();
    u32 value = 0;
    (void)api_pb_decode_value(&value, data, static_cast<u32>(size));

    ApiTextRequest request;
    if (api_pb_decode_text_request(&request, data, static_cast<u32>(size))) {
        if (request.text_length > API_TEXT_MAX || request.encoding > API_ENCODINGS) {
            std::abort();
        }
        check_round_trip(request.destination);
    }

    char text[64];
    const size_t n = size < sizeof text - 1 ? size : sizeof text - 1;
    std::memcpy(text, data, n);
    text[n] = '\0';
    ApiPartyAddress party;
    if (api_party_from_uri(&party, text)) {
        check_round_trip(party);
    }
    if (live_blocks() != before) {
        std::abort();
    }
    return 0;
}
