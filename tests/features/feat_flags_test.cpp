// tests/features/feat_flags_test.cpp: the start-up notices that move the UI engine out of its
// start-up mode, the NV item 61 feature's notices and the networks it refuses, the capability
// bits and the voice recorder's stop codes.
#include "features/feat_flags.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_lines.h"
#include "storage/nv_store.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

std::vector<std::vector<u8>> g_cp;
u32 g_network_type = 0;
u32 g_start_state = 0;
u32 g_result_index = 0;

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

class FeatFlagsTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        g_cp.clear();
        task_create(TASK_CP, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_cp.emplace_back(b, b + m->length);
        });
        task_resume(TASK_CP);
        run();
        task_release(TASK_CP);
        run();
        static const FeatFlagsOps ops{[] { return g_network_type; },
                                      nullptr,
                                      [] { return g_start_state; },
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
        feat_flags_set_ops(&ops);
        static const FeatRecorderOps rec{[]() -> u8 { return 1; }, nullptr, nullptr, nullptr,
                                         [] { return g_result_index; }};
        feat_recorder_set_ops(&rec);
    }
    void TearDown() override {
        feat_flags_set_ops(nullptr);
        feat_recorder_set_ops(nullptr);
        UiEngineTest::TearDown();
    }
    static std::vector<u16> cp_ids() {
        run();
        std::vector<u16> ids;
        for (const auto &m : g_cp) {
            ids.push_back(host_u16(m, 2));
        }
        return ids;
    }
};

TEST_F(FeatFlagsTest, TheStartUpNoticesCarryTheEngineStateInTheirLayout) {
    uimsg_send_1c6a_to(8, 0x0C0C0C0C, 2, 3, 4, 0x1C1C1C1C, 0x20, 0x21);
    auto a = sent(pers_, FEAT_MSG_UI_START_INFO);
    run();
    a = sent(pers_, FEAT_MSG_UI_START_INFO);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].size(), FEAT_UI_START_INFO_BYTES);
    EXPECT_EQ(a[0][8], 8);
    EXPECT_EQ(a[0][9], FEAT_UI_START_INFO_SUB);
    EXPECT_EQ(a[0][10], board_local_platform());
    EXPECT_EQ(be32(a[0], 12), 0x0C0C0C0Cu);
    EXPECT_EQ(be32(a[0], 28), 0x1C1C1C1Cu);
    EXPECT_EQ(a[0][32], 0x20);
    EXPECT_EQ(a[0][33], 0x21);

    struct Case {
        u32 personality;
        u32 state;
    };
    const Case kCases[] = {{1, 0}, {2, 0}, {3, 3}, {4, 1}, {5, 2}, {6, 0}};
    g_start_state = 9;
    for (const Case &c : kCases) {
        pers_.clear();
        uimsg_send_1c6b(c.personality, 0x20202020, 0x16);
        run();
        const auto m = sent(pers_, FEAT_MSG_UI_PERSONALITY);
        ASSERT_EQ(m.size(), 1u);
        ASSERT_EQ(m[0].size(), FEAT_UI_PERSONALITY_BYTES);
        EXPECT_EQ(be32(m[0], 12), c.state) << c.personality;
        EXPECT_EQ(m[0][16], 0x16);
        EXPECT_EQ(be32(m[0], 20), 0x20202020u);
        EXPECT_EQ(be32(m[0], 24), 9u);
        EXPECT_EQ(m[0][28], 1);  // start state 9: a restart is pending
    }
}

TEST_F(FeatFlagsTest, TheNv61FeatureNotifiesAndIsRefusedOnATrunkedChannel) {
    nv_test_load_from(false, erased_image, nullptr);
    // A session stays open: the write-back would wait for the DATABASE task, not run here.
    const u8 off = 1;
    ASSERT_TRUE(nv_begin());
    nv_write(FEAT_NV_FEATURE_61, &off, 1);

    g_network_type = 3;
    EXPECT_EQ(feat_nv61_toggle(), 2u);
    EXPECT_TRUE(cp_ids().empty());
    EXPECT_TRUE(sent(pers_, FEAT_MSG_UI_EVENT).empty());

    feat_nv61_restore();  // stored off: the notices only
    EXPECT_EQ(cp_ids(), (std::vector<u16>{0x183D, 0x183F}));
    auto ev = sent(pers_, FEAT_MSG_UI_EVENT);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(be32(ev[0], 12), FEAT_UI_EVENT_FEATURE_61);
    EXPECT_EQ(be32(ev[0], 16), 0u);
    EXPECT_EQ(feat_nv61_get(), 1);

    g_cp.clear();
    pers_.clear();
    g_network_type = 1;
    EXPECT_EQ(feat_nv61_toggle(), 0u);
    EXPECT_EQ(feat_nv61_get(), 0);
    EXPECT_EQ(cp_ids(), (std::vector<u16>{0x183E, 0x1840}));
}

TEST_F(FeatFlagsTest, CapabilityBitsAndRecorderStopCodes) {
    EXPECT_EQ(feat_capability_bits(2), 0x3Au);
    run();
    const auto caps = sent(pers_, FEAT_MSG_UI_CAPABILITIES);
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(be32(caps[0], 12), 0x3Au);

    feat_recorder_enable(1);
    run();
    ASSERT_EQ(feat_recorder_enabled(), 1);
    struct Case {
        u32 index;
        u32 code;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 5}, Case{7, 4}}) {
        pers_.clear();
        g_result_index = c.index;
        feat_recorder_stop();
        run();
        const auto r = sent(pers_, FEAT_MSG_RECORDER_REPORT);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(be32(r[0], 12), 0u);
        EXPECT_EQ(be32(r[0], 16), c.code) << c.index;
    }
}

}  // namespace
