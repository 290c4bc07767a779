// The scan notices in the PERS task: a stop on an entry (0x0C1C) sends the home report to call
// control and 0x2C18 to the PERS task itself; an entry confirmed (0x0C20) is announced once
// (0x2C19) however often it repeats, and the member left (0x0C21) ends the confirmation (0x2C1A);
// a notice shorter than its layout is recorded and dropped.
#include <gtest/gtest.h>

#include "callctl/scan_control.h"
#include "services/scan_state.h"
#include "services/sreq.h"
#include "services/sreq_dmode.h"
#include "services/scan_state_rec.h"
#include "services/uimsg_notice.h"
#include "ui/engine/uimsg_head.h"
#include "tests/services/dreq_fixture.h"

namespace {

class ScanStateTest : public DreqTest {
  protected:
    void SetUp() override {
        DreqTest::SetUp();
        in_pers([] { scanst_reset_for_tests(); });
    }
    // A notice from call control, handed to the scan state in the PERS task.
    static void notify(MessageId id, Bytes body, u16 length) {
        Bytes raw(std::max<size_t>(length, 8 + body.size()), 0);
        const TaskMessage head{static_cast<u16>(raw.size()), id, MSG_KIND_INLINE};
        std::memcpy(raw.data(), &head, sizeof head);
        std::copy(body.begin(), body.end(), raw.begin() + 8);
        in_pers([&] { EXPECT_EQ(scanst_handle_notice(reinterpret_cast<TaskMessage *>(raw.data())), 1); });
        run();
    }
    static std::vector<Bytes> kept(MessageId id) {
        std::vector<Bytes> out;
        for (const Bytes &m : pers()) {
            if (id_of(m) == id) out.push_back(m);
        }
        return out;
    }
    static Bytes stopped_on(u16 entry, u32 rank, u32 flag) {
        Bytes b(16, 0);
        std::memcpy(b.data(), &entry, 2);
        std::memcpy(b.data() + 4, &rank, 4);
        std::memcpy(b.data() + 8, &flag, 4);
        b[12] = 1;
        return b;
    }
};

TEST_F(ScanStateTest, AStopOnAnEntrySendsTheHomeReportAndTheStopNotice) {
    in_pers([] { scanst_set_for_tests(1, 3, 0x21, 0x02, 0); });  // mode 0: no home entry kept
    const u16 entry = 7;
    Bytes body(8, 0);
    std::memcpy(body.data(), &entry, 2);
    notify(SCAN_NOTE_SELECTED, body, 16);
    ASSERT_EQ(sent_to_cp(0x184B).size(), 1u);
    const std::vector<Bytes> note = kept(SCANST_MSG_STOPPED);
    ASSERT_EQ(note.size(), 1u);
    const Bytes expected = {16, 0, 0x18, 0x2C, 0x28, 0, 0, 0, 0x21, 0x02, 0, 0, 3, 0, 7, 0};
    EXPECT_EQ(Bytes(note[0].begin() + 8, note[0].end()),
              Bytes(expected.begin() + 8, expected.end()));
    u16 notified = 0;
    in_pers([&] { notified = sreq_get_notified_value(); });
    EXPECT_EQ(notified, 7);
}

// The stop is event 26 to the service-request manager: an active scan selection (kind 45) hears it.
TEST_F(ScanStateTest, AStopOnAnEntryIsEventTwentySixToTheActiveRequest) {
    static u32 heard = 0;
    heard = 0;
    static const ServiceOps ops = [] {
        ServiceOps o{};
        o.filter_event = [](u32 event, void *) -> u32 {
            heard = event;
            return 0;  // ignored: the request stays
        };
        return o;
    }();
    u32 kind = 0;
    in_pers([&] {
        (void)sreq_submit(0xFFFF, 45, 0, 0, nullptr, &ops);
    });
    run();
    in_pers([&] { kind = sreq_get_active_kind(); });
    ASSERT_EQ(kind, 45u);
    Bytes body(8, 0);
    body[0] = 7;
    notify(SCAN_NOTE_SELECTED, body, 16);
    EXPECT_EQ(heard, 26u);
}

TEST_F(ScanStateTest, AConfirmedEntryIsAnnouncedOnceAndTheLeaveEndsIt) {
    notify(SCAN_NOTE_STOPPED_ON, stopped_on(12, 2, 1), 24);
    notify(SCAN_NOTE_STOPPED_ON, stopped_on(12, 2, 1), 24);
    const std::vector<Bytes> confirmed = kept(SCANST_MSG_CONFIRMED);
    ASSERT_EQ(confirmed.size(), 1u);
    ASSERT_EQ(confirmed[0].size(), 28u);
    const Bytes payload(confirmed[0].begin() + 8, confirmed[0].end());
    const Bytes expected = {0x04, 0x02, 0, 0, 12, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(payload, expected);
    int flag = 0;
    in_pers([&] { flag = sreq_get_confirmed_flag(); });
    EXPECT_EQ(flag, 1);
    notify(SCAN_NOTE_LEFT, {}, 8);
    EXPECT_EQ(kept(SCANST_MSG_VOTE_STOPPED).size(), 1u);
    in_pers([&] { flag = sreq_get_confirmed_flag(); });
    EXPECT_EQ(flag, 0);
    // After the leave the same entry is news again.
    notify(SCAN_NOTE_STOPPED_ON, stopped_on(12, 2, 1), 24);
    EXPECT_EQ(kept(SCANST_MSG_CONFIRMED).size(), 2u);
}

TEST_F(ScanStateTest, AShortNoticeIsRecordedAndDropped) {
    notify(SCAN_NOTE_STOPPED_ON, {}, 12);
    EXPECT_TRUE(kept(SCANST_MSG_CONFIRMED).empty());
    EXPECT_TRUE(evlog_test_seen(SCANST_EVLOG_SHORT));
}

// The requester hears the lost confirmation (0x1CAE code 3) and a vote result (code 4 with the
// result's low 16 bits) in the UI notice's fixed big-endian layout.
TEST_F(ScanStateTest, TheConfirmationLostAndAVoteResultAnswerTheRequester) {
    in_pers([] { scanst_set_for_tests(1, 3, 0x21, 0x02, 0); });
    notify(SCAN_NOTE_DELETED, {}, 8);
    Bytes result(4, 0);
    const u32 code = 0x00050003;
    std::memcpy(result.data(), &code, 4);
    notify(SCAN_NOTE_DELETE_REFUSED, result, 12);
    const std::vector<Bytes> notices = kept(uimsg_1cae::ID);
    ASSERT_EQ(notices.size(), 2u);
    for (const Bytes &m : notices) {
        ASSERT_EQ(m.size(), uimsg_1cae::BYTES);
        EXPECT_EQ(m[8], 0x21);  // the requester
        EXPECT_EQ(m[9], 0x02);
        EXPECT_EQ(Bytes(m.begin() + 16, m.begin() + 296), Bytes(280, 0));  // the name blocks
    }
    EXPECT_EQ(Bytes(notices[0].begin() + 12, notices[0].begin() + 16), (Bytes{0, 0, 0, 3}));
    EXPECT_EQ(Bytes(notices[0].begin() + 304, notices[0].begin() + 306), (Bytes{0, 0}));
    EXPECT_EQ(Bytes(notices[1].begin() + 12, notices[1].begin() + 16), (Bytes{0, 0, 0, 4}));
    EXPECT_EQ(Bytes(notices[1].begin() + 304, notices[1].begin() + 306), (Bytes{0, 3}));
}

// A scan stop without a current target answers 0x1CAA with code 5 at once:
// +12 u16 0, +16 u32 0 (not a success), +20 u32 1, +24 u32 5, +28 u8 1.
TEST_F(ScanStateTest, AStopWithoutATargetAnswersCodeFive) {
    in_pers([] { scan_call_conflict(0x21, 0x02, 0xFFFF); });
    const std::vector<Bytes> answers = kept(uimsg_1caa::ID);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].size(), uimsg_1caa::BYTES);
    const Bytes expected = {0x21, 0x02};
    EXPECT_EQ(Bytes(answers[0].begin() + 8, answers[0].begin() + 10), expected);
    const Bytes body = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    EXPECT_EQ(Bytes(answers[0].begin() + 12, answers[0].begin() + 29), body);
}

