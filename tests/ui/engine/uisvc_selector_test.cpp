// tests/ui/engine/uisvc_selector_test.cpp: the rotary selectors on a main unit without a
// configuration (selector 0 fitted with its endless option, selector 1 not): the events the HAL's
// changes become, the wrap of a relative outside setting, the override, the notice to PERS and a
// selector only the remote head has.
#include <gtest/gtest.h>

#include <functional>

#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_link.h"
#include "ui/engine/uisvc_selector.h"

namespace {

struct Event {
    u32 index, kind, relative;
    u8 position;
    s16 steps;
    bool operator==(const Event &) const = default;
};

class UisvcSelectorTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();  // the engine's init hook starts the selectors; again from fresh:
        in_engine([] { uisvc_selectors_init(); });
    }
    static void in_engine(std::function<void()> fn) {
        static std::function<void()> f;
        f = std::move(fn);
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { f(); });
        run();
    }
    // The selector events the engine task was sent, and forgets them.
    static std::vector<Event> events() {
        std::vector<Event> out;
        for (const Bytes &m : sent(engine_, UIMSG_SELECTOR_EVENT)) {
            EXPECT_EQ(m.size(), 28u);
            out.push_back({be32(m, 12), be32(m, 16), be32(m, 20), m[24],
                           static_cast<s16>(be16(m, 26))});
        }
        engine_.clear();
        return out;
    }
    // An event as it reaches the main unit's handler.
    static void deliver(u32 index, u32 kind, u32 relative, u8 position, s16 steps) {
        static Bytes m;
        m.assign(28, 0);
        uimsg_set_head(m.data(), UIMSG_SELECTOR_EVENT, 28, UIMSG_KIND_STACK, 1, 0, 1, 0);
        be32_put(m.data() + 12, index);
        be32_put(m.data() + 16, kind);
        be32_put(m.data() + 20, relative);
        m[24] = position;
        be16_put(m.data() + 26, static_cast<u16>(steps));
        in_engine([] { uisvc_on_selector_event(reinterpret_cast<const TaskMessage *>(m.data())); });
    }
};

TEST_F(UisvcSelectorTest, TheFirstReportIsKindOneAndLaterOnesKindTwo) {
    EXPECT_EQ(uisvc_selector_fitted(0), 1u);
    EXPECT_EQ(uisvc_selector_fitted(1), 0u) << "selector 1 needs its configuration";
    EXPECT_EQ(uisvc_selector_positions(0), 16u);
    EXPECT_TRUE(events().empty()) << "the knobs are not read yet: position 0 is no report";
    in_engine([] { uisvc_on_selector_change(0, 4, 0, 0); });
    const auto first = events();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (Event{0, UISVC_SELECTOR_KIND_FIRST, 0, 4, 0}));
    in_engine([] {
        uisvc_on_selector_change(0, 5, 1, 2);
        uisvc_selector_set_mode(0, 1);  // not configured yet: a refresh of kind 1 first
        uisvc_on_selector_change(0, 6, 1, 1);
        uisvc_on_selector_change(1, 2, 0, 0);  // not fitted
        uisvc_on_selector_change(7, 2, 0, 0);  // no such selector
    });
    const auto e = events();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0], (Event{0, UISVC_SELECTOR_KIND_CHANGE, 0, 5, 0}));
    EXPECT_EQ(e[1].kind, UISVC_SELECTOR_KIND_FIRST);
    EXPECT_EQ(e[2], (Event{0, UISVC_SELECTOR_KIND_CHANGE, 0, 6, 0})) << "kind 2 after a mode change";
}

TEST_F(UisvcSelectorTest, RelativeChangesCarrySignedSteps) {
    events();
    in_engine([] {
        uisvc_selector_set_relative(1);
        uisvc_on_selector_change(0, 3, 2, 4);
        uisvc_on_selector_change(0, 7, 1, 4);
    });
    EXPECT_EQ(uisvc_selector_relative(0), 1u);
    EXPECT_EQ(uisvc_selector_relative(1), 0u);
    EXPECT_EQ(events(), (std::vector<Event>{{0, 2, 1, 3, -4}, {0, 2, 1, 7, 4}}));
}

TEST_F(UisvcSelectorTest, ARelativeOutsideSettingWrapsWithinSixteen) {
    struct Case {
        u8 from;
        s16 steps;
        u8 to;
    };
    for (const Case c : {Case{16, 1, 1}, Case{1, -1, 16}, Case{1, -17, 16}, Case{8, 33, 9}}) {
        deliver(0, UISVC_SELECTOR_KIND_SET, 0, c.from, 0);  // absolute: the stored position
        EXPECT_EQ(uisvc_selector_stored(0), c.from);
        events();
        deliver(0, UISVC_SELECTOR_KIND_SET, 1, 0, c.steps);
        EXPECT_EQ(uisvc_selector_stored(0), c.to) << int{c.from} << " " << c.steps;
        EXPECT_EQ(events(), (std::vector<Event>{{0, 2, 1, c.to, c.steps}}));
    }
}

TEST_F(UisvcSelectorTest, AnOverrideKeepsTheStoredPositionUntilReleased) {
    deliver(0, UISVC_SELECTOR_KIND_SET, 0, 12, 0);
    pers_.clear();
    deliver(0, UISVC_SELECTOR_KIND_CHANGE, 0, 3, 0);
    EXPECT_EQ(uisvc_selector_stored(0), 12u) << "the override holds";
    const auto changed = sent(pers_, UIMSG_SELECTOR_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].size(), 16u);
    EXPECT_EQ(changed[0][8], 3) << "to node 3";
    EXPECT_EQ(be32(changed[0], 12), 2u);
    events();
    deliver(0, UISVC_SELECTOR_KIND_RELEASE, 0, 0, 0);
    const auto e = events();
    ASSERT_EQ(e.size(), 1u) << "selector 0 reports itself again";
    EXPECT_EQ(e[0].kind, UISVC_SELECTOR_KIND_CHANGE);
    deliver(0, UISVC_SELECTOR_KIND_CHANGE, 0, 3, 0);
    EXPECT_EQ(uisvc_selector_stored(0), 3u);
}

TEST_F(UisvcSelectorTest, ASelectorOnlyTheRemoteHeadHasIsAskedThroughARequest) {
    static Bytes report;
    report.assign(20, 0);
    uimsg_set_head(report.data(), UIMSG_SELECTOR_REPORT, 20, UIMSG_KIND_STACK, 1, 0, 9, 0);
    be32_put(report.data() + 12, 1);
    report[16] = 3;
    in_engine([] { uisvc_on_selector_report(reinterpret_cast<const TaskMessage *>(report.data())); });
    EXPECT_EQ(uisvc_selector_fitted(1), 0u);
    EXPECT_EQ(uisvc_selector_available(1), 1u);
    pers_.clear();
    in_engine([] { uisvc_selector_refresh(1, 2); });
    const auto req = sent(pers_, UIMSG_SELECTOR_REQUEST);
    ASSERT_EQ(req.size(), 1u);
    ASSERT_EQ(req[0].size(), 28u);
    EXPECT_EQ(be32(req[0], 12), 1u);
    EXPECT_EQ(be32(req[0], 16), 0u);
    EXPECT_EQ(req[0][20], 0);
    EXPECT_EQ(be32(req[0], 24), 2u);

    be32_put(report.data() + 12, 2);  // an index above 1: dropped
    in_engine([] { uisvc_on_selector_report(reinterpret_cast<const TaskMessage *>(report.data())); });
    EXPECT_EQ(uisvc_selector_available(2), 0u);
}

}  // namespace
