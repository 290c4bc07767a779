// tests/services/grpmon_boot_test.cpp: the group monitor in the booted radio on the default
// configuration. Call control keeps running; the test stands beside both tasks' handlers and
// writes down what reaches them: every 0x183C call control is sent, with its on/off byte, and
// every 0x2C51..0x2C53 the PERS task is sent. Call control's
// monitor events (0x0C40) are given to PERS as call control sends them, through PERS's own
// handler; the selected value moves through the service-request manager's home selection.
// Shown: a monitor start switches call control's monitor on and announces the end of the last
// one and the start (0x2C53, 0x2C51); its activity announces 0x2C52; its end switches call
// control's monitor off; a selection that moves away while monitoring ends the monitor as well.
#include "services/grpmon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/home_sel.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

// ---- in the booted child ----------------------------------------------------------------------

// One trace per task: the two tasks' messages are not ordered against each other.
struct Trace {
    volatile u32 count;
    u16 items[32];  // CP: 0x8300 | on byte (0x183C); PERS: the id
    void add(u16 item) {
        if (count < std::size(items)) {
            items[count] = item;
            count = count + 1;
        }
    }
};
Trace g_cp;
Trace g_pers;
TaskHandler g_cp_handler;
TaskHandler g_pers_handler;

constexpr u16 kOn = 0x8301;
constexpr u16 kOff = 0x8300;

void watch_cp(TaskMessage *m) {
    if (m->id == GRPMON_MSG_CP) {
        g_cp.add(static_cast<u16>(0x8300 | (msg_body(m)[0] != 0 ? 1 : 0)));
    }
    g_cp_handler(m);
}

void watch_pers(TaskMessage *m) {
    if (m->id >= GRPMON_MSG_START && m->id <= GRPMON_MSG_END) {
        g_pers.add(m->id);
    }
    g_pers_handler(m);
}

void in_pers(void (*fn)(void)) {
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        void (*f)(void);
        std::memcpy(&f, payload, sizeof f);
        f();
    }, sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    msg_post(TASK_PERS);
    kthread_delay(5);
}

// Call control's monitor event: u32 event at +8, u32 value at +12.
void monitor_event(u32 event, u32 value) {
    alignas(8) u8 m[16] = {};
    const TaskMessage head{16, GRPMON_MSG_EVENT, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    std::memcpy(m + 8, &event, sizeof event);
    std::memcpy(m + 12, &value, sizeof value);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
    kthread_delay(5);
}

u16 g_entry;  // a selected value other than the radio's own

// Each step's expected trace lengths and last items; the code names the first step that failed.
int monitor_follows_call_control() {
    if (!boot_settled()) {
        return 7;
    }
    {
        KSchedGuard guard;
        g_cp_handler = task_entry(TASK_CP)->thread->handler;
        g_pers_handler = task_entry(TASK_PERS)->thread->handler;
        task_entry(TASK_CP)->thread->handler = watch_cp;
        task_entry(TASK_PERS)->thread->handler = watch_pers;
    }
    // Idle; the manager reports a new selected value: the monitor waits for call control.
    in_pers([] {
        grpmon_reset();
        g_entry = sreq_get_selected_value() == 1 ? 2 : 1;
        sreq_set_selected_entry(g_entry);
    });
    if (grpmon_state() != 1 || g_cp.count != 0 || g_pers.count != 0) {
        return 1;
    }
    // Call control starts monitoring group 0x0123.
    monitor_event(0, 0x0123);
    if (g_cp.count != 1 || g_cp.items[0] != kOn || g_pers.count != 2 ||
        g_pers.items[0] != GRPMON_MSG_END || g_pers.items[1] != GRPMON_MSG_START ||
        grpmon_value() != 0x0123) {
        return 2;
    }
    // Activity on the monitored group.
    monitor_event(1, 0x0123);
    if (g_cp.count != 1 || g_pers.count != 3 || g_pers.items[2] != GRPMON_MSG_ACTIVE ||
        grpmon_state() != 3) {
        return 3;
    }
    // Call control ends the monitor: its monitor goes off, nothing more is announced.
    monitor_event(2, 0x0123);
    if (g_cp.count != 2 || g_cp.items[1] != kOff || g_pers.count != 3 || grpmon_state() != 1 ||
        grpmon_value() != GRPMON_NONE) {
        return 4;
    }
    // A second monitor; the selection moves away while it runs: announced and switched off.
    monitor_event(0, 0x0456);
    if (g_cp.count != 3 || g_cp.items[2] != kOn || g_pers.count != 5) {
        return 5;
    }
    in_pers([] { sreq_set_selected_entry(g_entry == 1 ? 2 : 1); });
    if (g_cp.count != 4 || g_cp.items[3] != kOff || g_pers.count != 6 ||
        g_pers.items[5] != GRPMON_MSG_ACTIVE || grpmon_state() != 1) {
        return 6;
    }
    return 0;
}

TEST(GrpmonBoot, TheMonitorFollowsCallControlsEventsAndTheSelectedValue) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(monitor_follows_call_control);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 0u);
}

}  // namespace
