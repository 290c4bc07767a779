// bench/list_scan_bench.cpp: the paced bounds scan of a large channel-entry list: the candidate
// list of a scan list (list kind 20) over a zone of 2,000 channel entries of which the network
// filter accepts one in 1,000 (entries 999 and 1999 are on a conventional network, the others on
// a trunked one, and the scan list has no trunked member). The list-view service runs in the PERS
// task of the task layer (no start-up); the configuration is held here (the database reads are
// stand-ins, linked with --wrap). Each iteration opens the list (0x1C50), which scans for its
// bounds in passes that wait for an idle system, reads its first five rows (0x1C52) and closes
// it. Counters per scan:
//   passes            the scan's passes (the first and every one after a wait for idle);
//   deferred_calls    the waits for idle the scan asked for (one deferred call each);
//   rows              rows the read answered (2 expected);
//   wall_us_per_scan  the host's wall time of one open, read and close.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/support/boot_ladder.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_view.h"
#include "ui/screens/list_view_nav.h"
#include "ui/screens/list_view_service.h"

namespace {

constexpr u16 ENTRIES = 2000;
constexpr u16 MEMBER_ENTRY = ENTRIES;  // one more entry, in zone 2: the scan list's member
constexpr u8 NODE = 8;

// The configuration: a field's value by instance (0xFFFFFFFF: absent).
struct Config {
    std::vector<u32> zone, channel_network;
};
Config g_cfg;
u32 g_idle_waits;
u32 g_rows;
u8 g_slot = LIST_SLOT_NONE;

bool read_field(u32 id, u32 i, u32 *out) {
    const u32 entries = ENTRIES + 1u;
    switch (id) {
    case 0x10700: if (i < entries) { *out = g_cfg.zone[i]; return true; } return false;
    case 0x10701: if (i < entries) { *out = i; return true; } return false;
    case 0x10703: if (i < entries) { *out = 100; return true; } return false;
    case 0x10704: if (i < entries) { *out = i + 1; return true; } return false;
    case 0x10518: if (i < entries) { *out = g_cfg.channel_network[i]; return true; } return false;
    case 0x1C800: if (i < 2) { *out = i == 0 ? 1 : 3; return true; } return false;
    case 0x11021: if (i == 0) { *out = 1; return true; } return false;   // the scan list's zone
    case 0x11019: if (i == 0) { *out = 1; return true; } return false;   // its first member
    case 0x11201: if (i == 1) { *out = MEMBER_ENTRY; return true; } return false;
    case 0x11202: if (i == 1) { *out = 1; return true; } return false;
    case 0x11205: if (i == 1) { *out = 0; return true; } return false;
    case 0x14901: if (i == 100) { *out = 2; return true; } return false;
    default: return false;
    }
}

}  // namespace

extern "C" {
bool __wrap__Z10db_is_openj(u32) { return true; }
bool __wrap__Z15db_has_instanceP10LbmVersionjj(void *, u32 id, u32 instance) {
    u32 v = 0;
    return read_field(id, instance, &v) || (id == 0x14900 && instance == 100);
}
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(void *, u32 id, u16 instance) {
    u32 v = 0;
    return read_field(id, instance, &v) ? 1 : 0;
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16 instance, u16, u8, bool, bool) {
    u32 v = 0;
    return read_field(id, instance, &v) ? v : 0;
}
u16 __wrap__Z14db_read_stringP10LbmVersionjttjPcb(void *, u32, u16, u16 size, u32, char *out,
                                                  bool) {
    std::memset(out, 0, size);
    const char name[] = "Channel";
    const u16 n = static_cast<u16>(sizeof name - 1 < size ? sizeof name - 1 : size);
    std::memcpy(out, name, n);
    return n;
}
u16 __wrap__Z15db_record_countP10LbmVersionj(void *, u32 id) {
    switch (id) {
    case 0x107FF: return ENTRIES + 1;
    case 0x105FF: return ENTRIES + 1;
    case 0x1C8FF: return 2;
    case 0x110FF: return 1;
    case 0x112FF: return 2;
    default: return 0;
    }
}
bool __wrap__Z13db_find_rangeP10LbmVersionjjPtS1_(void *, u32 id, u32 key, u16 *first, u16 *last) {
    if (id != 0x10700 || key != 1) {
        return false;
    }
    *first = 0;
    *last = ENTRIES - 1;
    return true;
}
void __real__Z19task_call_when_idlePFvPvES_(void (*)(void *), void *);
void __wrap__Z19task_call_when_idlePFvPvES_(void (*f)(void *), void *arg) {
    ++g_idle_waits;
    __real__Z19task_call_when_idlePFvPvES_(f, arg);
}
}  // extern "C"

