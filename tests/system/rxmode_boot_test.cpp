// tests/system/rxmode_boot_test.cpp: the receive modes of the booted radio (the default
// configuration, its networks 0 and 1 with the timed mode's settings added, the home channel
// through its repeater): user functions 9 and 10 named in the UI request 0x1C5B reach the
// receive-mode machine; call control gets the mode (0 to 3) and the PERS task the report 0x2C3A
// at each change:
// - function 10 (timed, mode 2 on these networks, 2 s) pressed: mode 2 until its timer ends it;
//   while a transmission holds the operation registry the timer is paused (call control's
//   0x0C07) and it resumes with the time left when the channel is free again (0x0C06);
// - function 9 (held) pressed: mode 3 until released, back to the base (0);
// - the base option of the network: mode 1 with no key, function 9 over it and back to 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/platform_table.h"
#include "callctl/sess_mode.h"
#include "features/feat_ptt.h"
#include "features/feat_rxmode.h"
#include "features/feat_ufn.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/handled.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Shared {
    u32 step;
    u32 count;
    handled::Seen seen[64];
    u32 looks;
    u32 mode[16];   // call control's receive mode at each look
    u32 state[16];  // the machine's state at each look
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

bool channel_ready(void) {
    return boot_settled() && wait_for([] { return sess_get_active_mode() == 1; }, 5'000) &&
           wait_for([] { return dsp_model_count_of(96) > 0; }, 5'000);
}

handled::History &history(void) {
    static handled::History h({{TASK_PERS, 0x2C3A, 0x2C3A}, {TASK_PERS, 0x0C06, 0x0C07}});
    return h;
}

void look(void) {
    Shared &s = *shared();
    if (s.looks < 16) {
        s.mode[s.looks] = feat_get_rxmode();
        s.state[s.looks] = in_task(TASK_PERS, [] { return feat_rxmode_state(); });
        ++s.looks;
    }
}

// The UI's user-function request for this radio.
void user_function(u32 code, u32 action) {
    in_task(TASK_PERS, [=] {
        UiMessageBuf<24> m(FEAT_UFN_MSG_REQUEST);
        m.address(board_local_platform(), 0, board_local_platform(), 0);
        m.put32(FEAT_UFN_REQ_CODE, code);
        m.put32(FEAT_UFN_REQ_ACTION, action);
        msg_send_copy(TASK_PERS, m.msg());
    });
}

// The PTT-mode input off, as a head reports it (0x1C71, kind 4): the UI's settings report at start
// gives key 24 as up, which turns the mode on, and the mode keeps the network's base off.
void ptt_mode_off(void) {
    for (u32 waited = 0; waited < 60'000 && in_task(TASK_PERS, [] { return u32{feat_ptt_mode_on()}; }) == 0;
         waited += 100) {
        history().watch(100);
    }
    in_task(TASK_PERS, [] {
        UiMessageBuf<28> m(FEAT_PTT_MSG_INPUT);
        m.address(board_local_platform(), 0, board_local_platform(), 0);
        m.put32(FEAT_PTT_IN_SUBCODE, FEAT_PTT_SUB_MODE);
        m.put8(FEAT_PTT_IN_ON, 0);
        m.put32(FEAT_PTT_IN_SOURCE, 3);
        msg_send_copy(TASK_PERS, m.msg());
    });
}

int timed_and_held(void) {
    if (!channel_ready()) {
        return 1;
    }
    history().mark();
    look();                                               // 0: the base
    user_function(FEAT_UFN_RX_TIMED, FEAT_UFN_PRESS);
    history().watch(500);
    look();                                               // 1: timed
    history().watch(2000);
    look();                                               // 2: the timer ended it
    user_function(FEAT_UFN_RX_HELD, FEAT_UFN_KEY_EVENT);
    history().watch(500);
    look();                                               // 3: held
    user_function(FEAT_UFN_RX_HELD, FEAT_UFN_RELEASE);
    history().watch(500);
    look();                                               // 4: the base
    // The timed mode again, 1 s into its 2 s a transmission of 3 s: the timer waits for it.
    user_function(FEAT_UFN_RX_TIMED, FEAT_UFN_KEY_EVENT);
    history().watch(1000);
    sim::panel::press("PTT");
    history().watch(3000);
    look();                                               // 5: still timed
    sim::panel::release("PTT");
    history().watch(500);
    look();                                               // 6: still timed (0.5 s of 1 s left)
    history().watch(1500);
    look();                                               // 7: ended
    shared()->count = history().publish(shared()->seen);
    shared()->step = 2;
    return 0;
}

int base_on(void) {
    if (!channel_ready()) {
        return 1;
    }
    ptt_mode_off();
    history().watch(100);
    history().mark();
    look();  // 0: the base
    user_function(FEAT_UFN_RX_HELD, FEAT_UFN_PRESS);
    history().watch(500);
    look();  // 1: held
    user_function(FEAT_UFN_RX_HELD, FEAT_UFN_RELEASE);
    history().watch(500);
    look();  // 2: the base
    shared()->count = history().publish(shared()->seen);
    shared()->step = 2;
    return 0;
}

// The default configuration with lines added to the settings of networks 0 and 1.
codeplug::Images with_network_lines(const char *lines) {
    std::string cfg = codeplug::default_text();
    for (const char *anchor : {"  instance 0\n    9 = 1                       # 0x11509",
                               "  instance 1                    # network 1: conventional P25\n"}) {
        const size_t at = cfg.find(anchor);
        if (at == std::string::npos) {
            ADD_FAILURE() << "the networks' record moved in the default configuration";
            return codeplug::default_images();
        }
        const size_t eol = cfg.find('\n', at) + 1;
        cfg.insert(eol, lines);
    }
    return codeplug::images_of(cfg);
}

class RxmodeBoot : public testing::Test {
  protected:
    void SetUp() override { std::memset(shared(), 0, sizeof(Shared)); }
    void run(const codeplug::Images &images, int (*scenario)(void)) {
        sim::BoardOptions o;
        o.air_scenario = sim::air::scenario_dir() + "/default.air";
        sim::Board board(o);
        ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
        const sim::Boot r = board.boot(scenario);
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        ASSERT_EQ(shared()->step, 2u) << "the home channel never settled";
    }
    static std::vector<u32> modes(void) {
        return std::vector<u32>(shared()->mode, shared()->mode + shared()->looks);
    }
    static std::vector<u32> states(void) {
        return std::vector<u32>(shared()->state, shared()->state + shared()->looks);
    }
    static u32 reports(void) {
        return static_cast<u32>(handled::ids_of(shared()->seen, shared()->count, TASK_PERS).size());
    }
};

TEST_F(RxmodeBoot, UserFunctionsTenAndNineGiveTheTimedAndTheHeldModeToCallControl) {
    // 0x1150F: the timed mode is 2; 0x11532: its timer runs 2 s.
    run(with_network_lines("    15 = 1\n    50 = 2\n"), timed_and_held);
    EXPECT_EQ(modes(), (std::vector<u32>{0, 2, 0, 3, 0, 2, 2, 0}));
    EXPECT_EQ(states(), (std::vector<u32>{0, 2, 0, 3, 0, 2, 2, 0}));
    std::vector<u16> ids = handled::ids_of(shared()->seen, shared()->count, TASK_PERS);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x2C3A), 6) << "a report at each change";
    EXPECT_GE(std::count(ids.begin(), ids.end(), 0x0C07), 1) << "the transmission paused the timer";
    EXPECT_GE(std::count(ids.begin(), ids.end(), 0x0C06), 1) << "the free channel resumed it";
}

TEST_F(RxmodeBoot, TheNetworksBaseOptionGivesModeOneWithoutAKey) {
    run(with_network_lines("    11 = 1\n"), base_on);
    EXPECT_EQ(modes(), (std::vector<u32>{1, 3, 1}));
    EXPECT_EQ(states(), (std::vector<u32>{1, 5, 1}));
}

}  // namespace
