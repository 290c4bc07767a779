// tests/ui/engine/uimsg_send_test.cpp: the radio-side UI senders' byte images, and the UI call
// lock: claimed by one id at a time, released by a reported call end and nothing else.
#include "ui/engine/uimsg_send.h"

#include <string>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uimsg_head.h"

namespace {

class UimsgSendTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        uimsg_call_lock_reset();
        g_released_node = 0xFF;
    }
    static inline u8 g_released_node = 0xFF;
    static u32 g_ended;
    static u8 record_end(u32 event) {
        g_ended = event;
        return 1;
    }
};
u32 UimsgSendTest::g_ended = 0;

TEST_F(UimsgSendTest, ChannelDisplayTextsAreCutAtWholeCharactersWithTheirLengths) {
    struct Case {
        const char *first;
        const char *second;
        std::string first_field;  // 4 bytes
        u8 first_length;
        u8 second_length;
    };
    const Case kCases[] = {
        {"ABCDE", "name", std::string("ABC\0", 4), 3, 4},
        {nullptr, nullptr, std::string(4, '\0'), 0, 0},
        {"A\xC3\xA9Z", nullptr, std::string("A\xC3\xA9\0", 4), 3, 0},  // fits exactly
        {"AB\xC3\xA9", nullptr, std::string("AB\0\0", 4), 2, 0},       // the e-acute would split
    };
    const u8 record[UIMSG_RECORD140_BYTES] = {0x5A};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.first != nullptr ? c.first : "(none)");
        pers_.clear();
        uimsg_send_channel_display(0x01020304, 2, 3, 0xA1A2, 5, 6, record, 7, 8, 9, 10, 11, c.first,
                                   c.second, 14, 15, 16, 0xB1B2, 18, 0xC1C2C3C4);
        run();
        const auto m = sent(pers_, UIMSG_CHANNEL_DISPLAY);
        ASSERT_EQ(m.size(), 1u);
        ASSERT_EQ(m[0].size(), UIMSG_CHANNEL_DISPLAY_BYTES);
        EXPECT_EQ(m[0][8], board_local_platform());
        EXPECT_EQ(m[0][10], board_local_platform());
        EXPECT_EQ(be32(m[0], 12), 0x01020304u);
        EXPECT_EQ(be16(m[0], 24), 0xA1A2);
        EXPECT_EQ(m[0][36], 0x5A);
        EXPECT_EQ(m[0][192], c.first_length);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(m[0].data() + 193), 4),
                  c.first_field);
        EXPECT_EQ(m[0][197], c.second_length);
        EXPECT_EQ(m[0][198 + c.second_length], 0);
        EXPECT_EQ(be16(m[0], 234), 0xB1B2);
        EXPECT_EQ(be32(m[0], 240), 0xC1C2C3C4u);
    }
}

TEST_F(UimsgSendTest, LayoutsOfTheWideMessagesHoldTheirOffsets) {
    const u8 r3[UIMSG_RECORD140_BYTES] = {0x33};
    uimsg_send_1c20_to(0x11111111, 0x21, 0x22, r3, nullptr, nullptr, 0x66666666, 0x77, 9, 1,
                       0xAAAAAAAA, 0xBBBB);
    uimsg_send_1c29_to(7, 0, 0x0C0C, 0x0F, 0x10101010, 0x14, 0x15, 0x1616, 0x18, 0x19,
                       0x1C1C1C1C, 0x20);
    uimsg_send_1c25(4);
    run();
    const auto a = sent(pers_, UIMSG_1C20);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].size(), UIMSG_1C20_BYTES);
    EXPECT_EQ(a[0][8], 9);
    EXPECT_EQ(a[0][9], 1);
    EXPECT_EQ(be32(a[0], 16), 0x11111111u);
    EXPECT_EQ(a[0][20], 0x33);
    EXPECT_EQ(a[0][160], 0);  // no r4: zeros
    EXPECT_EQ(a[0][560], 0x21);
    EXPECT_EQ(a[0][561], 0x22);
    EXPECT_EQ(be32(a[0], 564), 0x66666666u);
    EXPECT_EQ(a[0][568], 0x77);
    EXPECT_EQ(be32(a[0], 572), 0xAAAAAAAAu);
    EXPECT_EQ(be16(a[0], 576), 0xBBBB);
    const auto b = sent(pers_, UIMSG_1C29);
    ASSERT_EQ(b.size(), 1u);
    const std::vector<u8> expect29 = {0x0C, 0x0C, 0,    0x0F, 0x10, 0x10, 0x10, 0x10, 0x14,
                                      0x15, 0x16, 0x16, 0x18, 0x19, 0,    0,    0x1C, 0x1C,
                                      0x1C, 0x1C, 0x20, 0,    0,    0};
    EXPECT_EQ(std::vector<u8>(b[0].begin() + 12, b[0].end()), expect29);
    const auto c = sent(pers_, UIMSG_1C25);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0][9], 2);
    EXPECT_EQ(c[0][11], 2);
    EXPECT_EQ(c[0][12], 4);
}

