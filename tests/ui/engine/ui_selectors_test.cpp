// tests/ui/engine/ui_selectors_test.cpp: the selector change rules on programmed selector
// functions (database 1 record 0x1DC answered by wrapped reads): a position above the range is
// taken as 1, a replay before any position defers, a change waits for the busy mark and the
// gate, a request of selector 0 holds further moves until the radio side answers, selector 1's
// list value goes with a request of its own, selector 1's key-lock functions by position, and
// the selection of function 11 is unsettled while selector 1's timer runs.
// The radio requests are read from the PERS task's box (0x1C7E, 0x1C5B); the key-lock calls are
// recorded (wrapped).
#include "ui/engine/ui_selectors.h"

#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/task.h"
#include "storage/config_read.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"

namespace {
std::map<u32, u32> g_fields;
std::vector<u16> g_list;
std::vector<std::pair<u8, u8>> g_locks;
bool g_emergency = false;
}  // namespace

extern "C" {
// Database 1 is open for the selectors alone: the other tasks see the databases as they are.
bool __real__Z10db_is_openj(u32 n);
bool __wrap__Z10db_is_openj(u32 n) {
    return n == 1 && task_current() != TASK_PERS ? true : __real__Z10db_is_openj(n);
}
u32 __real__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *, u32, u16, u16, u8, bool, bool);
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *h, u32 id, u16 instance, u16 element,
                                                u8 bits, bool is_signed, bool strict) {
    if ((id >> 8) != 0x1DC && (id >> 8) != 0x110) {
        return __real__Z13db_read_fieldP10LbmVersionjtthbb(h, id, instance, element, bits,
                                                           is_signed, strict);
    }
    if (id == 0x1DC04) {
        return element < g_list.size() ? g_list[element] : 0;
    }
    const auto it = g_fields.find(id);
    return it != g_fields.end() ? it->second : 0;
}
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(DbHandle *, u32 id, u16) {
    return id == 0x1DC04 ? static_cast<u8>(g_list.size()) : 0;
}
u8 __wrap__Z24uisvc_selector_availablej(u32) { return 1; }
u8 __wrap__Z21uisvc_selector_fittedj(u32) { return 1; }
void __wrap__Z20ui_key_lock_user_sethh(u8 on, u8 announce) { g_locks.emplace_back(on, announce); }
u8 __wrap__Z15ui_emerg_activev() { return g_emergency ? 1 : 0; }
u32 __wrap__Z22ui_param_op_value_testv() { return 1; }
}

namespace {

using Request = std::tuple<u32, u32, u32>;

class UiSelectorsTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_selectors_reset_for_tests();
        ui_inhibit_clear_all();
        g_fields.clear();
        g_list.clear();
        g_locks.clear();
        g_emergency = false;
    }
    void TearDown() override {
        ui_selectors_reset_for_tests();
        UiEngineTest::TearDown();
    }
    // Function codes and kind values of selectors 0 and 1; started with hooks.
    void start(u32 code0, u32 kind0, u32 code1, u32 kind1) {
        g_fields[0x1DC06] = code0;
        g_fields[0x1DC01] = kind0;
        g_fields[0x1DC05] = code1;
        g_fields[0x1DC02] = kind1;
        ui_selectors_start(1);
        run();
        start_report_ = requests();  // the start's report
    }
    // The head-state messages 0x1C7E sent since the last look: (u16 at 16, u16 at 18, kind at 12),
    // each from the own node; 0x1C5B are kept for user_functions().
    std::vector<Request> requests() {
        run();
        std::vector<Request> r;
        for (const Bytes &m : sent(pers_, 0x1C7E)) {
            EXPECT_EQ(m.size(), 20u);
            r.emplace_back(be16(m, 16), be16(m, 18), be32(m, 12));
        }
        for (const Bytes &m : sent(pers_, 0x1C5B)) {
            functions_.emplace_back(be32(m, 12), be32(m, 16), m[20]);
        }
        pers_.clear();
        return r;
    }
    std::vector<Request> user_functions() {
        requests();
        std::vector<Request> r = functions_;
        functions_.clear();
        return r;
    }
    std::vector<Request> start_report_;
    std::vector<Request> functions_;
};

TEST_F(UiSelectorsTest, PositionsOutOfRangeAndAReplayBeforeAnyPosition) {
    start(1, 0, 0, 0);  // selector 0: function 7, kind 2
    // The start tells the radio side (selector 0 acts on change, with hooks, kind 3).
    EXPECT_EQ(start_report_, (std::vector<Request>{{0, 1, 3}}));
    ui_selector1_ready();
    run();
    ASSERT_EQ(ui_selector_state(0)->function, 7u);
    ui_selectors_reset_for_tests();
    start(1, 0, 0, 0);
    // A replay with no stored position defers.
    ui_selector_event(0, 3, 0);
    EXPECT_EQ(ui_selector_state(0)->deferred, 1);
    EXPECT_EQ(ui_selector_position(0), 0);
    // Position 17 is taken as 1.
    ui_selector_event(0, 2, 17);
    EXPECT_EQ(ui_selector_position(0), 1);
    EXPECT_EQ(ui_selector_state(0)->deferred, 0);
    // An index above 1 is recorded and answers position 1.
    EXPECT_EQ(ui_selector_position(4), 1);
}

