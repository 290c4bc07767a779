// tests/location/locrep_ui_test.cpp: the position display stream and the PDU requests: a display
// request starts 0x1C75 once a second, the first of a stream marked; a stop ends it; without the
// GPS the answer is 0x1C74 (0, 0); a PDU request is answered with the report PDU and a second one
// while the first waits with 0x2C39.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "location/gps_fix.h"
#include "location/gps_request.h"
#include "location/locrep.h"
#include "location/locrep_textroute.h"
#include "location/locrep_ui.h"
#include "platform/byteorder.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

class LocrepUiTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        gps_fix_reset_for_tests();
        locrep_ui_reset_for_tests();
        locrep_reset_for_tests();
    }
    void TearDown() override {
        locrep_ui_reset_for_tests();
        gps_fix_reset_for_tests();
        UiEngineTest::TearDown();
    }
    // The PERS task's 0x2406 messages kept so far are handed to the GPS side, as the PERS task
    // does; then they are forgotten.
    static void pers_runs_2406() {
        run();
        std::vector<Bytes> keep;
        std::vector<Bytes> box;
        box.swap(pers_);
        for (const Bytes &m : box) {
            if (host_u16(m, 2) == GPS_MSG_2406) {
                gps_on_2406(host_u32(m, 12));
                run();
            } else {
                keep.push_back(m);
            }
        }
        pers_.insert(pers_.begin(), keep.begin(), keep.end());
    }
    static Bytes request(MessageId id, u32 word12, u8 byte16) {
        Bytes m(20, 0);
        const u16 length = 20;
        std::memcpy(m.data(), &length, 2);
        std::memcpy(m.data() + 2, &id, 2);
        be32_put(m.data() + 12, word12);
        m[16] = byte16;
        return m;
    }
    static const TaskMessage *as_msg(const Bytes &m) {
        return reinterpret_cast<const TaskMessage *>(m.data());
    }
};

TEST_F(LocrepUiTest, TheStreamSendsThePositionOnceASecondUntilStopped) {
    // Without the GPS: 0x1C74 (0, 0) and no stream.
    locrep_on_display_request(as_msg(request(LOCREP_MSG_DISPLAY_REQUEST, 0, 1)));
    pers_runs_2406();
    ASSERT_EQ(sent(pers_, LOCREP_MSG_GPS_STATE).size(), 1u);
    EXPECT_EQ(be32(sent(pers_, LOCREP_MSG_GPS_STATE)[0], 12), 0u);
    EXPECT_TRUE(sent(pers_, LOCREP_MSG_POSITION).empty());

    gps_set_runtime_enable();
    pers_.clear();
    locrep_on_display_request(as_msg(request(LOCREP_MSG_DISPLAY_REQUEST, 0, 1)));
    pers_runs_2406();
    for (int s = 0; s < 3; ++s) {
        advance_ms(1000 + 10);  // the timer's tick
        pers_runs_2406();
    }
    const auto shown = sent(pers_, LOCREP_MSG_POSITION);
    ASSERT_EQ(shown.size(), 4u);  // at once and after each of three seconds
    EXPECT_EQ(shown[0].size(), LOCREP_POSITION_BYTES);
    EXPECT_EQ(shown[0][12], 1);  // the first of the stream
    EXPECT_EQ(shown[1][12], 0);
    EXPECT_EQ(shown[3][12], 0);
    EXPECT_EQ(shown[0][9], 2);
    u32 status = 0;
    std::memcpy(&status, shown[0].data() + 16, 4);
    EXPECT_EQ(status, GPS_STATUS_UNDETERMINED);  // the receiver was never heard

    // A word other than 0 is refused; a stop ends the stream.
    locrep_on_display_request(as_msg(request(LOCREP_MSG_DISPLAY_REQUEST, 7, 0)));
    locrep_on_display_request(as_msg(request(LOCREP_MSG_DISPLAY_REQUEST, 0, 0)));
    pers_runs_2406();
    pers_.clear();
    advance_ms(5000);
    pers_runs_2406();
    EXPECT_TRUE(sent(pers_, LOCREP_MSG_POSITION).empty());
    // A new stream marks its first display again.
    locrep_on_display_request(as_msg(request(LOCREP_MSG_DISPLAY_REQUEST, 0, 1)));
    pers_runs_2406();
    ASSERT_EQ(sent(pers_, LOCREP_MSG_POSITION).size(), 1u);
    EXPECT_EQ(sent(pers_, LOCREP_MSG_POSITION)[0][12], 1);
}

