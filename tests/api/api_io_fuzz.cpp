// tests/api/api_io_fuzz.cpp: the I/O group of the application interface, started in the PERS
// task over the socket layer, under any sequence of requests from a peer on the link. The input
// is a list of records: a kind byte, a length byte and that many bytes. Kind 0 is a raw datagram
// to the CoAP port; kind 1 a request to io/v0 whose method the first byte picks (GET, PUT,
// DELETE, an observing GET) and whose Uri-Query values the rest carries, split at '&'; kind 2 a
// counted change of a line, which tells the observers; kind 3 lets virtual time run. Nothing a
// peer does may stop the radio.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/api_core.h"
#include "lines/ioline_func.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "tests/support/boot_ladder.h"

namespace {

constexpr u32 RADIO = 0x0A4D0002;
constexpr u32 PEER = 0x0A4D0001;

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

// One option of a CoAP datagram: delta and length, extended when 13 or more.
void option(std::vector<u8> &out, u16 delta, const u8 *value, size_t length) {
    const u8 d = delta < 13 ? static_cast<u8>(delta) : 13;
    const u8 l = length < 13 ? static_cast<u8>(length) : 13;
    out.push_back(static_cast<u8>(d << 4 | l));
    if (d == 13) {
        out.push_back(static_cast<u8>(delta - 13));
    }
    if (l == 13) {
        out.push_back(static_cast<u8>(length - 13));
    }
    out.insert(out.end(), value, value + length);
}

void request(const u8 *bytes, size_t n) {
    static u16 mid = 0;
    static const u8 kCodes[] = {1, 3, 4, 1};  // GET, PUT, DELETE, GET with Observe
    const u8 pick = n != 0 ? bytes[0] % 4 : 0;
    std::vector<u8> w = {0x40, kCodes[pick], static_cast<u8>(mid >> 8), static_cast<u8>(mid)};
    ++mid;
    u16 last = 0;
    if (pick == 3) {
        option(w, 6, nullptr, 0);
        last = 6;
    }
    option(w, static_cast<u16>(11 - last), reinterpret_cast<const u8 *>("io"), 2);
    option(w, 0, reinterpret_cast<const u8 *>("v0"), 2);
    last = 11;
    size_t start = 1;
    for (size_t i = 1; i <= n; ++i) {
        if (i == n || bytes[i] == '&') {
            if (i > start || i == n) {
                option(w, static_cast<u16>(15 - last), bytes + start, i - start);
                last = 15;
            }
            start = i + 1;
        }
    }
    (void)net_test_datagram(API_PORT, PEER, 40000, w.data(), static_cast<u16>(w.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::BOARD);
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
            (void)net_test_datagram(API_PORT, PEER, 40000, bytes, static_cast<u16>(n));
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
            kernel_advance_ms(n != 0 ? u64{bytes[0]} * 100 : 1000);
            break;
        }
        kernel_run_until_blocked();
        drain();
    }
    return 0;
}
