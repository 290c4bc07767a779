// tests/api/api_periph_groups_fuzz.cpp: the time, software-version, error-reporting, identity
// and serial-port resources of the application interface, started in the PERS task over the
// socket layer, under any sequence of requests from a peer on the link and of the UI messages
// those groups follow. The input is a list of records: a kind byte, a length byte and that many
// bytes. Kind 0 is a request: the next byte picks the resource and the method, the one after it
// the length of a Uri-Query (its bytes follow), the rest is the body; kind 1 a raw datagram to
// the CoAP port; kind 2 a UI message whose id the first byte picks, the rest its body from byte
// 8; kind 3 lets virtual time run (postponed requests, the report's timers). Nothing a peer or a
// message does may stop the radio. This program has the parallel flash (the event log's region
// reads as never formatted) but no file system: a DELETE of error-reporting/v0, which removes
// the crash record through the file system's task, is sent as a GET.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/hw/cfi_flash_model.h"
#include "storage/flash.h"
#include "tests/api/api_fuzz_driver.h"

namespace {

constexpr const char *kPaths[] = {
    "time/v0",     "system/v0/versions", "error-reporting/v0", "error-reporting/v0/report",
    "identity/v0", "serial/v0",
};
constexpr MessageId kIds[] = {0x1D07, 0x1C18, 0x1D4B};
constexpr u32 kMessageMax = 244;

// A request to one of the resources.
void request(const u8 *bytes, size_t n) {
    if (n < 2) {
        return;
    }
    const size_t which = bytes[0] % std::size(kPaths);
    u8 method = static_cast<u8>(1 + (bytes[0] >> 4) % 4);
    if (which == 2 && method == COAP_DELETE) {
        method = COAP_GET;
    }
    size_t query = bytes[1] % 64;
    bytes += 2;
    n -= 2;
    if (query > n) {
        query = n;
    }
    apifuzz::Request r(method, false);
    r.path(kPaths[which]);
    if (query != 0) {
        r.query(bytes, query);
    }
    r.payload(bytes + query, n - query);
    r.send();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    apifuzz::start_interface([] {
        static std::vector<u8> flash(CFI_FLASH_BACKING_BYTES, 0);
        cfi_flash_model_format(flash.data(), flash.size(), 0x5EED);
        cfi_flash_model_attach(flash.data(), flash.size());
        flash_init();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return apifuzz::run_records(data, size, [](u8 kind, const u8 *bytes, size_t n) {
        switch (kind) {
        case 0:
            request(bytes, n);
            break;
        case 1:
            apifuzz::datagram(bytes, n);
            break;
        case 2:
            apifuzz::message<kMessageMax>(kIds, bytes, n);
            break;
        default:
            apifuzz::advance(bytes, n);
            break;
        }
    });
}