TEST_F(LocrepUiTest, APduRequestIsAnsweredOnceAndASecondWhileBusyIsRefused) {
    locrep_on_pdu_request(as_msg(request(LOCREP_MSG_PDU_REQUEST, 1, 0)));
    locrep_on_pdu_request(as_msg(request(LOCREP_MSG_PDU_REQUEST, 1, 0)));
    run();
    EXPECT_EQ(sent(pers_, LOCREP_MSG_PDU_BUSY).size(), 1u);
    pers_runs_2406();
    const auto pdus = sent(pers_, LOCREP_MSG_PDU);
    ASSERT_EQ(pdus.size(), 1u);
    // No fix and no report channel: the short PDU without a position (3 bytes, code 2).
    EXPECT_EQ(host_u16(pdus[0], 8), 3u);
    EXPECT_EQ(pdus[0][10], 0x82);
    // Free again: the next request is answered.
    locrep_on_pdu_request(as_msg(request(LOCREP_MSG_PDU_REQUEST, 4, 0)));
    pers_runs_2406();
    EXPECT_EQ(sent(pers_, LOCREP_MSG_PDU).size(), 2u);
    EXPECT_EQ(sent(pers_, LOCREP_MSG_PDU_BUSY).size(), 1u);
}


// The user interface's location requests: the location mode (off without a network's profile,
// whatever the user chose), the unit selection with and without the protocol's callback, the key
// group's name when the location key is missing, and the message store's text for code 2.
TEST_F(LocrepUiTest, TheUiLocationRequestsTheKeyNoticesAndTheCurrentText) {
    static const char *text = nullptr;
    static u8 key = 1;
    locrep_ui_set_services({.current_text = [] { return text; },
                            .location_key_ready = [] { return key; },
                            .key_group_name = [](char *out, u32 size) -> u32 {
                                std::snprintf(out, size, "%s", "Patrol keys");
                                return 11;
                            }});
    auto ui_request = [](u32 kind, u32 word16) {
        Bytes m = request(LOCREP_MSG_UI_REQUEST, kind, 0);
        m[9] = 7;  // the requester's sub-address
        be32_put(m.data() + 16, word16);
        locrep_on_ui_request(as_msg(m));
        run();
    };
    ui_request(LOCREP_UI_MODE_SET, 1);  // the user switches it on; no network's profile allows it
    ui_request(LOCREP_UI_MODE_QUERY, 0);
    ui_request(LOCREP_UI_UNIT_SELECT, 0);  // no protocol callback: not taken
    auto notices = sent(pers_, LOCREP_MSG_NOTICE);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(be32(notices[0], 12), LOCREP_UI_MODE_QUERY);
    EXPECT_EQ(notices[0][16], 1);  // off
    EXPECT_EQ(notices[0][9], 7);
    EXPECT_EQ(be32(notices[1], 12), 0u);
    EXPECT_EQ(locrep_location_mode_off(), 1);

    // The location key missing: the unit selection not taken names the key group (kind 10), the
    // position request's answer is followed by the notice 0x1CBD.
    key = 0;
    pers_.clear();
    const u8 refused[4] = {};
    const u8 taken[4] = {1};
    locrep_unit_select_answer(refused, 7);
    locrep_unit_select_answer(taken, 7);
    locrep_position_req_answer(refused, 0);
    run();
    notices = sent(pers_, LOCREP_MSG_NOTICE);
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(be32(notices[1], 12), 10u);
    EXPECT_EQ(notices[1][17], 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(notices[1].data()) + 18, 11), "Patrol keys");
    EXPECT_EQ(be32(notices[2], 12), 1u);  // taken: no name
    EXPECT_EQ(be32(notices[3], 12), 4u);
    const auto key_notices = sent(pers_, LOCREP_MSG_KEY_NOTICE);
    ASSERT_EQ(key_notices.size(), 1u);
    EXPECT_EQ(key_notices[0].size(), 52u);
    EXPECT_EQ(key_notices[0][8], 4);
    EXPECT_EQ(key_notices[0][24], 11);
    EXPECT_EQ(be32(key_notices[0], 48), 5u);

    // Code 2: the message store's current text, cut to what fits, or none.
    gps_set_runtime_enable();
    locrep_fix_stream(0);
    pers_runs_2406();
    pers_.clear();
    for (const char *t : {"Meet at the north gate after the shift ends", static_cast<const char *>(nullptr)}) {
        text = t;
        gps_on_2406(2);
        run();
    }
    // The copies have the layout of the report copies: type 2, not the radio's own, the text.
    const auto texts = sent(pers_, LOCREP_MSG_STORE_COPY);
    ASSERT_EQ(texts.size(), 2u);
    const std::string meet = "Meet at the north gate after the shift ends";
    ASSERT_EQ(texts[0].size(), LOCREP_COPY_EXTRA + meet.size());
    EXPECT_EQ(host_u16(texts[0], LOCREP_COPY_ALIAS_LENGTH), 0u);
    u32 type = 0;
    std::memcpy(&type, texts[0].data() + LOCREP_COPY_TYPE, 4);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(texts[0][LOCREP_COPY_OWN], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(texts[0].data()) + LOCREP_COPY_TEXT, meet.size()), meet);
    EXPECT_EQ(texts[1].size(), LOCREP_COPY_EXTRA);
}



