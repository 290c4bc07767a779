// tests/callctl/instr_rf_tx_test.cpp: the transmitter test and adjustment commands typed on the
// console's grammar and run in the CP task, with the FPGA model behind the RF layer: the
// adjustment values of the transmit channel read and written through the active bank (115 and 337
// one value), the power override flag, the transmit level's refusal, the sequencer timers' help,
// read and write, register 1's test field and the DSP test selection's refusal while keyed, the
// ramp coefficients, the power step test's board check, the synthesizer registers and the test
// transmission (both test-personality only), and the raw FPGA register commands.
#include "callctl/instr_rf_tx.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "callctl/cp_chansel.h"
#include "callctl/cp_conv.h"
#include "callctl/cp_chanstate.h"
#include "callctl/instr_fpga.h"
#include "callctl/instr_rf_rx.h"
#include "console/cmdarg.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "radio_hw/audio_route.h"
#include "runtime/bootargs.h"
#include "services/instr_txtest.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_txchan.h"
#include "radio_hw/rf_txpower.h"
#include "tests/callctl/cp_fixture.h"

namespace {

struct Reply {
    u32 code;
    u8 last;
    std::string text;
    std::vector<s32> ints;
};

class InstrRfTxTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        in_cp([] { instr_rf_tx_register(); }, 1);
        pers().clear();
    }

    // A line typed on the console: the grammar's result; a refused line never reaches the CP task.
    int type(const char *text) {
        pers().clear();
        ParsedCommand c{};
        const int parsed = con_parse_line(text, &c);
        if (parsed == CON_PARSE_OK) {
            threads.run([&] { instr_post_to_cp(&c); });
            kernel_advance_ms(100);
        }
        return parsed;
    }
    // Radio channel control holds a channel with a transmit frequency at level 3.
    void hold_channel() {
        in_cp([] { audio_routes_init(); }, 1);
        send(CP_MSG_START_BASE, {1});
        kernel_advance_ms(200);
        g_record = ChannelRecord{};
        ChannelRequest &q = g_record.request;
        q.rx_frequency = 851'012'500;
        q.tx_present = 1;
        q.tx_frequency = 806'012'500;
        q.tx_level = 3;
        q.admission = [](const SessAdmissionQuery *) -> u32 { return 0; };
        u32 r = 99;
        in_cp([&] { r = rfctl_claim(&kUpper); }, 500);
        ASSERT_EQ(r, 0u);
    }
    static ChannelRecord g_record;
    static ChannelRequest *get_request(void) { return &g_record.request; }
    static constexpr SessionClientOps kUpper{nullptr, get_request, nullptr, nullptr, nullptr,
                                             nullptr};
    static std::vector<Reply> replies() {
        std::vector<Reply> out;
        for (const auto &m : pers()) {
            u16 mid;
            std::memcpy(&mid, m.data() + 2, 2);
            if (mid != CON_MSG_REPLY || m.size() < sizeof(ConsoleCommandMessage)) {
                continue;
            }
            const auto *r = reinterpret_cast<const ConsoleCommandMessage *>(m.data());
            Reply x{r->body.code, r->last_part, {}, {}};
            if (cmdarg_is_tag(&r->body.arg, CMDARG_TAG_TEXT)) {
                x.text = cmdarg_text_get(&r->body.arg);
            }
            if (cmdarg_is_tag(&r->body.arg, CMDARG_TAG_INT)) {
                for (u32 i = 0; i < cmdarg_int_count(&r->body.arg); ++i) {
                    x.ints.push_back(cmdarg_int_get(&r->body.arg, i));
                }
            }
            out.push_back(x);
        }
        return out;
    }
    static Reply last() {
        const std::vector<Reply> r = replies();
        return r.empty() ? Reply{99, 0, {}, {}} : r.back();
    }
    // Register reg of the active transmit bank, as the FPGA model holds it.
    static u32 active_tx_reg(u32 reg) {
        u32 bank = 0;
        (void)rf_tx_slot_bank(rf_tx_active_slot(), &bank);
        return fpga_rf_model_bank(bank, reg);
    }
};

ChannelRecord InstrRfTxTest::g_record{};

}  // namespace

