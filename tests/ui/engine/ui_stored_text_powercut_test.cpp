// tests/ui/engine/ui_stored_text_powercut_test.cpp: a power cut at every flash step of a stored
// text's write (NV item 100, text and length in one item): the next boot starts without a fatal
// error and reads either no text or the whole new text, never a length without its text, and
// once a cut has left the new text no later cut shows the old.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/task_call.h"
#include "ui/engine/ui_stored_text.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

constexpr const char *kText = "an unsent text";

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

int write_text() {
    loaded();
    task_sleep_ms(2000);  // the start settles
    shared()->steps_at_start = flash_steps();
    static volatile u32 done = 0;
    post_call_to_task(TASK_UIMMI_ENGINE, [] {
        ui_stored_text_write(kText, static_cast<u32>(std::strlen(kText)));
        done = 1;
    });
    while (done == 0) {
        kthread_delay(1);
    }
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
    shared()->steps_at_end = flash_steps();
    return 0;
}

// 0: no text; 1: the whole text; 2: anything else.
int read_state() {
    loaded();
    static volatile int state = -1;
    post_call_to_task(TASK_UIMMI_ENGINE, [] {
        char text[UI_STORED_TEXT_MAX] = {};
        u32 n = 0;
        ui_stored_text_read(text, &n, sizeof text);
        state = n == 0 ? 0 : n == std::strlen(kText) && std::memcmp(text, kText, n) == 0 ? 1 : 2;
    });
    while (state < 0) {
        kthread_delay(1);
    }
    return state;
}

constexpr u32 PARTS = 2;

class UiStoredTextPowerCut : public testing::TestWithParam<u32> {};

TEST_P(UiStoredTextPowerCut, NoTextOrTheWholeTextAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(board.boot(read_state).code, 0u);
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(write_text);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_state).code, 1u);

    powercut::cut_at_every_step(
        board, {"stored text", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                powercut::OWNER_ROW_ENDS}, restore,
        write_text, read_state, [](const sim::Boot &b, std::string *what) {
            *what = "NV 100 read as " + std::to_string(b.code);
            return b.code == 1   ? powercut::Found::NEW
                   : b.code == 0 ? powercut::Found::OLD
                                 : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(UiEngine, UiStoredTextPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
