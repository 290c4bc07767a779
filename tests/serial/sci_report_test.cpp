// tests/serial/sci_report_test.cpp: the serial command interface's unsolicited reports as the
// bytes they put on the port: the progress report's formats, the radio events that make frames
// (and the switches that hold them back), the '~' pieces of a long call report, the repeat rule
// of kind-4 messages, the posts of other tasks and the message-send bookkeeping.
#include "serial/sci_report.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "serial/sci_ext.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/serial/sci_sink.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

std::string g_wire;

void sink(const u8 *bytes, u32 count) { g_wire.append(reinterpret_cast<const char *>(bytes), count); }

// A frame as the frame rules give it (the checksum is the two's complement of the 8-bit sum),
// then CR and the prompt.
std::string frame(char ident, const std::string &params) {
    char head[4];
    std::snprintf(head, sizeof head, "%c%02X", ident, static_cast<unsigned>(params.size()));
    std::string f = head + params;
    u8 sum = 0;
    for (char ch : f) {
        sum = static_cast<u8>(sum + static_cast<u8>(ch));
    }
    char check[3];
    std::snprintf(check, sizeof check, "%02X", static_cast<u8>(-sum) & 0xFF);
    return f + check + "\r.";
}

// A message of the UI block (big-endian words from 12) or the PERS block (host-order words from
// 8; the second call form big-endian).
struct Msg {
    std::vector<u8> b;
    Msg(MessageId id, u32 length) : b(length, 0) {
        auto *h = reinterpret_cast<TaskMessage *>(b.data());
        h->length = static_cast<u16>(length);
        h->id = id;
    }
    Msg &w32(u32 at, u32 v) { be32_put(b.data() + at, v); return *this; }
    Msg &w16(u32 at, u16 v) { be16_put(b.data() + at, v); return *this; }
    Msg &h32(u32 at, u32 v) { std::memcpy(b.data() + at, &v, 4); return *this; }
    Msg &h16(u32 at, u16 v) { std::memcpy(b.data() + at, &v, 2); return *this; }
    Msg &u8at(u32 at, u8 v) { b[at] = v; return *this; }
    Msg &text(u32 at, const std::string &s) { std::memcpy(b.data() + at, s.data(), s.size()); return *this; }
    const TaskMessage *m() const { return reinterpret_cast<const TaskMessage *>(b.data()); }
};

class SciReportTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        task_create(TASK_PERS, [](TaskMessage *) {});
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        in_pers([] {
            db_init(true);  // no configuration: the databases stay closed
            sci_reports_reset_for_tests();
            sci_report_switches().progress = 1;
            sci_sink::open(sink);
            sci_set_monitor(0);
        });
        g_wire.clear();
    }
    void TearDown() override {
        in_pers([] {
            sci_sink::open(nullptr);
            sci_reports_reset_for_tests();
        });
        BoardLayerTest::TearDown();
    }
    static void in_pers(std::function<void()> f) {
        post_call_to_task(TASK_PERS, std::move(f));
        run();
    }
    static std::string event(const Msg &msg) {
        g_wire.clear();
        in_pers([&] { sci_report_radio_event(sci_get_context(), msg.m()); });
        return g_wire;
    }
    static std::string progress(u8 code, u32 a, u32 b) {
        g_wire.clear();
        in_pers([=] { sci_send_progress_report(code, a, b); });
        return g_wire;
    }
};

constexpr u32 NONE = SCI_PROGRESS_NONE;

