// tests/p25sig/tdma_mode_test.cpp: the two-slot channel mode on the CP task with the DSP's model:
// activation, the transmit machine from request to end, the release and the end of another
// unit's call, the events from the air that the machine drops, and the fatal paths it keeps.
#include <vector>

#include "callctl/p25rx_events.h"
#include "p25sig/tdma/tdma_mode.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/regs/dsp_p25.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/runtime/fatal_text.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr u16 kColour = 0x2A5;
constexpr u16 kGroup = 0x012C;

std::vector<std::pair<u32, SignallingMessage>> g_messages;
void mode_event(u32 mode, u32 event, uintptr_t argument) {
    if (mode == TDMA_MODE && event == P25RX_RESULT_MESSAGE) {
        g_messages.emplace_back(event, *reinterpret_cast<const SignallingMessage *>(argument));
    }
}

// The keying answer the test gives by hand (0 none yet).
void (*g_key_done)(u32) = nullptr;

class TdmaMode : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        g_messages.clear();
        g_key_done = nullptr;
        in_cp([] {
            tdma_reset_for_tests();
            sess_set_mode_event_hook(mode_event);
            P25ChannelState *s = cp_chanstate_modify();
            s->expected_nac = kColour;
            s->site_wacn = s->home_wacn = 0xBEE00;
            s->site_system_id = s->home_system_id = 0xE94;
            s->own_unit_id = 0x00BEEF;
            s->talkgroup = kGroup;  // a group call goes to the channel's talkgroup
            s->tx_group = kGroup;
            s->selected_call_kind = 1;
            s->status_flag = 3;
            s->status_hold = 4;
        });
    }
    void TearDown() override {
        in_cp([] { sess_set_mode_event_hook(nullptr); });
        CpTest::TearDown();
    }
    void activate_and_start(u16 slot = 1) {
        in_cp([slot] {
            ChannelRequest r{};
            r.channel_number = slot;
            tdma_mode_ops.activate(&r);
            tdma_mode_ops.start_mode();
        });
    }
    static SessTxRecord request(u32 class_group) { return {0, class_group << 18 | 4u << 24}; }
    void tx_start(u32 class_group = 4) {
        in_cp([class_group] {
            const SessTxRecord r = request(class_group);
            tdma_mode_ops.tx_start(&r);
        });
    }
    void pdu(std::vector<u8> octets, u32 channel_word = 2) {
        in_cp([octets, channel_word] {
            MacPduRecord r{};
            r.slot = 1;
            r.kind = DSP_TDMA_PDU_SACCH;
            r.channel_word = channel_word;
            for (size_t i = 0; i < octets.size(); ++i) r.octets[i] = octets[i];
            tdma_on_mac_pdu(&r);
        });
    }
    static std::vector<u8> release(u8 flags) {
        return {MAC_PDU_ACTIVE << 5, 0x31, flags, 0x00, 0x01, 0x2C,
                static_cast<u8>(kColour >> 8), static_cast<u8>(kColour)};
    }
    static std::vector<u8> end_ptt(u16 colour) {
        std::vector<u8> o(24, 0);
        o[0] = MAC_PDU_END_PTT << 5;
        o[15] = 0x07;
        o[16] = kGroup >> 8, o[17] = kGroup & 0xFF;
        o[DSP_TDMA_COLOUR_OCTET] = static_cast<u8>(colour >> 8);
        o[DSP_TDMA_COLOUR_OCTET + 1] = static_cast<u8>(colour);
        return o;
    }
    static std::vector<const DspModelRequest *> sent(u16 command) {
        std::vector<const DspModelRequest *> out;
        for (const DspModelRequest &r : dsp_model_requests()) {
            if (r.command == command) out.push_back(&r);
        }
        return out;
    }
    static TdmaView view() { return tdma_view_for_tests(); }
};

}  // namespace

