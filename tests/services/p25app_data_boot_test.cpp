// The P25 data mode in a radio booted with the default configuration, on the scan list "Zone 1"
// (the analogue channel's entry 0 and the conventional P25 channel's entry 1): started by the
// service-request manager as a trunked list and entered woken, it
// takes its data talkgroup (the record's fixed talkgroup, entry 0) as the candidate and asks
// data-mode access on it through the data request queue; a measurement takes its member by its
// result byte and level (result 0 from -469, result 1 above the member's threshold); the leave
// ends it all.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/p25app_data.h"
#include "services/p25app_hold.h"
#include "services/sreq_dmode.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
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
    u32 other_member_seen;
    u32 left_state_later;
    s32 threshold;
    u32 taken[4];    // the decision table's outcomes
    u32 left_state;
    u32 left_told;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_at_start = shared();

using Done = bool (*)(void);
bool wait_for(Done done, u32 ms) {
    for (u32 t = 0; t < ms && !done(); t += KCLOCK_TICK_MS) {
        kthread_delay(1);
    }
    return done();
}

template <typename F>
void in_pers(F f) {
    static volatile bool done;
    static F *fn;
    fn = &f;
    done = false;
    msg_post_call(TASK_PERS, [](void *) {
        (*fn)();
        done = true;
    });
    wait_for([] { return done; }, 1000);
}

int scenario(void) {
    Shared &s = *shared();
    for (u32 t = 0; t < 2000 && !db_is_open(1); ++t) {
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
    kthread_delay(100);
    in_pers([] {
        Shared &x = *shared();
        x.after_entry_state = p25app_data_state().state;
        x.candidate = p25app_data_state().candidate;
        x.access_state = p25app_daccess_state();
        x.access_channel = p25app_daccess_channel();
        x.target_in_mode = static_cast<u32>(p25app_target_set());
        p25app_daccess_release();  // the queue's answer is not needed here
    });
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
    sim::Board board{sim::BoardOptions{}};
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
    EXPECT_EQ(s.target_in_mode, 1u);  // the data talkgroup is set
    EXPECT_EQ(s.other_member_seen, 0u);
    EXPECT_EQ(s.taken[0], 1u) << "result 0 at -469";
    EXPECT_EQ(s.taken[1], 0u) << "result 0 at -470";
    EXPECT_EQ(s.taken[2], 1u) << "result 1 above the threshold " << s.threshold;
    EXPECT_EQ(s.taken[3], 0u) << "result 1 at the threshold";
    EXPECT_EQ(s.left_state, P25APP_DATA_IDLE);
    EXPECT_EQ(s.left_told, 1u);
    EXPECT_EQ(s.left_state_later, P25APP_DATA_IDLE);
}
