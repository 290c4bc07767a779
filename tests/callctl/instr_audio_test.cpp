// tests/callctl/instr_audio_test.cpp: the audio, squelch, subaudible and DSP test commands of
// table B, typed by their console numbers' ids, with the DSP's model and the replies as the PERS
// task receives them: the DSP response test (an answer, silence, a late answer), the
// instrumentation streams (assign, refusals, help, report-all's 100 lines), the audio test points
// and their line slots, the squelch mode, the refused values of 138 and 321, and the front end's
// attenuator toggle in the FPGA model.
#include "callctl/instr_audio.h"

#include <cstring>
#include <string>
#include <vector>

#include "console/cmdarg.h"
#include "console/console.h"
#include "features/signalling/txpath.h"
#include "instrumentation/instr.h"
#include "instrumentation/instr_audtest.h"
#include "platform/byteorder.h"
#include "platform/regs/dsp_analog.h"
#include "platform/regs/dsp_diag.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/audio_levels.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_lines.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_thr.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "tests/callctl/cp_fixture.h"

namespace {

struct Reply {
    u32 id;
    u32 code;
    u8 last;
    std::string text;
    std::vector<s32> ints;
    CmdargContinuation cont;
    void *context;
};

class InstrAudioTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        in_cp([] {
            instr_audio_register();
            dsp_diag_reset_for_test();
            dsp_line_slots_reset();
            rf_sql_init();
            instr_audtest_reset_all();
        }, 1);
        pers().clear();
    }

    void run(u32 id, std::vector<s32> ints = {}) {
        ParsedCommand c{};
        c.id = id;
        cmdarg_init(&c.arg, ints.empty() ? CMDARG_TAG_EMPTY : CMDARG_TAG_INT);
        for (s32 v : ints) {
            cmdarg_int_append(&c.arg, v);
        }
        threads.run([&] { instr_post_to_cp(&c); });
        kernel_advance_ms(100);
    }
    void run_line(u32 id, const char *text) {
        ParsedCommand c{};
        c.id = id;
        if (text == nullptr) {
            cmdarg_init(&c.arg, CMDARG_TAG_EMPTY);
        } else {
            cmdarg_parse_line(&c.arg, text);
        }
        threads.run([&] { instr_post_to_cp(&c); });
        kernel_advance_ms(100);
    }
    // A line typed on the console: parsed by the console's grammar (its number, keywords and
    // ranges) and handed to the CP task as the console hands it. The parser's result is returned:
    // a line the grammar refuses never reaches the handler (the console answers "{C02}").
    int type(const char *text) {
        ParsedCommand c{};
        const int parsed = con_parse_line(text, &c);
        if (parsed == CON_PARSE_OK) {
            threads.run([&] { instr_post_to_cp(&c); });
            kernel_advance_ms(100);
        }
        return parsed;
    }
    // Radio channel control holds a channel and keys the transmitter: the RF test mode the
    // transmit tests need.
    void key_transmitter() {
        hold_channel();
        in_cp([] { rfctl_request_tx_plain(); }, 300);
        ASSERT_EQ(rfctl_tx_keyed(), 1u);
    }
    // Radio channel control holds a channel and receives on it.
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
            Reply x{r->reply_to, r->body.code, r->last_part, {}, {}, r->cont_function,
                    r->cont_context};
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
        return r.empty() ? Reply{} : r.back();
    }
};

ChannelRecord InstrAudioTest::g_record{};

constexpr u32 ID_137 = 57, ID_903 = 245, ID_323 = 89, ID_324 = 90, ID_322 = 88;
constexpr u32 ID_118 = 50, ID_119 = 51;
constexpr u32 ID_87 = 38, ID_17 = 5, ID_138 = 58, ID_321 = 87;
constexpr s32 R1 = 1, RNULL = 0, MODE_C = 2, MODE_E = 4, MODE_F = 5, MODE_G = 6;

}  // namespace

