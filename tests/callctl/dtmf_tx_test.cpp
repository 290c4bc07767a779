// tests/callctl/dtmf_tx_test.cpp: the tone-digit transmitter's front end (instance A) in the
// started CP task: the texts' digit codes and classes, the answers every tone request gets
// through the transmit arbitration's client table, and what the two-instance engine sends of a
// text and of keyed digits with a network's tone profile applied.
#include <string>
#include <vector>

#include "callctl/digit_seq.h"
#include "callctl/dtmf_tx.h"
#include "features/feat_inhibit.h"
#include "features/signalling/systab.h"
#include "features/signalling/twin.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/audio_mode.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "tests/callctl/cp_fixture.h"

namespace {

constexpr u32 kRxHz = 851'012'500;
constexpr u32 kTxHz = 806'012'500;

ChannelRecord g_record{};
ChannelRequest &g_request = g_record.request;
ChannelRequest *get_request(void) { return &g_request; }
u32 admission(const SessAdmissionQuery *) { return 0; }
const SessionClientOps kUpper{nullptr, get_request, nullptr, nullptr, nullptr, nullptr};

class ClaimedCpTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        feat_inhibit_set_for_tests(false, false);
        in_cp([] { audio_routes_init(); }, 1);
        send(CP_MSG_START_BASE, {1});
        kernel_advance_ms(200);
    }

    // Radio channel control claims the session for the test's upper client.
    void claim(void) {
        g_record = ChannelRecord{};
        g_request.type = SESS_TYPE_RFCTL;
        g_request.rx_frequency = kRxHz;
        g_request.tx_present = 1;
        g_request.tx_frequency = kTxHz;
        g_request.tx_level = 3;
        g_request.admission = admission;
        u32 r = 99;
        in_cp([&] { r = rfctl_claim(&kUpper); }, 500);
        ASSERT_EQ(r, 0u);
    }

    static u32 pers_word(MessageId id, u32 offset) {
        for (auto it = pers().rbegin(); it != pers().rend(); ++it) {
            u16 mid;
            std::memcpy(&mid, it->data() + 2, 2);
            if (mid == id && it->size() >= offset + 4) {
                u32 v;
                std::memcpy(&v, it->data() + offset, 4);
                return v;
            }
        }
        return 0xDEADBEEF;
    }
};

}  // namespace

TEST(DtmfTx, TextsBecomeCodesAndClasses) {
    struct Case {
        const char *text;
        std::vector<u32> codes, classes;
    };
    const Case cases[] = {
        {"12#*", {1, 2, 14, 15}, {2, 0, 1, 1}},
        {"1X", {1, 16}, {2, 4}},
        {"-*5", {16, 15, 5}, {4, 3, 0}},  // a leading pause leaves the first mark to the digit
        {"", {}, {}},
        {"0123456789ABCD#*0123456789ABCD#*", std::vector<u32>(32), std::vector<u32>(32)},
    };
    for (const Case &c : cases) {
        ToneSequence s{};
        ASSERT_EQ(dtmf_text_sequence(c.text, &s), 1u) << c.text;
        ASSERT_EQ(s.count, c.codes.size()) << c.text;
        if (s.count == 32) {
            EXPECT_EQ(s.codes[31], 15u);
            EXPECT_EQ(s.classes[0], 2u);
            continue;
        }
        for (u32 i = 0; i < s.count; ++i) {
            EXPECT_EQ(s.codes[i], c.codes[i]) << c.text << " " << i;
            EXPECT_EQ(s.classes[i], c.classes[i]) << c.text << " " << i;
        }
    }
    ToneSequence s{};
    EXPECT_EQ(dtmf_text_sequence("0123456789ABCD#*0123456789ABCD#*1", &s), 0u) << "33 digits";
}

namespace {
const char *g_dtmf_text = nullptr;
const char *dtmf_text(u32 handle) { return handle == 1 ? g_dtmf_text : nullptr; }

// A 0x180B body from byte 8: value, slot, flags, mode, source, selector, text handle.
std::vector<u8> tone_request(u8 slot, u32 mode, u32 source = 0, u32 handle = 1) {
    std::vector<u8> b(28, 0);
    const u32 value = 0x1234;
    std::memcpy(b.data(), &value, 4);
    b[4] = slot;
    b[5] = 0x40;  // emergency active
    std::memcpy(b.data() + 8, &mode, 4);
    std::memcpy(b.data() + 12, &source, 4);
    std::memcpy(b.data() + 20, &handle, 4);
    return b;
}
}  // namespace