TEST_F(InstrRfTxTest, AdjustmentValuesReadAndWriteTheActiveTransmitBank) {
    EXPECT_EQ(type("115"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 4u) << "no transmit channel yet";
    hold_channel();
    const struct {
        const char *read, *write;
        u32 reg, shift, width, value;
    } rows[] = {
        {"114", "114 777", 12, 16, 10, 777}, {"115", "115 201", 14, 8, 8, 201},
        {"337", "337 202", 14, 8, 8, 202},   {"304", "304 17", 13, 0, 8, 17},
        {"331", "331 99", 12, 0, 8, 99},     {"332", "332 98", 12, 8, 8, 98},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.write);
        ASSERT_EQ(type(row.write), CON_PARSE_OK);
        EXPECT_EQ(last().code, 0u);
        const u32 mask = (u32{1} << row.width) - 1;
        EXPECT_EQ((active_tx_reg(row.reg) >> row.shift) & mask, row.value) << "the active bank";
        ASSERT_EQ(type(row.read), CON_PARSE_OK);
        EXPECT_EQ(last().code, 0u);
        EXPECT_EQ(last().ints, std::vector<s32>{static_cast<s32>(row.value)});
    }
    type("337");
    EXPECT_EQ(last().ints, std::vector<s32>{202}) << "115 and 337 are one value";
    EXPECT_EQ(rf_power_override_is_clear(), 0u) << "the first power value raised the flag";
    EXPECT_NE(type("114 1024"), CON_PARSE_OK) << "the grammar refuses it: {C02}";
    EXPECT_NE(type("331 256"), CON_PARSE_OK);
}

TEST_F(InstrRfTxTest, TransmitLevelRefusesSevenAndKeepsTheLevel) {
    hold_channel();
    type("326 2");
    EXPECT_EQ(last().code, 0u);
    type("326");
    EXPECT_EQ(last().ints, std::vector<s32>{2});
    type("326 7");
    EXPECT_EQ(last().code, 3u);
    type("326");
    EXPECT_EQ(last().ints, std::vector<s32>{2});
}