TEST_F(SciReportTest, ProgressFormatsByEventCode) {
    // One frame spelled out byte by byte: progress 3 without values.
    EXPECT_EQ(progress(3, NONE, NONE), "p0203CB\r.");
    struct Case {
        u8 code;
        u32 a, b;
        const char *params;
    };
    const Case cases[] = {
        {0x22, 7, 0x1AB, "2207AB"},    // a two decimal digits, b two hex (the low digits)
        {0x22, 123, NONE, "2223"},
        {0x23, 0x2C, 0x13, "232C3"},   // a two hex, b one hex
        {0x26, 1, 2, "26012"},         // '0' and one hex, one hex
        {0x26, NONE, 0xF, "26F"},
        {0x2C, 0xBEEF1, 9, "2CEEF1"},  // a four hex, no b
        {0x3A, 0x1B, 0xabc, "3ABABC"}, // others: a one hex, b three hex, upper case
        {58, NONE, NONE, "3A"},
        {0x35, 3, 0x12345, "353345"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(progress(c.code, c.a, c.b), frame('p', c.params)) << c.params;
    }
}

TEST_F(SciReportTest, SwitchesAndContextHoldReportsBack) {
    in_pers([] { sci_report_switches().progress = 0; });
    EXPECT_EQ(progress(3, NONE, NONE), "");
    EXPECT_EQ(event(Msg(0x1C89, 28).w32(12, 1)), "");
    // The error frames go out whatever the progress switch says.
    EXPECT_EQ(event(Msg(0x2C39, 12)), frame('e', "005"));
    EXPECT_EQ(event(Msg(0x1C80, 24).u8at(9, 1).w32(20, 1)), frame('e', "005"));
    EXPECT_EQ(event(Msg(0x1D28, 16).w16(12, 0)), frame('e', "003"));
    EXPECT_EQ(event(Msg(0x1D28, 16).w16(12, 1)), ".");
    in_pers([] { sci_sink::open(nullptr); });
    EXPECT_EQ(event(Msg(0x2C39, 12)), "");
}

TEST_F(SciReportTest, RadioEventsToFrames) {
    struct Case {
        Msg msg;
        std::string wire;
        const char *what;
    };
    const Case cases[] = {
        {Msg(0x1C89, 28).w32(12, 1), frame('p', "03"), "emergency status 1"},
        {Msg(0x1C89, 28).w32(12, 0), frame('p', "03"), "emergency status 0"},
        {Msg(0x1C89, 28).w32(12, 3), "", "emergency status 3"},
        {Msg(0x1C89, 28).w32(12, 4), frame('p', "04"), "emergency ended"},
        {Msg(0x1C0B, 24).w32(12, 2).w32(20, 1), frame('p', "17"), "7179 word 2 = 1"},
        {Msg(0x1C0B, 24).w32(12, 3).w32(20, 0), frame('p', "18"), "7179 otherwise"},
        {Msg(0x1C0B, 24).w32(12, 1), "", "7179 word 0 = 1"},
        {Msg(0x1C0F, 20).w32(12, 1).w32(16, 27), frame('p', "3A"), "call ended"},
        {Msg(0x1C0F, 20).w32(12, 1).w32(16, 8), frame('p', "00"), "call state 1/8"},
        {Msg(0x1C0F, 20).w32(12, 3), "", "call in progress"},
        {Msg(0x1C1D, 16).u8at(12, 5), frame('p', "1C1"), "7197"},
        {Msg(0x1CD0, 20).w32(12, 1).w32(16, 2), "", "7376 n = 2, state 1"},
        {Msg(0x1CD0, 20).w32(12, 3).w32(16, 2), frame('p', "23023"), "7376 n = 2, state 3"},
        {Msg(0x1CD0, 20).w32(12, 1).w32(16, 25), frame('p', "23221"), "7376 n 25 -> 34"},
        {Msg(0x1CF7, 24).w32(12, 1).w32(16, 0).w32(20, 0x0A4D0002), frame('p', "29CA10.77.0.2"),
         "address report"},
        {Msg(0x1CF7, 24).w32(12, 0).w32(16, 1), frame('p', "29PI"), "address cleared"},
        {Msg(0x1CF7, 24).w32(12, 2), "", "address kind 2"},
        {Msg(0x2C02, 12).u8at(8, 7).u8at(9, 200), frame('q', "0C007200"), "0x2C02"},
        {Msg(0x2C4D, 12).h32(8, 0xA), frame('p', "2C000A"), "progress 44"},
        {Msg(0x2C37, 16).h16(8, 3).text(10, "abc"), frame('s', "0003abc"), "message"},
        {Msg(0x1CDC, 12), frame('d', "0"), "display reset"},
        {Msg(0x1CDD, 16).w16(12, 2), frame('d', "F2"), "display 'F'"},
        {Msg(0x1CDE, 20).w16(12, 0x123).w16(14, 0xABC).w16(16, 5).u8at(18, 0x7F),
         frame('d', "2123ABC0057F"), "display kind 2"},
        {Msg(0x1CDF, 40).w16(12, 0).w16(14, 1).w16(16, 2).w16(18, 3).text(20, "MENU"),
         frame('d', "1001002003MENU"), "display kind 1"},
        {Msg(0x1CDF, 40).w16(12, 1).text(20, "MENU"), frame('d', "400000MENU"), "display kind 4"},
        {Msg(0x1CDF, 40).w16(12, 2).text(20, "MENU"), ".", "display type 2: a prompt"},
        {Msg(0x1D20, 40).w32(12, 136).w32(16, 4).u8at(20, 1).u8at(21, 2).u8at(22, 0xFF).text(23, "T"),
         frame('d', "514E000102FFT"), "display item"},
        {Msg(0x2C01, 28).h16(8, 7).h16(10, 42).h16(12, 12345).u8at(14, 9).h16(16, 2026).h32(20, 1),
         frame('p', "3C0070421234509202610"), "0x2C01"},
        {Msg(0x1CE9, 52).w32(12, 0x10000).w16(16, 0x12).w16(18, 3).w16(20, 0x1F4), "",
         "site list without the traffic monitor"},
        {Msg(0x1C6D, 16).w32(12, 1), frame('p', "1F0"), "start-up in command mode"},
        {Msg(0x1FFF, 12), "", "unlisted"},
    };
    in_pers([] { sci_report_switches().event = 1; });
    for (const Case &c : cases) {
        EXPECT_EQ(event(c.msg), c.wire) << c.what;
    }
    in_pers([] { EXPECT_EQ(sci_report_address(), 0x0A4D0002u); });
}

TEST_F(SciReportTest, SuppressedDisplayKindsAndTheSiteList) {
    in_pers([] { sci_report_switches().suppress = 0x02 | 0x04 | 0x08; });
    EXPECT_EQ(event(Msg(0x1CDE, 20)), "");
    EXPECT_EQ(event(Msg(0x1CDF, 40).w16(12, 0).text(20, "MENU")), ".");
    EXPECT_EQ(event(Msg(0x1CDF, 40).w16(12, 1).text(20, "MENU")), frame('d', "400000MENU"));
    EXPECT_EQ(event(Msg(0x1D20, 40).w32(12, 1)), ".");
    in_pers([] { sci_set_monitor(1); });
    Msg sites(0x1CE9, 52);
    sites.w32(12, 0x20000).w16(16, 0x12).w16(18, 3).w16(20, 0x1F4).w16(22, 0x13).w16(24, 4).w16(26, 9);
    EXPECT_EQ(event(sites), frame('p', "2A0200120301F41304" "0009"));
}

TEST_F(SciReportTest, AudioRouteReportedOnChange) {
    in_pers([] { sci_report_switches().voice = 1; });
    EXPECT_EQ(event(Msg(0x1CCB, 20).w32(12, 3).w32(16, 1)), frame('p', "390"));
    EXPECT_EQ(event(Msg(0x1CCB, 20).w32(12, 3).w32(16, 5)), "");  // '0' again
    EXPECT_EQ(event(Msg(0x1CCB, 20).w32(12, 1).w32(16, 6)), frame('p', "394"));
    EXPECT_EQ(event(Msg(0x1CCB, 20).w32(12, 1).w32(16, 9)), frame('p', "39X"));
}

TEST_F(SciReportTest, IndicationsFollowTheirMask) {
    std::string answer;
    u32 code = 0;
    in_pers([&] { code = sci_set_indications(sci_get_context(), 2, "G1"); });
    EXPECT_EQ(code, 3u);
    in_pers([&] { code = sci_set_indications(sci_get_context(), 2, "73"); });
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(event(Msg(0x1CE6, 28).w32(12, 9).w32(16, 0x1F).w32(20, 0x2)), frame('i', "011F02"));
    EXPECT_EQ(event(Msg(0x2C09, 16).h32(12, 0x5)), frame('i', "100005"));
    g_wire.clear();
    const SciIndication kind2{2, 0xBEEF0000, 0x1234, 0};
    const SciIndication kind1{1, 0x1234, 0, 0};
    in_pers([&] { sci_post_indication(&kind2); });
    run();
    EXPECT_EQ(g_wire, frame('i', "20BEEF34"));
    in_pers([&] { code = sci_set_indications(sci_get_context(), 2, "01"); });
    g_wire.clear();
    in_pers([&] { sci_post_indication(&kind1); sci_post_indication(&kind2); });
    run();
    EXPECT_EQ(g_wire, "");
}

TEST_F(SciReportTest, EventReportOnlyWithTrafficMonitor) {
    g_wire.clear();
    sci_post_event_report(2, 0x4D2);
    run();
    EXPECT_EQ(g_wire, "");
    in_pers([] { sci_set_monitor(1); });
    sci_post_event_report(2, 0x4D2);
    const SciProgressRecord other{22, NONE, NONE};
    sci_post_progress_report(&other);
    run();
    EXPECT_EQ(g_wire, frame('p', "3524D2") + frame('p', "16"));
}

TEST_F(SciReportTest, KindFourRepeatsWithinASecondAreDropped) {
    auto message = [](const std::string &text) {
        return Msg(0x1C20, 56).w32(12, 4).u8at(17, static_cast<u8>(text.size())).text(18, text);
    };
    EXPECT_EQ(event(message("HELLO")), frame('p', "2E4HELLO"));
    for (int i = 0; i < 4; ++i) {  // a stream of the same text, each 900 ms after the last
        advance_ms(900);
        EXPECT_EQ(event(message("HELLO")), "") << i;
    }
    EXPECT_EQ(event(message("OTHER")), frame('p', "2E4OTHER"));
    advance_ms(1100);
    EXPECT_EQ(event(message("OTHER")), frame('p', "2E4OTHER"));
    // Kind 1 bytes as hex characters, kind 6 with its flag as an 'r' frame, a length past the
    // data field cut to its 35 bytes.
    EXPECT_EQ(event(Msg(0x1C20, 56).w32(12, 1).u8at(17, 3).u8at(18, 1).u8at(19, 0xA).u8at(20, 16)),
              frame('p', "2E01AX"));
    EXPECT_EQ(event(Msg(0x1C20, 56).w32(12, 6).u8at(16, 1).u8at(17, 2).text(18, "ok")),
              frame('r', "60110FFok"));
    const std::string full(35, 'z');
    EXPECT_EQ(event(Msg(0x1C20, 56).w32(12, 5).u8at(17, 200).text(18, full)),
              frame('p', "2E5" + full));
}

// The second call form in state 7 with a long fourth text: the report goes out in '~' pieces.
Msg second_form(u32 kind, u32 state, u32 klass, const std::string &id, const std::string &id2,
                const std::string &text4) {
    Msg m(0x2C48, 600);  // room for a long fourth text
    m.w32(8, kind).w32(12, state).w32(16, 0).w32(20, klass).u8at(24, 0);
    m.u8at(31, static_cast<u8>(id.size())).text(32, id);
    m.u8at(63, static_cast<u8>(id2.size())).text(64, id2);
    m.text(108, text4);
    return m;
}

TEST_F(SciReportTest, LongCallReportSplitsIntoTildePieces) {
    std::string tail;
    for (int i = 0; tail.size() < 392; ++i) {
        tail += static_cast<char>('A' + i % 26);
    }
    // kind 4 ('4'), state 7, third 0, class 0: "4700" "0" "FF", the identity as it is, "-", text.
    const std::string report = "47000FF" + std::string("ID") + "-" + tail;
    ASSERT_EQ(report.size(), 402u);
    EXPECT_EQ(event(second_form(4, 7, 0, "ID", "", tail)),
              frame('r', report.substr(0, 179) + "~") +
                  frame('r', "~" + report.substr(179, 178) + "~") +
                  frame('r', "~" + report.substr(357)));
    // A short one is one frame; state 6 none at all; class 3 only with its switch.
    EXPECT_EQ(event(second_form(4, 7, 0, "ID", "", "x")), frame('r', "47000FFID-x"));
    EXPECT_EQ(event(second_form(4, 6, 0, "ID", "", "x")), "");
    EXPECT_EQ(event(second_form(1, 2, 4, "12", "AB", "")), "");
    in_pers([] { sci_report_switches().class3 = 1; });
    // kind '0': identities as hex characters, the second one first.
    EXPECT_EQ(event(Msg(second_form(1, 2, 4, std::string("\x01\x1F", 2), "\x0A", ""))),
              frame('r', "05030FFA-1X"));
}

// Progress 48 comes once per transmission, before the report, with the channel's group fields.
TEST_F(SciReportTest, GroupProgressOncePerTransmission) {
    static const SciReportOps ops = {
        .trunk_ready = nullptr,
        .tx_window_blocked = nullptr,
        .network_type = [] { return 0u; },
        .group_fields = [](u16 *first, u16 *second) { *first = 100; *second = 100; return true; },
    };
    in_pers([] { sci_report_set_ops(&ops); });
    EXPECT_EQ(event(second_form(4, 2, 0, "ID", "", "")), frame('p', "301064") + frame('r', "45000FFID"));
    EXPECT_EQ(event(second_form(4, 2, 0, "ID", "", "")), frame('r', "45000FFID"));
    EXPECT_EQ(event(Msg(0x2C2E, 9)), "");
    EXPECT_EQ(event(Msg(0x2C35, 12)), frame('p', "05"));
    EXPECT_EQ(event(Msg(0x2C36, 12)), frame('p', "06"));  // idle again: the flag clears
    EXPECT_EQ(event(second_form(4, 2, 0, "ID", "", "")), frame('p', "301064") + frame('r', "45000FFID"));
    in_pers([] { sci_report_set_ops(nullptr); });
}

TEST_F(SciReportTest, FirstCallForm) {
    auto msg = [](u32 form, u32 type, u8 flag) {
        return Msg(0x1C42, 12 + 84)
            .w32(12, type).w16(16, 0x3C).u8at(18, 4).text(19, "1234").u8at(54, 3).text(55, "GRP")
            .u8at(90, flag).w32(92, form);
    };
    EXPECT_EQ(event(msg(4, 3, 0)), frame('r', "470023C1234"));
    EXPECT_EQ(event(msg(5, 6, 1)), frame('r', "571193CGRP-1234"));
    EXPECT_EQ(event(msg(9, 1, 1)), frame('r', "170103C"));
    EXPECT_TRUE(recorded(SCI_EVLOG_CALL_FORM));
    // 0x2C4E: the same fields from byte 8, host order.
    Msg pers(0x2C4E, 8 + 84);
    pers.h32(8, 3).h16(12, 0x3C).u8at(14, 4).text(15, "1234").h32(88, 4);
    EXPECT_EQ(event(pers), frame('r', "470023C1234"));
}

TEST_F(SciReportTest, DisplayItemTable) {
    const std::pair<u32, u16> cases[] = {{0, 0},     {9, 9},     {10, 12},   {11, 14},
                                         {123, 126}, {136, 334}, {200, 320}, {214, 0},
                                         {291, 284}, {297, 294}, {330, 0},   {332, 330},
                                         {333, 0}};
    for (auto [n, to] : cases) {
        EXPECT_EQ(sci_display_item(n), to) << n;
    }
    EXPECT_TRUE(recorded(SCI_EVLOG_DISPLAY_ITEM));
    EXPECT_EQ(sci_display_position(4), 0u);
    EXPECT_EQ(sci_display_position(13), 14u);
    EXPECT_EQ(sci_display_position(14), 0u);
}

TEST_F(SciReportTest, MessageSendBookkeeping) {
    EXPECT_EQ(sci_message_active(), 0u);
    sci_report_message_result(5);  // nothing noted: nothing closed
    EXPECT_EQ(sci_message_send().results, 0u);
    sci_note_message_length(42, 7);
    EXPECT_EQ(sci_message_active(), 1u);
    sci_report_message_result(6);
    EXPECT_EQ(sci_message_active(), 0u);
    const SciMessageSend s = sci_message_send();
    EXPECT_EQ(s.length, 42u);
    EXPECT_EQ(s.value, 7u);
    EXPECT_EQ(s.result, 6u);
    EXPECT_EQ(s.results, 1u);
}

TEST_F(SciReportTest, TransmitStateAndWindow) {
    static int ran = 0;
    ran = 0;
    EXPECT_EQ(event(Msg(0x2C35, 12)), frame('p', "05"));
    EXPECT_EQ(event(Msg(0x2C35, 12)), "");
    // Back to idle before the start-up report: held as the pending mark, which opens the window.
    EXPECT_EQ(event(Msg(0x2C36, 12)), "");
    in_pers([] { sci_tx_window_start([] { ++ran; }); });
    advance_ms(30);
    run();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(event(Msg(0x2C36, 12)), "");
    EXPECT_EQ(event(Msg(0x2C2E, 9)), frame('p', "06"));
    EXPECT_EQ(event(Msg(0x2C55, 12)), frame('p', "07"));
}

}  // namespace