TEST_F(TdmaMode, ActivateResetsTheCallFieldsAndConfiguresTheSlot) {
    in_cp([] {
        P25ChannelState *s = cp_chanstate_modify();
        s->rx_mfid = 0x90;
        s->last_nac = 0x293;
        s->rx_algid = 0x84;
        s->rx_source_unit = 7;
        s->rx_talkgroup = 9;
    });
    activate_and_start(1);
    const P25ChannelState *s = cp_chanstate_get();
    EXPECT_EQ(s->rx_mfid, 0xFFFF);
    EXPECT_EQ(s->last_nac, 0xFFFF);
    EXPECT_EQ(s->rx_algid, 0xFFFF);
    EXPECT_EQ(s->rx_source_unit, 0u);
    EXPECT_EQ(s->rx_talkgroup, 0);
    EXPECT_EQ(s->status_flag, 3) << "kept";
    EXPECT_EQ(s->status_hold, 4) << "kept";
    EXPECT_EQ(s->qualification_ms, 300);
    EXPECT_EQ(view().slot, 1u);
    EXPECT_EQ(view().running, 1);

    const auto slot = sent(DSP_CMD_TDMA_SLOT);
    const auto config = sent(DSP_CMD_TDMA_CONFIG);
    ASSERT_EQ(slot.size(), 1u);
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(slot[0]->args[0].data, (std::vector<u8>{0x00, 0x01}));
    EXPECT_EQ(config[0]->args[0].data, (std::vector<u8>{0xBE, 0xE0, 0x0E, 0x94}));
    EXPECT_EQ(config[0]->args[1].data, (std::vector<u8>{0x02, 0xA5}));
    EXPECT_EQ(sent(DSP_CMD_TDMA_RUN).size(), 1u);
}

// Request, keying, the channel user message, transmission, stop, release, the slot free, ended.
TEST_F(TdmaMode, ATransmissionRunsFromRequestToEnd) {
    activate_and_start();
    tx_start();
    EXPECT_EQ(view().state, TDMA_TX_TRANSMITTING);
    const auto mac = sent(DSP_CMD_TDMA_MAC_SEND);
    ASSERT_EQ(mac.size(), 1u);
    EXPECT_EQ(mac[0]->args[0].data, (std::vector<u8>{0x00, 0x01})) << "slot 1";
    const std::vector<u8> &rec = mac[0]->args[1].data;
    ASSERT_EQ(rec.size(), DSP_TDMA_MAC_SEND_BYTES);
    EXPECT_EQ(std::vector<u8>(rec.begin(), rec.begin() + 9),
              (std::vector<u8>{0x00, 0x07, 0x01, 0x00, 0x01, 0x2C, 0x00, 0xBE, 0xEF}))
        << "the group voice channel user message";
    EXPECT_EQ(pers_count(RFCTL_NOTE_ACCEPTED), 1u);
    EXPECT_EQ(pers_count(0x0C4F), 1u);
    u8 busy = 0;
    in_cp([&busy] { busy = tdma_mode_ops.is_busy(0); });
    EXPECT_EQ(busy, 1);

    in_cp([] {
        const SessTxRecord r = request(2);
        tdma_mode_ops.tx_stop(&r);
    });
    EXPECT_EQ(view().state, TDMA_TX_RELEASING);
    ASSERT_FALSE(sent(DSP_CMD_TDMA_TX_STATE).empty());
    EXPECT_EQ(sent(DSP_CMD_TDMA_TX_STATE).back()->args[0].data, (std::vector<u8>{0, 0}));
    in_cp([] { tdma_on_slot_status(3); });
    EXPECT_EQ(view().state, TDMA_TX_IDLE);
    EXPECT_EQ(view().previous, TDMA_TX_ENDED);
    EXPECT_EQ(pers_count(RFCTL_NOTE_ENDED), 1u);
    EXPECT_EQ(pers_count(0x0C50), 1u);
}

