// tests/p25sig/p25ovr_powercut_test.cpp: a power cut at every flash step of the link-control
// override's NV item 52 write, on the booted radio locked on its trunked site (the air's trunked
// sites): a control-channel downlink override that does not remain on traffic channels, over the
// default required state (the item's first write of a start goes to flash at once). The next boot
// starts without a fatal error and reads the default state or the new one, never a broken record.
#include <gtest/gtest.h>

#include <optional>

#include "p25sig/debug/p25ovr.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/trunk_boot.h"
#include "tests/system/trunk_call_fixture.h"

namespace {

using namespace trunk_call;
using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

constexpr int kDefault = 3;  // remain on a fixed traffic channel (01 01 01 01 00 00 00 00)
constexpr int kNew = 0;      // the control channel's downlink, neither remaining nor fixed

int during() {
    if (const int e = lock_on_site()) {
        return 100 + e;
    }
    kthread_delay(1000);  // the site's own NV writes settle
    while (nv_test_saving()) {
        kthread_delay(1);
    }
    shared()->steps_at_start = flash_steps();
    if (in_task(TASK_CP, [] { return p25ovr_set(1, 1, 0, 0, 0, 0); }) != 1) {
        return 200;
    }
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
    shared()->steps_at_end = flash_steps();
    return 0;
}

// The stored required state's remain and fixed bytes as bits 0 and 1, 0x20000 for a record that
// is neither the default nor the new one elsewhere.
int read_item() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
    u8 b[P25OVR_NV_BYTES];
    (void)nv_read(P25OVR_NV_ITEM, b, sizeof b);  // an item never written reads its default
    const P25OvrRequired r = p25ovr_decode(b);
    if (r.downlink != 1 || r.control != 1 || r.identifier != 0 || r.number != 0) {
        return 0x20000;
    }
    return r.remain | r.fixed << 1;
}

// One quarter of the cuts (each cut boots the radio onto its site again).
constexpr u32 kParts = 4;
void cut_part(u32 part) {
    std::optional<sim::Board> board;
    ASSERT_NO_FATAL_FAILURE(trunk_sites_board(board));
    ASSERT_EQ(board->boot(read_item).code, kDefault);
    const auto restore = powercut::keep_image(*board);

    restore();
    const sim::Boot calibration = board->boot(during);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    ASSERT_EQ(calibration.code, 0);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board->boot(read_item).code, kNew);

    powercut::cut_at_every_step(
        *board, {"nv52_override", part, kParts, cal.steps_at_start, cal.steps_at_end, 4, 1,
                   powercut::OWNER_ROW_ENDS}, restore, during,
        read_item, [](const sim::Boot &b, std::string *what) {
            *what = "NV 52 reads " + std::to_string(b.code);
            return b.code == kNew       ? powercut::Found::NEW
                   : b.code == kDefault ? powercut::Found::OLD
                                        : powercut::Found::NEITHER;
        });
}

class P25OvrPowerCut : public testing::TestWithParam<u32> {};

TEST_P(P25OvrPowerCut, DefaultOrNewStateAfterACutAtEveryStep) { cut_part(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Quarters, P25OvrPowerCut, testing::Range<u32>(0, kParts));

}  // namespace
