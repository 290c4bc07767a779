// bench/msg_nv_bench.cpp: flash writes per hour of the stored text-message lists (NV items 83 and
// 84) and of the application interface's received lists (the text list with its current request,
// NV item 0; the status list, NV item 24) in a messaging hour: a text received every 30 seconds
// (120, which the interface lists too), a status received every 2 minutes (30), a text sent
// every 2 minutes (30) with its delivery result 10 seconds later, and every received text marked
// read a minute after it came; then the power-down flush. The store's session and write calls are
// counted in place of the store (wrapped at link time); the figures are the writes of each item
// per hour, against the list changes (each a write without the spacing).
//
// The PERS task is built once per process, as on the board (its init hook runs once).
#include <benchmark/benchmark.h>

#include <cstring>

#include "api/api_core.h"
#include "api/api_statusmsg.h"
#include "api/api_textmsg.h"
#include "hooks/heap.h"
#include "net/txtmsg.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/nv_store.h"
#include "sockets/net_socket.h"
#include "storage/nvdefer.h"
#include "tests/support/boot_ladder.h"

namespace {

u32 g_writes[2];
u32 g_changes[2];  // the lists' change announcements (0x2C5A, 0x2C5B)
u32 g_api_writes[2];  // the interface's text item (NV 0) and status list (NV 24)
u32 g_statuses;       // statuses received

}  // namespace

// The store as the lists see it: always open, empty at the start, writes counted.
extern "C" bool __wrap__Z8nv_beginv(void) { return true; }
extern "C" void __wrap__Z6nv_endP12NvCompletion(NvCompletion *) {}
extern "C" void __wrap__Z8nv_writejPKvj(u32 item, const void *, u32) {
    if (item == TXTMSG_NV_RECEIVED || item == TXTMSG_NV_SENT) {
        ++g_writes[item - TXTMSG_NV_RECEIVED];
    } else if (item == API_TEXT_NV_ITEM) {
        ++g_api_writes[0];
    } else if (item == API_STATUS_NV_LIST) {
        ++g_api_writes[1];
    }
}
extern "C" int __wrap__Z7nv_readjPvj(u32, void *dest, u32 length) {
    std::memset(dest, 0, length);
    return 0;
}

namespace {

void count_changes(TaskMessage *m) {
    if (m->id == TXTMSG_MSG_RECEIVED_CHANGED || m->id == TXTMSG_MSG_SENT_CHANGED) {
        ++g_changes[m->id - TXTMSG_MSG_RECEIVED_CHANGED];
    }
    api_dispatch_event(m);  // the interface follows the radio's messages in the PERS task
}

void up() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    boot_ladder_up(BootRung::BOARD);
    db_init(true);
    // The PERS task, and the tasks the interface talks to, which take and drop its messages.
    const struct {
        u32 task;
        TaskHandler handler;
    } tasks[] = {{TASK_PERS, count_changes},
                 {TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {}},
                 {TASK_BUSY_BEE, [](TaskMessage *) {}},
                 {TASK_CP, [](TaskMessage *) {}}};
    for (const auto &t : tasks) {
        task_create(t.task, t.handler);
        task_resume(t.task);
        kernel_run_until_blocked();
        task_release(t.task);
        kernel_run_until_blocked();
    }
    msg_post_call(TASK_PERS, [](void *) {
        net_service_init(0, 0);
        net_test_add_address(0x0A4D0002);
        api_start();
    });
    kernel_run_until_blocked();
}

// A status from another unit (0x1D5E), as the status service reports it.
void receive_status(u32 n) {
    alignas(8) static u8 m[api_1d5e::BYTES];
    std::memset(m, 0, sizeof m);
    *reinterpret_cast<TaskMessage *>(m) = TaskMessage{sizeof m, api_1d5e::ID, MSG_KIND_INLINE};
    be32_put(m + api_1d5e::VALUE, 1 + n % 9);
    be32_put(m + api_1d5e::SOURCE, 2000 + n);
    std::memcpy(m + api_1d5e::SOURCE_TEXT, "2000", 4);
    be16_put(m + api_1d5e::SOURCE_LENGTH, 4);
    be32_put(m + api_1d5e::DEST_TYPE, 1);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
    ++g_statuses;
}

void receive(u32 n) {
    static const char kText[] = "status report";
    auto *text = static_cast<char *>(mem_alloc(sizeof kText));
    std::memcpy(text, kText, sizeof kText);
    txtmsg_post_received(text, sizeof kText - 1, 1000 + n, 7, 0, n, 1);
}

void BM_TextListWritesPerHour(benchmark::State &state) {
    up();
    u64 received_writes = 0;
    u64 sent_writes = 0;
    u64 changes[2] = {};
    u64 api_writes[2] = {};
    u64 statuses = 0;
    for (auto _ : state) {
        txtmsg_reset_for_tests();
        txtmsg_init();
        g_writes[0] = g_writes[1] = 0;
        g_changes[0] = g_changes[1] = 0;
        g_api_writes[0] = g_api_writes[1] = 0;
        g_statuses = 0;
        u16 sent_id = 0;
        for (u32 tick = 0; tick < 360; ++tick) {  // 10-second ticks
            if (tick % 3 == 0) {
                receive(tick);
            }
            if (tick % 3 == 0 && tick >= 6) {  // the oldest unread text is read
                for (u16 i = 0; i < txtmsg_received_count(); ++i) {
                    u8 read = 0;
                    u16 id = 0;
                    (void)txtmsg_read_received(i, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               &read, nullptr, nullptr, &id);
                    if (read == 0) {
                        txtmsg_mark_read(id);
                        break;
                    }
                }
            }
            if (tick % 12 == 0) {
                sent_id = txtmsg_add_sent(reinterpret_cast<const u8 *>("on my way"), 9, 42, 7, 0,
                                          0);
            }
            if (tick % 12 == 1) {
                txtmsg_post_sent_status(sent_id, 19, 42);
            }
            if (tick % 12 == 6) {
                receive_status(tick);
            }
            kernel_run_until_blocked();
            kernel_advance_ms(10000);
        }
        nvdefer_flush_all();  // the power-down
        received_writes += g_writes[0];
        sent_writes += g_writes[1];
        api_writes[0] += g_api_writes[0];
        api_writes[1] += g_api_writes[1];
        statuses += g_statuses;
        kernel_run_until_blocked();
        changes[0] += g_changes[0];
        changes[1] += g_changes[1];
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["item83 writes/hour"] = static_cast<double>(received_writes) / n;
    state.counters["item84 writes/hour"] = static_cast<double>(sent_writes) / n;
    state.counters["item83 changes/hour"] = static_cast<double>(changes[0]) / n;
    state.counters["item84 changes/hour"] = static_cast<double>(changes[1]) / n;
    state.counters["item0 writes/hour"] = static_cast<double>(api_writes[0]) / n;
    state.counters["item24 writes/hour"] = static_cast<double>(api_writes[1]) / n;
    state.counters["statuses/hour"] = static_cast<double>(statuses) / n;
}
BENCHMARK(BM_TextListWritesPerHour)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