// The channel user message the transmission opens with, by call kind, the channel's maker byte
// and whether the site belongs to another system (the extended forms).
TEST_F(TdmaMode, TheChannelUserMessageFitsTheCall) {
    struct Case {
        u32 kind;
        u8 maker;
        bool roaming;
        std::vector<u8> record;  // u16 length, then the octets
    };
    const std::vector<Case> cases = {
        {1, 0, false, {0x00, 0x07, 0x01, 0x00, 0x01, 0x2C, 0x00, 0xBE, 0xEF}},
        {1, 1, false, {0x00, 0x08, 0x80, 0x90, 0x00, 0x01, 0x2C, 0x00, 0xBE, 0xEF}},
        {1, 1, true,
         {0x00, 0x0F, 0xA0, 0x90, 0x00, 0x01, 0x2C, 0x00, 0xBE, 0xEF, 0xBE, 0xE0, 0x0E, 0x94, 0x00,
          0xBE, 0xEF}},
        {2, 0, false, {0x00, 0x08, 0x02, 0x00, 0x00, 0x04, 0xD2, 0x00, 0xBE, 0xEF}},
        {8, 0, false, {0x00, 0x07, 0x03, 0x00, 0x00, 0x00, 0x00, 0x04, 0xD2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " maker " << int{c.maker}
                                        << " roaming " << c.roaming);
        const size_t before = sent(DSP_CMD_TDMA_MAC_SEND).size();
        in_cp([&c] {
            tdma_reset_for_tests();
            P25ChannelState *s = cp_chanstate_modify();
            s->selected_call_kind = c.kind;
            s->channel_byte = c.maker;
            s->target_unit_id = 1234;
            s->site_wacn = c.roaming ? 0x12345 : s->home_wacn;
        });
        activate_and_start();
        tx_start();
        const auto mac = sent(DSP_CMD_TDMA_MAC_SEND);
        ASSERT_EQ(mac.size(), before + 1);
        const std::vector<u8> &rec = mac.back()->args[1].data;
        ASSERT_GE(rec.size(), c.record.size());
        EXPECT_EQ(std::vector<u8>(rec.begin(), rec.begin() + c.record.size()), c.record);
    }
}

TEST_F(TdmaMode, ATransmitStartForAnotherCallKindEndsAtOnceWithoutTheEndNotice) {
    activate_and_start();
    in_cp([] { cp_chanstate_modify()->selected_call_kind = 4; });
    tx_start();
    EXPECT_EQ(view().state, TDMA_TX_IDLE);
    EXPECT_EQ(view().end_reason, TDMA_END_REFUSED);
    EXPECT_EQ(pers_count(RFCTL_NOTE_ENDED), 0u);
    EXPECT_EQ(pers_count(0x0C50), 1u);
    EXPECT_TRUE(sent(DSP_CMD_TDMA_MAC_SEND).empty());
}

// A release for the radio's own destination: pre-empted while it transmits, the unit-address
// message while it is idle.
TEST_F(TdmaMode, AReleaseEndsTheTransmissionOrIsPostedWhileIdle) {
    activate_and_start();
    tx_start();
    ASSERT_EQ(view().state, TDMA_TX_TRANSMITTING);
    pdu(release(0x40));
    EXPECT_EQ(view().end_reason, TDMA_END_PREEMPTED);
    EXPECT_EQ(view().state, TDMA_TX_ENDING_1);
    EXPECT_EQ(sent(DSP_CMD_TDMA_TX_STATE).back()->args[0].data, (std::vector<u8>{0, 1}));
    in_cp([] { tdma_on_slot_status(3); });
    EXPECT_EQ(pers_count(RFCTL_NOTE_STOPPED), 1u);
    EXPECT_EQ(pers_count(RFCTL_NOTE_ENDED), 0u);

    g_messages.clear();
    pdu(release(0x40));
    EXPECT_EQ(view().state, TDMA_TX_IDLE);
    bool unit_addr = false;
    for (const auto &[event, m] : g_messages) {
        unit_addr |= m.key == SIG_KEY_LC_UNIT_ADDR && m.address == 0xFFFFFF;
    }
    EXPECT_TRUE(unit_addr);
}

TEST_F(TdmaMode, AnEndOfAnotherColourCodeLeavesTheMachineAlone) {
    activate_and_start();
    tx_start();
    pdu(end_ptt(kColour ^ 0x10));
    EXPECT_EQ(view().state, TDMA_TX_TRANSMITTING);
    EXPECT_TRUE(g_messages.empty());
    pdu(end_ptt(kColour));
    EXPECT_EQ(view().state, TDMA_TX_ENDING_1);
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages.front().second.key, SIG_KEY_MAC_END_PTT);
}