TEST_F(InstrAudioTest, DspResponseTestAnswersTimesOutAndDropsALateAnswer) {
    dsp_model_diag().instr_answer = 5;
    run(ID_137);
    std::vector<Reply> r = replies();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, 0u);
    EXPECT_EQ(r[0].last, 0) << "marked not final";
    EXPECT_EQ(r[1].ints, std::vector<s32>{5});
    EXPECT_EQ(r[1].last, 1);
    EXPECT_EQ(dsp_model_count_of(DSP_DIAG_CMD_INSTR), 1u);

    pers().clear();
    dsp_model_knobs().withhold_opcode.set(DSP_DIAG_OP_INSTR);
    run(ID_137);
    kernel_advance_ms(1850);
    EXPECT_EQ(replies().size(), 1u) << "still waiting before 2,000 ms";
    kernel_advance_ms(100);
    EXPECT_EQ(last().text, "DSP response timeout.");
    EXPECT_EQ(last().last, 1);

    pers().clear();
    dsp_model_knobs().withhold_opcode.reset(DSP_DIAG_OP_INSTR);
    dsp_model_knobs().late_opcode.set(DSP_DIAG_OP_INSTR);
    dsp_model_knobs().late_ns = 2'500'000'000ull;
    run(ID_137);
    kernel_advance_ms(3000);
    r = replies();
    ASSERT_EQ(r.size(), 2u) << "the late answer produces no reply of its own";
    EXPECT_EQ(r[1].text, "DSP response timeout.");
    EXPECT_TRUE(recorded(INSTR_AUDIO_EVLOG_LATE_86));
}

// A test typed again after a time-out must not take the old test's late answer as its own.
TEST_F(InstrAudioTest, DspResponseTestAfterATimeOutIgnoresTheOldTestsLateAnswer) {
    evlog_test_clear();
    evlog_test_forget_input_lines();
    dsp_model_knobs().late_opcode.set(DSP_DIAG_OP_INSTR);
    dsp_model_knobs().late_ns = 2'500'000'000ull;  // the first answer comes 2.5 s late
    dsp_model_diag().instr_answer = 5;
    run(ID_137);
    kernel_advance_ms(1950);
    EXPECT_EQ(last().text, "DSP response timeout.");
    pers().clear();
    dsp_model_knobs().late_ns = 1'000'000'000ull;  // the second comes after the first one
    dsp_model_diag().instr_answer = 7;
    run(ID_137);
    kernel_advance_ms(500);
    std::vector<Reply> r = replies();
    ASSERT_EQ(r.size(), 1u) << "the old test's answer is no answer to this one";
    EXPECT_TRUE(recorded(INSTR_AUDIO_EVLOG_LATE_86));
    kernel_advance_ms(600);
    r = replies();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].ints, std::vector<s32>{7});
    EXPECT_EQ(r[1].last, 1);

    // An old test's answer that never comes is forgotten after a test's wait: a later test takes
    // its own answer.
    pers().clear();
    dsp_model_knobs().late_opcode.reset(DSP_DIAG_OP_INSTR);
    dsp_model_knobs().withhold_opcode.set(DSP_DIAG_OP_INSTR);
    run(ID_137);
    kernel_advance_ms(2000);
    EXPECT_EQ(last().text, "DSP response timeout.");
    kernel_advance_ms(2100);
    pers().clear();
    dsp_model_knobs().withhold_opcode.reset(DSP_DIAG_OP_INSTR);
    dsp_model_diag().instr_answer = 9;
    run(ID_137);
    r = replies();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].ints, std::vector<s32>{9});
}

