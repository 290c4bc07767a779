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
#include <iterator>

#include "api/api_core.h"
#include "api/api_voice.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "tests/support/boot_ladder.h"

namespace {

constexpr u32 RADIO = 0x0A4D0002;
constexpr u32 PEER = 0x0A4D0001;
constexpr MessageId kIds[] = {
    0x1C13, 0x1C14, 0x1C0F, 0x1C20, 0x1C72, 0x1C84, 0x1C89, 0x1CCB,  // the sessions
    0x1C6A, 0x1C17, 0x1C3D, 0x1C70,                                  // the talk state
    0x1C18,                                                          // the emergency's channel
    0x1C40,                                                          // the dialler's schemes
};
constexpr u32 kMessageMax = 892;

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
        case 1: {
            if (n == 0) {
                break;
            }
            alignas(8) static u8 m[kMessageMax];
            std::memset(m, 0, sizeof m);
            const MessageId id = kIds[bytes[0] % std::size(kIds)];
            // The message's own length: the record's bytes, or the groups' largest layout when
            // the second byte asks for it (a call request is longer than a record).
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
        case 2: {
            u8 v[5] = {};
            std::memcpy(v, bytes, n < sizeof v ? n : sizeof v);
            const u16 sources = static_cast<u16>(v[1] << 8 | v[2]);
            const u16 blockers = static_cast<u16>(v[3] << 8 | v[4]);
            api_voice_activity_observer(v[0] % 3, &sources, &blockers);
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
