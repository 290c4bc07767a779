// tests/api/api_io_fuzz.cpp: the I/O group of the application interface, started in the PERS
// task over the socket layer, under any sequence of requests from a peer on the link. The input
// is a list of records: a kind byte, a length byte and that many bytes. Kind 0 is a raw datagram
// to the CoAP port; kind 1 a request to io/v0 whose method the first byte picks (GET, PUT,
// DELETE, an observing GET) and whose Uri-Query values the rest carries, split at '&'; kind 2 a
// counted change of a line, which tells the observers; kind 3 lets virtual time run. Nothing a
// peer does may stop the radio.
#include <cstddef>
#include <cstdint>

#include "lines/ioline_func.h"
#include "tests/api/api_fuzz_driver.h"

namespace {

// A request to io/v0: GET, PUT, DELETE or an observing GET.
void request(const u8 *bytes, size_t n) {
    static const u8 kCodes[] = {COAP_GET, COAP_PUT, COAP_DELETE, COAP_GET};
    const u8 pick = n != 0 ? bytes[0] % 4 : 0;
    apifuzz::Request r(kCodes[pick], pick == 3);
    r.path("io/v0");
    if (n > 1) {
        r.queries(bytes + 1, n - 1);
    }
    r.send();
}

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
            request(bytes, n);
            break;
        case 2: {
            static u32 s_id;
            s_id = IOLINE_SYS_ID_FIRST + (n != 0 ? bytes[0] % IOLINE_SYS_IDS : 0);
            msg_post_call(TASK_PERS, [](void *) { ioline_note_change(s_id); });
            break;
        }
        default:
            apifuzz::advance(bytes, n);
            break;
        }
    });
}