// The serial command interface's location commands, carried out in the PERS task.
struct SeenCall {
    u32 a;
    u32 b;
    u8 sub;
};
std::vector<SeenCall> g_calls;
std::vector<std::string> g_list;  // the unit list the position request got: "id name/extra" 
u8 g_taken = 1;

TEST_F(LocrepUiTest, TheSerialLocationCommandsReachTheProtocolsCallbacksAndAnswer) {
    // No position-request callback yet: the answer is "not taken" (kind 4), sub-addresses 0.
    locrep_post_report_call(1, 7, 8);
    run();
    auto notices = sent(pers_, LOCREP_MSG_NOTICE);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].size(), 52u);
    EXPECT_EQ(be32(notices[0], 12), 4u);
    EXPECT_EQ(notices[0][9], 0);
    EXPECT_EQ(notices[0][11], 0);
    // A unit selection without its callback sends nothing.
    locrep_post_report_call(0, 0, 1234);
    run();
    EXPECT_EQ(sent(pers_, LOCREP_MSG_NOTICE).size(), 1u);

    g_calls.clear();
    pers_.clear();
    locrep_set_unit_select_cb([](u32 unit, u8 sub, LocrepUnitAnswerFn answer) {
        g_calls.push_back({unit, 0, sub});
        const u8 record[4] = {g_taken, 0, 0, 0};
        answer(record, sub);
    });
    locrep_set_position_req_cb([](const LocrepUnitItem *items, u32 count, LocrepUnitAnswerFn answer) -> u32 {
        g_calls.push_back({count, 0, 0xEE});
        for (u32 i = 0; i < count; ++i) {
            g_list.push_back(std::to_string(items[i].identity) + " " + items[i].name + "/" +
                             (items[i].extra != nullptr ? items[i].extra : "-"));
        }
        const u8 record[4] = {1, 0, 0, 0};
        answer(record, 0);
        return 1;
    });
    locrep_set_third_req_cb([](u32 number, u32 zero) { g_calls.push_back({number, zero, 3}); });
    struct Case {
        u32 op;
        u32 mode;
        u32 number;
    };
    const Case cases[] = {{0, 2, 99}, {0, 0, 4321}, {0, 9, 1}, {1, 3, 55}, {3, 0, 77}};
    for (const Case &c : cases) {
        g_taken = c.number == 4321 ? 0 : 1;
        locrep_post_report_call(c.op, c.mode, c.number);
        run();
    }
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0].a, 0xFFFFFFu);  // mode 2: all units
    EXPECT_EQ(g_calls[0].sub, LOCREP_OWN_SUB_ADDRESS);
    EXPECT_EQ(g_calls[1].a, 4321u);
    EXPECT_EQ(g_calls[2].a, 0u);  // mode 9 did nothing; the position request got an empty list
    EXPECT_EQ(g_calls[2].sub, 0xEE);
    EXPECT_EQ(g_calls[3].a, 77u);
    EXPECT_EQ(g_calls[3].b, 0u);
    EXPECT_EQ(g_calls[3].sub, 3);
    notices = sent(pers_, LOCREP_MSG_NOTICE);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(be32(notices[0], 12), 1u);  // taken
    EXPECT_EQ(notices[0][9], LOCREP_OWN_SUB_ADDRESS);
    EXPECT_EQ(be32(notices[1], 12), 0u);  // not taken
    EXPECT_EQ(be32(notices[2], 12), 5u);  // the position request taken

    // A unit list reaches the position request as a copy: the caller's texts may go at once; a
    // list longer than ten items is cut.
    g_calls.clear();
    g_list.clear();
    {
        std::string names[12];
        LocrepUnitItem items[12];
        for (u32 i = 0; i < 12; ++i) {
            names[i] = "Unit" + std::to_string(i);
            items[i] = {7000 + i, names[i].c_str(), i == 1 ? "extra" : nullptr};
        }
        items[2].name = "";
        locrep_post_unit_list(items, 12);
        names[0] = "gone";
    }
    run();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].a, LOCREP_UNIT_LIST_MAX);
    ASSERT_EQ(g_list.size(), LOCREP_UNIT_LIST_MAX);
    EXPECT_EQ(g_list[0], "7000 Unit0/-");
    EXPECT_EQ(g_list[1], "7001 Unit1/extra");
    EXPECT_EQ(g_list[2], "7002 /-");
    EXPECT_EQ(g_list[9], "7009 Unit9/-");

    // Command 4 asks the PERS task for a report PDU request of kind 2.
    pers_.clear();
    locrep_post_report_call(4, 0, 0);
    run();
    const auto pdu = sent(pers_, LOCREP_MSG_PDU_REQUEST);
    ASSERT_EQ(pdu.size(), 1u);
    EXPECT_EQ(pdu[0].size(), 16u);
    EXPECT_EQ(be32(pdu[0], 12), 2u);
}
}  // namespace