namespace {

TEST_F(SciReportTest, ByteSinkReplyAndVoiceActivity) {
    u8 reply[SCI_BYTES_REPLY_SIZE] = {};
    std::memcpy(reply, "\x01\x02OK", 4);
    reply[SCI_BYTES_REPLY_SIZE - 1] = 4;
    g_wire.clear();
    sci_post_bytes_reply(reply);
    run();
    EXPECT_EQ(g_wire, frame('b', std::string("\x01\x02OK", 4)));
    reply[SCI_BYTES_REPLY_SIZE - 1] = 255;  // a count past the record: the whole 250 bytes
    g_wire.clear();
    sci_post_bytes_reply(reply);
    run();
    EXPECT_EQ(g_wire.size(), 3u + 250 + 2 + 2);

    const SciVoiceActivity all{1, 0xFFFF};
    const SciVoiceActivity some{1, (1u << 14) | (1u << 0)};
    const SciVoiceActivity invalid{0, 0xFFFF};
    g_wire.clear();
    sci_post_voice_activity(&all);  // the voice reports are off
    run();
    EXPECT_EQ(g_wire, "");
    in_pers([] { sci_report_switches().voice = 1; });
    sci_post_voice_activity(&all);
    sci_post_voice_activity(&some);
    sci_post_voice_activity(&invalid);
    run();
    EXPECT_EQ(g_wire, frame('p', "38csmiet") + frame('p', "38mr") + frame('p', "38"));
}

}  // namespace

