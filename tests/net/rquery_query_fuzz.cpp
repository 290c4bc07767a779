// tests/net/rquery_query_fuzz.cpp: SAP 49 query bodies from the air and query lines from the
// serial terminal (both outside input) through the remote queries. The input's first octet
// chooses: even, a run of data units from the air, each a source octet, a length octet and that
// many octets; odd, the rest is terminal lines separated by CR. Properties: every unit from the
// air is released once; every unit the radio sends is a whole SAP 49 unit under the maker's id,
// unconfirmed, its count octet matching its data (an answer to the air carries its group's answer
// bit, a terminal's query does not); NV item 35 is written at most once (no time passes within
// one input); every terminal line holds no NUL within its count; and the heap holds what it held
// before.
#include <cstdint>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/p25_air.h"
#include "hooks/heap.h"
#include "net/pdnet_sap.h"
#include "net/rquery.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/support/boot_ladder.h"

namespace {

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

u32 g_released;
u32 g_sent;
u32 g_nv35_writes;
bool g_from_terminal;

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }
void ignore(TaskMessage *) {}

u32 live_blocks(void) {
    MemHeapStats s{};
    mem_heap_stats(&s);
    return s.live_blocks;
}

void position(u8 *out) { std::memset(out, 0, RQUERY_POSITION_BYTES); }
void periodic(u32, void (*)(const u8 *)) {}

}  // namespace

extern "C" {
void __real__Z8nv_writejPKvj(u32 item, const void *data, u32 length);
void __wrap__Z8nv_writejPKvj(u32 item, const void *data, u32 length) {
    if (item == RQUERY_NV_ITEM) {
        ++g_nv35_writes;
    }
    __real__Z8nv_writejPKvj(item, data, length);
}
void __wrap__Z14pdnet_sap_sendjjP10ByteBufferjjPK9KeyRecord(u32 sap, u32 mfid, ByteBuffer *unit,
                                                           u32 mode, u32, const KeyRecord *) {
    check(sap == RQUERY_SAP && mfid == MAKER_MFID && mode == PDNET_MODE_UNCONFIRMED);
    u8 b[3 + 255];
    const u16 length = bbuf_unread(unit);
    check(length >= 3 && length <= sizeof b);
    bbuf_read(unit, b, length);
    check(length == 3u + b[2]);
    check(g_from_terminal ? b[0] < 0x80 : (b[0] & 0x80) != 0 && (b[0] & 0x7F) <= 2);
    ++g_sent;
    rquery_release(unit, 0);
}
void __wrap__Z21pdnet_post_rx_releaseP10ByteBufferj(ByteBuffer *unit, u32) {
    ++g_released;
    bbuf_free(unit);
}
void __wrap__Z20sci_post_bytes_replyPKh(const u8 *record) {
    const u32 count = record[RQUERY_LINE_BYTES - 1];
    check(count < RQUERY_LINE_BYTES);
    check(std::memchr(record, 0, count) == nullptr);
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
    nv_test_load_from(false, erased_image, nullptr);
    check(nv_begin());  // an outer session: the writes stay in RAM
    nvdefer_reset_for_tests();
    rquery_reset_for_tests();
    rquery_set_location({.gps_enabled = [] { return u8{1}; },
                         .position = position,
                         .periodic = periodic,
                         .min_interval_s = [] { return u32{5}; }});
    g_released = 0;
    g_sent = 0;
    g_nv35_writes = 0;
    g_from_terminal = (data[0] & 1) != 0;
    const u32 before = live_blocks();
    u32 units = 0;
    size_t at = 1;
    if (!g_from_terminal) {
        while (at + 2 <= size) {
            const u32 source = 1000u + data[at];
            const size_t length = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
            at += 2;
            auto *storage = static_cast<u8 *>(mem_alloc(static_cast<u32>(length + 1)));
            std::memcpy(storage, data + at, length);
            at += length;
            rquery_receive(bbuf_create_full(storage, static_cast<u16>(length), BBUF_OWNED), source,
                           0, nullptr);
            ++units;
            kernel_run_until_blocked();
        }
    } else {
        while (at < size) {
            size_t end = at;
            while (end < size && data[end] != '\r') {
                ++end;
            }
            (void)rquery_parse_line(reinterpret_cast<const char *>(data + at),
                                    static_cast<u32>(end - at));
            kernel_run_until_blocked();
            at = end + 1;
        }
    }
    check(g_released == units);
    check(g_nv35_writes <= 1);
    check(!g_from_terminal || g_sent <= size);
    rquery_reset_for_tests();
    nvdefer_reset_for_tests();
    nv_test_unload();
    tmr_reclaim_deleted();  // a held controller id's timer: no polling thread frees it here
    check(live_blocks() == before);
    return 0;
}
