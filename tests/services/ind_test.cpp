// The indication state word in the PERS task, with every database closed: the numbered events
// and the full update, the mute call control is told, the audibility test's quiet, restricted,
// hold and block rules (a closed database reads as a record of zeros for the numbered kinds and
// as no tone record for tone codes), and the queue's requests that end before they sound.
#include <functional>
#include <vector>

#include "callctl/cp_ind_mute.h"
#include "services/ind.h"
#include "services/p25app.h"
#include "storage/config_db.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"
#include "ui/engine/uimsg_panel.h"

namespace {

struct Done {
    u32 code;
    u32 type;
    u16 user;
};
std::vector<Done> g_done;
void record_done(u32 code, u32 type, u16 user) { g_done.push_back({code, type, user}); }
std::vector<MessageId> g_pers;

class IndTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        db_init(true);  // every database closed
        bind(TASK_CP, [](TaskMessage *) {});
        bind(TASK_PERS, [](TaskMessage *m) {
            g_pers.push_back(m->id);
            if (m->id == IND_MSG_SERVICE) {
                ind_service_queue();
            }
        });
        g_done.clear();
        g_pers.clear();
        in_pers([] {
            ind_reset_for_tests();
            ind_init(IND_INITIAL_WORD);
        });
        evlog_test_clear();
    }
    void TearDown() override {
        in_pers([] { ind_reset_for_tests(); });
        TaskTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static u32 pers_value(std::function<u32()> f) {
        u32 v = 0;
        in_pers([&] { v = f(); });
        return v;
    }
    static bool muted() {
        bool m = false;
        post_call_to_task(TASK_CP, [&] { m = cp_indication_muted(); });
        run();
        return m;
    }
};

TEST_F(IndTest, EventsSetTheBitsOfTheWordAndCallControlHearsTheMute) {
    struct Case {
        u32 event;
        u16 word;  // after the event, starting from the previous row
        bool muted;
    };
    const Case cases[] = {
        {0, IND_BIT_QUIET | IND_BIT_TONES_ON, true},
        {1, IND_BIT_TONES_ON, false},
        {2, IND_BIT_RESTRICTED | IND_BIT_TONES_ON, false},
        {5, IND_BIT_RESTRICTED, true},  // tones off: muted
        {3, 0, true},
        {4, IND_BIT_TONES_ON, false},
        {6, IND_BIT_TONES_ON | IND_BIT_ALT_TONES_ON, false},
        {9, IND_BIT_TONES_ON | IND_BIT_ALT_TONES_ON | 0x0100, false},
        {11, IND_BIT_TONES_ON | IND_BIT_ALT_TONES_ON | 0x0100 | 0x0800, false},
        {10, IND_BIT_TONES_ON | IND_BIT_ALT_TONES_ON | 0x0100, false},
        {8, IND_BIT_TONES_ON | IND_BIT_ALT_TONES_ON, false},
        {7, IND_BIT_TONES_ON, false},
        {12, IND_BIT_TONES_ON, false},  // unknown: recorded, nothing changes
    };
    for (const Case &c : cases) {
        in_pers([&] { ind_handle_event(c.event); });
        EXPECT_EQ(pers_value([] { return u32{ind_get_word()}; }), c.word) << "event " << c.event;
        EXPECT_EQ(muted(), c.muted) << "event " << c.event;
    }
    EXPECT_TRUE(evlog_test_seen(IND_EVLOG_BAD_EVENT));
    // A hold word with a high byte mutes whatever the word says.
    in_pers([] { ind_set_hold_word(0x0100); });
    EXPECT_TRUE(muted());
    in_pers([] { ind_set_hold_word(0); });
    EXPECT_FALSE(muted());
}

TEST_F(IndTest, TheFullUpdateAppliesFlagsThenModeThenLevelSet) {
    // Word mode 1 brings the mode-4 level set 1; the level set 1 follows.
    EXPECT_EQ(pers_value([] { return ind_apply_state({1, 1, 1, 1, 1, 0}); }), 0u);
    EXPECT_EQ(pers_value([] { return u32{ind_get_word()}; }),
              u32{IND_BIT_RESTRICTED | IND_BIT_TONES_ON | 0x0800 | IND_BIT_ALT_TONES_ON | 0x0100 | 0x0040});
    // Word mode 2: the mode-4 enable and level set follow the main ones; a level set of 2 ends
    // the update with 1 after the flags were applied.
    EXPECT_EQ(pers_value([] { return ind_apply_state({0, 2, 1, 2, 0, 1}); }), 1u);
    EXPECT_EQ(pers_value([] { return u32{ind_get_word()}; }),
              u32{IND_BIT_QUIET | 0x0800 | IND_BIT_ALT_TONES_ON | 0x0100 | 0x0080});
    EXPECT_EQ(pers_value([] { return u32{ind_mode4_enable()}; }), 0u);  // tones off
    in_pers([] { ind_handle_event(4); });
    EXPECT_EQ(pers_value([] { return u32{ind_mode4_enable()}; }), 1u);
    EXPECT_EQ(pers_value([] { return ind_mode4_level_set(); }), 1u);
    // Back to word mode 0: the alternate enable and level set again.
    in_pers([] { ind_apply_state({1, 0, 0, 0, 0, 0}); });
    EXPECT_EQ(pers_value([] { return u32{ind_mode4_enable()}; }), 0u);
    EXPECT_EQ(pers_value([] { return ind_mode4_level_set(); }), 0u);
}

