// tests/system/tone_squelch_boot_test.cpp: the tone squelch of a tone-sequence network in the
// booted radio, switched by user function 4 (the UI request 0x1C5B), in virtual time. The default
// configuration with network 0 of system kind 3 holding the receive gate (0x11500) while the tone
// squelch is engaged, and channel 0 (851.0125 MHz simplex, analogue, that network). Shown: the
// function's release engages the tone squelch (0x0C3D: the PERS task's flag 1); an open carrier
// on the air then stays silent (the receive-audio gate closed). Holding the function releases it
// (0x0C3E: flag 0) and the same carrier is heard ("audio audible" in the DSP trace); letting go
// closes the gate again. Windows: the DSP trace and the air log.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "board/platform_table.h"
#include "callctl/chan_record.h"
#include "callctl/feat_rxgate.h"
#include "callctl/sess.h"
#include "features/feat_geo.h"
#include "features/feat_ufn.h"
#include "features/signalling/sigprof.h"
#include "platform/hw/dsp/dsp_model.h"
#include "radio_hw/squelch.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u16 kAnalogueChannel = 0;
constexpr u32 kHz = 851'012'500;

struct Phase {
    u32 monitor;      // the tone squelch in force (CP)
    u32 flag;         // the PERS task's flag from 0x0C3D (1) and 0x0C3E (0)
    u32 gate_closed;  // the receive-audio gate
    u32 audible;      // "audio audible" lines in the DSP trace so far
};
struct Shared {
    u32 selected;
    Phase engaged_idle;  // function 4 pressed and let go, no carrier
    Phase engaged;       // the carrier on, the tone squelch in force
    Phase held;          // function 4 held
    Phase again;         // let go again
    bool done;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void select(u16 channel) {
    ChanSelectMsg r{};
    r.head = TaskMessage{sizeof r, CP_MSG_CHAN_RELEASE, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, &r.head);
    kthread_delay(200);
    ChanSelectMsg m{};
    m.head = TaskMessage{sizeof m, CP_MSG_CHAN_SELECT, MSG_KIND_INLINE};
    m.channel = channel;
    msg_send_copy(TASK_CP, &m.head);
}

void user_function_4(u32 action) {
    in_task(TASK_PERS, [=] {
        UiMessageBuf<24> m(FEAT_UFN_MSG_REQUEST);
        m.address(board_local_platform(), 0, board_local_platform(), 0);
        m.put32(FEAT_UFN_REQ_CODE, FEAT_UFN_TONE_SQUELCH);
        m.put32(FEAT_UFN_REQ_ACTION, action);
        msg_send_copy(TASK_PERS, m.msg());
    });
}

u32 audible_lines(void) {
    u32 n = 0;
    for (const std::string &l : dsp_model_trace()) {
        n += l.find("audio audible") != std::string::npos ? 1 : 0;
    }
    return n;
}

u32 pers_flag(void) { return in_task(TASK_PERS, [] { return feat_chanmode_flag_get(); }); }

Phase look(void) {
    Phase p{};
    p.monitor = in_task(TASK_CP, [] { return u32{feat_sigprof_get_monitor()}; });
    p.flag = pers_flag();
    p.gate_closed = in_task(TASK_CP, [] { return feat_rxgate_closed(); });
    p.audible = audible_lines();
    return p;
}

int scenario() {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    select(kAnalogueChannel);
    s.selected = wait_for([] { return chan_get_current_channel() == kAnalogueChannel &&
                                      sess_get_rx_frequency() == kHz; },
                          5000) ? 1 : 0;
    kthread_delay(300);
    {
        alignas(8) u8 m[12] = {};  // the user's volume up (the level control's message)
        const TaskMessage head{sizeof m, 0x1832, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[8] = 128;
        msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m));
    }
    // Pressed: released (0x0C3E); let go: engaged with the network's gate hold (0x0C3D).
    user_function_4(FEAT_UFN_PRESS);
    wait_for([] { return in_task(TASK_CP, [] { return u32{feat_sigprof_get_monitor()}; }) == 0; },
             1000);
    user_function_4(FEAT_UFN_RELEASE);
    wait_for([] { return pers_flag() == 1; }, 1000);
    kthread_delay(100);
    s.engaged_idle = look();

    air("analog 851012500 level -700 carrier on");
    wait_for([] { return in_task(TASK_CP, [] { return rf_sql_last_message(); }) == 1; }, 2000);
    kthread_delay(300);
    s.engaged = look();

    user_function_4(FEAT_UFN_PRESS);
    const u32 before = audible_lines();
    wait_for([&] { return pers_flag() == 0 && audible_lines() > before; }, 2000);
    kthread_delay(100);
    s.held = look();

    user_function_4(FEAT_UFN_RELEASE);
    wait_for([] { return pers_flag() == 1; }, 1000);
    kthread_delay(300);
    s.again = look();
    s.done = true;
    return 0;
}

// Replaces the first `from` after `after` with `to`.
bool replace_after(std::string *text, const std::string &after, const std::string &from,
                   const std::string &to) {
    const size_t a = text->find(after);
    const size_t at = a == std::string::npos ? a : text->find(from, a);
    if (at == std::string::npos) {
        return false;
    }
    text->replace(at, from.size(), to);
    return true;
}

// Network 0 (channel 0's) of system kind 3, holding the receive gate while the tone squelch is
// engaged (0x11500).
std::string description() {
    std::ifstream in(codeplug::default_path());
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (!replace_after(&text, "record 21 ", "    39 = 1\n", "    39 = 3\n") ||
        !replace_after(&text, "record 21 ", "  instance 0\n", "  instance 0\n    0 = 1\n")) {
        return "";
    }
    return text;
}

}  // namespace

TEST(ToneSquelchBoot, UserFunctionFourOpensTheReceiveAudioWhileHeld) {
    std::memset(shared(), 0, sizeof(Shared));
    const std::string text = description();
    ASSERT_FALSE(text.empty()) << "the default configuration's network 0 moved";
    codeplug::Description d;
    std::string error;
    ASSERT_TRUE(codeplug::parse(text, &d, &error)) << error;
    codeplug::Images images;
    ASSERT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << r.code;
    ASSERT_EQ(r.code, 0);
    const Shared s = *shared();
    ASSERT_TRUE(s.done);
    ASSERT_EQ(s.selected, 1u);
    EXPECT_EQ(s.engaged_idle.monitor, 1u);
    EXPECT_EQ(s.engaged_idle.flag, 1u) << "0x0C3D reached the PERS task";
    EXPECT_EQ(s.engaged.gate_closed, 1u) << "the open carrier is held silent";
    EXPECT_EQ(s.engaged.audible, s.engaged_idle.audible);
    EXPECT_EQ(s.held.monitor, 0u);
    EXPECT_EQ(s.held.flag, 0u) << "0x0C3E reached the PERS task";
    EXPECT_EQ(s.held.gate_closed, 0u);
    EXPECT_GT(s.held.audible, s.engaged.audible) << "the carrier is heard";
    EXPECT_EQ(s.again.monitor, 1u);
    EXPECT_EQ(s.again.flag, 1u);
    EXPECT_EQ(s.again.gate_closed, 1u) << "engaged again: silent";
}
