// The P25 data mode in a radio booted with the default configuration, on the scan list "Zone 1"
// (the analogue channel's entry 0 and the conventional P25 channel's entry 1): started by the
// service-request manager as a trunked list and entered woken, it
// takes its data talkgroup (the record's fixed talkgroup, entry 0) as the candidate and asks
// data-mode access on it through the data request queue, which starts it (the radio leaves its home
// for the entry); a measurement takes its member by its result byte and level (result 0 from -469,
// result 1 above the member's threshold); the periodic check walks the members through call
// control's jobs, each ending on the level the detector reports there (no job waits for its
// guard), and a strong carrier on entry 1 makes it the member asked for and started; the leave
// ends it all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "callctl/cp_job.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/dreq_machine.h"
#include "services/dreq_queue.h"
#include "services/p25app_data.h"
#include "services/p25app_hold.h"
#include "services/sreq_dmode.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"

namespace {

struct Shared {
    u32 step;
    u32 entered_state;
    u32 active_told;
    u32 target_in_mode;
    u32 after_entry_state;
    u32 candidate;
    u32 access_state;
    u32 access_channel;
    u32 started_state;      // the access once the queue answered
    u32 started_after_ms;
    u32 head_is_client;     // the queue's head: the access request, active, on entry 0
    u32 head_state;
    u32 head_target;
    u32 walked[2];          // members measured by the walk
    u32 walk_access_state;
    u32 walk_access_channel;
    u32 walk_guard_seen;
    u32 other_member_seen;
    u32 left_state_later;
    s32 threshold;
    u32 taken[4];    // the decision table's outcomes
    u32 left_state;
    u32 left_told;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

template <typename F>
void in_pers(F f) {
    in_task(TASK_PERS, f);
}

int scenario(void) {
    Shared &s = *shared();
    for (u32 t = 0; t < 2000 && !db_is_open(1); ++t) {
        kthread_delay(1);
    }
    // The normal start resets the data request queue and queues the home selection as its base
    // request: the data mode starts once the radio serves its home.
    for (u32 t = 0; t < 5000; t += KCLOCK_TICK_MS) {
        static bool home;
        in_pers([] {
            const u32 head = dreq_get_head();
            home = dreq_head_present() != 0 && dreq_is_base(head) != 0 &&
                   dreq_get_state(head) == DREQ_ACTIVE;
        });
        if (home) {
            break;
        }
        kthread_delay(1);
    }
    evlog_test_clear();
    // The manager starts the list unflagged: the mode is entered woken, and the data talkgroup
    // (the record's fixed talkgroup, entry 0) is the candidate at once.
    in_pers([] {
        p25app_start_trunked_list(0, 1, 1);
        shared()->entered_state = p25app_data_state().state;
        shared()->active_told = sreq_dmode_view().active;
    });
    s.step = 1;
    kthread_delay(1);
    in_pers([] {
        Shared &x = *shared();
        x.after_entry_state = p25app_data_state().state;
        x.candidate = p25app_data_state().candidate;
        x.access_state = p25app_daccess_state();
        x.access_channel = p25app_daccess_channel();
        x.target_in_mode = static_cast<u32>(p25app_target_set());
    });
    // The queue starts the request: call control loads entry 0's channel.
    for (u32 t = 0; t < 2000 && s.started_state != P25APP_DACCESS_STARTED; t += KCLOCK_TICK_MS) {
        kthread_delay(1);
        s.started_after_ms = t + KCLOCK_TICK_MS;
        in_pers([] {
            Shared &x = *shared();
            x.started_state = p25app_daccess_state();
            const u32 head = dreq_get_head();
            x.head_is_client = dreq_is_client(head);
            x.head_state = dreq_get_state(head);
            x.head_target = dreq_get_target(head);
        });
    }
    in_pers([] { p25app_daccess_release(); });  // the radio goes home again
    s.step = 2;

    // The decision on a measurement of entry 1 (a held selection keeps the periodic check off).
    in_pers([] { shared()->threshold = cfg_entry_level(1); });
    const struct {
        u8 result;
        s16 level;
    } cases[4] = {{0, -469}, {0, -470}, {1, static_cast<s16>(s.threshold + 1)},
                  {1, static_cast<s16>(s.threshold)}};
    for (u32 i = 0; i < 4; ++i) {
        static u32 index;
        static u8 result;
        static s16 level;
        index = i;
        result = cases[i].result;
        level = cases[i].level;
        in_pers([] {
            DataModeState &d = p25app_data_state();
            d.wake = 0;
            d.selection_held = 1;
            d.state = P25APP_DATA_MEASURING;
            d.candidate = P25APP_DATA_NONE;
            d.member_under_test = 1;
            p25app_data_measurement_result(1, result, level);
            shared()->taken[index] = d.state == P25APP_DATA_ACCESS_REQUESTED ? 1 : 0;
            if (d.state == P25APP_DATA_ACCESS_REQUESTED) {
                d.state = P25APP_DATA_LISTENING;  // the access is given back below
                p25app_daccess_release();
            }
        });
        kthread_delay(50);
    }
    s.other_member_seen = evlog_test_seen(P25APP_DATA_EVLOG_OTHER_MEMBER) ? 1 : 0;

    // The periodic check with nothing chosen walks the conventional members, one a dwell time:
    // entry 0 (nothing on the air) is passed over, entry 1 with a strong carrier is taken.
    static u32 entry1_hz;
    in_pers([] { entry1_hz = db_read_field(nullptr, 0x10510, 1, 0, 32, false, false); });
    std::string reply;
    sim::air::command("channel " + std::to_string(entry1_hz) + " rssi -400", &reply);
    sim::air::command("carrier " + std::to_string(entry1_hz) + " on", &reply);
    in_pers([] {
        DataModeState &d = p25app_data_state();
        d.wake = 0;
        d.selection_held = 0;
        d.state = P25APP_DATA_LISTENING;
        d.candidate = P25APP_DATA_NONE;
        d.member_under_test = P25APP_DATA_NONE;
        p25app_data_check();
    });
    for (u32 t = 0; t < 3000 && s.walk_access_state != P25APP_DACCESS_STARTED; t += KCLOCK_TICK_MS) {
        in_pers([] {
            Shared &x = *shared();
            const u16 m = p25app_data_state().member_under_test;
            if (m < 2) {
                x.walked[m] = 1;
            }
            x.walk_access_state = p25app_daccess_state();
            x.walk_access_channel = p25app_daccess_channel();
        });
        kthread_delay(1);
    }
    s.walk_guard_seen = evlog_test_seen(CP_JOB_EVLOG_GUARD) ? 1 : 0;
    in_pers([] { p25app_daccess_release(); });
    s.step = 3;
    in_pers([] {
        p25app_data_mode_leave_mode();
        shared()->left_state = p25app_data_state().state;
        shared()->left_told = sreq_dmode_view().left;
    });
    kthread_delay(2000);  // nothing runs on after the leave
    in_pers([] { shared()->left_state_later = p25app_data_state().state; });
    s.step = 4;
    return 0;
}

}  // namespace

TEST(P25AppDataBoot, AWokenModeAsksAccessForItsDataTalkgroupAndAMeasurementTakesItsMemberByLevel) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();  // its channels carry nothing at first
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(codeplug::default_text())).ended,
              sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    EXPECT_EQ(s.step, 4u);
    EXPECT_EQ(s.active_told, 1u);
    // Woken, the mode asked data-mode access for its candidate, entry 0.
    EXPECT_EQ(s.entered_state, P25APP_DATA_LISTENING);  // the wake handler is posted
    EXPECT_EQ(s.after_entry_state, P25APP_DATA_ACCESS_REQUESTED);
    EXPECT_EQ(s.candidate, 0u);
    EXPECT_EQ(s.access_state, P25APP_DACCESS_REQUESTED);
    EXPECT_EQ(s.access_channel, 0u);
    // The data request queue started it: the client's request heads the queue, active on entry 0.
    EXPECT_EQ(s.started_state, P25APP_DACCESS_STARTED) << "after " << s.started_after_ms << " ms";
    EXPECT_LT(s.started_after_ms, 1000u);
    EXPECT_EQ(s.head_is_client, 1u);
    EXPECT_EQ(s.head_state, DREQ_ACTIVE);
    EXPECT_EQ(s.head_target, 0u);
    EXPECT_EQ(s.target_in_mode, 1u);  // the data talkgroup is set
    EXPECT_EQ(s.other_member_seen, 0u);
    EXPECT_EQ(s.taken[0], 1u) << "result 0 at -469";
    EXPECT_EQ(s.taken[1], 0u) << "result 0 at -470";
    EXPECT_EQ(s.taken[2], 1u) << "result 1 above the threshold " << s.threshold;
    EXPECT_EQ(s.taken[3], 0u) << "result 1 at the threshold";
    // The walk: both members measured on their levels, entry 1 taken and its access started.
    EXPECT_EQ(s.walked[0], 1u);
    EXPECT_EQ(s.walked[1], 1u);
    EXPECT_EQ(s.walk_guard_seen, 0u) << "a job waited for its guard";
    EXPECT_EQ(s.walk_access_state, P25APP_DACCESS_STARTED);
    EXPECT_EQ(s.walk_access_channel, 1u);
    EXPECT_EQ(s.left_state, P25APP_DATA_IDLE);
    EXPECT_EQ(s.left_told, 1u);
    EXPECT_EQ(s.left_state_later, P25APP_DATA_IDLE);
}
