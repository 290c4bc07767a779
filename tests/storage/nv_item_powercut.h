// tests/storage/nv_item_powercut.h: the fixture of the power-cut tests of one NV item's write by
// a PERS-task owner (the GPS assistance store, the geofence record and zone state). The
// operation's boot lets the start settle, runs the operation once in the PERS task and notes the
// flash steps around it, through the save that carries it; the check boot reads the item back as
// a code: the old state, the new one or anything else (neither). The row then cuts the power at
// the steps of the operation (tests/storage/powercut_loop.h): every one near its start and end,
// every seventh between.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/task_call.h"

namespace nvcut {

inline powercut::StepWindow *window() { return powercut::step_window(); }

// Waits until the DATABASE task has loaded the NV store (no session is left open).
inline void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

inline volatile u32 g_done;
// The operation tells that it is finished (from the PERS task or its completion).
inline void done() { g_done = 1; }

// The operation's boot: op runs once in the PERS task and calls done() when it has finished.
inline int operation_in_pers(void (*op)(void)) {
    loaded();
    task_sleep_ms(2000);  // the start settles
    window()->steps_at_start = powercut::flash_steps();
    g_done = 0;
    post_call_to_task(TASK_PERS, op);
    while (g_done == 0) {
        kthread_delay(1);
    }
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
    window()->steps_at_end = powercut::flash_steps();
    return 0;
}

// One row: the check reads old_code on a fresh board (programmed with images when given) and
// new_code after an uncut operation; then every cut of this test's part must leave a check that
// reads one of the two, and once it read the new one, never the old again.
inline void old_or_new_at_every_cut(const char *name, u32 part, u32 parts, sim::Scenario during,
                                    sim::Scenario check, u32 old_code, u32 new_code,
                                    const codeplug::Images *images = nullptr) {
    sim::Board board;
    if (images != nullptr) {
        ASSERT_EQ(codeplug::program(board, *images).ended, sim::Ended::RETURNED);
    }
    ASSERT_EQ(board.boot(check).code, old_code);
    const auto restore = powercut::keep_image(board);
    restore();
    const sim::Boot calibration = board.boot(during);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const powercut::StepWindow cal = *window();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(check).code, new_code);
    powercut::cut_at_every_step(
        board, {name, part, parts, cal.steps_at_start, cal.steps_at_end, 4, 1,
                   powercut::OWNER_ROW_ENDS}, restore, during,
        check, [old_code, new_code, name](const sim::Boot &b, std::string *what) {
            *what = std::string(name) + " reads " + std::to_string(b.code);
            return b.code == new_code   ? powercut::Found::NEW
                   : b.code == old_code ? powercut::Found::OLD
                                        : powercut::Found::NEITHER;
        });
}

}  // namespace nvcut