TEST_F(IndTest, AudibilityFollowsQuietRestrictedHoldAndTheBlock) {
    // Kind 1's record reads as zeros with the database closed: it sounds when neither quiet
    // nor restricted, with 1.
    auto audible = [](u32 type, u32 kind, u32 code) {
        return pers_value([=] { return ind_is_audible(type, kind, code); });
    };
    EXPECT_EQ(audible(IND_TYPE_KIND, 1, 12), 1u);
    EXPECT_EQ(audible(IND_TYPE_KIND, 13, 12), 0u);  // no such kind
    EXPECT_EQ(audible(IND_TYPE_TONE, 0, 12), 0u);   // no tone record
    in_pers([] { ind_handle_event(0); });           // quiet: its sound-when-quiet flag is clear
    EXPECT_EQ(audible(IND_TYPE_KIND, 1, 12), 0u);
    in_pers([] { ind_handle_event(1); ind_handle_event(2); });
    EXPECT_EQ(audible(IND_TYPE_FIXED, 0, 0xFFFF), 0u);
    in_pers([] { ind_handle_event(3); ind_set_hold_word(5); });
    EXPECT_EQ(audible(IND_TYPE_KIND, 1, 81), 1u);
    EXPECT_EQ(audible(IND_TYPE_KIND, 1, 12), 0u);
    in_pers([] { ind_set_hold_word(0); });
    // Code 78 blocks everything until the block is cleared.
    EXPECT_EQ(audible(IND_TYPE_TONE, 0, 78), 0u);
    EXPECT_EQ(audible(IND_TYPE_KIND, 1, 12), 0u);
    ind_clear_block();
    run();
    EXPECT_EQ(audible(IND_TYPE_KIND, 1, 12), 1u);
}

TEST_F(IndTest, RequestsThatCannotSoundEndAsThePartsSay) {
    // Code 0 calls back at once with (0, type, user); a tone code without a tone record is
    // dropped without a callback; a kind with no playback started ends at once with its code.
    in_pers([] {
        p25app_query_with_callback(0, record_done, 7);
        ind_request(IND_TYPE_KIND, 2, 0, record_done, 8);
        p25app_query_with_callback(12, record_done, 9);
    });
    ASSERT_EQ(g_done.size(), 2u);
    EXPECT_EQ(g_done[0].code, 0u);
    EXPECT_EQ(g_done[0].type, u32{IND_TYPE_TONE});
    EXPECT_EQ(g_done[0].user, 7u);
    EXPECT_EQ(g_done[1].type, u32{IND_TYPE_KIND});
    EXPECT_EQ(g_done[1].user, 8u);
    g_done.clear();
    // From another task the request is posted to the PERS task.
    post_call_to_task(TASK_CP, [] { ind_request(IND_TYPE_KIND, 2, 40, record_done, 3); });
    run();
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].code, 40u);
    EXPECT_EQ(pers_value([] { return ind_queued(); }), 0u);
}

TEST_F(IndTest, AfterSuspensionNothingSoundsOrCallsBack) {
    static u32 suspended_calls;
    suspended_calls = 0;
    in_pers([] { ind_suspend([] { ++suspended_calls; }); });
    EXPECT_EQ(suspended_calls, 1u);
    in_pers([] { ind_request(IND_TYPE_KIND, 2, 40, record_done, 3); });
    EXPECT_TRUE(g_done.empty());
    EXPECT_EQ(pers_value([] { return ind_is_audible(IND_TYPE_KIND, 1, 12); }), 0u);
    EXPECT_EQ(suspended_calls, 1u);
}