// While the radio waits for its transmitter, a release from the air or a stop from a caller is
// recorded and dropped: neither stops the radio.
TEST_F(TdmaMode, EventsFromTheAirInAStateThatDoesNotTakeThemAreDropped) {
    activate_and_start();
    in_cp([] {
        tdma_set_key_ops({[](void (*done)(u32)) { g_key_done = done; }, nullptr});
    });
    tx_start();
    ASSERT_EQ(view().state, TDMA_TX_REQUESTING);
    pdu(release(0x40));
    in_cp([] { tdma_mode_ops.tx_abort(); });
    EXPECT_EQ(view().state, TDMA_TX_REQUESTING);
    EXPECT_TRUE(evlog_test_seen(TDMA_EVLOG_EVENT_DROPPED));
    in_cp([] { g_key_done(1); });
    EXPECT_EQ(view().state, TDMA_TX_TRANSMITTING);
}

TEST_F(TdmaMode, FatalPathsThatStay) {
    activate_and_start();
    // The generic builder: 15 octets fit, 16 do not (14 and 15 extended).
    u8 out[DSP_TDMA_MAC_OCTETS];
    const u8 payload[16] = {};
    EXPECT_EQ(tdma_build_generic(out, 0x3F, 0x90, payload, 15, false), 17u);
    EXPECT_EQ(out[0], 0xBF);
    EXPECT_EQ(tdma_build_generic(out, 0x01, 0x90, payload, 14, true), 17u);
    EXPECT_EQ(out[2], 17);
    EXPECT_EXIT(tdma_build_generic(out, 0x01, 0x90, payload, 16, false),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(TDMA_FATAL_MAC_LONG, 16));
    EXPECT_EXIT(tdma_build_generic(out, 0x01, 0x90, payload, 15, true),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(TDMA_FATAL_MAC_LONG, 15));
    // A cell only the mode's own sequencing reaches: a second keying answer while transmitting.
    in_cp([] { tdma_set_key_ops({[](void (*done)(u32)) { g_key_done = done; }, nullptr}); });
    tx_start();
    in_cp([] { g_key_done(1); });
    ASSERT_EQ(view().state, TDMA_TX_TRANSMITTING);
    EXPECT_EXIT(in_cp([] { g_key_done(1); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(TDMA_FATAL_EVENT, TDMA_TX_TRANSMITTING << 8 | TDMA_EV_KEYED));
}

// The DSP takes no more frames: our own DSP went silent, and the reset command's fatal stays.
TEST_F(TdmaMode, ADspCommandThatFailsIsFatal) {
    activate_and_start();
    dsp_model_knobs().frames_blocked = true;
    EXPECT_EXIT(in_cp([] { tdma_mode_ops.deactivate(0); }, 5000), testing::ExitedWithCode(EXIT_FATAL),
                "fatal: ");
}

// The measurement logger: the mask by kind goes to the DSP with command 165 while the reports
// are on; a report's line carries its eight counters and its octets.
TEST_F(TdmaMode, TheMeasurementLoggerSendsItsMaskAndFormatsAReport) {
    in_cp([] {
        EXPECT_EQ(tdma_logger_set_kind(3), 0u);
        EXPECT_EQ(tdma_logger_set_form(3), 0u);
        EXPECT_EQ(tdma_logger_set_kind(1), 1u);
        tdma_logger_on(1);
        EXPECT_EQ(tdma_logger_set_kind(2), 1u);
        tdma_logger_on(0);
    });
    const auto words = sent(DSP_CMD_TDMA_REPORTS);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0]->args[0].data, (std::vector<u8>{0, 3}));
    EXPECT_EQ(words[1]->args[0].data, (std::vector<u8>{0, 7}));
    EXPECT_EQ(words[2]->args[0].data, (std::vector<u8>{0, 0}));
    const u8 report[16] = {0, 1, 0, 2, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    char line[160];
    const u32 n = tdma_logger_line(report, line, sizeof line);
    const std::string text(line, n);
    EXPECT_EQ(text.substr(0, 48), "    1,    2,  256,    0,    0,    0,    0,65535,");
    EXPECT_EQ(text.substr(48, 32), "000100020100000000000000000" "0ffff");

    // With a fix the position ends the line: 52 deg 31.5125', 13 deg 24.0500'.
    tdma_logger_set_position_source([](TdmaPosition *p) {
        *p = {52, 31, 5125, 'N', 13, 24, 500, 'E'};
        return 1u;
    });
    const std::string with_fix(line, tdma_logger_line(report, line, sizeof line));
    tdma_logger_set_position_source(nullptr);
    EXPECT_EQ(with_fix.substr(with_fix.size() - 32), ",  52 31'30.75\"N,  13 24'03.00\"E");
}
