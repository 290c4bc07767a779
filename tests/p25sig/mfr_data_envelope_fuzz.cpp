// tests/p25sig/mfr_data_envelope_fuzz.cpp: received SAP 50 data units (outside input) through the
// maker's envelope. The input's first octet chooses: bit 0 a unit message waits for its answer
// first, bit 1 the network takes such messages; the rest is a run of data units, each a
// destination octet (even: this radio, odd: a talkgroup), a length octet and that many octets,
// from another unit. Properties: every unit is released once; every answer is the five octets
// 01 01 01 00 and a status of 0, 1 or 2, sent only to a unit and never for a group-addressed
// message; a taken message's payload is what its length field says; the awaited transaction ends
// at most once; and the heap holds what it held before.
#include <cstdint>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "p25sig/services/mfr_data.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "tests/support/boot_ladder.h"

namespace {

constexpr u32 kOwn = 0x1234;
constexpr u32 kPeer = 0x5678;

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

u32 g_released;
u32 g_ended;
u32 g_enabled;
bool g_last_to_group;
const u8 *g_last_unit;
size_t g_last_length;

void ignore(TaskMessage *) {}

u32 live_blocks(void) {
    MemHeapStats s{};
    mem_heap_stats(&s);
    return s.live_blocks;
}

void send(ByteBuffer *unit, u32 destination, u32 mode, void *) {
    u8 b[8] = {};
    const u16 n = bbuf_unread(unit);
    if (n <= sizeof b) {
        bbuf_read(unit, b, n);
    }
    // Only the waiting message (a unit message to the peer) or a status answer goes out.
    if (n == MFR_DATA_HEADER_BYTES + 1 && b[1] == MFR_DATA_KIND_STATUS) {
        check(b[0] == 0x01 && b[2] == 0x01 && b[3] == 0x00 && b[4] <= MFR_STATUS_MALFORMED);
        check(!g_last_to_group && destination == kPeer && mode == 3);
    } else {
        check(destination == kPeer && b[1] == MFR_DATA_KIND_MESSAGE);
    }
    bbuf_free(unit);
}

void received(const MfrDataMessage &m) {
    check(g_last_length >= MFR_DATA_HEADER_BYTES);
    const u16 length = static_cast<u16>(g_last_unit[2] | g_last_unit[3] << 8);
    check(m.length == length && m.length <= g_last_length - MFR_DATA_HEADER_BYTES);
    check(length == 0 || std::memcmp(m.payload, g_last_unit + MFR_DATA_HEADER_BYTES, length) == 0);
    check(m.source == kPeer);
}

const MfrDataCallbacks kCallbacks{
    nullptr,
    [](u32) { ++g_ended; },
    [](u32) { ++g_ended; },
    [](u32) { ++g_ended; },
    [](u32) { ++g_ended; },
};

}  // namespace

extern "C" {
void __wrap__Z21pdnet_post_rx_releaseP10ByteBufferj(ByteBuffer *unit, u32) {
    ++g_released;
    bbuf_free(unit);
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::TASKS);
    task_create(TASK_PERS, ignore);
    task_resume(TASK_PERS);
    kernel_run_until_blocked();
    task_release(TASK_PERS);
    kernel_run_until_blocked();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    mfr_data_reset_for_tests();
    tmr_reclaim_deleted();
    const u32 before = live_blocks();
    g_released = 0;
    g_ended = 0;
    g_enabled = (data[0] & 2) != 0 ? 1 : 0;
    mfr_data_set_ops({.own_unit_id = [] { return kOwn; },
                      .working_talkgroup = [] { return u16{0x0101}; },
                      .answer_ms = nullptr,
                      .inhibited = nullptr,
                      .messages_enabled = [] { return g_enabled; },
                      .clock_time = nullptr,
                      .profile = nullptr,
                      .message_received = received,
                      .delivered = nullptr,
                      .send = send});
    if ((data[0] & 1) != 0) {
        const u8 text[3] = {'A', 'B', 'C'};
        mfr_send_data_message(kPeer, 0, text, sizeof text, &kCallbacks, 1, 2);
    }
    u32 units = 0;
    size_t at = 1;
    while (at + 2 <= size) {
        g_last_to_group = (data[at] & 1) != 0;
        const u32 destination = g_last_to_group ? MFR_DATA_GROUP_BASE + data[at] : kOwn;
        const size_t length = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
        at += 2;
        g_last_unit = data + at;
        g_last_length = length;
        ByteBuffer *unit = bbuf_alloc(static_cast<u16>(length + 1));
        bbuf_write(unit, data + at, static_cast<u16>(length));
        at += length;
        mfr_data_receive(unit, kPeer, destination, nullptr);
        ++units;
        kernel_run_until_blocked();
    }
    check(g_released == units);
    check(g_ended <= 1);
    mfr_data_reset_for_tests();
    kernel_run_until_blocked();
    tmr_reclaim_deleted();  // the answer timer, deleted by the reset
    check(live_blocks() == before);
    return 0;
}