TEST_F(InstrAudioTest, StreamsAssignRefuseHelpAndReportAll) {
    run_line(ID_903, "assign 3 R9");
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(last().text, "Assigned tap 10 to stream 3");
    EXPECT_EQ(dsp_model_count_of(DSP_DIAG_CMD_LOG), 1u) << "the assignment goes to the DSP";
    const struct {
        const char *line;
        u32 code;
    } rows[] = {{"assign 8 R1", 3}, {"assign 2 r1", 3}, {"jump", 3}, {"pause extra", 3},
                {"report 8", 3},    {"pause", 0},       {"clear", 0}};
    for (const auto &row : rows) {
        run_line(ID_903, row.line);
        EXPECT_EQ(last().code, row.code) << row.line;
    }
    run_line(ID_903, nullptr);
    EXPECT_EQ(last().text.rfind("Available instrumentation commands:\rpause\r", 0), 0u);

    pers().clear();
    run_line(ID_903, "report-all");
    Reply part = last();
    EXPECT_EQ(part.text, "min, min, min, min, min, min, min, min, max, max, max, max, max, max, "
                         "max, max, \r");
    u32 lines = 0;
    while (part.cont != nullptr) {
        ConsoleCommandMessage *next = nullptr;
        in_cp([&] {
            next = cmdarg_reply_create(ID_903);
            part.cont(&next->body, part.context);
        }, 1);
        ++lines;
        EXPECT_EQ(std::string(cmdarg_text_get(&next->body.arg)), "") << "an empty history";
        part.cont = next->cont_function;
        part.context = next->cont_context;
        mem_free(next);
    }
    EXPECT_EQ(lines, 100u);
}

TEST_F(InstrAudioTest, AudioTestPointsDriveTheLineSlots) {
    run(ID_323, {R1});
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(dsp_line_slot(2).line, 1u) << "generator A is slot C";
    EXPECT_EQ(dsp_line_slot(2).mode, 0u);
    EXPECT_EQ(dsp_line_slot(1).line, DSP_LINE_OFF) << "path B off";
    EXPECT_EQ(audio_gates_view().override & 0x0A, 0x08) << "bit 3 on, bit 1 off";

    run(ID_323, {R1, MODE_E});
    EXPECT_EQ(dsp_line_slot(2).mode, 0u);
    EXPECT_EQ(dsp_line_slot(1).line, 1u) << "generator B is slot B";
    EXPECT_EQ(dsp_line_slot(1).mode, 3u);
    EXPECT_EQ(audio_gates_view().override & 0x0A, 0x0A);

    run(ID_324);
    EXPECT_EQ(dsp_line_slot(2).line, DSP_LINE_OFF);
    EXPECT_EQ(dsp_line_slot(1).line, DSP_LINE_OFF);
    EXPECT_EQ(audio_gates_view().override & 0x0A, 0);

    run(ID_323, {R1, MODE_C});
    EXPECT_EQ(last().code, 3u);
    run(ID_324, {15, 0});
    EXPECT_EQ(last().code, 3u) << "324 O2 A";
    run(ID_324, {15, MODE_C});
    EXPECT_EQ(instr_audtest_path_b.dsp_mode, 3u);

    run(ID_322, {RNULL, 1000, 200});
    EXPECT_EQ(dsp_line_slot(0).line, 0u) << "generator C is slot A";
    EXPECT_EQ(dsp_line_slot(0).mode, 5u);
    EXPECT_EQ(dsp_line_slot(0).extra, 100);
    EXPECT_EQ(dsp_line_slot(0).extra2, 200);
    run(ID_322, {RNULL, MODE_G, 1000, 200});
    EXPECT_EQ(last().code, 3u);
    run(ID_322, {RNULL, MODE_F, 2000, 50});
    EXPECT_EQ(dsp_line_slot(0).extra, 200);
}

TEST_F(InstrAudioTest, SquelchModeMatchAndRefusedValues) {
    run(ID_87, {2});
    EXPECT_EQ(last().code, 0u);
    run(ID_87);
    EXPECT_EQ(last().ints, std::vector<s32>{2});
    EXPECT_EQ(rf_sql_get_mode(), 2u);
    run(ID_17);
    EXPECT_EQ(last().ints, std::vector<s32>{0}) << "the decoder idle";
    run(ID_138, {2});
    EXPECT_EQ(last().code, 3u);
    run(ID_321, {99});
    EXPECT_EQ(last().code, 3u);
    run(ID_321, {132});
    EXPECT_EQ(last().code, 3u);
    run(ID_321, {131});
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(dsp_model_audio_word(145), 0u) << "not an audio-graph command of the model";
    EXPECT_EQ(dsp_model_count_of(145), 1u);
}