TEST_F(UiSelectorsTest, ARequestHoldsFurtherMovesUntilTheAnswer) {
    start(1, 0, 0, 0);
    // Until selector 1 is ready, selector 0's busy hook holds the change.
    ui_selector_event(0, 2, 5);
    EXPECT_TRUE(requests().empty());
    ui_selector1_ready();
    run();
    EXPECT_EQ(requests(), (std::vector<Request>{{5, 0, 2}}));
    ui_selector_event(0, 2, 6);
    ui_selector_event(0, 2, 7);
    EXPECT_TRUE(requests().empty());  // the first request is pending
    EXPECT_EQ(ui_selector_position(0), 7);
    ui_selector_answer(1);
    run();
    EXPECT_EQ(requests(), (std::vector<Request>{{7, 0, 2}}));

    // The gate refuses during an emergency; the change stays pending for the next evaluation.
    ui_selector_answer(1);
    run();
    g_emergency = true;
    ui_selector_event(0, 2, 9);
    EXPECT_TRUE(requests().empty());
    g_emergency = false;
    ui_selectors_reevaluate_1();
    run();
    EXPECT_EQ(requests(), (std::vector<Request>{{9, 0, 2}}));
}

TEST_F(UiSelectorsTest, Selector1ListValueGoesWithItsOwnRequest) {
    g_list = {11, 22};  // the third entry is missing: 1
    start(2, 0, 4, 0);  // selector 0 function 1, selector 1 function 3
    ASSERT_EQ(ui_selector_state(1)->function, 3u);
    ui_selector_answer(1);  // selector 1's busy hook reads the answered mark
    run();
    requests();
    ui_selector_event(1, 2, 2);
    EXPECT_EQ(requests(), (std::vector<Request>{{0, 22, 2}}));
    ui_selector_answer(1);
    run();
    ui_selector_event(1, 2, 3);
    EXPECT_EQ(requests(), (std::vector<Request>{{0, 1, 2}}));
}

TEST_F(UiSelectorsTest, Selector1KeyLockFunctionsByPosition) {
    struct Case {
        u32 code;  // selector 1's programmed code
        u32 position;
        std::pair<u8, u8> lock;
        std::vector<Request> functions;  // 0x1C5B (function, word 16, byte 20)
    };
    const Case cases[] = {
        {2, 1, {1, 1}, {}}, {2, 2, {0, 1}, {}}, {2, 3, {1, 1}, {}},  // function 8
        {6, 1, {1, 0}, {}}, {6, 2, {0, 0}, {}}, {6, 3, {1, 0}, {}},  // function 10
        // Function 12 also sends user function 3 while the selectors are linked.
        {3, 1, {0, 1}, {{3, 0, 0}}}, {3, 3, {1, 1}, {{3, 1, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " position " << c.position);
        ui_selectors_reset_for_tests();
        g_locks.clear();
        start(0, 0, c.code, 0);
        ui_selector1_ready();
        run();
        g_locks.clear();
        user_functions();
        ui_selector_event(1, 2, c.position);
        EXPECT_EQ(g_locks, (std::vector<std::pair<u8, u8>>{c.lock}));
        EXPECT_EQ(user_functions(), c.functions);
        EXPECT_EQ(ui_selector1_is_8_10_12(), 1);
    }
}

TEST_F(UiSelectorsTest, ASelectionTurnedToIsUnsettledUntilSelector1sTimer) {
    g_fields[0x11006] = 1;  // every selection is usable (0x11002 reads 0)
    start(0, 0, 5, 0);      // selector 1 function 11
    ASSERT_EQ(ui_selector1_is_11(), 1);
    ASSERT_EQ(ui_selection_active(), 1);
    EXPECT_EQ(ui_alt_selection_settled(), 1);
    ui_selection_set(7);
    EXPECT_EQ(ui_selection_value(), 7);
    EXPECT_EQ(ui_alt_selection_settled(), 0) << "turned to: announced by its number";
    advance_ms(UI_SELECTOR_TIMER_MS + 20);
    EXPECT_EQ(ui_alt_selection_settled(), 1);
    g_fields[0x11006] = 0;  // not usable: no alternate selection at all
    EXPECT_EQ(ui_selection_active(), 0);
    EXPECT_EQ(ui_alt_selection_settled(), 0);
}

// The engine's holders letting go gives the selection again (selector 1's timer runs), but only
// once the last hold bit is gone.
TEST_F(UiSelectorsTest, TheLastHoldEndingGivesTheSelectionAgain) {
    g_fields[0x11006] = 1;
    start(0, 0, 5, 0);  // selector 1 function 11
    ASSERT_EQ(ui_selection_active(), 1);
    ui_hold_word_set(0x1, 1);
    ui_hold_word_set(0x4, 1);
    ui_hold_word_set(0x1, 0);
    EXPECT_EQ(ui_alt_selection_settled(), 1) << "a hold bit is left: no step";
    ui_hold_word_set(0x4, 0);
    EXPECT_EQ(ui_hold_word_get(), 0u);
    EXPECT_EQ(ui_alt_selection_settled(), 0) << "the selection is given again";
    advance_ms(UI_SELECTOR_TIMER_MS + 20);
    EXPECT_EQ(ui_alt_selection_settled(), 1);
}

}  // namespace
