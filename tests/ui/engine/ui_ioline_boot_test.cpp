// tests/ui/engine/ui_ioline_boot_test.cpp: the radio side lends the panel a line of the board in
// a radio booted with the default configuration, on a board that wires logical line 14 (system
// line 32, which the configuration gives no function) to an input GPIO: 0x1C9A asks to watch it
// and it is reported to the UILOW task as 0x1C9F at once and again at each edge of the GPIO.
// Watches of line 18 (the on/off switch, which the line module already watches) and line 19
// (not on this board) are refused, recorded and reported nothing. The UILOW task's handler is
// wrapped (the reports recorded, then the real one runs).
#include <gtest/gtest.h>

#include "hooks/evlog.h"
#include "board/gpio.h"
#include "platform/hw/gpio_model.h"
#include "sim/codeplug/program.h"
#include "sim/inject.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/screens/screen_boot.h"
#include "ui/engine/ui_ioline.h"
#include "ui/engine/ui_low.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 WIRED_GPIO = 58;
constexpr u32 WIRED_LINE = 30;  // logical line 12, which no configured function watches

// The board is chosen before the boot forks, so the booted radio inherits it.
BoardDescription wired_board() {
    BoardDescription d = kBoardDescription;
    d.lines[12] = {WIRED_GPIO, GPIO_NONE, BOARD_LINE_KIND_ABSENT};
    return d;
}
const BoardDescription g_wired = wired_board();
const bool g_wired_in_use = (board_description_use_for_tests(&g_wired), true);

struct Shared {
    u32 count;
    u32 line[16];
    u32 level[16];
    u32 refused_recorded;
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_at_start = &shared();

void watch(u32 line) {
    UiMessageBuf<uimsg_1c9a::BYTES> m(uimsg_1c9a::ID);
    m.put32(uimsg_1c9a::LINE, line);
    m.put32(uimsg_1c9a::KIND, 0);
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
    task_sleep_ms(200);
}

int scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    shared().count = 0;
    evlog_test_clear();
    watch(WIRED_LINE);
    for (bool high : {true, false, true}) {
        gpio_model_set_input(WIRED_GPIO, high);
        task_sleep_ms(200);
    }
    const u32 before = shared().count;
    u32 refused = 0;
    for (u32 line : {18u, 19u}) {
        evlog_test_clear();
        watch(line);
        refused += evlog_test_seen(UI_IOLINE_EVLOG_REFUSED) ? 1 : 0;
    }
    shared().refused_recorded = refused;
    return shared().count == before ? 0 : 2;
}

}  // namespace

extern "C" {
void __real__Z21ui_low_handle_messageP11TaskMessage(TaskMessage *message);
void __wrap__Z21ui_low_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == uimsg_1c9f::ID && s.count < 16) {
        s.line[s.count] = uimsg_u32(message, uimsg_1c9f::LINE);
        s.level[s.count] = uimsg_u32(message, uimsg_1c9f::LEVEL);
        ++s.count;
    }
    __real__Z21ui_low_handle_messageP11TaskMessage(message);
}
}

namespace {

TEST(UiIolineBoot, WatchedLinesAreReportedAtOnceAndAtEveryEdge) {
    shared() = Shared{};
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    EXPECT_EQ(b.code, 0u) << "the refused watch sends no report";
    const Shared &s = shared();
    ASSERT_EQ(s.count, 4u);
    // Polarity 0 (the request's word 16): the line reads 1 while its GPIO is low.
    const u32 levels[] = {1, 0, 1, 0};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(s.line[i], WIRED_LINE) << i;
        EXPECT_EQ(s.level[i], levels[i]) << i;
    }
    EXPECT_EQ(s.refused_recorded, 2u);
}

}  // namespace
