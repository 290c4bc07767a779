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
#include <cstring>
#include <iterator>
#include <vector>

#include "api/api_core.h"
#include "platform/hw/cfi_flash_model.h"
#include "storage/flash.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "tests/support/boot_ladder.h"

namespace {

constexpr u32 RADIO = 0x0A4D0002;
constexpr u32 PEER = 0x0A4D0001;
constexpr const char *kPaths[][3] = {
    {"time", "v0", nullptr},           {"system", "v0", "versions"},
    {"error-reporting", "v0", nullptr}, {"error-reporting", "v0", "report"},
    {"identity", "v0", nullptr},       {"serial", "v0", nullptr},
};
constexpr MessageId kIds[] = {0x1D07, 0x1C18, 0x1D4B};
constexpr u32 kMessageMax = 244;

void bind(u32 task, TaskHandler handler) {
    task_create(task, handler);
    task_resume(task);
    kernel_run_until_blocked();
    task_release(task);
    kernel_run_until_blocked();
}

void drain(void) {
    NetTestDatagram d{};
    static u8 data[2048];
    while (net_test_take_datagram(&d, data, sizeof data)) {
    }
}

void option(std::vector<u8> &out, u32 *last, u32 number, const u8 *value, u32 length) {
    const u32 delta = number - *last;
    *last = number;
    const auto nib = [](u32 v) { return v < 13 ? v : (v < 269 ? 13u : 14u); };
    out.push_back(static_cast<u8>(nib(delta) << 4 | nib(length)));
    for (u32 v : {delta, length}) {
        if (v >= 13 && v < 269) {
            out.push_back(static_cast<u8>(v - 13));
        } else if (v >= 269) {
            out.push_back(static_cast<u8>((v - 269) >> 8));
            out.push_back(static_cast<u8>(v - 269));
        }
    }
    out.insert(out.end(), value, value + length);
}

// A confirmable request to one of the resources.
void request(const u8 *bytes, size_t n) {
    if (n < 2) {
        return;
    }
    static u16 mid = 1;
    const auto &path = kPaths[bytes[0] % std::size(kPaths)];
    u8 method = static_cast<u8>(1 + (bytes[0] >> 4) % 4);
    if (path[0][0] == 'e' && path[2] == nullptr && method == COAP_DELETE) {
        method = COAP_GET;
    }
    size_t query = bytes[1] % 64;
    bytes += 2;
    n -= 2;
    if (query > n) {
        query = n;
    }
    std::vector<u8> out = {0x41, method, static_cast<u8>(mid >> 8), static_cast<u8>(mid), 0x5A};
    ++mid;
    u32 last = 0;
    for (const char *segment : path) {
        if (segment != nullptr) {
            option(out, &last, COAP_OPT_URI_PATH, reinterpret_cast<const u8 *>(segment),
                   static_cast<u32>(std::strlen(segment)));
        }
    }
    if (query != 0) {
        option(out, &last, COAP_OPT_URI_QUERY, bytes, static_cast<u32>(query));
    }
    if (n > query) {
        out.push_back(0xFF);
        out.insert(out.end(), bytes + query, bytes + n);
    }
    (void)net_test_datagram(API_PORT, PEER, 40000, out.data(), static_cast<u16>(out.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::BOARD);
    static std::vector<u8> flash(CFI_FLASH_BACKING_BYTES, 0);
    cfi_flash_model_format(flash.data(), flash.size(), 0x5EED);
    cfi_flash_model_attach(flash.data(), flash.size());
    flash_init();
    bind(TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {});
    bind(TASK_PERS, [](TaskMessage *m) { api_dispatch_event(m); });
    bind(TASK_BUSY_BEE, [](TaskMessage *) {});
    bind(TASK_CP, [](TaskMessage *) {});
    msg_post_call(TASK_PERS, [](void *) {
        db_init(true);
        net_service_init(0, 0);
        net_test_add_address(RADIO);
        api_start();
    });
    kernel_run_until_blocked();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t at = 0;
    while (at + 2 <= size) {
        const u8 kind = data[at];
        size_t n = data[at + 1];
        at += 2;
        if (n > size - at) {
            n = size - at;
        }
        const u8 *bytes = data + at;
        at += n;
        switch (kind % 4) {
        case 0:
            request(bytes, n);
            break;
        case 1:
            (void)net_test_datagram(API_PORT, PEER, 40000, bytes, static_cast<u16>(n));
            break;
        case 2: {
            if (n == 0) {
                break;
            }
            alignas(8) static u8 m[kMessageMax];
            std::memset(m, 0, sizeof m);
            const MessageId id = kIds[bytes[0] % std::size(kIds)];
            const u32 length = n > 1 && (bytes[1] & 0x80) != 0 ? kMessageMax
                                                               : static_cast<u32>(8 + n - 1);
            std::memcpy(m + 8, bytes + 1, n - 1);
            TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
            head->length = static_cast<u16>(length);
            head->id = id;
            head->kind = MSG_KIND_INLINE;
            msg_send_copy(TASK_PERS, head);
            break;
        }
        default:
            kernel_advance_ms(n != 0 ? u64{bytes[0]} * 100 : 1000);
            break;
        }
        kernel_run_until_blocked();
        drain();
    }
    return 0;
}
