// tests/features/sig1_test.cpp: class-1 configuration: the DSP's tone tables (commands 59, 60
// and 61) built from the tone-table values, sent only to ready participants, and a channel
// without class data leaving class 1 off.
#include "features/signalling/sig1.h"

#include <vector>

#include "features/signalling/systab.h"
#include "platform/hw/dsp/dsp_model.h"
#include "radio_hw/audio_path.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

TEST(Sig1ToneStep, SignedPhaseSteps) {
    struct Case {
        u16 f, base;
        s16 step;
    };
    const Case cases[] = {
        {1000, 1000, 0}, {1100, 1000, 819}, {500, 1000, -4096}, {2400, 0, 19660}, {999, 1000, -9},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sig1_tone_step(c.f, c.base), c.step) << c.f << " " << c.base;
    }
}

Sig1ToneSource source(void) {
    Sig1ToneSource s{};
    s.tone_ms = 100;
    s.gap_ms = 30;
    s.lead_count = 3;
    s.base_hz = 1000;
    s.value_13005 = 0x1234;
    for (u32 i = 0; i < SIG1_TONES; ++i) {
        s.per_symbol[i] = static_cast<u16>(0x100 + i);
        s.first_hz[i] = static_cast<u16>(1000 + 100 * i);
        s.second_hz[i] = 500;
        s.detect[i] = static_cast<u16>(0x200 + i);
    }
    s.db0_3600 = 0xBEEF;
    return s;
}

TEST(Sig1Tables, FixedBytes) {
    u8 tone[SIG1_TONE_TABLE_BYTES];
    sig1_build_tone_table(source(), tone);
    const std::vector<u8> head(tone, tone + 12);
    EXPECT_EQ(head, (std::vector<u8>{0, 100, 0, 30, 0, 90, 0x03, 0xE8, 0x12, 0x34, 0x01, 0x00}))
        << "durations, lead = 3 x 30, base, value, first per-symbol value";
    EXPECT_EQ(tone[40], 0x01);
    EXPECT_EQ(tone[41], 0x0F) << "the last per-symbol value";
    EXPECT_EQ(tone[42], 0x00);
    EXPECT_EQ(tone[43], 0x00) << "first set, tone 0 at the base";
    EXPECT_EQ(tone[44], 0x03);
    EXPECT_EQ(tone[45], 0x33) << "first set, tone 1: 819";
    EXPECT_EQ(tone[74], 0xF0);
    EXPECT_EQ(tone[75], 0x00) << "second set: -4096";
    EXPECT_EQ(tone[104], 0xF0);
    EXPECT_EQ(tone[105], 0x00);

    u8 detect[SIG1_DETECT_TABLE_BYTES];
    sig1_build_detect_table(source(), detect);
    EXPECT_EQ(detect[0], 0x02);
    EXPECT_EQ(detect[1], 0x00);
    EXPECT_EQ(detect[31], 0x0F);
    EXPECT_EQ(detect[32], 0xBE);
    EXPECT_EQ(detect[33], 0xEF) << "the database-0 value last";
}

class Sig1Test : public CpTest {
  protected:
    std::vector<u16> table_commands() {
        std::vector<u16> out;
        for (const DspModelRequest &r : dsp_model_requests()) {
            if (r.command >= 59 && r.command <= 61) {
                out.push_back(r.command);
            }
        }
        return out;
    }
};

TEST_F(Sig1Test, TablesGoToReadyParticipantsOnlyAndAgainOnTheNextApply) {
    in_cp([] { audio_participants_reset(); sig1_apply_tables(source()); });
    EXPECT_TRUE(table_commands().empty()) << "participants 6 and 7 not ready";
    EXPECT_TRUE(sig1_tables_valid());
    // Participant 6 joins the receive side's path, 7 the transmit side's.
    in_cp([] {
        audio_participant_set_active(AUDIO_PART_SIGCLS_RX);
        audio_participant_set_active(AUDIO_PART_SIGCLS_TX);
        audio_prepare_rx_parts();
        sig1_apply_tables(source());
    });
    EXPECT_EQ(table_commands(), (std::vector<u16>{59, 61})) << "the tone table, then 61";
    in_cp([] {
        audio_prepare_tx_parts();
        sig1_apply_tables(source());
    });
    EXPECT_EQ(table_commands(), (std::vector<u16>{59, 61, 60})) << "the detection table";
    u8 expected[SIG1_TONE_TABLE_BYTES];
    sig1_build_tone_table(source(), expected);
    for (const DspModelRequest &r : dsp_model_requests()) {
        if (r.command == 59) {
            ASSERT_FALSE(r.args.empty());
            EXPECT_EQ(r.args[0].data, std::vector<u8>(expected, expected + sizeof expected));
        }
    }
}

TEST_F(Sig1Test, AChannelWithoutClassDataOrTableValuesLeavesClassOneOff) {
    SystabClassRecord none{};
    none.signalling_class = SYSTAB_MODE_SEQ_CALL;
    in_cp([&none] {
        audio_participant_set_active(AUDIO_PART_SIGCLS_RX);
        audio_participant_set_active(AUDIO_PART_SIGCLS_TX);
        audio_prepare_rx_parts();
        sig1_apply_class_data(&none);
    });
    EXPECT_TRUE(evlog_test_seen(SIG1_EVLOG_CLASS_OFF));
    EXPECT_FALSE(sig1_tables_valid());

    SystabClassRecord found = none;
    found.class1.valid = 1;
    found.class1.tone_ms = 100;
    found.class1.gap_ms = 0;
    in_cp([&found] { sig1_apply_class_data(&found); });
    EXPECT_TRUE(evlog_test_seen(SIG1_EVLOG_GAP_ZERO));
    EXPECT_TRUE(evlog_test_seen(SIG1_EVLOG_TABLE_VALUE)) << "no configuration: values missing";
    EXPECT_FALSE(sig1_tables_valid());
    EXPECT_TRUE(table_commands().empty()) << "nothing sent, nothing fatal";
    EXPECT_EQ(sig1_get_symbol_time(), 100u);
}

}  // namespace
