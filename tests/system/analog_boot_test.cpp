// tests/system/analog_boot_test.cpp: the booted radio on its analogue channel (the default
// configuration's channel 0, 851.0125 MHz simplex) in virtual time, with a CTCSS tone typed on the
// console ("368 1 0 1000 0": 100.0 Hz on the receive decoder). The air puts an analogue carrier
// on the channel: with 100.0 Hz the DSP's decoder reports a match (opcode 6), the threshold
// detector the carrier (opcode 5), the squelch opens (0x0C33 to the PERS task), the receive-audio
// gate opens and the DSP's audio becomes audible; the carrier's end closes the squelch (0x0C34).
// With 94.8 Hz the decoder reports no match and the audio stays silent though the squelch opens.
// DCS code 023 in its place ("369 1 19 0 0", the code's bits) sends the codeword 0x763813 in
// command 49, and the air's code 023 matches. Windows: the DSP trace and the air log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "callctl/chan_record.h"
#include "callctl/feat_rxgate.h"
#include "callctl/instr_audio.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_model.h"
#include "radio_hw/fpga.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr u16 kAnalogueChannel = 0;
constexpr u32 kHz = 851'012'500;
constexpr u32 kTrace = 12;

struct Phase {
    u32 match;     // the decoder's match state
    u32 squelch;   // squelch state (1 open)
    u32 message;   // the last squelch message to PERS: 1 open (0x0C33), 3 closed (0x0C34)
    u32 audible;   // "audio audible" lines in the DSP trace so far
    u32 gate_closed;  // the receive-audio gate
};
struct Shared {
    u32 selected;
    u32 typed_code;  // the final answer of "368 1 0 1000 0"
    u32 rx_type;
    u32 air_taken;
    Phase tone_on;   // 100.0 Hz carrier
    Phase tone_off;  // the carrier gone
    Phase wrong;     // 94.8 Hz carrier
    u32 code_off, code_on;  // the answers of "368 0" and "369 1 19 0 0"
    u32 codeword;           // command 49's codeword
    Phase code;             // the air's DCS 023
    char trace[kTrace][80];

};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

ParsedCommand g_parsed;
volatile u32 g_code = 0xFF;
void capture(ConsoleCommandMessage *reply) {
    if (reply->last_part != 0) {
        g_code = reply->body.code;
    }
}

// A line typed on the console, as the console hands it to the instrumentation; the final
// answer's code.
u32 type(const char *line) {
    if (con_parse_line(line, &g_parsed) != CON_PARSE_OK) {
        return 0xFE;
    }
    g_code = 0xFF;
    msg_post_call(TASK_PERS, [](void *) { instr_sys_dispatch(&g_parsed); });
    wait_for([] { return g_code != 0xFF; }, 2000);
    return g_code;
}

void select(u16 channel) {
    ChanSelectMsg r{};
    r.head = TaskMessage{sizeof r, CP_MSG_CHAN_RELEASE, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, &r.head);
    kthread_delay(200);
    ChanSelectMsg m{};
    m.head = TaskMessage{sizeof m, CP_MSG_CHAN_SELECT, MSG_KIND_INLINE};
    m.channel = channel;
    msg_send_copy(TASK_CP, &m.head);
}

u32 audible_lines(void) {
    u32 n = 0;
    for (const std::string &l : dsp_model_trace()) {
        n += l.find("audio audible") != std::string::npos ? 1 : 0;
    }
    return n;
}

Phase look(void) {
    Phase p{};
    p.match = in_task(TASK_CP, [] { return subaud_rx_match_state(); });
    p.squelch = in_task(TASK_CP, [] { return rf_sql_get_state(); });
    p.message = in_task(TASK_CP, [] { return rf_sql_last_message(); });
    p.audible = audible_lines();
    p.gate_closed = in_task(TASK_CP, [] { return feat_rxgate_closed(); });
    return p;
}