class DtmfTxTest : public ClaimedCpTest {
  protected:
    void SetUp() override {
        ClaimedCpTest::SetUp();
        dtmf_a_reset_for_tests();
        dtmf_set_text_source(dtmf_text);
        claim();
        in_cp([] { cp_chanstate_modify()->network_type = 1; }, 1);
        pers().clear();
    }
    void TearDown() override {
        dtmf_set_text_source(nullptr);
        ClaimedCpTest::TearDown();
    }
    // The refusal notice 0x0C0A: (client kind, status); {0xFF, 0} without one.
    static std::pair<u32, u32> refusal() {
        for (const auto &m : pers()) {
            u16 id;
            std::memcpy(&id, m.data() + 2, 2);
            if (id == RFCTL_NOTE_REFUSED) {
                u32 status;
                std::memcpy(&status, m.data() + 12, 4);
                return {m[8], status};
            }
        }
        return {0xFF, 0};
    }
};

TEST_F(DtmfTxTest, EveryRequestIsAnsweredToItsRegistrySlot) {
    // Requests that end at once, each answered with a refusal naming the slot and the result.
    struct Case {
        const char *what;
        const char *text;
        u32 mode;
        u32 handle;
        u32 status;
    };
    const Case cases[] = {
        {"empty text", "", 0, 1, DTMF_RESULT_EMPTY_SOURCE},
        {"33 digits", "0123456789ABCD#*0123456789ABCD#*1", 0, 1, DTMF_RESULT_EMPTY_SOURCE},
        {"stored sequence not found", nullptr, 2, 0, DTMF_RESULT_EMPTY},
    };
    for (const Case &c : cases) {
        pers().clear();
        g_dtmf_text = c.text;
        send(DTMF_MSG_REQUEST_A, tone_request(3, c.mode, 1, c.handle));
        kernel_advance_ms(10);
        EXPECT_EQ(refusal(), (std::pair<u32, u32>{3, c.status})) << c.what;
        EXPECT_EQ(pers_count(RFCTL_NOTE_ACCEPTED), 0u) << c.what;
        EXPECT_EQ(dtmf_a_is_busy(), 0u) << c.what;
        EXPECT_EQ(dtmf_a_holds_sequence(), 0u) << c.what;
    }

    // A text goes on the air (class 8) and its end reaches the slot.
    pers().clear();
    g_dtmf_text = "12#*";
    send(DTMF_MSG_REQUEST_A, tone_request(4, 0));
    kernel_advance_ms(300);
    EXPECT_EQ(pers_word(RFCTL_NOTE_ACCEPTED, 8), 4u);
    EXPECT_EQ(pers_word(RFCTL_NOTE_ENDED, 8), 4u);
    EXPECT_EQ(refusal().first, 0xFFu);
    EXPECT_EQ(dtmf_a_holds_sequence(), 0u);
    EXPECT_EQ(dtmf_a_is_busy(), 0u);
}

TEST_F(DtmfTxTest, LiveKeyingHoldsTheTransmitterUntilTheStopAndRefusesASecondKeying) {
    send(DTMF_MSG_REQUEST_A, tone_request(1, 1));
    kernel_advance_ms(200);
    EXPECT_EQ(pers_word(RFCTL_NOTE_ACCEPTED, 8), 1u);
    EXPECT_EQ(dtmf_a_is_busy(), 1u);
    EXPECT_EQ(rfctl_tx_keyed(), 1u);

    send(DTMF_MSG_REQUEST_A, tone_request(2, 1));
    EXPECT_EQ(refusal(), (std::pair<u32, u32>{2, DTMF_RESULT_BUSY}));
    EXPECT_EQ(pers_count(RFCTL_NOTE_ACCEPTED), 1u) << "the second keying never reached the RF";

    send(DTMF_MSG_STOP);
    kernel_advance_ms(300);
    EXPECT_EQ(pers_word(RFCTL_NOTE_ENDED, 8), 1u);
    EXPECT_EQ(dtmf_a_is_busy(), 0u);
    EXPECT_EQ(rfctl_tx_keyed(), 0u);
}