namespace {

SciDataReportStatus g_status{};
bool g_has_status = false;

TEST_F(SciReportTest, DataStatusAndAddressReports) {
    static const SciReportOps ops = {
        .trunk_ready = nullptr,
        .tx_window_blocked = nullptr,
        .network_type = nullptr,
        .group_fields = nullptr,
        .data_status = [](SciDataReportStatus *s) { *s = g_status; return g_has_status; },
        .entry_name = [](u16, char *name, u32 size) {
            std::snprintf(name, size, "NET1");
            return 4u;
        },
        .block_channel = [] { return 20u; },
    };
    in_pers([] { sci_report_set_ops(&ops); });
    // No status: a forced report says 9; an unforced one (automatic switch off) says nothing.
    EXPECT_EQ(event(Msg(0x2C0D, 12)), frame('p', "219000000"));
    EXPECT_EQ(event(Msg(0x2C1E, 12)), "");
    EXPECT_EQ(event(Msg(0x2C0E, 12)), "");  // the address report needs a status
    // List mode, automatic switch on: the same entry twice gives one frame.
    g_has_status = true;
    g_status = {1, 1, 0, 2};
    in_pers([] { sci_report_switches().auto_status = 1; });
    // Without the database nothing is read: state 9, number 0xFFFF.
    const std::string list_frame = frame('p', "219005535");
    EXPECT_EQ(event(Msg(0x2C1E, 12)), list_frame);
    EXPECT_EQ(event(Msg(0x2C1E, 12)), "");
    // The forced one goes out whatever the last entry was; the address report has no prompt.
    EXPECT_EQ(event(Msg(0x2C00, 12).u8at(9, 1)), list_frame);
    std::string address = frame('p', "311NET1");
    address.pop_back();
    EXPECT_EQ(event(Msg(0x2C0E, 12)), address);
    // With the address switch on, an unforced status report is followed by the address report.
    in_pers([] { sci_report_switches().address_status = 1; });
    g_status = {1, 0, 3, 0};  // entry mode: reported every time
    std::string status = frame('p', "219005535");
    status.pop_back();
    EXPECT_EQ(event(Msg(0x2C1E, 12)), status + address + ".");
    in_pers([] { sci_report_set_ops(nullptr); });
}

}  // namespace