TEST_F(InstrAudioTest, SquelchThresholdStepAndBandPair) {
    in_cp([] {
        rf_thr_tables_load();
        rf_sql_set_mode(0);  // the threshold detector: a step goes to the DSP's command 74
    });
    const struct {
        std::vector<s32> ints;
        u32 code;
    } refused[] = {{{25}, 3}, {{7}, 3}, {{21}, 3}};
    for (const auto &row : refused) {
        run(ID_118, row.ints);
        EXPECT_EQ(last().code, row.code) << row.ints[0];
    }
    const u32 before = dsp_model_count_of(74);
    run(ID_118, {12});
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(dsp_model_count_of(74), before + 1);
    SquelchRequest req{};
    in_cp([&req] { rf_thr_last_request(&req); });
    EXPECT_EQ(req.kind, RF_THR_INTERPOLATED);
    EXPECT_EQ(req.step, 12u);
    EXPECT_EQ(rf_sql_current_setup().level, 3u);
    EXPECT_EQ(rf_sql_current_setup().force_level, 1u);
    run(ID_118);
    EXPECT_EQ(last().ints.size(), 1u) << "the band's step";

    run(ID_119, {-1100});
    EXPECT_EQ(last().code, 3u);
    in_cp([] { rf_sql_set_mode(1); });  // the level detector takes the pair
    run(ID_119, {-1000, 30});
    EXPECT_EQ(last().code, 0u);
}

TEST_F(InstrAudioTest, FrontEndAttenuatorToggleAndItsReport) {
    constexpr u32 ID_402 = 162;
    run(ID_402, {4});
    EXPECT_EQ(last().code, 3u) << "a toggle without its period";
    run(ID_402, {12});
    EXPECT_EQ(last().code, 3u);
    run(ID_402, {2});
    EXPECT_EQ(fpga_read_field(4, 1, 13), 1u) << "attenuator in";
    run(ID_402, {1});
    EXPECT_EQ(fpga_read_field(4, 1, 12), 1u) << "automatic gain control off";
    run(ID_402, {4, 100});  // the first toggle comes 110 ms after the start
    const u32 before = fpga_read_field(4, 1, 13);
    kernel_advance_ms(30);
    EXPECT_NE(fpga_read_field(4, 1, 13), before) << "toggled";
    pers().clear();
    run(ID_402, {7});
    const std::vector<Reply> r = replies();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].text, "Automatic Pin Switch Control Off");
    EXPECT_EQ(r[2].text, "Pin Switch switching status On");
    run(ID_402, {5});
    pers().clear();
    run(ID_402, {7});
    EXPECT_EQ(replies()[2].text, "Pin Switch switching status Off");
}

