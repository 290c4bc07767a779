// tests/ui/engine/ui_request_test.cpp: the head request alert on a radio whose head of node 7 is
// current: a request alerts with event 188 and holds for the configured time on the virtual
// clock (an update restarts the hold and keeps the first block), a new unit posts 0x8060, the
// answers 0x1CFC (fixed bytes, the positive answer's second word 0), and the values of other heads
// that are out of range (an alias above 32 bytes, a node of no head). The UI events and notices
// are recorded and the hold time is answered (wrapped).
#include "ui/engine/ui_request.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "board/platform_table.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_panel.h"

namespace {
std::vector<std::pair<u8, u32>> g_events;
std::vector<u32> g_notices;
constexpr u32 HOLD_S = 10;
bool g_config_open = true;
}  // namespace

extern "C" {
void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) { g_events.emplace_back(start, code); }
void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
u32 __wrap__Z14ui_config_openv() { return g_config_open ? 1 : 0; }
u32 __wrap__Z15ui_config_fieldjhj(u32 id, u8, u32 fallback) {
    return id == UI_REQUEST_FIELD_HOLD_S ? HOLD_S : fallback;
}
}

namespace {

using Bytes = std::vector<u8>;
constexpr u8 HEAD_NODE = 7;

class UiRequestTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_head_attach(board_platform_slot(HEAD_NODE), 0, 1);
        run();
        head_ = ui_current_head();
        ui_request_reset_for_tests();
        g_events.clear();
        g_notices.clear();
        clear_boxes();
    }
    void TearDown() override {
        ui_request_reset_for_tests();
        UiEngineTest::TearDown();
    }
    void clear_boxes() {
        run();
        pers_.clear();
        engine_.clear();
    }
    static Bytes message(u16 id, u32 length, u8 node) {
        Bytes b(length, 0);
        const TaskMessage head{static_cast<u16>(length), id, MSG_KIND_INLINE};
        std::memcpy(b.data(), &head, sizeof head);
        b[10] = node;
        return b;
    }
    static Bytes request(u32 sub, u32 unit, const std::string &alias, u32 kind,
                         u8 node = HEAD_NODE, u8 alias_len = 0xFF) {
        Bytes b = message(uimsg_1cfb::ID, uimsg_1cfb::BYTES, node);
        be32_put(b.data() + uimsg_1cfb::SUB, sub);
        be32_put(b.data() + uimsg_1cfb::UNIT, unit);
        b[uimsg_1cfb::ALIAS_LENGTH] =
            alias_len != 0xFF ? alias_len : static_cast<u8>(alias.size());
        std::memcpy(b.data() + uimsg_1cfb::ALIAS, alias.data(),
                    std::min<std::size_t>(alias.size(), uimsg_1cfb::ALIAS_MAX));
        be32_put(b.data() + uimsg_1cfb::BLOCK, kind);
        b[uimsg_1cfb::BLOCK + 91] = static_cast<u8>(kind + 0x40);  // marks whose block is kept
        return b;
    }
    static Bytes control(u32 sub, u8 node = HEAD_NODE) {
        Bytes b = message(uimsg_1cfa::ID, uimsg_1cfa::BYTES, node);
        be32_put(b.data() + uimsg_1cfa::SUB, sub);
        return b;
    }
    static const TaskMessage *tm(const Bytes &b) {
        return reinterpret_cast<const TaskMessage *>(b.data());
    }
    u32 changed_posts() {
        run();
        u32 n = 0;
        for (const Bytes &m : engine_) {
            n += host_u16(m, 2) == UI_REQUEST_MSG_CHANGED ? 1 : 0;
        }
        engine_.clear();
        return n;
    }
    std::vector<Bytes> answers() {
        run();
        std::vector<Bytes> a = sent(pers_, uimsg_1cfc::ID);
        pers_.clear();
        return a;
    }
    u8 head_ = 0;
};