namespace {

// What the new operations were given.
void (*g_observer)(const SciIndication *) = nullptr;
u32 g_observer_sets = 0;
std::vector<std::pair<u32, u32>> g_changes;
std::string g_received;
u8 g_received_state = 0;
std::string g_pending;
u8 g_pending_state = 0;
u32 g_released_received = 0;
u32 g_released_pending = 0;
u32 g_session_ready = 1;

const u8 *record_of(const std::string &text, u8 *state_out, u8 state) {
    static u8 buf[2][142];
    static int which = 0;
    which ^= 1;
    std::memset(buf[which], 0, sizeof buf[which]);
    std::memcpy(buf[which], text.data(), text.size() < 142 ? text.size() : 142);
    *state_out = state;
    return text.empty() ? nullptr : buf[which];
}

const SciReportOps kEventOps = {
    .set_indication_observer =
        [](void (*observer)(const SciIndication *)) {
            g_observer = observer;
            ++g_observer_sets;
        },
    .state_change = [](u32 kind, u32 value) { g_changes.emplace_back(kind, value); },
    .received_record = [](u8 *state) { return record_of(g_received, state, g_received_state); },
    .pending_record = [](u8 *state) { return record_of(g_pending, state, g_pending_state); },
    .clear_pending = [] { ++g_released_pending; },
    .clear_received = [] { ++g_released_received; },
    .serial_session_ready = [] { return g_session_ready; },
};

TEST_F(SciReportTest, DataPathReports) {
    in_pers([] { sci_report_set_ops(&kEventOps); });
    // 0x1C82: nothing without the selection byte; the state word set gives 2, word 3 = 3 gives
    // the state byte, else 3; a repeat of the last state is not sent.
    EXPECT_EQ(event(Msg(0x1C82, 236).w32(172, 1)), "");
    EXPECT_EQ(event(Msg(0x1C82, 236).u8at(178, 1).w32(172, 1)), frame('p', "3B2"));
    EXPECT_EQ(event(Msg(0x1C82, 236).u8at(178, 1).w32(172, 7)), "");
    EXPECT_EQ(event(Msg(0x1C82, 236).u8at(178, 1).w32(24, 3).u8at(177, 5)), frame('p', "3B5"));
    EXPECT_EQ(event(Msg(0x1C82, 236).u8at(178, 1)), frame('p', "3B3"));
    in_pers([] { sci_report_set_ops(nullptr); });
}

TEST_F(SciReportTest, IndicationObserverAndStateChanges) {
    in_pers([] { sci_report_set_ops(&kEventOps); });
    g_changes.clear();
    in_pers([] { (void)sci_set_indications(sci_get_context(), 2, "09"); });
    run();
    EXPECT_EQ(g_observer, nullptr);  // bits 0 and 3 only: no observer
    EXPECT_EQ(g_changes, (std::vector<std::pair<u32, u32>>{{0, 1}, {1, 1}}));
    in_pers([] { (void)sci_set_indications(sci_get_context(), 2, "23"); });
    run();
    EXPECT_EQ(g_observer, &sci_post_indication);
    EXPECT_EQ(g_changes.size(), 3u);  // bit 3 went off, bit 0 stayed
    EXPECT_EQ(g_changes.back(), (std::pair<u32, u32>{1, 0}));
    // The observer's record reaches the port through the PERS task.
    g_wire.clear();
    const SciIndication kind2{2, 0x00120000, 0x34, 0};
    g_observer(&kind2);
    run();
    EXPECT_EQ(g_wire, frame('i', "20001234"));
    in_pers([] { (void)sci_set_indications(sci_get_context(), 2, "00"); });
    EXPECT_EQ(g_observer, nullptr);
    in_pers([] { sci_report_set_ops(nullptr); });
}

TEST_F(SciReportTest, ReceivedMessageReport) {
    in_pers([] { sci_report_set_ops(&kEventOps); });
    auto report = [](u32 full) {
        g_wire.clear();
        in_pers([=] { sci_report_message(sci_get_context(), full); });
        return g_wire;
    };
    std::string whole = frame('s', "HELLO");
    whole.pop_back();  // no prompt, the terminator only
    // The received record (state above 3) goes first, whole frame with its checksum.
    g_received = "s05HELLO";
    g_received_state = 4;
    g_pending = "s02HI";
    g_pending_state = 5;
    EXPECT_EQ(report(0), whole);
    EXPECT_EQ(g_released_received, 1u);
    // The plain-text option writes the text alone unless full is asked for.
    in_pers([] { sci_report_switches().rx_plain = 1; });
    EXPECT_EQ(report(0), "HELLO\r");
    EXPECT_EQ(report(1), whole);
    // A received record in state 3 gives way to the pending one.
    g_received_state = 3;
    EXPECT_EQ(report(0), "HI\r");
    EXPECT_EQ(g_released_pending, 1u);
    // Empty text; a record that is no 's' frame, or too long, sends nothing and is released.
    g_pending = "s00";
    EXPECT_EQ(report(0), "s002D\r");
    g_pending = "x05HELLO";
    EXPECT_EQ(report(0), "");
    g_pending = "s81" + std::string(129, 'A');
    EXPECT_EQ(report(0), "");
    EXPECT_EQ(g_released_pending, 4u);
    // An empty pending record (state 2) is left alone.
    g_pending_state = 2;
    EXPECT_EQ(report(0), "");
    EXPECT_EQ(g_released_pending, 4u);
    // After a call: only with the switch on and the session established; then a prompt (plain
    // text off).
    g_pending_state = 5;
    g_pending = "s02HI";
    in_pers([] { sci_report_switches().rx_plain = 0; });
    const Msg after(0x2C54, 12);
    EXPECT_EQ(event(after), frame('p', "1E1"));
    in_pers([] { sci_report_switches().rx_message = 1; });
    std::string hi = frame('s', "HI");
    EXPECT_EQ(event(after), frame('p', "1E1") + hi);
    g_session_ready = 0;
    EXPECT_EQ(event(after), frame('p', "1E1"));
    g_session_ready = 1;
    in_pers([] { sci_report_set_ops(nullptr); });
}

}  // namespace

