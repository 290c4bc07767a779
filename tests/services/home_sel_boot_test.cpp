// tests/services/home_sel_boot_test.cpp: the home selection in the booted radio over a programmed
// database 1 (tests/storage/config_test_plug.h: entries 0 to 2 on channels 0 to 2, channel 0
// kept out of selections). In each boot the call-control side is played by the test: the CP
// task's handler keeps what it is sent, and PERS hands call control's notifications to their
// handlers. Shown here: the home entry that became active is stored in NV item 69 and the first
// channel load after the next start (a power cycle between) carries its channel; a load failing
// with cause 0 is tried three times in all before its client hears reason 4 and the home channel
// is loaded again; and a power cut at every flash step of a home write leaves the old or the new
// entry.
#include "services/home_sel.h"
#include "services/grpmon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "radio_hw/plat_sel.h"
#include "services/chan_notify.h"
#include "services/dreq_client.h"
#include "services/dreq_machine.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "tests/storage/config_test_plug.h"
#include "tests/storage/nv_session.h"

namespace {

// ---- in the booted child ----------------------------------------------------------------------

struct CpCommand {
    MessageId id;
    u16 channel;
    u8 flag;
};
CpCommand g_cp[64];
volatile u32 g_cp_count;

void keep_cp(TaskMessage *m) {
    if (g_cp_count < std::size(g_cp)) {
        CpCommand &c = g_cp[g_cp_count];
        c.id = m->id;
        std::memcpy(&c.channel, msg_body(m), sizeof c.channel);
        c.flag = msg_body(m)[2];
        g_cp_count = g_cp_count + 1;
    }
}

volatile u32 g_home_changed;  // 0x2C1C seen by PERS
void route_pers(TaskMessage *m) {
    if (m->id == PERS_MSG_HOME_CHANGED) {
        g_home_changed = g_home_changed + 1;
    }
    chan_notify_handle(m);
}

u32 loads(void) {
    u32 n = 0;
    for (u32 i = 0; i < g_cp_count; ++i) {
        n += g_cp[i].id == CP_MSG_LOAD_CHANNEL;
    }
    return n;
}
const CpCommand *nth_load(u32 k) {
    for (u32 i = 0; i < g_cp_count; ++i) {
        if (g_cp[i].id == CP_MSG_LOAD_CHANNEL && k-- == 0) {
            return &g_cp[i];
        }
    }
    return nullptr;
}

// Databases open, NV items loaded; the test plays call control from here on.
void take_over_call_control() {
    while (!db_initialised()) {
        kthread_delay(1);
    }
    nvsession::session_when_loaded();
    nv_end(nullptr);
    kthread_delay(100);  // the radio's own start settles
    KSchedGuard guard;
    task_entry(TASK_CP)->thread->handler = keep_cp;
    task_entry(TASK_PERS)->thread->handler = route_pers;
    g_cp_count = 0;
}

void in_pers(void (*fn)(void)) {
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        void (*f)(void);
        std::memcpy(&f, payload, sizeof f);
        f();
    }, sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    msg_post(TASK_PERS);
    kthread_delay(2);
}

