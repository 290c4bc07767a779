// tests/location/locrep_frame_test.cpp: the location frames the text-message service offers from
// the air: a sentence request becomes 0x1423 when it fits, a cancelled request posts 0x2C54, a
// request with or without its report header starts a report job; the answer tells the caller
// whether to empty its frame buffer. Oversized, empty and cut-off frames are answered, never
// fatal, and read nothing past what they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "location/gps_fix.h"
#include "location/locrep.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

class LocrepFrameTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        locrep_reset_for_tests();
        gps_fix_reset_for_tests();
    }
    void TearDown() override {
        locrep_reset_for_tests();
        gps_fix_reset_for_tests();
        UiEngineTest::TearDown();
    }
    // The sentence requests and cancellations the PERS task was sent (the report job's own
    // messages are left out).
    std::vector<Bytes> location_posts() {
        run();
        std::vector<Bytes> out;
        for (const Bytes &b : pers_) {
            const MessageId id = reinterpret_cast<const TaskMessage *>(b.data())->id;
            if (id == LOCREP_MSG_SENTENCE || id == LOCREP_MSG_CANCEL_SEEN) {
                out.push_back(b);
            }
        }
        return out;
    }
};

TEST_F(LocrepFrameTest, FrameKindsGiveTheirMessageReportAndAnswer) {
    constexpr u32 kNone = 0;
    struct Case {
        const char *what;
        std::string text;  // the frame's characters; the buffer holds exactly these
        u32 length;        // as offered (may claim more than the buffer holds)
        u32 cls, type;
        u32 gps;           // GPS enabled
        u32 answer;
        MessageId posted;  // kNone: neither 0x1423 nor 0x2C54
        u32 report;        // a report job started (1: short form, 2: long form)
    } cases[] = {
        {"sentence request", "GPGGA,12345678", 14, 2, 6, 1, 1, LOCREP_MSG_SENTENCE, 0},
        {"sentence request, 15 characters", "GPGGA,123456789", 15, 2, 6, 1, 1, kNone, 0},
        {"sentence request, empty", "", 0, 2, 6, 1, 1, LOCREP_MSG_SENTENCE, 0},
        {"sentence request claiming 0x10005", "GPGGA", 0x10005, 2, 6, 1, 1, kNone, 0},
        {"cancelled request", "\x80", 1, 0, 0, 1, 0, LOCREP_MSG_CANCEL_SEEN, 0},
        {"cancelled request, long", std::string("\x81") + "ABCDEFGHIJKLMNOPQRS", 20, 0, 0, 1, 0,
         LOCREP_MSG_CANCEL_SEEN, 0},
        {"request", std::string(1, '\0'), 1, 0, 0, 1, 1, kNone, 1},
        {"request, long form with header", "\x09" "HDR12345", 9, 0, 0, 1, 1, kNone, 2},
        {"request, GPS off", std::string(1, '\0'), 1, 0, 0, 0, 0, kNone, 0},
        {"request, header flag without the header", "\x08", 1, 0, 0, 1, 0, kNone, 0},
        {"request, header without the flag", std::string(1, '\0') + "HDR12345", 9, 0, 0, 1, 0,
         kNone, 0},
        {"request claiming 0x10001", std::string(1, '\0'), 0x10001, 0, 0, 1, 0, kNone, 0},
        {"empty frame", "", 0, 0, 0, 1, 0, kNone, 0},
        {"other class with a sentence", "GPGGA", 5, 3, 6, 1, 0, kNone, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        locrep_reset_for_tests();
        gps_fix_reset_for_tests();
        if (c.gps != 0) {
            gps_set_runtime_enable();
        }
        pers_.clear();
        // A heap copy of exactly the frame's characters: a read past them is caught.
        std::vector<char> frame(c.text.begin(), c.text.end());
        const char *text = frame.empty() ? "" : frame.data();

        EXPECT_EQ(loc_take_location_frame(text, c.length, c.cls, c.type), c.answer);

        const std::vector<Bytes> posts = location_posts();
        if (c.posted == kNone) {
            EXPECT_TRUE(posts.empty());
        } else {
            ASSERT_EQ(posts.size(), 1u);
            const Bytes &m = posts[0];
            EXPECT_EQ(reinterpret_cast<const TaskMessage *>(m.data())->id, c.posted);
            if (c.posted == LOCREP_MSG_SENTENCE) {
                ASSERT_EQ(m.size(), sizeof(LocrepSentenceMsg));
                EXPECT_EQ(host_u16(m, 22), c.length);
                EXPECT_EQ(std::string(m.begin() + 8, m.begin() + 8 + c.length), c.text);
            }
        }
        const LocrepSlotView slot = locrep_slot_view(0);
        if (c.report == 0) {
            EXPECT_EQ(slot.state, LOCREP_FREE);
        } else {
            EXPECT_EQ(slot.state, LOCREP_WAIT_FIX);
            EXPECT_EQ(slot.kind, 2u);
            EXPECT_EQ(slot.long_form, c.report == 2 ? 1 : 0);
        }
    }
}

TEST_F(LocrepFrameTest, ANullTextIsAnEmptyFrame) {
    EXPECT_EQ(loc_take_location_frame(nullptr, 9, 0, 0), 0u);
    EXPECT_EQ(loc_take_location_frame(nullptr, 9, 2, 6), 1u);
    const std::vector<Bytes> posts = location_posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(host_u16(posts[0], 22), 0u);
}

}  // namespace