TEST_F(InstrRfTxTest, SequencerTimersHelpReadAndWrite) {
    type("330");
    const Reply help = replies().empty() ? Reply{} : replies().front();
    EXPECT_EQ(help.text, "TXRX_HARDWARE_TIMER\r");
    EXPECT_EQ(help.code, 0u);
    type("330 206 900");
    EXPECT_EQ(last().code, 0u);
    type("330 206");
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(last().ints, std::vector<s32>{900});
    ASSERT_EQ(type("330 206 9999"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 3u) << "outside the timer's range";
    ASSERT_EQ(type("330 99"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 3u) << "not a timer";
}

TEST_F(InstrRfTxTest, TestFieldAndDspTestSelection) {
    type("30");
    EXPECT_EQ(fpga_read_field(1, 2, 30), 1u);
    type("31");
    EXPECT_EQ(fpga_read_field(1, 2, 30), 2u);
    const u32 before = dsp_model_count_of(102);
    type("714 5");
    EXPECT_EQ(last().code, 0u);
    type("714");
    EXPECT_EQ(dsp_model_count_of(102), before + 2);
    hold_channel();
    in_cp([] { rfctl_request_tx_plain(); }, 300);
    ASSERT_EQ(rfctl_tx_keyed(), 1u);
    type("714 5");
    EXPECT_EQ(last().code, 4u) << "refused while keyed for a test";
    EXPECT_EQ(dsp_model_count_of(102), before + 2);
}

TEST_F(InstrRfTxTest, RampCoefficientsGoIntoTheRowsProfileBank) {
    hold_channel();
    std::string line = "373 ";
    u8 samples[64];
    for (u32 i = 0; i < 64; ++i) {
        samples[i] = static_cast<u8>(i * 4 + 1);
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", samples[i]);
        line += hex;
    }
    ASSERT_EQ(type(line.c_str()), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(last().text, "Writing TX ramp coefficients to FPGA\r");
    RfTxParams *params = nullptr;
    RfTxImageRecord *record = nullptr;
    rf_chan_current_image(&params, &record);
    ASSERT_NE(record, nullptr);
    const u32 ramp_bank = record->values.ramp_bank;
    ASSERT_NE(ramp_bank, RF_TX_RAMP_NONE);
    for (u32 w = 0; w < FPGA_BANK_REGS; ++w) {
        const u8 *b = samples + 4 * w;
        EXPECT_EQ(fpga_rf_model_bank(ramp_bank, w),
                  u32{b[0]} | u32{b[1]} << 8 | u32{b[2]} << 16 | u32{b[3]} << 24)
            << "word " << w;
    }
    EXPECT_NE(type("373 0102"), CON_PARSE_OK) << "64 bytes or nothing";
    in_cp([] { rfctl_request_tx_plain(); }, 300);
    ASSERT_EQ(rfctl_tx_keyed(), 1u);
    type(line.c_str());
    EXPECT_EQ(last().code, 4u) << "refused while keyed for a test";
}

TEST_F(InstrRfTxTest, PowerStepTestNeedsTheBoardWithLevelOutputs) {
    type("296 500");
    EXPECT_EQ(last().code, 2u) << "{C01}: this board has no level outputs 3 and 4";
}

TEST_F(InstrRfTxTest, SynthesizerRegistersReadAndWriteOnlyInTheTestPersonality) {
    type("338");
    ASSERT_FALSE(replies().empty());
    EXPECT_EQ(replies().front().text, "SYNTH REG UPDATES\r");
    const u16 start5 = rf_chip_image()[RF_CHIP_REGS - 1 - 5].value;
    char expected[40];
    std::snprintf(expected, sizeof expected, "r5 (0x5) = %04X", start5);
    type("338 5");
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(last().text, expected);
    type("338 126");
    EXPECT_EQ(last().code, 3u) << "{C02}: no register 126";

    evlog_test_clear();
    const size_t chip_words = fpga_rf_model_chip_words().size();
    type("338 5 1A2B");
    EXPECT_EQ(last().code, 4u) << "refused outside the test personality";
    EXPECT_TRUE(recorded(INSTR_RF_TX_EVLOG_NOT_TEST));
    EXPECT_EQ(fpga_rf_model_chip_words().size(), chip_words) << "nothing reached the chip";

    const char args[] = {'n', 'N', '-', 'A', '%', 0};  // boot mode '%'
    bootargs_reset();
    bootargs_append(args);
    sys_parse_boot_args();
    type("338 5 1A2B");
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(last().text, "Set r5 (0x5) = 1A2B");
    EXPECT_TRUE(recorded(INSTR_RF_TX_EVLOG_SYNTH_WRITE));
    EXPECT_GT(fpga_rf_model_chip_words().size(), chip_words) << "the register went to the chip";
    type("338 5");
    EXPECT_EQ(last().text, "r5 (0x5) = 1A2B");
    bootargs_reset();
    sys_parse_boot_args();
}

TEST_F(InstrRfTxTest, TestTransmissionOnlyInTheTestPersonalityOnAFrequencyOfTheBands) {
    in_cp([] { instr_txtest_register(); }, 1);
    hold_channel();
    evlog_test_clear();
    ASSERT_EQ(type("33"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 4u) << "refused outside the test personality";
    EXPECT_TRUE(recorded(INSTR_TXTEST_EVLOG_NOT_TEST));

    const char args[] = {'n', 'N', '-', 'A', '%', 0};  // boot mode '%'
    bootargs_reset();
    bootargs_append(args);
    sys_parse_boot_args();
    for (const char *line : {"33 2", "33 0 40000000", "33 0 1000000001", "33 0 600000000"}) {
        ASSERT_EQ(type(line), CON_PARSE_OK) << line;
        EXPECT_EQ(last().code, 3u) << line << ": {C02}";
    }
    EXPECT_FALSE(recorded(INSTR_TXTEST_EVLOG_KEYED));

    in_cp([] { cp_chanstate_modify()->network_type = 3; }, 1);
    type("33");
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(last().text, "Cannot Tx on a Trunked Channel");
    in_cp([] { cp_chanstate_modify()->network_type = 0; }, 1);

    type("114 700");
    type("331 90");
    // A frequency of the radio's band, just above its lower edge.
    u32 in_band = 0;
    in_cp([&] { in_band = rf_band_lower_edge(0) + 12'500; }, 1);
    const std::string line = "33 1 " + std::to_string(in_band);
    ASSERT_EQ(type(line.c_str()), CON_PARSE_OK);
    const std::vector<Reply> r = replies();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.front().code, 0u);
    EXPECT_EQ(r.front().last, 0) << "the outcome follows from the radio services";
    EXPECT_TRUE(recorded(INSTR_TXTEST_EVLOG_KEYED));
    u32 power = 99, row_a = 99;
    in_cp([&] {
        (void)rf_tx_cal_get(RF_TX_CAL_POWER_VALUE, &power);
        (void)rf_tx_cal_get(RF_TX_CAL_ROW_A, &row_a);
    }, 10);
    EXPECT_EQ(power, 0u) << "the adjustments of the level are zeroed";
    EXPECT_EQ(row_a, 0u);
    bootargs_reset();
    sys_parse_boot_args();
}

TEST_F(InstrRfTxTest, FpgaRegistersReadAndWrittenPastTheShadow) {
    in_cp([] { instr_fpga_register(); }, 1);
    const struct {
        s32 bank, reg;
        u32 address;
    } addresses[] = {
        {-1, 10, 0x80000C28}, {3, 0, 0x800008C0}, {16, 0, 0x80000C00}, {0, 16, 0x80000840},
        {-1, 17, 0},          {17, 0, 0},         {-2, 0, 0},          {0, -1, 0},
    };
    for (const auto &a : addresses) {
        EXPECT_EQ(instr_fpga_reg_address(a.bank, a.reg), a.address) << a.bank << ":" << a.reg;
    }
    ASSERT_EQ(type("501 10 5"), CON_PARSE_OK);
    std::vector<Reply> r = replies();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].text, "FPGA_REG[10:4294967295] -> 0x80000C28 : 0x00000005");
    EXPECT_EQ(r[0].last, 0);
    EXPECT_EQ(r[1].code, 0u);
    EXPECT_EQ(r[1].text, "");
    EXPECT_EQ(fpga_rf_model_chip_words().empty(), false) << "register 10 is the RF chip's port";
    fpga_write_field(9, 32, 0, 0x1234);
    type("500 9");
    r = replies();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].text, "FPGA_REG[ 9:4294967295] -> 0x0C24 : 0x00001234");
    for (const char *refused : {"500 17", "500 0 17", "501 17 1"}) {
        type(refused);
        EXPECT_EQ(last().code, 3u) << refused;
        EXPECT_EQ(replies().size(), 1u) << refused << ": no line";
    }
    type("507 200");
    EXPECT_EQ(fpga_read_field(11, 1, 8), 1u);
    type("507");
    EXPECT_EQ(last().ints, std::vector<s32>{200});
}

TEST_F(InstrRfTxTest, ReceiverOptionsNeedAChannelAndRetuneFormsAreChecked) {
    in_cp([] { instr_rf_rx_register(); }, 1);
    for (const char *line : {"70 1", "70 2", "386 1"}) {
        ASSERT_EQ(type(line), CON_PARSE_OK) << line;
        EXPECT_EQ(last().code, 4u) << line << ": no current RF channel";
    }
    hold_channel();
    for (const char *line : {"70 1", "70 0", "70 2", "386 1", "386 0", "84", "85", "86", "303 3"}) {
        ASSERT_EQ(type(line), CON_PARSE_OK) << line;
        EXPECT_EQ(last().code, 0u) << line;
    }
    const struct {
        const char *line;
        u32 mode;
    } retunes[] = {{"84", 2}, {"86", 0}, {"85", 1}, {"303 1", 0}, {"303 3", 2}, {"303 2", 1}};
    for (const auto &t : retunes) {
        type(t.line);
        u32 mode = 99;
        in_cp([&] { mode = sess_get_channel_mode(); }, 1);
        EXPECT_EQ(mode, t.mode) << t.line << ": the receiver retuned with its mode value";
    }
    for (const char *line : {"303 4", "303 5", "303 1 7"}) {
        ASSERT_EQ(type(line), CON_PARSE_OK) << line;
        EXPECT_EQ(last().code, 3u) << line;
    }
}

TEST_F(InstrRfTxTest, SynthesizerLinesAreReadAsAThreeDigitRegisterAndAFourCharacterValue) {
    const char args[] = {'n', 'N', '-', 'A', '%', 0};  // boot mode '%'
    bootargs_reset();
    bootargs_append(args);
    sys_parse_boot_args();
    const struct {
        const char *line;
        u32 code;
        const char *text;
    } rows[] = {
        {"338 7 0x1F", 0, "Set r7 (0x7) = 001F"},    {"338  12   beef", 0, "Set r12 (0xc) = BEEF"},
        {"338 9 12345", 0, "Set r9 (0x9) = 1234"},   {"338 1234", 0, "Set r123 (0x7b) = 0004"},
        {"338 x5", 0, ""},                           {"338 8 zz", 0, "r8 (0x8) = "},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.line);
        ASSERT_EQ(type(row.line), CON_PARSE_OK);
        EXPECT_EQ(last().code, row.code);
        EXPECT_EQ(last().text.substr(0, std::strlen(row.text)), row.text);
    }
    bootargs_reset();
    sys_parse_boot_args();
}

