// tests/net/kmm_udp_fuzz.cpp: datagrams from the key management facility (outside input) through
// the stack and the key-management transport over UDP, with the built-in defaults. The input is
// a run of datagrams, each a length octet and that many octets. Properties, against a model
// written here from the frame layout: each datagram gives exactly one outcome (nothing for an
// empty one, the refusal code for a bad frame or an unknown key, the clear or deciphered message
// otherwise), and the heap holds what it held before once the transport is closed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "keys/keystore.h"
#include "net/kmm_udp.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/net_socket.h"
#include "tests/support/boot_ladder.h"

namespace {

constexpr u32 LINK = 0xC0A80001;
constexpr u8 XOR = 0x5A;
constexpr u8 ALGID = 0x84;
constexpr u16 KEY_ID = 0x1234;

using Bytes = std::vector<u8>;

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

struct Outcome {
    bool received;
    u32 code;
    Bytes message;
};
std::vector<Outcome> g_heard;

void on_receive(ByteBuffer *unit, u32, const KeyRecord *) {
    Bytes m(bbuf_unread(unit), 0);
    bbuf_read(unit, m.data(), static_cast<u16>(m.size()));
    g_heard.push_back({true, 0, m});
    kmm_udp_release(unit);
}
void on_error(u16, u8, u32 code) { g_heard.push_back({false, code, {}}); }

KeyRecord g_key;
struct Pending {
    ByteBuffer *unit;
    u16 start, length;
    void (*done)(u16);
} g_pending;
void answer(void *) {
    for (u16 i = 0; i < g_pending.length; ++i) {
        u8 b = 0;
        bbuf_peek(g_pending.unit, static_cast<u16>(g_pending.start + i), &b, 1);
        b ^= XOR;
        bbuf_write_at(g_pending.unit, static_cast<u16>(g_pending.start + i), &b, 1);
    }
    g_pending.done(0);
}
u32 keystream(const KeyRecord *, ByteBuffer *unit, u16 start, u16 length, const u8 *,
              void (*done)(u16)) {
    g_pending = {unit, start, length, done};
    msg_post_call(TASK_PERS, answer);
    return 1;
}
u32 no_mi(void (*)(const u8 *)) { return 0; }
void ids(const KeyRecord *key, u8 *algid, u16 *key_id) {
    *algid = key->algid;
    *key_id = key->key_id;
}
const KeyRecord *find(u8 algid, u16 key_id) {
    return algid == ALGID && key_id == KEY_ID ? &g_key : nullptr;
}
constexpr KmmUdpCipherOps kCipher{no_mi, keystream, ids, find};

Outcome model(const Bytes &d) {
    if (d.size() < KMM_UDP_HEADER_BYTES || d[0] != 0) {
        return {false, KMM_UDP_CODE_BAD_FRAME, {}};
    }
    if (d[1] != 0 && d[1] != 0x90) {
        return {false, KMM_UDP_CODE_BAD_OCTET_1, {}};
    }
    Bytes m(d.begin() + KMM_UDP_HEADER_BYTES, d.end());
    if (d[2] == KMM_UDP_ALG_CLEAR) {
        return {true, 0, m};
    }
    if (d[2] != ALGID || (d[3] << 8 | d[4]) != KEY_ID) {
        return {false, KMM_UDP_CODE_NO_KEY, {}};
    }
    for (u8 &b : m) {
        b ^= XOR;
    }
    return {true, 0, m};
}

void run() { kernel_run_until_blocked(); }
void bind(u32 task) {
    task_create(task, [](TaskMessage *) {});
    task_resume(task);
    run();
    task_release(task);
    run();
}
u32 live_blocks() {
    MemHeapStats s{};
    mem_heap_stats(&s);
    return s.live_blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
static u32 g_baseline;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::BOARD);
    bind(TASK_SISCM_LOW_LATENCY);
    bind(TASK_PERS);
    msg_post_call(TASK_PERS, [](void *) { net_service_init(1, 1); });
    run();
    net_test_add_address(LINK);
    g_key.algid = ALGID;
    g_key.key_id = KEY_ID;
    // One opening and closing first: the network client's registration and the stack's first
    // use of its pools stay for the process.
    LLVMFuzzerTestOneInput(nullptr, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const u32 before = live_blocks();
    msg_post_call(TASK_PERS, [](void *) {
        kmm_udp_set_cipher_ops(&kCipher);
        kmm_udp_set_local_link([](u32 *local) {  // the local link is up at LINK
            *local = LINK;
            return true;
        });
        check(kmm_udp_open(TASK_PERS, [](u32 ok) { check(ok == 1); }, nullptr, on_receive,
                           on_error, nullptr, KMM_UDP_DEFAULTS) == 1);
    });
    run();
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at] < size - at - 1 ? data[at] : size - at - 1;
        const Bytes d(data + at + 1, data + at + 1 + length);
        at += 1 + length;
        g_heard.clear();
        static const u8 kNone = 0;  // an empty datagram still names its bytes
        check(net_test_datagram(KMM_UDP_DEFAULT_PORT, KMM_UDP_DEFAULT_PEER, KMM_UDP_DEFAULT_PORT,
                                d.empty() ? &kNone : d.data(), static_cast<u16>(d.size())));
        run();
        if (d.empty()) {
            check(g_heard.empty());
            continue;
        }
        check(g_heard.size() == 1);
        const Outcome want = model(d);
        check(g_heard[0].received == want.received && g_heard[0].code == want.code &&
              g_heard[0].message == want.message);
    }
    msg_post_call(TASK_PERS, [](void *) { kmm_udp_close(); });
    run();
    if (g_baseline == 0) {
        g_baseline = live_blocks();
    }
    check(live_blocks() == before || before < g_baseline);
    return 0;
}