// A user's request to add the stopped-on entry to the running list, by the scan state: refusals
// reach the requester as 0x1CAE code 4 with their reason; a list that takes no additions gets the
// nuisance command instead. (A list with members hands the entry to the scan-list editor, which
// reads the configuration; the editor's own tests cover it.)
TEST_F(ScanStateTest, AnAdditionRequestIsAnsweredByTheScanState) {
    struct Case {
        const char *name;
        u8 on;
        u32 field2;
        u8 confirmed;
        u32 mode;
        int reason;      // the 0x1CAE second value, -1 none
        bool nuisance;   // 0x1827 to call control
        bool requester;  // the requester is kept for the addition
    };
    const Case cases[] = {
        {"scan off", 0, 0, 0, 1, 1, false, false},
        {"field 2 is 1", 1, 1, 0, 1, -1, true, false},
        {"field 2 above 1", 1, 2, 0, 1, 9, false, false},
        {"confirmed", 1, 0, 1, 1, -1, true, false},
        {"mode 0", 1, 0, 0, 0, 0, false, false},
        {"mode 4", 1, 0, 0, 4, -1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pers().clear();
        cp().clear();
        in_pers([&c] {
            scanst_reset_for_tests();
            ScanState &g = scanst_rec();
            g.on = c.on;
            g.cached_list_field2 = c.field2;
            g.confirmed = c.confirmed;
            g.cached_list_mode = c.mode;
            g.current_list = 3;
            g.cached_list = 3;  // its attributes are cached: no configuration is read
            g.notified_entry = 7;
            svcg_mode_request(0x21, 0x02);
        });
        run();
        std::vector<int> reasons;
        for (const Bytes &m : kept(uimsg_1cae::ID)) {
            const u8 *b = m.data();
            EXPECT_EQ(static_cast<u32>(b[uimsg_1cae::FIRST] << 24 | b[uimsg_1cae::FIRST + 1] << 16 |
                                       b[uimsg_1cae::FIRST + 2] << 8 | b[uimsg_1cae::FIRST + 3]),
                      4u);
            reasons.push_back(b[uimsg_1cae::SECOND] << 8 | b[uimsg_1cae::SECOND + 1]);
        }
        EXPECT_EQ(reasons, c.reason < 0 ? std::vector<int>{} : std::vector<int>{c.reason});
        EXPECT_EQ(sent_to_cp(SCAN_MSG_NUISANCE).size(), c.nuisance ? 1u : 0u);
        u32 node = 0;
        in_pers([&node] { node = scanst_rec().requester_node; });
        EXPECT_EQ(node, c.requester ? 0x21u : 0u);
    }
}

}  // namespace
