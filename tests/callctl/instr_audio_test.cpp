// tests/callctl/instr_audio_test.cpp: the audio, squelch, subaudible and DSP test commands of
// table B, typed by their console numbers' ids, with the DSP's model and the replies as the PERS
// task receives them: the DSP response test (an answer, silence, a late answer), the
// instrumentation streams (assign, refusals, help, report-all's 100 lines), the audio test points
// and their line slots, the squelch mode, the refused values of 138 and 321, and the front end's
// attenuator toggle in the FPGA model.
#include "callctl/instr_audio.h"

#include <string>
#include <vector>

#include "console/cmdarg.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "instrumentation/instr_audtest.h"
#include "platform/regs/dsp_diag.h"
#include "radio_hw/audio_gates.h"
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
