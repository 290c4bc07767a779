// tests/system/analog_boot_test.cpp: the booted radio on its analogue channel (the default
// configuration's channel 0, 851.0125 MHz simplex) in virtual time, with a CTCSS tone typed on the
// console ("368 1 1000 0 0": 100.0 Hz on the receive decoder). The air puts an analogue carrier
// on the channel: with 100.0 Hz the DSP's decoder reports a match (opcode 6), the threshold
// detector the carrier (opcode 5), the squelch opens (0x0C33 to the PERS task), the receive-audio
// gate opens and the DSP's audio becomes audible; the carrier's end closes the squelch (0x0C34).
// With 94.8 Hz the decoder reports no match and the audio stays silent though the squelch opens.
// Windows: the DSP trace and the air log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "callctl/chan_record.h"
#include "callctl/feat_rxgate.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "platform/hw/dsp/dsp_model.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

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
    u32 typed_code;  // the final answer of "368 1 1000 0 0"
    u32 rx_type;
    u32 air_taken;
    Phase tone_on;   // 100.0 Hz carrier
    Phase tone_off;  // the carrier gone
    Phase wrong;     // 94.8 Hz carrier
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
    s.typed_code = type("368 1 1000 0 0");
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
}