// The UI's settings as the engine sends them: each change code of 0x1CA1 is the event of that
// number, the settings report 0x1C6E sets the whole word, and the radio status of 0x1CC5 holds the
// indications while dark. Short messages and an unknown status are recorded and change nothing.
TEST_F(IndTest, TheUiSettingsShapeTheWord) {
    auto change = [](u32 code, u16 length = uimsg_1ca1::BYTES) {
        in_pers([=] {
            UiMessageBuf<uimsg_1ca1::BYTES> m(uimsg_1ca1::ID);
            m.put32(uimsg_1ca1::CODE, code);
            m.msg()->length = length;
            p25ind_on_1ca1(m.msg());
        });
    };
    auto word = [] { return pers_value([] { return u32{ind_get_word()}; }); };
    struct Case {
        u32 code;
        u32 word;  // after the code, starting from the previous row
    };
    const Case cases[] = {
        {0, IND_BIT_QUIET | IND_BIT_TONES_ON},         // setting B on: quiet
        {1, IND_BIT_TONES_ON},                         // B off
        {2, IND_BIT_RESTRICTED | IND_BIT_TONES_ON},    // setting A on: restricted
        {5, IND_BIT_RESTRICTED},                       // the UI not ready: no tones
        {4, IND_BIT_RESTRICTED | IND_BIT_TONES_ON},    // ready
        {6, IND_BIT_RESTRICTED | IND_BIT_TONES_ON | IND_BIT_ALT_TONES_ON},  // setting 92 on
        {9, IND_BIT_RESTRICTED | IND_BIT_TONES_ON | IND_BIT_ALT_TONES_ON | 0x0100},  // 93 → 1
        {11, IND_BIT_RESTRICTED | IND_BIT_TONES_ON | IND_BIT_ALT_TONES_ON | 0x0900}, // 91 → 1
        {10, IND_BIT_RESTRICTED | IND_BIT_TONES_ON | IND_BIT_ALT_TONES_ON | 0x0100},
        {3, IND_BIT_TONES_ON | IND_BIT_ALT_TONES_ON | 0x0100},
    };
    for (const Case &c : cases) {
        change(c.code);
        EXPECT_EQ(word(), c.word) << "code " << c.code;
    }
    change(0, uimsg_1ca1::BYTES - 1);
    EXPECT_TRUE(evlog_test_seen(P25IND_EVLOG_SHORT));
    EXPECT_EQ(word(), u32{IND_BIT_TONES_ON | IND_BIT_ALT_TONES_ON | 0x0100});

    // The report: ready, 91 = 1, 92 off, 93 = 1, A off, B on.
    in_pers([] {
        UiMessageBuf<uimsg_1c6e::BYTES> m(uimsg_1c6e::ID);
        m.put8(uimsg_1c6e::READY, 1);
        m.put32(uimsg_1c6e::SETTING_91, 1);
        m.put8(uimsg_1c6e::SETTING_92, 0);
        m.put32(uimsg_1c6e::SETTING_93, 1);
        m.put8(uimsg_1c6e::SETTING_A, 0);
        m.put8(uimsg_1c6e::SETTING_B, 1);
        p25ind_on_1c6e(m.msg());
    });
    EXPECT_EQ(word(), u32{IND_BIT_QUIET | IND_BIT_TONES_ON | 0x0800 | 0x0100 | 0x0040});
    EXPECT_TRUE(muted());
    evlog_test_clear();
    in_pers([] {
        UiMessageBuf<uimsg_1c6e::BYTES> m(uimsg_1c6e::ID);
        m.msg()->length = uimsg_1c6e::BYTES - 1;
        p25ind_on_1c6e(m.msg());
    });
    EXPECT_TRUE(evlog_test_seen(P25IND_EVLOG_SHORT));
    EXPECT_EQ(word(), u32{IND_BIT_QUIET | IND_BIT_TONES_ON | 0x0800 | 0x0100 | 0x0040});

    // Dark: only the codes that sound in any state sound, and call control is not told to mute.
    in_pers([] { ind_handle_event(1); p25ind_set_option(1); });
    EXPECT_NE(pers_value([] { return u32{ind_get_hold_word()}; }), 0u);
    EXPECT_EQ(pers_value([] { return ind_is_audible(IND_TYPE_KIND, 1, 12); }), 0u);
    EXPECT_EQ(pers_value([] { return ind_is_audible(IND_TYPE_KIND, 1, 81); }), 1u);
    EXPECT_FALSE(muted());
    in_pers([] { p25ind_set_option(2); });
    EXPECT_TRUE(evlog_test_seen(P25IND_EVLOG_BAD_OPTION));
    EXPECT_NE(pers_value([] { return u32{ind_get_hold_word()}; }), 0u);
    in_pers([] { p25ind_set_option(0); });
    EXPECT_EQ(pers_value([] { return u32{ind_get_hold_word()}; }), 0u);
    EXPECT_EQ(pers_value([] { return ind_is_audible(IND_TYPE_KIND, 1, 12); }), 1u);
}

}  // namespace