TEST_F(UiRequestTest, ARequestHoldsForTheConfiguredTimeAndAnUpdateRestartsIt) {
    ui_request_message(tm(request(0, 1234, "ALPHA", 1)));
    EXPECT_EQ(ui_request_active(head_), 1);
    EXPECT_TRUE(ui_request_any_active());
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 188}}));
    EXPECT_EQ(changed_posts(), 1u);  // a new unit
    EXPECT_EQ(ui_request_not_update(head_), 1);

    advance_ms((HOLD_S - 1) * 1000);
    run();
    EXPECT_EQ(ui_request_active(head_), 1);
    // The same unit with an update block: the first block stays, the hold starts again.
    ui_request_message(tm(request(0, 1234, "ALPHA", 3)));
    EXPECT_EQ(ui_request_block(head_)[91], 0x41);
    EXPECT_EQ(ui_request_not_update(head_), 1);
    EXPECT_EQ(changed_posts(), 0u);
    advance_ms((HOLD_S - 1) * 1000);
    run();
    EXPECT_EQ(ui_request_active(head_), 1);
    advance_ms(2000);
    run();
    EXPECT_EQ(ui_request_active(head_), 0);
    EXPECT_EQ(changed_posts(), 1u);  // the request ended

    // Sub-command 3 replaces the block whatever it holds.
    ui_request_message(tm(request(3, 1234, "", 3)));
    EXPECT_EQ(ui_request_not_update(head_), 0);
}

TEST_F(UiRequestTest, AnotherUnitReplacesTheRequestAndOutOfRangeValuesAreRecorded) {
    ui_request_message(tm(request(0, 1234, "ALPHA", 1)));
    changed_posts();
    ui_request_message(tm(request(0, 555, "BRAVO", 1)));
    EXPECT_EQ(changed_posts(), 1u);
    EXPECT_EQ(ui_request_unit(head_), 555u);

    // An alias length above 32 is clamped, the text cut at 32 bytes.
    const std::string long_alias(40, 'Z');
    ui_request_message(tm(request(0, 556, long_alias, 1, HEAD_NODE, 200)));
    EXPECT_TRUE(evlog_test_seen(UI_REQUEST_EVLOG_ALIAS_LENGTH));
    EXPECT_EQ(ui_request_unit(head_), 556u);
    // A node of no head changes nothing.
    ui_request_message(tm(request(0, 999, "X", 1, 0x33)));
    EXPECT_TRUE(evlog_test_seen(UI_REQUEST_EVLOG_NO_HEAD));
    EXPECT_EQ(ui_request_unit(head_), 556u);
    // Before the radio is programmed a request has no hold time: recorded and not taken.
    g_config_open = false;
    ui_request_message(tm(request(0, 777, "Y", 1)));
    g_config_open = true;
    EXPECT_TRUE(evlog_test_seen(UI_REQUEST_EVLOG_NO_CONFIG));
    EXPECT_EQ(ui_request_unit(head_), 556u);
    // A head index above 1 from a caller: no request.
    EXPECT_EQ(ui_request_active(5), 0);
    EXPECT_TRUE(evlog_test_seen(UI_REQUEST_EVLOG_HEAD_INDEX));
}

TEST_F(UiRequestTest, TheAnswers) {
    // Sub-command 5 on an inactive head sends nothing.
    ui_request_control(tm(control(5)));
    EXPECT_TRUE(answers().empty());

    ui_request_message(tm(request(0, 1234, "ALPHA", 1)));
    ui_request_control(tm(control(5)));
    ui_request_decline();
    const std::vector<Bytes> a = answers();
    ASSERT_EQ(a.size(), 2u);
    const u8 own = board_local_platform();
    const u8 sub = board_local_sub_id();
    for (const Bytes &m : a) {
        ASSERT_EQ(m.size(), uimsg_1cfc::BYTES);
        EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 12), (Bytes{own, sub, own, sub}));
    }
    EXPECT_EQ(Bytes(a[0].begin() + 12, a[0].end()), (Bytes{0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(a[1].begin() + 12, a[1].end()), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));

    // Sub-command 4 ends the request with event 5 and notice 440 on the current head.
    g_events.clear();
    ui_request_control(tm(control(4)));
    EXPECT_EQ(ui_request_active(head_), 0);
    EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 5}}));
    EXPECT_EQ(g_notices, std::vector<u32>{440});
    // The screens' clear ends it too and says so.
    ui_request_message(tm(request(0, 1234, "ALPHA", 1)));
    changed_posts();
    ui_request_clear(head_);
    EXPECT_EQ(ui_request_active(head_), 0);
    EXPECT_EQ(changed_posts(), 1u);
}

}  // namespace
