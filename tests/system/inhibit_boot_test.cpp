// tests/system/inhibit_boot_test.cpp: a permanent inhibit the booted radio takes survives a
// restart: the flash marker and NV item 32 both hold it, and the next start reads the radio as
// permanently inhibited.
#include <gtest/gtest.h>

#include <cstring>

#include "features/feat_inhibit.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "serial/sci_inhibit.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    u32 step;
    u32 written;
    u32 state;
    u32 marker;
    u32 stored_state;
    u32 stored_source;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int inhibit_permanently(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    s.written = in_task(TASK_PERS, [] { return feat_inhibit_set(FEAT_INHIBIT_PERMANENT, FEAT_INHIBIT_SOURCE_SIGNALLING); });
    nvsession::session_when_loaded();
    nvsession::end_and_wait_for_flash();
    s.step = 1;
    return 0;
}

int read_after_restart(void) {
    Shared &s = *shared();
    nvsession::session_when_loaded();  // the store is loaded: item 32 reads what flash holds
    nv_end(nullptr);
    feat_inhibit_state(&s.state);
    s.marker = sci_inhibit_marker_read();
    u8 image[FEAT_INHIBIT_NV_BYTES] = {};
    nv_read(NV_ITEM_RADIO_INHIBIT, image, sizeof image);
    s.stored_state = be32_get(image);
    s.stored_source = be32_get(image + 4);
    s.step = 2;
    return 0;
}

TEST(InhibitBoot, APermanentInhibitSurvivesARestart) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot first = board.boot(inhibit_permanently);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED) << boot_end_name(first.ended) << " " << first.code;
    ASSERT_EQ(shared()->step, 1u);
    EXPECT_EQ(shared()->written, FEAT_INHIBIT_PERMANENT);

    const sim::Boot second = board.boot(read_after_restart);
    ASSERT_EQ(second.ended, sim::Ended::RETURNED) << boot_end_name(second.ended) << " " << second.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u);
    EXPECT_EQ(s.state, FEAT_INHIBIT_PERMANENT);
    EXPECT_EQ(s.marker, 1u);
    EXPECT_EQ(s.stored_state, FEAT_INHIBIT_PERMANENT);
    EXPECT_EQ(s.stored_source, FEAT_INHIBIT_SOURCE_SIGNALLING);
}

}  // namespace