TEST_F(UimsgSendTest, OnlyAReportedCallEndReleasesTheLockForTheNextClient) {
    u8 reason = 9;
    uimsg_set_call_end_handler(record_end);
    EXPECT_EQ(uimsg_call_lock_claim(1, &reason), 1);
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(uimsg_call_lock_claim(1, &reason), 1);  // the holder again
    EXPECT_EQ(uimsg_call_lock_claim(2, &reason), 0);
    EXPECT_EQ(uimsg_call_lock_is_owner(1, &reason), 1);
    uimsg_set_release_hook([](u8 node) { g_released_node = node; });

    struct Case {
        u32 kind, code;
        bool releases;
    };
    const Case kCases[] = {{1, 2, false}, {3, 4, false}, {1, 32, false}, {7, 19, true},
                           {1, 4, true},  {1, 31, true}, {1, 9, true}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " code " << c.code);
        uimsg_call_lock_reset();
        g_ended = 0;
        ASSERT_EQ(uimsg_call_lock_claim(1, &reason), 1);
        pers_.clear();
        const UiCallEvent e{c.kind, c.code, 0x1234};
        uimsg_report_call_event_to(&e, 9, 1, 0, 0x55);
        run();
        const auto ev = sent(pers_, UIMSG_CALL_EVENT);
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].size(), UIMSG_CALL_EVENT_BYTES);
        EXPECT_EQ(be32(ev[0], 12), c.kind);
        EXPECT_EQ(be32(ev[0], 16), c.code);
        EXPECT_EQ(be32(ev[0], 20), 0x1234u);
        EXPECT_EQ(be32(ev[0], 24), 0x55u);
        EXPECT_EQ(uimsg_call_lock_held(), c.releases ? 0 : 1);
        EXPECT_EQ(uimsg_call_lock_claim(2, &reason), c.releases ? 1 : 0);
        const auto state = sent(pers_, UIMSG_CALL_LOCK_STATE);
        EXPECT_EQ(state.size(), c.releases ? 1u : 0u);
        if (c.releases) {
            EXPECT_EQ(state[0][8], 9);
            EXPECT_EQ(state[0][9], 1);
            EXPECT_EQ(g_ended, 14u);
        }
    }
}

TEST_F(UimsgSendTest, TheReleaseHookRunsOnceAndTheClientHooksAnswerByWhich) {
    u8 reason = 0;
    uimsg_set_release_hook([](u8 node) { g_released_node = node; });
    uimsg_call_lock_claim(5, &reason);
    uimsg_call_lock_release(7, 0, 0);
    EXPECT_EQ(g_released_node, 7);
    g_released_node = 0xFF;
    uimsg_call_lock_release(8, 0, 0);
    EXPECT_EQ(g_released_node, 0xFF) << "the hook was forgotten after its one call";

    static u32 calls = 0;
    UiClientHooks hooks{{nullptr, [](void *) -> u8 {
                             ++calls;
                             return 0;
                         },
                         nullptr}};
    uimsg_set_client_hooks(&hooks);
    uimsg_call_lock_claim(5, &reason);
    EXPECT_EQ(uimsg_invoke_client_hook(nullptr, 1), 1) << "hook 1 answers the lock state";
    EXPECT_EQ(uimsg_invoke_client_hook(nullptr, 0), 0) << "hook 0 is not set";
    EXPECT_EQ(uimsg_invoke_client_hook(nullptr, 3), 0);
    EXPECT_EQ(calls, 1u);

    for (const auto &[code, mapped] : {std::pair<u16, u8>{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 6},
                                      {5, 1}}) {
        EXPECT_EQ(uimsg_map_config_code(code), mapped) << code;
    }
}

TEST_F(UimsgSendTest, RequestsKeepTheirBytesAndEqualActivityRequestsAreSentOnce) {
    uimsg_send_1c71_reset();
    uimsg_send_call_action(1, 0x2A);
    uimsg_send_1c27(0x1122, 0x33445566, 0x778899AA, 0xBBCC, 0xDDEEFF00, 0x5A);
    uimsg_send_1c71(7, 9, 1, 2);
    uimsg_send_1c71(7, 9, 1, 2);  // equal: dropped
    uimsg_send_1c71(7, 9, 1, 3);  // byte 24 differs: sent
    run();
    const u8 own = board_local_platform();
    const Bytes action{20, 0, 0x15, 0x1C, 0, 0, 0, 0, own, 0, own, 0,
                       0, 0, 0, 1, 0, 0, 0x2A, 0};
    ASSERT_EQ(sent(pers_, 0x1C15).size(), 1u);
    const Bytes got = sent(pers_, 0x1C15)[0];
    ASSERT_EQ(got.size(), 20u);
    // From the nodes on (length, id and kind are the runtime's host-order words).
    EXPECT_EQ(Bytes(got.begin() + 8, got.end()), Bytes(action.begin() + 8, action.end()));
    const auto r27 = sent(pers_, 0x1C27);
    ASSERT_EQ(r27.size(), 1u);
    ASSERT_EQ(r27[0].size(), 32u);
    EXPECT_EQ(be32(r27[0], 12), 0xDDEEFF00u);
    EXPECT_EQ(be32(r27[0], 16), 0x778899AAu);
    EXPECT_EQ(be16(r27[0], 20), 0xBBCCu);
    EXPECT_EQ(be16(r27[0], 22), 0x1122u);
    EXPECT_EQ(be32(r27[0], 24), 0x33445566u);
    EXPECT_EQ(r27[0][28], 0x5A);
    const auto r71 = sent(pers_, 0x1C71);
    ASSERT_EQ(r71.size(), 2u);
    EXPECT_EQ(r71[0][24], 2);
    EXPECT_EQ(r71[1][24], 3);
    // The refresh flag: setting the value it has posts nothing, a change posts 0x805A once.
    engine_.clear();
    ui_set_refresh_flag(ui_refresh_flag());
    ui_set_refresh_flag(static_cast<u8>(ui_refresh_flag() ^ 1U));
    run();
    EXPECT_EQ(sent(engine_, 0x805A).size(), 1u);
}

}  // namespace