namespace {

// A profile as a network's tone-timing record gives it.
ToneProfile test_profile(void) {
    ToneProfile p{};
    p.valid = 1;
    p.digit_ms = 60;
    p.symbol_ms = 90;
    p.gap_ms = 40;
    p.lead_in_ms = 20;
    p.tail_ms = 100;
    p.period_ms = 150;
    p.engine_byte = 2;
    p.level = 0x1234;
    return p;
}

std::vector<u16> engine_commands(void) {
    std::vector<u16> out;
    for (const DspModelRequest &r : dsp_model_requests()) {
        if (r.command >= 20 && r.command <= 25) {
            out.push_back(r.command);
        }
    }
    return out;
}

}  // namespace

class DtmfEngineTest : public DtmfTxTest {
  protected:
    void SetUp() override {
        DtmfTxTest::SetUp();
        in_cp([] {
            feat_twin_reset_for_tests();
            audio_participant_set_function(AUDIO_PART_SIGENG, feat_twin_send_param);
            tmsg_alloc_tx_buffer();
            const ToneProfile p = test_profile();
            tmsg_apply_net_profile(&p);
            audio_prepare_tx_parts();
        }, 1);
        dsp_model_twin_clear();
    }
    void TearDown() override {
        in_cp([] {
            feat_twin_reset_for_tests();
            audio_participant_set_function(AUDIO_PART_SIGENG, nullptr);
        }, 1);
        DtmfTxTest::TearDown();
    }
};

TEST_F(DtmfEngineTest, ATextIsSentWholeByTheEngineWithTheProfilesTimes) {
    EXPECT_EQ(dsp_model_twin_param(), 40) << "the gap is the engine's parameter word";
    g_dtmf_text = "12#*";
    send(DTMF_MSG_REQUEST_A, tone_request(4, 0));
    kernel_advance_ms(100);
    EXPECT_EQ(pers_word(RFCTL_NOTE_ACCEPTED, 8), 4u);
    // The first digit takes the engine's multiplier; # and * the symbol time; a gap after each.
    std::vector<std::pair<u32, u32>> steps;
    for (const DspModelTwinStep &s : dsp_model_twin_steps()) {
        steps.emplace_back(s.symbol, s.ms);
    }
    using P = std::pair<u32, u32>;
    EXPECT_EQ(steps, (std::vector<P>{{1, 120}, {16, 40}, {2, 60}, {16, 40}, {14, 90}, {16, 40},
                                     {15, 90}, {16, 40}}));
    EXPECT_EQ(feat_twin_get_state(), u32{TWIN_SENDING_SEQUENCE});
    EXPECT_EQ(pers_count(RFCTL_NOTE_ENDED), 0u) << "the tones still sound";
    // 480 ms of tones and the 100 ms tail.
    kernel_advance_ms(600);
    EXPECT_EQ(pers_word(RFCTL_NOTE_ENDED, 8), 4u);
    EXPECT_EQ(feat_twin_get_state(), u32{TWIN_IDLE});
    EXPECT_EQ(engine_commands().back(), 21u);
    EXPECT_EQ(twin_desc_word(*feat_twin_descriptor(TWIN_INSTANCE_A), 41), 0) << "unlocked";
}

