// tests/board/ioline_powercut_test.cpp: a power cut at every flash step of the latched output
// lines' write (NV item 47, 21 big-endian words): line 10 latched, claimed and driven active
// stores its level; the next boot starts without a fatal error and reads no stored levels (the
// old state) or line 10 active (the new one). Driving it active again writes nothing.
#include <gtest/gtest.h>

#include "board/ioline.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_item_powercut.h"

namespace {

powercut::StepWindow *const g_window_at_start = nvcut::window();  // mapped before the first fork

constexpr u32 kLine = 10;
constexpr int kOld = 0x10000;  // the item holds no levels
constexpr int kNew = IOLINE_LATCH_ACTIVE;

int drive_latched_line() {
    return nvcut::operation_in_pers([] {
        (void)ioline_claim_output(kLine, IOLINE_ACTIVE_HIGH);
        ioline_set_latched(1u << kLine);
        (void)ioline_set_output(kLine, 1);
        nvcut::done();
    });
}

// Line 10's stored word, or kOld.
int read_47() {
    nvcut::loaded();
    u8 image[4 * IOLINE_COUNT];  // one word a line
    if (nv_read(NV_ITEM_OUTPUT_LINE_LEVELS, image, sizeof image) != 1) {
        return kOld;
    }
    return static_cast<int>(be32_get(image + 4 * kLine));
}

// Driving the line to the level it holds again: no NV write, so no save and no flash step.
int drive_again() {
    nvcut::loaded();
    task_sleep_ms(2000);
    const u32 before = powercut::flash_steps();
    static volatile u32 done;
    done = 0;
    post_call_to_task(TASK_PERS, [] {
        (void)ioline_claim_output(kLine, IOLINE_ACTIVE_HIGH);
        ioline_set_latched(1u << kLine);
        (void)ioline_set_output(kLine, 1);
        done = 1;
    });
    while (done == 0) {
        kthread_delay(1);
    }
    kthread_delay(10);
    return nv_test_saving() ? -1 : static_cast<int>(powercut::flash_steps() - before);
}

}  // namespace

TEST(IolinePowerCut, NoLevelsOrTheNewOneAfterACutAtEveryStep) {
    nvcut::old_or_new_at_every_cut("NV item 47", 0, 1, drive_latched_line, read_47, kOld, kNew);
}

TEST(IolinePowerCut, AnUnchangedLevelIsNotWrittenAgain) {
    sim::Board board;
    ASSERT_EQ(board.boot(drive_latched_line).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(read_47).code, kNew);
    EXPECT_EQ(board.boot(drive_again).code, 0) << "no flash step for the same level";
}
