// tests/api/api_selection_groups_fuzz.cpp: the launchers and comms groups of the application
// interface, started in the PERS task over the socket layer, under any sequence of requests from
// a peer on the link. The input is a list of records: a kind byte, a length byte and that many
// bytes. Kind 0 is a raw datagram to the CoAP port; kind 1 a request whose first byte picks the
// method (GET, PUT, DELETE, POST, an observing GET) and the path (launchers/v0, a launcher,
// launchers/v0/selection, comms/v0, the comms selector), the rest being Uri-Query values split
// at '&' and, after a 0 byte, the payload; kind 2 a mode report and a list-view open answer, so
// that the selector exists; kind 3 lets virtual time run. Nothing a peer does may stop the radio.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/api_comms.h"
#include "board/platform_table.h"
#include "tests/api/api_fuzz_driver.h"

namespace {

// A request whose first byte picks the method and the path; Uri-Query values follow, split at
// '&', then after a 0 byte the payload.
void request(const u8 *bytes, size_t n) {
    static const u8 kCodes[] = {COAP_GET, COAP_PUT, COAP_DELETE, COAP_POST, COAP_GET};
    const u8 pick = n != 0 ? bytes[0] % 5 : 0;
    const u8 where = n != 0 ? static_cast<u8>(bytes[0] / 5 % 5) : 0;
    const char *const paths[] = {"launchers/v0", "launchers/v0/a", "launchers/v0/selection",
                                 "comms/v0", api_comms_path()};
    apifuzz::Request r(kCodes[pick], pick == 4);
    r.path(paths[where]);
    size_t stop = 1;
    while (stop < n && bytes[stop] != 0) {
        ++stop;
    }
    if (stop > 1) {
        r.queries(bytes + 1, stop - 1);
    }
    if (stop + 1 < n) {
        r.payload(bytes + stop + 1, n - stop - 1);
    }
    r.send();
}

// The radio reports mode 1, and the list view opens at slot 0.
void open_comms(void) {
    static u8 mode[36], opened[28];
    std::memset(mode, 0, sizeof mode);
    std::memset(opened, 0, sizeof opened);
    auto *h = reinterpret_cast<TaskMessage *>(mode);
    h->length = sizeof mode;
    h->id = 0x1C6A;
    mode[8] = board_local_platform();
    mode[9] = API_COMMS_HEAD;
    msg_send_copy(TASK_PERS, h);
    kernel_run_until_blocked();
    kernel_advance_ms(20);
    kernel_run_until_blocked();
    if (api_comms_state() != API_COMMS_OPENING) {
        return;
    }
    h = reinterpret_cast<TaskMessage *>(opened);
    h->length = sizeof opened;
    h->id = 0x1C51;
    opened[8] = board_local_platform();
    opened[9] = API_COMMS_HEAD;
    opened[12] = 0;
    opened[13] = 1;
    msg_send_copy(TASK_PERS, h);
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
        case 2:
            open_comms();
            break;
        default:
            apifuzz::advance(bytes, n);
            break;
        }
    });
}