TEST_F(DtmfEngineTest, KeyedDigitsAreSingleCodesAndTheRouteRequestOutlastsTheKeyingBy150Ms) {
    send(DTMF_MSG_REQUEST_A, tone_request(1, 1));
    kernel_advance_ms(200);
    ASSERT_EQ(dtmf_a_is_busy(), 1u);
    EXPECT_NE(audio_gates_view().route_requests & 0x20u, 0u);
    EXPECT_EQ(audio_gates_view().override & 0x14u, 0x14u) << "gate B forced off while keying";
    send(SEQ_MSG_KEY_DOWN, {'7', 0, 0, 0});
    kernel_advance_ms(30);
    EXPECT_EQ(feat_twin_get_state(), u32{TWIN_SENDING_CODE});
    send(SEQ_MSG_KEY_UP);
    kernel_advance_ms(300);
    EXPECT_EQ(feat_twin_get_state(), u32{TWIN_IDLE});
    const std::vector<u16> cmds = engine_commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ((std::vector<u16>(cmds.end() - 2, cmds.end())), (std::vector<u16>{24, 25}));
    ASSERT_FALSE(dsp_model_twin_steps().empty());
    EXPECT_EQ(dsp_model_twin_steps().back().symbol, 7);
    EXPECT_GE(dsp_model_twin_steps().back().ms, 60) << "at least the digit's tone time";
    EXPECT_EQ(pers_count(0x0C45), 1u) << "the keyed digits are done";

    send(DTMF_MSG_STOP);
    kernel_advance_ms(100);
    EXPECT_EQ(dtmf_a_is_busy(), 0u);
    EXPECT_EQ(audio_gates_view().override & 0x14u, 0u) << "the gate override restored";
    EXPECT_NE(audio_gates_view().route_requests & 0x20u, 0u) << "still within the 150 ms";
    kernel_advance_ms(100);
    EXPECT_EQ(audio_gates_view().route_requests & 0x20u, 0u);
}

// ---------------------------------------------------------------------------------------------
// Instance B (channel mode 2): requests come as the channel-mode switch's descriptors.

namespace {

ToneProfileB test_profile_b(void) {
    ToneProfileB p{};
    p.valid = 1;
    p.digit_ms = 50;
    p.symbol_ms = 80;
    p.gap_ms = 30;
    p.lead_in_ms = 40;
    p.tail_ms = 60;
    p.period_ms = 120;
    p.engine_byte = 1;
    p.level = 0x0102;
    p.local_tone = 1;
    p.value_w = 0x0304;
    return p;
}

const char *g_b_text = nullptr;
const char *b_text(u32 handle) { return handle == 5 ? g_b_text : nullptr; }

}  // namespace

class DtmfBTest : public DtmfTxTest {
  protected:
    void SetUp() override {
        DtmfTxTest::SetUp();
        dtmf_b_reset_for_tests();
        dtmf_b_set_text_source(b_text);
        in_cp([] {
            feat_twin_reset_for_tests();
            audio_participant_set_function(AUDIO_PART_SIGENG, feat_twin_send_param);
            dtmf_b_alloc_tx_buffer();
            const ToneProfileB p = test_profile_b();
            dtmf_apply_profile_b(&p);
            dtmf_b_reset();
            audio_participant_set_active(AUDIO_PART_SIGENG);
            audio_prepare_tx_parts();
        }, 1);
        dsp_model_twin_clear();
    }
    void TearDown() override {
        in_cp([] {
            feat_twin_reset_for_tests();
            audio_participant_set_function(AUDIO_PART_SIGENG, nullptr);
        }, 1);
        dtmf_b_set_text_source(nullptr);
        DtmfTxTest::TearDown();
    }
    // A descriptor of the switch for a client of kind `kind`, run in the CP task.
    void request_b(u32 type, u8 kind, u16 options = 0, u32 arg1 = 5, u16 instance = 0) {
        in_cp([&] {
            SignalTxDescriptor d{};
            d.kind = type;
            d.value = 0x55;
            d.client_slot =
                static_cast<u8>(rfctl_register_client(kind, rfctl_default_client_ops()));
            d.options = options;
            d.arg1 = arg1;
            d.arg_word = instance;
            dtmf_b_on_request(&d);
        }, 1);
    }
    static std::vector<std::pair<u32, u32>> steps() {
        std::vector<std::pair<u32, u32>> out;
        for (const DspModelTwinStep &s : dsp_model_twin_steps()) {
            out.emplace_back(s.symbol, s.ms);
        }
        return out;
    }
};