namespace {

void pers(TaskMessage *m) {
    const u8 *b = uimsg_bytes(m);
    switch (m->id) {
    case uimsg_1c50::ID: list_view_serve_open(m); break;
    case uimsg_1c52::ID: list_view_serve_read(m); break;
    case uimsg_1c54::ID: list_view_serve_close(m); break;
    case uimsg_1c51::ID: g_slot = b[uimsg_1c51::SLOT]; break;
    case uimsg_1c53::ID: g_rows = be16_get(b + uimsg_1c53::COUNT); break;
    default: break;
    }
}
void reject(TaskMessage *) {}

void tasks_up() {
    static bool up = false;
    if (up) {
        return;
    }
    up = true;
    g_cfg.zone.assign(ENTRIES + 1u, 1);
    g_cfg.zone[MEMBER_ENTRY] = 2;
    g_cfg.channel_network.assign(ENTRIES + 1u, 1);
    g_cfg.channel_network[999] = 0;
    g_cfg.channel_network[1999] = 0;
    g_cfg.channel_network[MEMBER_ENTRY] = 0;
    boot_ladder_up(BootRung::TASKS);
    for (const auto &[task, handler] :
         {std::pair<u32, TaskHandler>{TASK_BUSY_BEE, reject}, {TASK_PERS, pers}}) {
        task_create(task, handler);
        task_resume(task);
        kernel_run_until_blocked();
        task_release(task);
        kernel_run_until_blocked();
    }
}

template <class Fill>
void request(MessageId id, u32 length, Fill fill) {
    std::vector<u8> m(length, 0);
    uimsg_set_head(m.data(), id, length, UIMSG_KIND_STACK, NODE, LIST_SUB_ENGINE, NODE,
                   LIST_SUB_ENGINE);
    fill(m.data());
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m.data()));
    kernel_run_until_blocked();
}

void BM_CandidateScanOneInAThousand(benchmark::State &state) {
    tasks_up();
    u64 waits = 0;
    u64 rows = 0;
    double wall_us = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const u32 waits_before = g_idle_waits;
        g_slot = LIST_SLOT_NONE;
        g_rows = 0;
        request(uimsg_1c50::ID, uimsg_1c50::BYTES, [](u8 *b) {
            be32_put(b + uimsg_1c50::KIND, 20);
            be32_put(b + uimsg_1c50::PARAM, 0);
            be16_put(b + uimsg_1c50::KEY, LIST_KEY_NONE);
        });
        waits += g_idle_waits - waits_before;
        const u8 slot = g_slot;
        request(uimsg_1c52::ID, uimsg_1c52::BYTES, [slot](u8 *b) {
            b[uimsg_1c52::SLOT] = slot;
            be32_put(b + uimsg_1c52::ORIGIN, LIST_ORIGIN_FIRST);
            be16_put(b + uimsg_1c52::COUNT, 5);
        });
        rows += g_rows;
        request(uimsg_1c54::ID, uimsg_1c54::BYTES, [slot](u8 *b) { b[uimsg_1c54::SLOT] = slot; });
        wall_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() -
                                                             start)
                       .count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["deferred_calls"] = static_cast<double>(waits) / n;
    state.counters["passes"] = static_cast<double>(waits) / n + 1.0;
    state.counters["rows"] = static_cast<double>(rows) / n;
    state.counters["wall_us_per_scan"] = wall_us / n;
}
BENCHMARK(BM_CandidateScanOneInAThousand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
