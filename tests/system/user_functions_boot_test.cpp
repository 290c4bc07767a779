// tests/system/user_functions_boot_test.cpp: user functions on the booted radio, in virtual time,
// requested as the panel's head does (UI message 0x1C5B to the PERS task). One table of functions
// with what each press and release switches: function 0 the alert cadences' enable, function 11
// the exclusive session mode, functions 2 and 3 the held request on the active selection,
// function 17 the user toggle (its press and release and the toggle output marked, as 0x2C3D,
// 0x2C3E and 0x2C3F tell the lines), function 27 the alternate audio output while pressed.
// Windows: the task message history.
#include <gtest/gtest.h>

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_fn11.h"
#include "features/feat_ufn.h"
#include "lines/cadence.h"
#include "lines/ioline_services.h"
#include "radio_hw/plat_sel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/actions.h"
#include "services/ufn_entries.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Row {
    u32 code;
    u32 (*probe)(void);  // what the function switches, read in the PERS task
    u32 pressed;
    u32 released;
};
u32 cadences_on(void) { return cadence_disabled() == 0 ? 1 : 0; }
u32 exclusive(void) { return feat_fn11_active(); }
u32 toggle_marked(void) { return act_toggle_output_flag(); }
u32 toggle_pressed(void) { return ioline_output_mode(); }
u32 toggle_in_use(void) { return ioline_latch_flag_set(); }
u32 held_request(void) { return sreq_fn_request_active_for(plat_get_active_sel_id()); }
u32 normal_audio(void) { return radio_audio_alt(); }
constexpr Row kRows[] = {
    {FEAT_UFN_LATCH, cadences_on, 1, 0},
    {FEAT_UFN_EXCLUSIVE, exclusive, 1, 0},
    {2, held_request, 1, 0},
    {3, held_request, 1, 0},
    {17, toggle_marked, 1, 1},
    {17, toggle_pressed, 1, 0},
    {17, toggle_in_use, 1, 1},
    {27, normal_audio, 0, 1},
};
constexpr u32 kRowCount = sizeof kRows / sizeof kRows[0];

struct Seen {
    u32 before;
    u32 pressed;
    u32 released;
};
struct Shared {
    Seen seen[kRowCount];
    bool done;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void request(u32 code, u32 action) {
    in_task(TASK_PERS, [=] {
        UiMessageBuf<24> m(FEAT_UFN_MSG_REQUEST);
        m.address(board_local_platform(), 0, board_local_platform(), 0);
        m.put32(FEAT_UFN_REQ_CODE, code);
        m.put32(FEAT_UFN_REQ_ACTION, action);
        m.put8(FEAT_UFN_REQ_ARG, 1);
        msg_send_copy(TASK_PERS, m.msg());
    });
    kthread_delay(300);
}

u32 probe(u32 (*fn)(void)) {
    static u32 (*g_fn)(void) = nullptr;
    g_fn = fn;
    return in_task(TASK_PERS, [] { return g_fn(); });
}

int scenario() {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    for (u32 i = 0; i < kRowCount; ++i) {
        s.seen[i].before = probe(kRows[i].probe);
        request(kRows[i].code, FEAT_UFN_PRESS);
        s.seen[i].pressed = probe(kRows[i].probe);
        request(kRows[i].code, FEAT_UFN_RELEASE);
        s.seen[i].released = probe(kRows[i].probe);
    }
    s.done = true;
    return 0;
}

}  // namespace

TEST(UserFunctionsBoot, EachFunctionReachesItsFeatureOnPressAndRelease) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << r.code;
    ASSERT_EQ(r.code, 0);
    const Shared s = *shared();
    ASSERT_TRUE(s.done);
    for (u32 i = 0; i < kRowCount; ++i) {
        SCOPED_TRACE(kRows[i].code);
        EXPECT_EQ(s.seen[i].pressed, kRows[i].pressed);
        EXPECT_EQ(s.seen[i].released, kRows[i].released);
    }
    EXPECT_EQ(s.seen[0].before, 0u) << "the cadences start disabled";
    EXPECT_EQ(s.seen[1].before, 0u) << "the exclusive mode starts off";
}

// The held request of functions 2 and 3 on the booted radio's active selection: a function-2
// request ends only with the release for its own selection, a function-3 request with any
// release, a second press while one runs changes nothing, and a selection that is no configured
// channel is refused.
namespace {

struct HeldShared {
    u8 after[6];
    bool done;
};
HeldShared *held_shared() { return shared_page<HeldShared>(); }
HeldShared *const g_held_at_start = held_shared();

int held_scenario() {
    HeldShared &s = *held_shared();
    if (!boot_settled()) {
        return 1;
    }
    in_task(TASK_PERS, [&s] {
        const u16 sel = plat_get_active_sel_id();
        const u16 other = static_cast<u16>(sel + 1);
        sreq_fn_request_press(0, sel);
        sreq_fn_request_release(other);
        s.after[0] = sreq_fn_request_active_for(sel);  // still held: not its selection
        sreq_fn_request_press(1, other);
        s.after[1] = sreq_fn_request_active_for(other);  // a second press changes nothing
        sreq_fn_request_release(sel);
        s.after[2] = sreq_fn_request_active_for(sel);
        sreq_fn_request_press(1, sel);
        sreq_fn_request_release(other);
        s.after[3] = sreq_fn_request_active_for(sel);  // kept until any release
        sreq_fn_request_press(0, 0xFFFE);
        s.after[4] = sreq_fn_request_active_for(0xFFFE);  // no such channel: refused
        s.after[5] = 1;
    });
    s.done = true;
    return 0;
}

}  // namespace

TEST(UserFunctionsBoot, TheHeldRequestEndsWithItsOwnRelease) {
    std::memset(held_shared(), 0, sizeof(HeldShared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(held_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << r.code;
    const HeldShared s = *held_shared();
    ASSERT_TRUE(s.done);
    EXPECT_EQ(s.after[0], 1);
    EXPECT_EQ(s.after[1], 0);
    EXPECT_EQ(s.after[2], 0);
    EXPECT_EQ(s.after[3], 0);
    EXPECT_EQ(s.after[4], 0);
    EXPECT_EQ(s.after[5], 1);
}