// The subaudible tests typed on the console: a transmit tone or code only while the transmitter
// is keyed (the RF test mode), a receive tone or code only while it is not; 0 turns either off.
TEST_F(InstrAudioTest, SubaudibleTestsFollowTheRfTestMode) {
    const struct {
        const char *line;
        u32 code;
    } unkeyed[] = {
        {"366 1 1000 2 3 4", 3},  // no transmit test without the keyed transmitter
        {"367 1 23 1 2 3", 3},
        {"368 1 1000 2 3", 0},
    };
    for (const auto &row : unkeyed) {
        ASSERT_EQ(type(row.line), CON_PARSE_OK) << row.line;
        EXPECT_EQ(last().code, row.code) << row.line;
    }
    EXPECT_NE(type("366 1 1000 2 3"), CON_PARSE_OK) << "a wrong count: the grammar refuses it";
    EXPECT_NE(type("368 2 1000 2 3"), CON_PARSE_OK) << "a first value other than 0 or 1";
    EXPECT_EQ(subaud_rx_type(), SUBAUD_TONE) << "368 took the receive tone";
    EXPECT_EQ(subaud_tx_type(), SUBAUD_NONE);
    ASSERT_EQ(type("368 0"), CON_PARSE_OK);
    EXPECT_EQ(subaud_rx_type(), SUBAUD_NONE);

    key_transmitter();
    ASSERT_EQ(type("368 1 1000 2 3"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 3u) << "no receive test while keyed";
    ASSERT_EQ(type("366 1 1000 2 3 4"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(subaud_tx_type(), SUBAUD_TONE);
    EXPECT_EQ(be16_get(subaud_blocks().tx_tone), 1000u) << "T1, the first value";
    ASSERT_EQ(type("367 1 23 1 2 3"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(subaud_tx_type(), SUBAUD_CODE);
    // The code's participant was never in the transmit path (the transmission prepared the path
    // before the test configured it): a test begin or end is refused and recorded, the code's
    // removal ends nothing, and the radio goes on.
    ASSERT_EQ(type("15"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 4u);
    EXPECT_TRUE(recorded(INSTR_AUDIO_EVLOG_NOT_IN_PATH));
    ASSERT_EQ(type("16"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 4u);
    ASSERT_EQ(type("367 0"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(subaud_tx_type(), SUBAUD_NONE);
    EXPECT_EQ(dsp_model_count_of(56) + dsp_model_count_of(58), 0u) << "no code began or ended";
    ASSERT_EQ(type("16"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u) << "nothing configured: the test ends";
}

// 16 brings back the signalling of the RF control's state after a test: nothing with the receiver
// off; the decoder while receiving; while transmitting the transmit route and an encoder that the
// RF control starts again.
TEST_F(InstrAudioTest, TheTestsEndBringsBackTheSignallingOfTheRfState) {
    ASSERT_EQ(type("368 1 1000 2 3"), CON_PARSE_OK);
    ASSERT_EQ(last().code, 0u);
    ASSERT_EQ(rfctl_state(), 4u) << "no channel yet";
    ASSERT_EQ(type("15"), CON_PARSE_OK);
    ASSERT_EQ(last().code, 0u);
    u32 on = dsp_model_count_of(DSP_AN_CMD_RX_TONE_ON);
    ASSERT_EQ(type("16"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(dsp_model_count_of(DSP_AN_CMD_RX_TONE_ON), on) << "the receiver is off";

    hold_channel();  // the channel's own (empty) subaudible setting replaces the test's
    ASSERT_EQ(rfctl_state(), 0u) << "receiving, the squelch closed";
    ASSERT_EQ(type("368 1 1000 2 3"), CON_PARSE_OK);
    ASSERT_EQ(type("15"), CON_PARSE_OK);
    on = dsp_model_count_of(DSP_AN_CMD_RX_TONE_ON);
    ASSERT_EQ(type("16"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(dsp_model_count_of(DSP_AN_CMD_RX_TONE_ON), on + 1) << "the decoder runs again";

    // A channel's transmit tone, then the transmitter keyed: its path takes the tone's encoder.
    ASSERT_EQ(type("368 0"), CON_PARSE_OK);
    in_cp([] {
        SubaudibleConfig tone{SUBAUD_TONE, {}};
        const u16 values[4] = {1000, 2, 3, 4};
        std::memcpy(tone.body, values, sizeof values);
        subaud_tx_configure(tone);
    }, 1);
    in_cp([] { rfctl_request_tx_plain(); }, 300);
    ASSERT_EQ(rfctl_tx_keyed(), 1u);
    ASSERT_EQ(rfctl_state(), 2u);
    const u32 begun = dsp_model_count_of(DSP_AN_CMD_TX_TONE_BEGIN);
    ASSERT_EQ(type("15"), CON_PARSE_OK);
    ASSERT_EQ(last().code, 0u);
    EXPECT_EQ(dsp_model_count_of(DSP_AN_CMD_TX_TONE_BEGIN), begun + 1) << "the test's encoder";
    const u32 ended = dsp_model_count_of(DSP_AN_CMD_TX_TONE_END);
    ASSERT_EQ(rfctl_tx_view_for_tests().active[1], 0u);
    ASSERT_EQ(type("16"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(dsp_model_count_of(DSP_AN_CMD_TX_TONE_END), ended + 1);
    const RfctlTxView v = rfctl_tx_view_for_tests();
    EXPECT_EQ(v.active[1], 1u) << "the RF control's request that starts the encoder again";
}

// The DSP's logging switches typed on the console: 704 the receive modem's (frame forwarding and
// DSP command 81), 706 the DSP's data logging (burst forwarding and DSP command 82).
TEST_F(InstrAudioTest, DataLoggingSwitchesForwardingAndTheDspCommands) {
    const struct {
        const char *line;
        u32 code;
        u16 command;  // the DSP command sent with value, 0 none
        u16 value;
        u8 frame, burst;  // the forwarding flags afterwards
    } rows[] = {
        {"704 3", 0, 81, 1, 1, 0}, {"704 2", 0, 81, 2, 1, 0}, {"704 0", 0, 81, 0, 0, 0},
        {"704 5", 3, 0, 0, 0, 0},  {"706 0", 0, 82, 0, 0, 1}, {"706 7", 0, 82, 7, 0, 1},
    };
    in_cp([] { board_txpath_reset_for_tests(); });
    for (const auto &row : rows) {
        const size_t before = dsp_model_requests().size();
        ASSERT_EQ(type(row.line), CON_PARSE_OK) << row.line;
        EXPECT_EQ(last().code, row.code) << row.line;
        const std::vector<DspModelRequest> &q = dsp_model_requests();
        if (row.command != 0) {
            ASSERT_EQ(q.size(), before + 1) << row.line;
            EXPECT_EQ(q.back().command, row.command) << row.line;
            EXPECT_EQ(be16_get(q.back().args.at(0).data.data()), row.value) << row.line;
        } else {
            EXPECT_EQ(q.size(), before) << row.line;
        }
        EXPECT_EQ(board_txpath_view_for_tests().frame_forward, row.frame) << row.line;
        EXPECT_EQ(board_txpath_view_for_tests().burst_forward, row.burst) << row.line;
    }
    EXPECT_NE(type("706 8"), CON_PARSE_OK) << "the console's grammar refuses 8";
}

// 308 and 309 switch route elements and the DSP's audio switches by keyword.
TEST_F(InstrAudioTest, RouteAndSideSwitchesByKeyword) {
    auto rx = [](u32 e) { return audio_route_table()[63 + e].enabled; };
    auto tx = [](u32 e) { return audio_route_table()[15 + e].enabled; };
    ASSERT_EQ(type("308 DE 1"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(rx(16), 1);
    EXPECT_EQ(rx(21), 0);
    ASSERT_EQ(type("308 RH 1"), CON_PARSE_OK);
    EXPECT_EQ(rx(14), 1);
    ASSERT_EQ(type("308 EX 1"), CON_PARSE_OK);
    EXPECT_EQ(rx(24), 1);
    ASSERT_EQ(type("308 AF 0"), CON_PARSE_OK);
    EXPECT_EQ(rx(16) | rx(14) | rx(24), 0) << "all three off";
    const u32 switches = dsp_model_count_of(90);
    ASSERT_EQ(type("308 SE 2"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(dsp_model_count_of(90), switches) << "SE switches nothing";
    ASSERT_EQ(type("308 EI 1"), CON_PARSE_OK);
    EXPECT_EQ(dsp_model_count_of(90), switches + 3) << "the three DSP switches";
    EXPECT_EQ(audio_feature_applied(0) & audio_feature_applied(1) & audio_feature_applied(2), 1);

    ASSERT_EQ(type("309 CO 1"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(tx(0), 1);
    ASSERT_EQ(type("309 AF 0"), CON_PARSE_OK);
    EXPECT_EQ(tx(0), 0);
    EXPECT_EQ(tx(10), 0);
    EXPECT_NE(type("309 XX 1"), CON_PARSE_OK) << "a keyword the grammar lacks";
}

// 380 and 392 read the DSP's commands 3 and 2 or send 9 and 8; 410 0 shows the DSP's
// identification with each comma-separated field on a line of its own.
TEST_F(InstrAudioTest, DspQueriesAndIdentification) {
    dsp_model_diag().queries = {0x1234, 0x0BCD};
    dsp_model_diag().ident = "DSP 02.10,BUILD 0042";
    ASSERT_EQ(type("392"), CON_PARSE_OK);
    EXPECT_EQ(last().ints, std::vector<s32>{0x1234});
    ASSERT_EQ(type("380"), CON_PARSE_OK);
    EXPECT_EQ(last().ints, std::vector<s32>{0x0BCD});
    ASSERT_EQ(type("380 7"), CON_PARSE_OK);
    EXPECT_EQ(dsp_model_requests().back().command, 9u);
    ASSERT_EQ(type("392 65535"), CON_PARSE_OK);
    EXPECT_EQ(dsp_model_requests().back().command, 8u);
    EXPECT_EQ(be16_get(dsp_model_requests().back().args.at(0).data.data()), 0xFFFFu);

    pers().clear();
    ASSERT_EQ(type("410 0"), CON_PARSE_OK);
    std::vector<Reply> r = replies();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].id, 168u);
    EXPECT_EQ(r[0].last, 0) << "the text is an intermediate reply";
    EXPECT_EQ(r[0].text, "DSP 02.10\rBUILD 0042");
    EXPECT_EQ(r[1].code, 0u);
    ASSERT_EQ(type("410 1"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 3u);
}

// 18/19 switch the audio section's test routing once each way; 74 hands a checked output
// configuration to the output selection; 110 sets the loudspeaker level; 111 reads the level
// control as two lines.
TEST_F(InstrAudioTest, TestRoutingOutputConfigurationAndLevelCommands) {
    in_cp([] { audio_routes_init(); }, 1);
    const auto path_modes = [] {
        std::vector<u32> out;
        for (const DspModelRequest &q : dsp_model_requests()) {
            if (q.command == 36) {
                out.push_back(q.args.empty() || q.args[0].data.size() < 2 ? 0xFFFFu
                                                                       : be16_get(q.args[0].data.data()));
            }
        }
        return out;
    };
    const size_t before = path_modes().size();
    for (const char *line : {"18", "18"}) {
        ASSERT_EQ(type(line), CON_PARSE_OK);
        EXPECT_EQ(last().code, 0u);
    }
    EXPECT_EQ(audio_test_route_active(), 1u);
    ASSERT_EQ(path_modes().size(), before + 1) << "a second 18 changes nothing";
    EXPECT_EQ(path_modes().back(), AUDIO_PATH_MODE_TEST);
    in_cp([] { audio_set_path_mode(1); }, 1);  // call control moves on meanwhile
    in_cp([] { audio_set_path_mode(AUDIO_PATH_MODE_TEST); }, 1);
    for (const char *line : {"19", "19"}) {
        ASSERT_EQ(type(line), CON_PARSE_OK);
        EXPECT_EQ(last().code, 0u);
    }
    EXPECT_EQ(audio_test_route_active(), 0u);
    EXPECT_EQ(path_modes().back(), 0u) << "the path mode from before the test routing";

    const struct {
        const char *line;
        u32 code;
    } rows[] = {
        {"74 4", 3}, {"74 -1", 3}, {"74 0 5", 3}, {"74 1 -1", 3}, {"74 3", 0}, {"74 0 4", 0},
    };
    for (const auto &row : rows) {
        ASSERT_EQ(type(row.line), CON_PARSE_OK) << row.line;
        EXPECT_EQ(last().code, row.code) << row.line;
    }

    ASSERT_EQ(type("110 40"), CON_PARSE_OK);
    EXPECT_EQ(last().code, 0u);
    EXPECT_EQ(audio_level_for(AUDIO_OUT_VOICE), 40u);
    EXPECT_NE(type("110 256"), CON_PARSE_OK) << "the grammar keeps 0..255";

    pers().clear();
    ASSERT_EQ(type("111"), CON_PARSE_OK);
    const std::vector<Reply> r = replies();
    ASSERT_EQ(r.size(), 3u);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(r[i].id, 46u);
        EXPECT_EQ(r[i].last, 0) << "intermediate";
        ASSERT_EQ(r[i].ints.size(), 1u);
    }
    EXPECT_LE(r[0].ints[0], 1);
    EXPECT_GE(r[1].ints[0], 0);
    EXPECT_LE(r[1].ints[0], 255);
    EXPECT_EQ(r[2].code, 0u);
}