int scenario() {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    msg_post_call(TASK_PERS, [](void *) { con_set_reply_hook(capture); });
    select(kAnalogueChannel);
    s.selected = wait_for([] { return chan_get_current_channel() == kAnalogueChannel &&
                                      sess_get_rx_frequency() == kHz; },
                          5000) ? 1 : 0;
    // The user's volume up (the level control's message to call control).
    {
        alignas(8) u8 m[12] = {};
        const TaskMessage head{sizeof m, 0x1832, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[8] = 128;
        msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m));
    }
    kthread_delay(300);
    s.typed_code = type("368 1 0 1000 0");
    s.rx_type = in_task(TASK_CP, [] { return subaud_rx_type(); });

    s.air_taken = air("analog 851012500 level -700 ctcss 100.0 carrier on") ? 1 : 0;
    wait_for([] { return in_task(TASK_CP, [] { return rf_sql_last_message(); }) == 1 &&
                         audible_lines() != 0; },
             2000);
    kthread_delay(100);
    s.tone_on = look();

    air("analog 851012500 carrier off");
    wait_for([] { return in_task(TASK_CP, [] { return rf_sql_last_message(); }) == 3; }, 2000);
    kthread_delay(200);
    s.tone_off = look();

    air("analog 851012500 ctcss 94.8 carrier on");
    wait_for([] { return in_task(TASK_CP, [] { return rf_sql_last_message(); }) == 1; }, 2000);
    kthread_delay(500);
    s.wrong = look();
    // DCS code 023 in place of the tone: command 49 carries its codeword and the decoder matches
    // the air's code.
    s.code_off = type("368 0");
    s.code_on = type("369 1 19 0 0");  // the code's bits: 023 octal
    for (const DspModelRequest &q : dsp_model_requests()) {
        if (q.command == 49 && !q.args.empty() && q.args[0].data.size() >= 4) {
            s.codeword = be32_get(q.args[0].data.data());
        }
    }
    air("analog 851012500 ctcss 0 dcs 023 carrier on");
    wait_for([] { return in_task(TASK_CP, [] { return subaud_rx_match_state(); }) ==
                         SUBAUD_MATCH; },
             2000);
    s.code = look();
    keep_first_lines(s.trace, dsp_model_trace(),
                     {"subaudible tone match", "squelch threshold carrier", "audio audible",
                      "squelch threshold no carrier", "subaudible tone no match"});
    return 0;
}

}  // namespace

TEST(AnalogBoot, ACtcssChannelOpensOnItsToneAndStaysSilentOnAnother) {
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended);
    const Shared s = *shared();
    std::string trace;
    for (const auto &l : s.trace) {
        trace += std::string(l) + "\n";
    }
    ASSERT_EQ(s.selected, 1u) << "the analogue channel is tuned";
    ASSERT_EQ(s.air_taken, 1u);
    EXPECT_EQ(s.typed_code, 0u);
    EXPECT_EQ(s.rx_type, SUBAUD_TONE);
    // 100.0 Hz: match, squelch open, the gate open and the audio audible.
    EXPECT_EQ(s.tone_on.match, SUBAUD_MATCH) << trace;
    EXPECT_EQ(s.tone_on.squelch, RF_SQL_OPEN) << trace;
    EXPECT_EQ(s.tone_on.message, 1u) << "0x0C33 to the PERS task";
    EXPECT_EQ(s.tone_on.gate_closed, 0u) << "the receive-audio gate opened";
    EXPECT_GE(s.tone_on.audible, 1u) << trace;
    // The carrier's end: the squelch closes.
    EXPECT_EQ(s.tone_off.message, 3u) << "0x0C34 to the PERS task";
    EXPECT_NE(s.tone_off.squelch, RF_SQL_OPEN);
    // 94.8 Hz: the squelch opens on the carrier, but the decoder does not match and the audio
    // stays silent.
    EXPECT_EQ(s.wrong.message, 1u);
    EXPECT_EQ(s.wrong.match, SUBAUD_NO_MATCH) << trace;
    EXPECT_EQ(s.wrong.gate_closed, 1u) << "the receive-audio gate stays closed";
    EXPECT_EQ(s.wrong.audible, s.tone_off.audible) << "no audio on another tone\n" << trace;
    EXPECT_NE(std::string(s.trace[0]), "") << "the DSP trace shows the tone's match";
    EXPECT_EQ(s.code_off, 0u);
    EXPECT_EQ(s.code_on, 0u);
    EXPECT_EQ(s.codeword, 0x763813u) << "code 023's Golay codeword";
    EXPECT_EQ(s.code.match, SUBAUD_MATCH);
    EXPECT_EQ(s.code.gate_closed, 0u);
}

// ---------------------------------------------------------------------------------------------
// The audio and DSP test commands typed on the booted radio's console by their numbers, in
// virtual time: "323 R1 E" drives generators A and B (DSP commands 27 and 28), "903 assign 3 R9"
// and "903 report-all" the DSP's data log (a header and 100 lines), "137" the DSP response test
// (the DSP's value, or "DSP response timeout." after 2,000 ms with a late answer dropped), "402 2"
// the front end's attenuator bit in the FPGA, "87 3" the squelch mode.