namespace {

// A report copy as the location side lays it out: the unit id (the request number) at 8, the
// type word (the kind) at 0x50, the last-part byte (the flag) at 0x54, the text from 0x56; the
// message is the text's length plus 89 bytes.
Msg lines(u32 kind, u8 flag, const std::string &text, MessageId id = 0x2C38, u32 unit = 7) {
    Msg m(id, static_cast<u32>(89 + text.size()));
    m.h32(8, unit).h32(0x50, kind).u8at(0x54, flag).u8at(0x55, 1).text(0x56, text);
    return m;
}

TEST_F(SciReportTest, TextLines) {
    EXPECT_EQ(event(lines(2, 0, "$GPGGA,1\r\n$GPRMC,2\r\n")),
              frame('l', "0000000071$GPGGA,1") + frame('l', "0000000071$GPRMC,2"));
    EXPECT_EQ(event(lines(0, 1, "ab\r\n$X,1\r\n", 0x2C40)), frame('l', "1000000073$X,1"));
    EXPECT_EQ(event(lines(5, 0, "ab\r\n$X,1\r\n")), frame('l', "4000000070ab$X,1"));
    EXPECT_EQ(event(lines(3, 0, "no sentence", 0x2C40)), frame('l', "2000000070"));
    EXPECT_EQ(event(lines(2, 0, "")), frame('l', std::string("0000000071") + '\0'));
    EXPECT_EQ(event(lines(2, 0, "no sentence")), "");
    // The unit id is the request number, cut to eight digits; the alias bytes before the type
    // word are not read as the kind.
    Msg named = lines(4, 1, "$PP25,1E240*00\r\n", 0x2C40, 0x123456);
    named.u8at(12, 5).text(13, "Car 7");
    EXPECT_EQ(event(named), frame('l', "3011930463$PP25,1E240*00"));
    EXPECT_EQ(event(lines(4, 0, "$x", 0x2C40, 123456789)), frame('l', "3234567890$x"));

    // A message shorter than the fixed part is dropped with an event.
    evlog_test_clear();
    Msg short_copy(0x2C40, 0x55);
    short_copy.h32(8, 7);
    EXPECT_EQ(event(short_copy), "");
    EXPECT_TRUE(evlog_test_seen(SCI_EVLOG_TEXT_SHORT));
    // A text without terminator ends at the message's end.
    Msg open_end(0x2C40, 0x56 + 3);
    open_end.h32(0x50, 5).text(0x56, "abc");
    EXPECT_EQ(event(open_end), frame('l', "4000000000abc"));
}

}  // namespace
