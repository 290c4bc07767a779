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
#include <string>
#include <vector>

#include "api/api_core.h"
#include "api/api_comms.h"
#include "board/platform_table.h"
#include "platform/byteorder.h"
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
    static const u8 kCodes[] = {1, 3, 4, 2, 1};  // GET, PUT, DELETE, POST, GET with Observe
    const u8 pick = n != 0 ? bytes[0] % 5 : 0;
    const u8 where = n != 0 ? static_cast<u8>(bytes[0] / 5 % 5) : 0;
    std::vector<u8> w = {0x40, kCodes[pick], static_cast<u8>(mid >> 8), static_cast<u8>(mid)};
    ++mid;
    u16 last = 0;
    if (pick == 4) {
        option(w, 6, nullptr, 0);
        last = 6;
    }
    std::string path;
    switch (where) {
    case 0: path = "launchers/v0"; break;
    case 1: path = "launchers/v0/a"; break;
    case 2: path = "launchers/v0/selection"; break;
    case 3: path = "comms/v0"; break;
    default: path = api_comms_path(); break;
    }
    size_t from = 0;
    while (from < path.size()) {
        size_t to = path.find('/', from);
        if (to == std::string::npos) {
            to = path.size();
        }
        option(w, static_cast<u16>(11 - last), reinterpret_cast<const u8 *>(path.data() + from),
               to - from);
        last = 11;
        from = to + 1;
    }
    size_t stop = 1;
    while (stop < n && bytes[stop] != 0) {
        ++stop;
    }
    size_t start = 1;
    for (size_t i = 1; i <= stop && stop > 1; ++i) {
        if (i == stop || bytes[i] == '&') {
            if (i > start) {
                option(w, static_cast<u16>(15 - last), bytes + start, i - start);
                last = 15;
            }
            start = i + 1;
        }
    }
    if (stop + 1 < n) {
        w.push_back(0xFF);
        w.insert(w.end(), bytes + stop + 1, bytes + n);
    }
    (void)net_test_datagram(API_PORT, PEER, 40000, w.data(), static_cast<u16>(w.size()));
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
        case 2:
            open_comms();
            break;
        default:
            kernel_advance_ms(n != 0 ? u64{bytes[0]} * 100 : 1000);
            break;
        }
        kernel_run_until_blocked();
        drain();
    }
    return 0;
}
