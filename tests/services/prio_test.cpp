// The priority level and operating mode of the PERS task: the kept level (NV items 65 and 66) and
// mode (NV item 64) are written on a change only, at most once a minute, and what waits reaches
// the items at power-down through the deferred writers' flush; the modes' effects (the two
// inhibit modes, the lifting mode, the notice modes, the timed modes and their shortest time);
// the current level's choice between the kept level and the mode's; the level's choice for a call
// where no system or table answers. The NV store runs on its image codec with one outer session
// open, so the working values show every write at once.
#include <cstring>
#include <vector>

#include "features/feat_inhibit.h"
#include "platform/byteorder.h"
#include "services/prio.h"
#include "storage/config_db.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

std::vector<MessageId> g_cp;         // CP messages
std::vector<PrioLevelMessage> g_levels;  // 0x2C0F
std::vector<u32> g_notice_modes;     // 0x1D65's code

void cp(TaskMessage *m) { g_cp.push_back(m->id); }
void pers(TaskMessage *m) {
    if (m->id == PRIO_MSG_LEVEL) {
        PrioLevelMessage l{};
        std::memcpy(&l, m, sizeof l);
        g_levels.push_back(l);
    } else if (m->id == PRIO_MSG_NOTICE_MODE) {
        g_notice_modes.push_back(be32_get(reinterpret_cast<const u8 *>(m) + 12));
    }
}

class PrioTest : public P25SigTest {
  protected:
    void SetUp() override {
        set_up_tasks(cp, pers);
        g_cp.clear();
        g_levels.clear();
        g_notice_modes.clear();
        db_init(true);  // no configuration
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        nvdefer_reset_for_tests();
        in_pers([] {
            prio_reset_for_tests();
            prio_init();
        });
    }
    void TearDown() override {
        in_pers([] { prio_reset_for_tests(); });
        nvdefer_reset_for_tests();
        nv_test_unload();  // the outer session is dropped unsaved
        P25SigTest::TearDown();
    }
    static u8 nv8(u32 item) {
        u8 v = 0;
        nv_read(item, &v, 1);
        return v;
    }
    // A u16 item, big-endian in the store.
    static u16 nv16(u32 item) {
        u8 b[2] = {};
        nv_read(item, b, 2);
        return be16_get(b);
    }
};

TEST_F(PrioTest, TheKeptLevelIsWrittenOnAChangeAtMostOnceAMinuteAndFlushedAtPowerDown) {
    EXPECT_EQ(nv8(PRIO_NV_LEVEL), PRIO_NONE) << "the item's default";
    // The first change: written at once, and 0x2C0F tells the level.
    in_pers([] { prio_store_level(7, 3); });
    EXPECT_EQ(nv8(PRIO_NV_LEVEL), 7u);
    EXPECT_EQ(nv16(PRIO_NV_CHANNEL), 3u);
    ASSERT_EQ(g_levels.size(), 1u);
    EXPECT_EQ(g_levels[0].level, 7u);
    EXPECT_EQ(g_levels[0].channel, 3u);
    // A second change inside the minute waits for the minute's end.
    in_pers([] { prio_store_level(9, 3); });
    EXPECT_EQ(nv8(PRIO_NV_LEVEL), 7u);
    advance(PRIO_NV_SPACING_MS - 100);
    EXPECT_EQ(nv8(PRIO_NV_LEVEL), 7u);
    advance(200);
    EXPECT_EQ(nv8(PRIO_NV_LEVEL), 9u);
    // The same level again is no change; a change waiting at power-down is flushed.
    in_pers([] { prio_store_level(9, 3); });
    in_pers([] { prio_store_level(12, 4); });
    EXPECT_EQ(nv8(PRIO_NV_LEVEL), 9u);
    EXPECT_EQ(nvdefer_flush_all(), 1u);
    EXPECT_EQ(nv8(PRIO_NV_LEVEL), 12u);
    EXPECT_EQ(nv16(PRIO_NV_CHANNEL), 4u);
    // The next load (a restart) takes the kept level back.
    in_pers([] {
        prio_reset_for_tests();
        prio_set_system_for_tests(1, 2);
        prio_init();
    });
    u32 kept = 0;
    in_pers([&kept] { kept = prio_stored_level(4); });
    EXPECT_EQ(kept, 12u);
}