namespace {

TEST_F(InstrRfTxTest, P25ModeReadsTheOperatingWordAndRequestsAMode) {
    in_cp([] { instr_rf_rx_register(); }, 1);
    const struct {
        u32 word;
        s32 answer;
    } reads[] = {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {4, 0}};
    for (const auto &r : reads) {
        in_cp([&] { cp_chanstate_modify()->dsp_activity = r.word; }, 1);
        ASSERT_EQ(type("700"), CON_PARSE_OK);
        EXPECT_EQ(last().code, 0u);
        EXPECT_EQ(last().ints, std::vector<s32>{r.answer}) << "word " << r.word;
    }
    for (const char *line : {"700 3", "700 9", "700 65535"}) {
        ASSERT_EQ(type(line), CON_PARSE_OK) << line;
        EXPECT_EQ(last().code, 3u) << line;
    }
    hold_channel();
    in_cp([] { cp_conv_init(); }, 1);  // protocol mode 1 takes P25 modes 1 and 2
    ASSERT_EQ(type("700 2"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u);
    kernel_advance_ms(500);
    u32 mode = 99;
    in_cp([&] { mode = cp_mode_session_mode(); }, 1);
    EXPECT_EQ(mode, 2u) << "call control applied P25 mode 2";
}

}  // namespace