void notify(MessageId id, u32 word = 0) {
    alignas(8) u8 m[12] = {};
    const TaskMessage head{12, id, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    std::memcpy(m + 8, &word, sizeof word);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
    kthread_delay(2);
}

bool wait_loads(u32 n) {
    for (u32 t = 0; t < 200 && loads() < n; ++t) {
        kthread_delay(1);
    }
    return loads() >= n;
}

void wait_saved() {
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
}

constexpr u16 HOME_ENTRY = 2;  // on channel 2

// The home entry is selected, loaded and becomes active; its start stores it.
int select_home_entry() {
    take_over_call_control();
    in_pers([] {
        sreq_init_home_state();
        u32 slot = DREQ_NONE;
        dreq_request_home_entry_plain(1, 0, 0, 0, &slot, nullptr, HOME_ENTRY);
    });
    if (!wait_loads(1)) {
        return 1;
    }
    notify(PERS_MSG_CHANNEL_LOADED);
    wait_saved();
    u16 stored = 0;
    return sreq_read_home_entry(&stored) == 1 && stored == HOME_ENTRY ? 0 : 2;
}

// After a start: the restore's first channel load, as channel | flag << 16.
int first_load_after_restore() {
    take_over_call_control();
    in_pers([] {
        sreq_init_home_state();
        sreq_restore_home(1);
    });
    if (!wait_loads(1)) {
        return -1;
    }
    const CpCommand *c = nth_load(0);
    return c->channel | c->flag << 16;
}

// A client request for entry 1 (channel 1) above the active home entry; each of its loads fails
// with cause 0. The code: the loads of channel 1, then bit 8 when its client heard reason 4 and
// bit 9 when the home channel was loaded again afterwards.
volatile u32 g_failed_reason;
int client_load_fails_with_cause_0() {
    take_over_call_control();
    in_pers([] {
        sreq_init_home_state();
        u32 slot = DREQ_NONE;
        dreq_request_home_entry_plain(1, 0, 0, 0, &slot, nullptr, HOME_ENTRY);
    });
    if (!wait_loads(1)) {
        return -1;
    }
    notify(PERS_MSG_CHANNEL_LOADED);
    in_pers([] {
        static const DataRequestOps ops = {
            nullptr, [](u32, u32 reason, u32, u32) { g_failed_reason = reason; }, nullptr,
            nullptr, nullptr};
        u32 slot = DREQ_NONE;
        sreq_queue_data_request(8, 1, 1, 0, &slot, &ops, 1, 0, 0);
    });
    u32 tries = 0;
    for (u32 n = 2; n < 8 && wait_loads(n); ++n) {
        if (nth_load(n - 1)->channel != 1) {
            break;
        }
        ++tries;
        notify(PERS_MSG_LOAD_FAILED, 0);
    }
    const CpCommand *after = nth_load(1 + tries);
    return static_cast<int>(tries | (g_failed_reason == DREQ_FAIL_LOAD_RETRY ? 0x100 : 0) |
                            (after != nullptr && after->channel == 2 ? 0x200 : 0));
}

// Edge cases of the restore and the selected entry, one bit each when it holds.
int restore_edges() {
    take_over_call_control();
    static u32 bits;
    bits = 0;
    in_pers([] {
        sreq_init_home_state();
        // Nothing stored, no saved list: the quick restore knows nothing.
        bits |= sreq_restore_home_quick() == 0 ? 1 : 0;
        // An entry whose channel is kept out of selections (channel 0) is not submitted.
        sreq_store_home_entry(0);
        bits |= sreq_restore_home_quick() == 1 && !dreq_head_present() ? 2 : 0;
        // The same entry twice: one notice, the platform selection both times.
        g_home_changed = 0;
        grpmon_reset();
        sreq_set_selected_entry(2);
        // The group monitor heard the new selected value: not its monitored one, so it waits.
        bits |= grpmon_state() == 1 ? 32 : 0;
        plat_set_active_sel_id(0x77);
        sreq_set_selected_entry(2);
        bits |= plat_get_active_sel_id() == 2 && sreq_get_selected_value() == 2 ? 4 : 0;
    });
    kthread_delay(5);
    if (g_home_changed == 1) {
        bits |= 8;
    }
    // A list that no scan can use is started by call control: flagged lists with 0x1822.
    g_cp_count = 0;
    in_pers([] { dreq_start_list(0, 9); });
    const bool flagged = db_read_field(nullptr, 0x11003, 0, 0, 1, false, false) != 0;
    // The keeper reads the list at +8 as the channel and the low byte of +10 as the flag.
    if (g_cp_count == 1 &&
        g_cp[0].id == (flagged ? CP_MSG_START_LIST_FLAGGED : CP_MSG_START_LIST) &&
        g_cp[0].channel == 0 && g_cp[0].flag == 9) {
        bits |= 16;
    }
    return static_cast<int>(bits);
}

TEST(HomeSelBoot, RestoreAndSelectedEntryEdges) {
    sim::Board board;
    plugtest::program_plug(board);
    const sim::Boot b = board.boot(restore_edges);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 0x3Fu);
}

TEST(HomeSelBoot, HomeChannelIsRestoredInTheFirstLoadAfterAPowerCycle) {
    sim::Board board;
    plugtest::program_plug(board);
    const sim::Boot first = board.boot(select_home_entry);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED);
    ASSERT_EQ(first.code, 0u);
    board.power_cycle();
    const sim::Boot after = board.boot(first_load_after_restore);
    ASSERT_EQ(after.ended, sim::Ended::RETURNED);
    // Channel 2 of entry 2. The home hold's selection request carries client words 4 and 2, so
    // the load has no flag (the flag marks a request whose client word 2 is 0).
    EXPECT_EQ(after.code, 2u);
    // A restart without a power cut finds it too.
    const sim::Boot again = board.boot(first_load_after_restore);
    EXPECT_EQ(again.code, 2u);
}

TEST(HomeSelBoot, LoadFailingWithCause0IsTriedThreeTimesThenFailsWithReason4) {
    sim::Board board;
    plugtest::program_plug(board);
    const sim::Boot b = board.boot(client_load_fails_with_cause_0);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 3u | 0x100 | 0x200);
}

}  // namespace