namespace {

constexpr u32 kTexts = 3;
struct Typed {
    u32 parse;        // the console parser's result
    u32 replies;      // replies and continuation pieces
    u32 code;         // the final reply's code
    s32 value;        // the final reply's first integer
    char text[kTexts][160];  // the first texts
    u32 after_ms;     // radio time until the final reply
};
constexpr u32 kLines = 8;
struct ConsoleShared {
    Typed typed[kLines];
    u32 cmd27, cmd28;   // DSP commands 27 and 28 sent by 323
    u32 cmd147;         // DSP command 147 sent
    u32 attenuator;     // FPGA register 4 bit 13 after 402 2
    u32 sql_mode;       // after 87 3
    u32 late_recorded;  // the late opcode 86 was recorded
};
ConsoleShared *console_shared() { return shared_page<ConsoleShared>(); }
ConsoleShared *const g_console_at_start = console_shared();

Typed *g_typed;
volatile bool g_final;

void keep(Typed &t, const ConsoleCommandMessage &m) {
    if (cmdarg_is_tag(&m.body.arg, CMDARG_TAG_TEXT) && t.replies < kTexts) {
        std::snprintf(t.text[t.replies], sizeof t.text[0], "%s", cmdarg_text_get(&m.body.arg));
    }
    ++t.replies;
}

// Each reply as the console writes it: a continuation's pieces follow until the last.
void console_capture(ConsoleCommandMessage *reply) {
    if (g_typed == nullptr) {
        return;
    }
    Typed &t = *g_typed;
    static ConsoleCommandMessage m;
    m = *reply;
    keep(t, m);
    while (m.cont_function != nullptr) {
        const CmdargContinuation next = m.cont_function;
        void *context = m.cont_context;
        m.cont_function = nullptr;
        next(&m.body, context);
        keep(t, m);
    }
    if (reply->last_part != 0) {
        t.code = reply->body.code;
        t.value = cmdarg_is_tag(&reply->body.arg, CMDARG_TAG_INT) &&
                          cmdarg_int_count(&reply->body.arg) != 0
                      ? cmdarg_int_get(&reply->body.arg, 0)
                      : -1;
        g_final = true;
    }
}

void type_line(const char *line, Typed *into) {
    into->parse = static_cast<u32>(con_parse_line(line, &g_parsed));
    if (into->parse != CON_PARSE_OK) {
        return;
    }
    g_typed = into;
    g_final = false;
    msg_post_call(TASK_PERS, [](void *) { instr_sys_dispatch(&g_parsed); });
    u32 t = 0;
    for (; t < 5000 && !g_final; t += KCLOCK_TICK_MS) {
        kthread_delay(1);
    }
    into->after_ms = t;
    kthread_delay(20);
    g_typed = nullptr;
}

int console_scenario() {
    ConsoleShared &s = *console_shared();
    if (!boot_settled()) {
        return 1;
    }
    msg_post_call(TASK_PERS, [](void *) { con_set_reply_hook(console_capture); });
    kthread_delay(1);
    const u32 c27 = dsp_model_count_of(27), c28 = dsp_model_count_of(28);
    type_line("323 R1 E", &s.typed[0]);
    s.cmd27 = dsp_model_count_of(27) - c27;
    s.cmd28 = dsp_model_count_of(28) - c28;
    type_line("903 assign 3 R9", &s.typed[1]);
    type_line("903 report-all", &s.typed[2]);
    dsp_model_diag().instr_answer = 5;
    const u32 c147 = dsp_model_count_of(147);
    type_line("137", &s.typed[3]);
    s.cmd147 = dsp_model_count_of(147) - c147;
    dsp_model_knobs().late_opcode.set(86);
    dsp_model_knobs().late_ns = 2'500'000'000ull;
    type_line("137", &s.typed[4]);
    kthread_delay(1000);  // the late answer comes and goes
    s.late_recorded = evlog_test_seen(INSTR_AUDIO_EVLOG_LATE_86) ? 1 : 0;
    type_line("402 2", &s.typed[5]);
    s.attenuator = in_task(TASK_CP, [] { return fpga_read_field(4, 1, 13); });
    type_line("87 3", &s.typed[6]);
    s.sql_mode = in_task(TASK_CP, [] { return rf_sql_get_mode(); });
    return 0;
}

}  // namespace

TEST(AnalogBoot, AudioAndDspTestCommandsTypedOnTheConsole) {
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(console_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended);
    const ConsoleShared s = *console_shared();
    for (u32 i = 0; i < 7; ++i) {
        EXPECT_EQ(s.typed[i].parse, static_cast<u32>(CON_PARSE_OK)) << i;
    }
    EXPECT_EQ(s.typed[0].code, 0u);
    EXPECT_GE(s.cmd27, 1u) << "323 R1 E: generator A";
    EXPECT_GE(s.cmd28, 1u) << "and generator B";
    EXPECT_STREQ(s.typed[1].text[0], "Assigned tap 10 to stream 3");
    EXPECT_STREQ(s.typed[2].text[0], "min, min, min, min, min, min, min, min, max, max, max, max, "
                                     "max, max, max, max, \r");
    EXPECT_EQ(s.typed[2].replies, 101u) << "the header and one line for each of 100 entries";
    EXPECT_EQ(s.cmd147, 1u);
    EXPECT_EQ(s.typed[3].value, 5) << "the DSP's value";
    EXPECT_STREQ(s.typed[4].text[s.typed[4].replies > 1 ? 1 : 0], "DSP response timeout.");
    EXPECT_GE(s.typed[4].after_ms, 2000u);
    EXPECT_LT(s.typed[4].after_ms, 2200u);
    EXPECT_EQ(s.late_recorded, 1u) << "the late answer is dropped with an event";
    EXPECT_EQ(s.typed[5].code, 0u);
    EXPECT_EQ(s.attenuator, 1u) << "402 2: the attenuator in";
    EXPECT_EQ(s.typed[6].code, 0u);
    EXPECT_EQ(s.sql_mode, 3u);
}