TEST_F(PrioTest, WithNoModeTheCurrentLevelIsTheKeptOneAndWithoutASystemNone) {
    u32 with = 0, without = 0;
    in_pers([&] {
        prio_store_level(21, 2);
        without = prio_current_level(2);  // no system of kind 1: no kept level
        prio_set_system_for_tests(1, 2);
        with = prio_current_level(2);
    });
    EXPECT_EQ(without, PRIO_NONE);
    EXPECT_EQ(with, 21u);
    // A requested mode with no level table gives none; clearing another mode changes nothing.
    in_pers([&] {
        prio_set_requested_mode(5);
        prio_clear_requested_mode(6);
        with = prio_current_level(2);
    });
    EXPECT_EQ(with, PRIO_NONE);
    u8 requested = 0;
    in_pers([&] {
        prio_clear_requested_mode(5);
        requested = prio_requested_mode();
    });
    EXPECT_EQ(requested, PRIO_MODE_NONE);
}

TEST_F(PrioTest, ModesInhibitLiftNoticeAndTime) {
    // Mode 8: NV item 64 and inhibit 2, with call control's two messages.
    in_pers([] { prio_set_mode(0, 8); });
    EXPECT_EQ(nv8(PRIO_NV_MODE), 8u);
    EXPECT_EQ(g_cp, (std::vector<MessageId>{PRIO_MSG_CP_182F, PRIO_MSG_CP_182E}));
    u32 state = 0;
    in_pers([&state] { (void)feat_inhibit_state(&state); });
    // Mode 9 is ignored while the inhibit state is 2.
    if (state == 2) {
        in_pers([] { prio_set_mode(0, 9); });
        u8 mode = 0;
        in_pers([&mode] { mode = prio_nv_mode(); });
        EXPECT_EQ(mode, 8u);
    }
    // Mode 10: none kept, call mode 10, the inhibit lifted.
    g_cp.clear();
    in_pers([] { prio_set_mode(0, 10); });
    u8 mode = 0, call = 0;
    in_pers([&] {
        mode = prio_nv_mode();
        call = prio_call_mode();
    });
    EXPECT_EQ(mode, PRIO_MODE_NONE);
    EXPECT_EQ(call, 10u);
    EXPECT_EQ(g_cp, (std::vector<MessageId>{PRIO_MSG_CP_182F, PRIO_MSG_CP_182E}));
    // Notice modes 15..27 tell the UI their code (mode - 14); other modes do nothing.
    in_pers([] {
        prio_set_mode(0, 15);
        prio_set_mode(0, 27);
        prio_set_mode(0, 28);
        prio_set_mode(0, 11);
    });
    EXPECT_EQ(g_notice_modes, (std::vector<u32>{1, 13}));
    // A timed mode becomes the call mode; without a programmed duration (no configuration here)
    // its entry is dropped at once.
    in_pers([] {
        prio_set_system_for_tests(1, 2);
        prio_set_mode(0, 3);
    });
    u32 timed = 9;
    in_pers([&] {
        timed = prio_timed_count();
        call = prio_call_mode();
    });
    EXPECT_EQ(timed, 0u);
    EXPECT_EQ(call, 3u);
}

TEST_F(PrioTest, LevelsForACallWithoutANetworkOrASystem) {
    u32 level = 1, count = 1, result = 9;
    in_pers([&] { result = prio_select_for_call(0, &level, &count, 0, 5, 1); });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(level, PRIO_NONE);
    EXPECT_EQ(count, 0u);
    // Levels above 100 are recorded, and 100 itself is stored at once.
    u32 stored = 0;
    evlog_test_clear();
    in_pers([&] {
        stored = prio_set_level(0, PRIO_NONE);
        (void)prio_set_level(0, 120);
    });
    EXPECT_EQ(stored, 1u);
    EXPECT_TRUE(evlog_test_seen(PRIO_EVLOG_ABOVE_NONE));
}

TEST_F(PrioTest, ShortLevelMessagesAreDroppedWithAnEvent) {
    evlog_test_clear();
    in_pers([] {
        TaskMessage m{9, PRIO_MSG_UI_SET_LEVEL, MSG_KIND_INLINE};
        prio_on_ui_set_level(&m);
        prio_on_inhibit(&m);
        prio_on_set_level(&m);
    });
    EXPECT_TRUE(evlog_test_seen(PRIO_EVLOG_SHORT));
    EXPECT_EQ(g_levels.size(), 0u);
}

}  // namespace