TEST_F(DtmfBTest, ATextGoesWholeWithInstanceBsTimesAndItsProfileBlock) {
    EXPECT_EQ(dsp_model_twin_param(), 30) << "instance B's gap is the engine's parameter word";
    g_b_text = "3*";
    request_b(DTMF_B_TEXT, 4);
    kernel_advance_ms(100);
    EXPECT_EQ(pers_word(RFCTL_NOTE_ACCEPTED, 8), 4u);
    using P = std::pair<u32, u32>;
    // The first digit takes the multiplier (1); '*' is code 15 with the symbol time.
    EXPECT_EQ(steps(), (std::vector<P>{{3, 50}, {16, 30}, {15, 80}, {16, 30}}));
    EXPECT_EQ(audio_mode_entered(), 1u) << "the local tones are heard while they sound";
    EXPECT_EQ(dtmf_b_is_busy(), 0u) << "a sequence leaves instance B free for keying";
    EXPECT_EQ(dtmf_b_holds_sequence(), 0u);
    kernel_advance_ms(300);  // 190 ms of tones and the 60 ms tail
    EXPECT_EQ(pers_word(RFCTL_NOTE_ENDED, 8), 4u);
    EXPECT_EQ(feat_twin_get_state(), u32{TWIN_IDLE});
    EXPECT_EQ(twin_desc_word(*feat_twin_descriptor(TWIN_INSTANCE_B), 41), 0) << "unlocked";
}

TEST_F(DtmfBTest, RequestsWithNothingToSendEndAtOnceWith0x800) {
    struct Case {
        const char *what;
        u32 type;
        const char *text;
        u32 arg1;
    };
    const Case cases[] = {
        {"type 2: no sequence", 2, nullptr, 5},
        {"type 9: no sequence", 9, nullptr, 5},
        {"empty text", DTMF_B_TEXT, "", 5},
        {"a text the radio does not keep", DTMF_B_TEXT, nullptr, 6},
        {"33 digits", DTMF_B_TEXT, "0123456789ABCD#*0123456789ABCD#*1", 5},
        {"stored sequence at instance 0", 0, nullptr, 5},
    };
    for (const Case &c : cases) {
        pers().clear();
        g_b_text = c.text;
        request_b(c.type, 3, 0, c.arg1);
        EXPECT_EQ(refusal(), (std::pair<u32, u32>{3, DTMF_RESULT_EMPTY})) << c.what;
        EXPECT_EQ(pers_count(RFCTL_NOTE_ACCEPTED), 0u) << c.what;
        EXPECT_EQ(dtmf_b_holds_sequence(), 0u) << c.what;
    }
}

TEST_F(DtmfBTest, KeyingHoldsTheTransmitterWithLocalToneUntilTheStop) {
    request_b(DTMF_B_KEYING, 1);
    kernel_advance_ms(200);
    EXPECT_EQ(pers_word(RFCTL_NOTE_ACCEPTED, 8), 1u);
    EXPECT_EQ(dtmf_b_is_busy(), 1u);
    EXPECT_EQ(dtmf_b_sidetone_allowed(), 1u);
    request_b(DTMF_B_KEYING, 2);
    EXPECT_EQ(refusal(), (std::pair<u32, u32>{2, DTMF_RESULT_BUSY}));

    send(SEQ_MSG_KEY_DOWN, {'#', 0, 0, 0});
    kernel_advance_ms(60);
    EXPECT_EQ(feat_twin_get_state(), u32{TWIN_SENDING_CODE});
    send(SEQ_MSG_KEY_UP);
    kernel_advance_ms(300);
    ASSERT_FALSE(dsp_model_twin_steps().empty());
    EXPECT_EQ(dsp_model_twin_steps().back().symbol, 14) << "'#' is code 14 on the air";
    EXPECT_GE(dsp_model_twin_steps().back().ms, 80) << "at least the symbol time";

    send(DTMF_MSG_STOP);
    kernel_advance_ms(300);
    EXPECT_EQ(pers_word(RFCTL_NOTE_ENDED, 8), 1u);
    EXPECT_EQ(dtmf_b_is_busy(), 0u);
    EXPECT_EQ(rfctl_tx_keyed(), 0u);
}

TEST_F(DtmfBTest, ARequestWithoutLocalToneOrLeadInSaysSo) {
    g_b_text = "1";
    request_b(DTMF_B_TEXT, 4, SYSTAB_OPT_15 | SYSTAB_OPT_14);
    EXPECT_EQ(dtmf_b_sidetone_allowed(), 0u);
    kernel_advance_ms(20);
    EXPECT_EQ(audio_mode_entered(), 0u) << "no local tones for this request";
    kernel_advance_ms(480);
    EXPECT_EQ(pers_word(RFCTL_NOTE_ENDED, 8), 4u);
}
