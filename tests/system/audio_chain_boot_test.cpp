// tests/system/audio_chain_boot_test.cpp: the audio chain of the booted radio on its analogue
// channel (channel 0, 851.0125 MHz simplex), in virtual time, with the air simulator's analogue
// carrier. The configuration is the default one with a squelch hang time of 10 ms and one audio
// configuration record: gate A on database line 9 (the DSP's line 12) in line mode 1 that follows
// the squelch, and gate B on line 31, which lies outside the line map.
// - Squelch: the threshold detector's report (opcode 5) of the air's carrier opens the squelch,
//   the receive-audio gate and gate A; override B holds it open with no carrier; in mode 3 the
//   10 ms hang holds 50 ms, in mode 1 (typed "87 1") it holds 10 ms; "88 2" sets level 2.
// - The arbiter: emptied masks (console 26) switch the receive route's element 26 on; client 3,
//   which is not retriggered, is started again by the next evaluation; resource 0 is granted
//   600 ms after its request when no node acknowledges it.
// - Line gates and profiles: gate B's line 31 is refused with its event and gate A's line is set
//   up; the override-bit sequences; gate B following gate A (line mode 4) through the squelch;
//   the output profile's commands 166 to 169 and 88 at start; level 233 switches the level
//   features on, 232 off (console 110).
// - Output selection: commands 87 and 144 as the external loudspeaker comes and its route is
//   taken (console 74); a headset request reaches the Bluetooth side, whose failed audio connect
//   clears the wish and leaves the internal loudspeaker.
// - The subaudible test commands and the DSP's echo typed on the console: 370's match reports
//   while 368's receive tone meets the air's; 366 and 367 while the side key keys the
//   transmitter, with the test's begin (15) and end (16); 150 runs the link echo (command 93, opcode 76) and its statistics.
// - The DSP's free resources falling to 127 or less restart the radio: "err/1" holds the amount
//   and the monitor's word.
// Windows: the DSP's requests and trace, the air log, the console's replies, the crash record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/feat_rxgate.h"
#include "callctl/rfctl.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/regs/dsp_analog.h"
#include "platform/regs/dsp_diag.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/audio_levels.h"
#include "radio_hw/audio_out.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_lines.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/runtime/jq.h"
#include "tests/support/booted.h"
#include "tests/support/err_record.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr u16 kAnalogueChannel = 0;
constexpr u32 kHz = 851'012'500;
constexpr u32 kWords = 12;

// ---- the scenario's helpers (inside the booted radio) ----------------------------------------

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

bool settle_on_analogue(void) {
    if (!boot_settled()) {
        return false;
    }
    select(kAnalogueChannel);
    const bool tuned = wait_for([] { return chan_get_current_channel() == kAnalogueChannel &&
                                            sess_get_rx_frequency() == kHz; },
                                5000);
    kthread_delay(300);
    return tuned;
}

// The u16 words of the last DSP command of that number (each argument's bytes, big-endian).
std::vector<u16> words(u16 command) {
    std::vector<u16> w;
    for (const DspModelRequest &q : dsp_model_requests()) {
        if (q.command != command) {
            continue;
        }
        w.clear();
        for (const auto &a : q.args) {
            for (size_t i = 0; i + 1 < a.data.size(); i += 2) {
                w.push_back(be16_get(a.data.data() + i));
            }
        }
    }
    return w;
}
u32 first_word(u16 command) {
    const std::vector<u16> w = words(command);
    return w.empty() ? 0xFFFFFFFF : w[0];
}
template <size_t N>
void keep_words(u16 command, u16 (&into)[N], u32 *count) {
    const std::vector<u16> w = words(command);
    *count = static_cast<u32>(w.size());
    for (size_t i = 0; i < w.size() && i < N; ++i) {
        into[i] = w[i];
    }
}

u32 last_message(void) { return in_task(TASK_CP, [] { return rf_sql_last_message(); }); }
u32 sql_state(void) { return in_task(TASK_CP, [] { return rf_sql_get_state(); }); }

bool trace_has(const char *needle) {
    for (const std::string &l : dsp_model_trace()) {
        if (l.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A console line, as the console hands it to the instrumentation; the final answer's code.
ParsedCommand g_parsed;
volatile u32 g_code = 0xFF;
volatile u32 g_reports = 0;      // intermediate replies carrying one integer
volatile s32 g_last_report = -1;
void capture(ConsoleCommandMessage *reply) {
    if (reply->last_part != 0) {
        g_code = reply->body.code;
    } else if (cmdarg_is_tag(&reply->body.arg, CMDARG_TAG_INT) &&
               cmdarg_int_count(&reply->body.arg) == 1) {
        g_last_report = cmdarg_int_get(&reply->body.arg, 0);
        g_reports = g_reports + 1;
    }
}
u32 type(const char *line) {
    if (con_parse_line(line, &g_parsed) != CON_PARSE_OK) {
        return 0xFE;
    }
    g_code = 0xFF;
    msg_post_call(TASK_PERS, [](void *) { instr_sys_dispatch(&g_parsed); });
    wait_for([] { return g_code != 0xFF; }, 2000);
    kthread_delay(20);  // what the command posted to the CP task has run
    return g_code;
}
void console_on(void) {
    msg_post_call(TASK_PERS, [](void *) { con_set_reply_hook(capture); });
    kthread_delay(1);
}

// Radio time from the squelch's hang (closing) state to its close, the carrier having gone; 0
// when it never closed within a second.
u32 hang_held_ms(void) {
    air("analog 851012500 carrier off");
    // Read every tick: the squelch's own state words, no task in between.
    u32 closing_at = 0;
    bool closing = false;
    for (u32 t = 0; t < 3000; t += KCLOCK_TICK_MS) {
        if (!closing && rf_sql_hang_state() == 2) {
            closing = true;
            closing_at = t;
        }
        if (closing && rf_sql_get_state() == RF_SQL_CLOSED) {
            return t - closing_at;
        }
        kthread_delay(1);
    }
    return 0;
}

// ---- the configuration ------------------------------------------------------------------------

void insert_after(std::string *text, const std::string &after, const std::string &anchor,
                  const std::string &what) {
    const size_t from = text->find(after);
    ASSERT_NE(from, std::string::npos) << after;
    const size_t at = text->find(anchor, from);
    ASSERT_NE(at, std::string::npos) << anchor;
    text->insert(at, what);
}

// The default configuration with the squelch hang time (record 20 field 2) of 10 ms in place of
// 0 and the audio configuration record 59 instance 0 (every configuration's record, none being
// named):
// output type 1, gate B line 31 (outside the map) mode 0 condition 0, gate A line 9 mode 1
// condition 1 (with the squelch). With ctcss, channel 0 is on the subaudible tone of index 4
// (100.0 Hz) both ways.
codeplug::Images images(bool ctcss) {
    std::ifstream in(codeplug::default_path());
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    const auto replace_after = [&text](const std::string &after, const std::string &from,
                                       const std::string &to) {
        const size_t at = text.find(from, text.find(after));
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace_after("record 20 ", "    2 = 0\n", "    2 = 10\n");
    // The default configuration's record 59 (two fields, for the user-function entries) gives way
    // to the test's eight.
    const size_t default_59 = text.find("\nrecord 59 ");
    if (default_59 != std::string::npos) {
        text.erase(default_59 + 1, text.find("\n\n", default_59) + 1 - default_59);
    }
    insert_after(&text, "database 1 ", "record 5 ",
                 "record 59                       # audio configurations\n"
                 "  fields 8\n"
                 "  fields 0-7 bits 8\n"
                 "  instance 0\n"
                 "    1 = 1\n    2 = 31\n    3 = 0\n    4 = 0\n"
                 "    5 = 9\n    6 = 1\n    7 = 1\n\n");
    if (ctcss) {
        insert_after(&text, "record 5 ", "    24 = 0\n",
                     "    20 = 1\n    21 = 1\n    22 = 4\n    23 = 4\n");
    }
    codeplug::Description d;
    std::string error;
    EXPECT_TRUE(codeplug::parse(text, &d, &error)) << error;
    codeplug::Images out;
    EXPECT_TRUE(codeplug::build_all(d, &out, &error)) << error;
    return out;
}

template <typename Scenario>
sim::Boot boot(Scenario scenario, bool ctcss = false) {
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    EXPECT_EQ(codeplug::program(board, images(ctcss)).ended, sim::Ended::RETURNED);
    return board.boot(scenario);
}

// ---- squelch --------------------------------------------------------------------------------

struct SquelchShared {
    u32 tuned;
    u32 mode_at_start;
    u32 opened;            // 0x0C33 with the carrier
    u32 threshold_traced;  // the DSP's opcode 5 with the carrier in its trace
    u32 rx_gate_closed;    // the receive-audio gate with the carrier
    u32 gate_a_on;         // command 34's word with the carrier (0: gate A active)
    u32 closed;            // 0x0C34 once the carrier is gone
    u32 gate_a_off;
    u32 override_b_open;   // override B 1, no carrier
    u32 override_b_held;   // still, after a carrier came and went
    u32 back_to_detector;  // a setup without overrides, no carrier
    u32 mode3;
    u32 mode3_opened;
    u32 mode3_held_ms;
    u32 mode1_code;
    u32 mode1_opened;
    u32 mode1_held_ms;
    u32 level_code, level;  // "88 2"
};
SquelchShared *squelch_shared() { return shared_page<SquelchShared>(); }
SquelchShared *const g_squelch_at_start = squelch_shared();

void apply_override_b(u8 enable) {
    in_task(TASK_CP, [enable] {
        SquelchSetup s{};
        s.mode = 0;
        s.detector = 1;
        s.override_b_enable = enable;
        s.override_b_value = 1;
        rf_sql_apply_setup(&s, kHz, 0);
        rf_sql_start();
    });
}

int squelch_scenario() {
    SquelchShared &s = *squelch_shared();
    s.tuned = settle_on_analogue() ? 1 : 0;
    console_on();
    s.mode_at_start = in_task(TASK_CP, [] { return rf_sql_get_mode(); });

    // Mode 0: the DSP's threshold detector reports the carrier (opcode 5).
    air("analog 851012500 level -700 carrier on");
    s.opened = wait_for([] { return last_message() == 1; }, 2000) ? 1 : 0;
    kthread_delay(100);
    s.threshold_traced = trace_has("squelch threshold carrier") ? 1 : 0;
    s.rx_gate_closed = in_task(TASK_CP, [] { return feat_rxgate_closed(); });
    s.gate_a_on = first_word(34);
    air("analog 851012500 carrier off");
    s.closed = wait_for([] { return last_message() == 3; }, 2000) ? 1 : 0;
    kthread_delay(100);
    s.gate_a_off = first_word(34);

    // Override B with value 1: open with no carrier, and through a carrier's coming and going.
    apply_override_b(1);
    kthread_delay(100);
    s.override_b_open = sql_state();
    air("analog 851012500 carrier on");
    kthread_delay(300);
    air("analog 851012500 carrier off");
    kthread_delay(300);
    s.override_b_held = sql_state();
    apply_override_b(0);
    kthread_delay(300);
    s.back_to_detector = sql_state();

    // Mode 3 holds at least 50 ms though 10 ms are configured; mode 1 holds the 10 ms. Mode 3
    // listens to the level detector when the setup's open kind turns its level monitor on (a
    // transmit context's request); mode 1 always does.
    in_task(TASK_CP, [] {
        SquelchSetup m{};
        m.mode = 3;
        m.detector = 1;
        m.open_kind = 1;
        rf_sql_apply_setup(&m, kHz, 0);
        rf_sql_start();
    });
    s.mode3 = in_task(TASK_CP, [] { return rf_sql_get_mode(); });
    air("analog 851012500 carrier on");
    s.mode3_opened = wait_for([] { return sql_state() == RF_SQL_OPEN; }, 2000) ? 1 : 0;
    s.mode3_held_ms = hang_held_ms();
    s.mode1_code = type("87 1");
    air("analog 851012500 carrier on");
    s.mode1_opened = wait_for([] { return sql_state() == RF_SQL_OPEN; }, 2000) ? 1 : 0;
    s.mode1_held_ms = hang_held_ms();
    s.level_code = type("88 2");
    s.level = in_task(TASK_CP, [] { return rf_sql_get_level(); });
    return 0;
}

}  // namespace

TEST(AudioChainBoot, SquelchThresholdOverrideBAndTheHangByMode) {
    std::memset(squelch_shared(), 0, sizeof(SquelchShared));
    const sim::Boot r = boot(squelch_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended);
    ASSERT_EQ(r.code, 0u);
    const SquelchShared s = *squelch_shared();
    ASSERT_EQ(s.tuned, 1u);
    EXPECT_EQ(s.mode_at_start, 0u) << "the channel's profile programs no mode: 0";
    // The threshold result (opcode 5) opens the squelch, the receive-audio gate and gate A.
    EXPECT_EQ(s.opened, 1u) << "0x0C33 to the PERS task";
    EXPECT_EQ(s.threshold_traced, 1u);
    EXPECT_EQ(s.rx_gate_closed, 0u) << "the receive-audio gate opened";
    EXPECT_EQ(s.gate_a_on, 0u) << "gate A (with the squelch) active: command 34 with 0";
    EXPECT_EQ(s.closed, 1u) << "0x0C34 to the PERS task";
    EXPECT_EQ(s.gate_a_off, 1u);
    // Override B.
    EXPECT_EQ(s.override_b_open, RF_SQL_OPEN);
    EXPECT_EQ(s.override_b_held, RF_SQL_OPEN) << "override B outlives the detector";
    EXPECT_EQ(s.back_to_detector, RF_SQL_CLOSED);
    // The hang time by mode.
    EXPECT_EQ(s.mode3, 3u);
    EXPECT_EQ(s.mode3_opened, 1u);
    EXPECT_GE(s.mode3_held_ms, 50u);
    EXPECT_LE(s.mode3_held_ms, 60u);
    EXPECT_EQ(s.mode1_code, 0u);
    EXPECT_EQ(s.mode1_opened, 1u);
    EXPECT_GE(s.mode1_held_ms, 10u);
    EXPECT_LE(s.mode1_held_ms, 20u);
    EXPECT_EQ(s.level_code, 0u);
    EXPECT_EQ(s.level, 2u) << "88: the squelch level";
}

// ---- the arbiter ------------------------------------------------------------------------------

namespace {

struct ArbiterShared {
    u32 element_forced_off;
    u32 reset_code;
    u32 element_after_reset;
    u32 client3_current;
    char calls[16];
    u32 calls_before_retrigger;
    u32 after_withdraw_stopped;
    u32 res0_requesting_at_590;
    u32 res0_granted_ms;
};
ArbiterShared *arbiter_shared() { return shared_page<ArbiterShared>(); }
ArbiterShared *const g_arbiter_at_start = arbiter_shared();

char g_calls[16];
u32 g_ncalls;
void call(char c) {
    if (g_ncalls + 1 < sizeof g_calls) {
        g_calls[g_ncalls++] = c;
    }
}

int arbiter_scenario() {
    ArbiterShared &s = *arbiter_shared();
    if (!settle_on_analogue()) {
        return 1;
    }
    console_on();
    constexpr u32 kElement = 63 + 26;  // element 26 of side B's table
    // Empty masks: the blocker's -1 is not below the source's -1, so element 26 goes on.
    s.element_forced_off = in_task(TASK_CP, [] {
        audio_route_elem_off(26);
        return static_cast<u32>(audio_route_table()[kElement].enabled);
    });
    s.reset_code = type("26");
    s.element_after_reset =
        in_task(TASK_CP, [] { return static_cast<u32>(audio_route_table()[kElement].enabled); });

    // Client 3 (no retrigger of its own) holds the audio; the next evaluation starts it again.
    in_task(TASK_CP, [] {
        audio_register_client_cb(3, {.active = [] { call('a'); },
                                     .start = [] { call('s'); },
                                     .stop = [] {
                                         call('x');
                                         audio_post_client_event(3);
                                     }});
        audio_vact_source_update(3, 1);
    });
    kthread_delay(700);
    s.client3_current =
        in_task(TASK_CP, [] { return audio_client_view().current == audio_client_index(3); });
    s.calls_before_retrigger = g_ncalls;
    in_task(TASK_CP, [] { audio_vact_evaluate(); });
    kthread_delay(700);
    type("26");  // withdraws client 3's request
    kthread_delay(700);
    std::memcpy(s.calls, g_calls, sizeof s.calls);
    s.after_withdraw_stopped =
        in_task(TASK_CP, [] { return audio_client_view().current != audio_client_index(3); });
    in_task(TASK_CP, [] { audio_unregister_client_cb(3); });

    // Resource 0 waits for every node's acknowledgement, here for none: granted after 600 ms.
    in_task(TASK_CP, [] { audio_res_hold(0); });
    u32 t = 0;
    for (; t < 2000 && in_task(TASK_CP, [] { return audio_res_state(0); }) != 2;
         t += KCLOCK_TICK_MS) {
        if (t == 590) {
            s.res0_requesting_at_590 = in_task(TASK_CP, [] { return audio_res_state(0); });
        }
        kthread_delay(1);
    }
    s.res0_granted_ms = t;
    in_task(TASK_CP, [] { audio_res_release(0); });
    return 0;
}

}  // namespace

TEST(AudioChainBoot, ArbiterEmptyMasksRetriggerAndTheUnacknowledgedResource) {
    std::memset(arbiter_shared(), 0, sizeof(ArbiterShared));
    const sim::Boot r = boot(arbiter_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended);
    ASSERT_EQ(r.code, 0u);
    const ArbiterShared s = *arbiter_shared();
    EXPECT_EQ(s.element_forced_off, 0u);
    EXPECT_EQ(s.reset_code, 0u);
    EXPECT_EQ(s.element_after_reset, 1u) << "empty masks switch element 26 on";
    EXPECT_EQ(s.client3_current, 1u);
    const std::string calls(s.calls);
    ASSERT_GT(calls.size(), s.calls_before_retrigger) << calls;
    EXPECT_EQ(calls[s.calls_before_retrigger], 's') << "client 3 started again: " << calls;
    EXPECT_EQ(s.after_withdraw_stopped, 1u) << "console 26 withdrew client 3's request: " << calls;
    EXPECT_EQ(s.res0_requesting_at_590, 1u) << "still requesting";
    EXPECT_GE(s.res0_granted_ms, 600u);
    EXPECT_LE(s.res0_granted_ms, 640u);
}

// ---- line gates and profiles -----------------------------------------------------------------

namespace {

struct GatesShared {
    u32 line_refused;   // the event of gate B's line 31
    u32 slot_b_line, slot_b_mode;
    u32 gate_b_slot_line;
    u32 start_gate_a;   // command 34 at start
    u32 seq_a[4];       // command 34 after each override step of gate A
    u32 seq_b[3];       // command 33 after each of gate B
    u32 route_bit_forced, route_bit_released;
    u32 follow_a_idle, follow_b_idle;   // gate B follows gate A: no carrier
    u32 follow_a_open, follow_b_open;   // with the carrier
    u16 w166[kWords], w167[kWords], w168[kWords], w169[kWords], w88[kWords];
    u32 n166, n167, n168, n169, n88;
    u32 level_on_code, level_off_code;
    u32 features_on[AUDIO_FEATURES], features_off[AUDIO_FEATURES];
    u32 cmd90_on, cmd90_off;
};
GatesShared *gates_shared() { return shared_page<GatesShared>(); }
GatesShared *const g_gates_at_start = gates_shared();

u32 override_step(u32 bit, u32 on, u16 command) {
    audio_post_gate_override(bit, on);
    kthread_delay(20);
    return first_word(command);
}

int gates_scenario() {
    GatesShared &s = *gates_shared();
    if (!settle_on_analogue()) {
        return 1;
    }
    console_on();
    s.line_refused = evlog_test_seen(AUDIO_GATES_EVLOG_LINE) ? 1 : 0;
    s.slot_b_line = in_task(TASK_CP, [] { return dsp_line_slot(1).line; });
    s.slot_b_mode = in_task(TASK_CP, [] { return dsp_line_slot(1).mode; });
    s.gate_b_slot_line = in_task(TASK_CP, [] { return dsp_line_slot(2).line; });
    s.start_gate_a = first_word(34);
    // The profile's records, sent at start.
    keep_words(166, s.w166, &s.n166);
    keep_words(167, s.w167, &s.n167);
    keep_words(168, s.w168, &s.n168);
    keep_words(169, s.w169, &s.n169);
    keep_words(88, s.w88, &s.n88);

    // Gate A forced active, then inactive while active stays set; clearing bit 0 gives active
    // again; clearing bit 1 evaluates (the squelch is closed: inactive).
    s.seq_a[0] = override_step(1, 1, 34);
    s.seq_a[1] = override_step(0, 1, 34);
    s.seq_a[2] = override_step(0, 0, 34);
    s.seq_a[3] = override_step(1, 0, 34);
    // Gate B forced active, then forced off with route request 0 held, then released.
    s.seq_b[0] = override_step(3, 1, 33);
    in_task(TASK_CP, [] { audio_gate_force_b_off(); });
    s.seq_b[1] = first_word(33);
    s.route_bit_forced = in_task(TASK_CP, [] { return audio_gates_view().route_requests & 1u; });
    in_task(TASK_CP, [] { audio_gate_force_release(); });
    s.seq_b[2] = first_word(33);
    s.route_bit_released =
        in_task(TASK_CP, [] { return audio_gates_view().route_requests & 1u; });
    override_step(3, 0, 33);

    // Gate B follows gate A when gate A's line mode is 4 (a configuration no database mode
    // maps to: put in place), gate A with the squelch, gate B's own condition never.
    in_task(TASK_CP, [] {
        AudioConfig c = audio_config(AUDIO_CONFIG_DEFAULT);
        c.a_mode = 4;
        c.a_cond = 1;
        c.b_cond = 5;
        audio_config_put_for_test(1, c);
        audio_select_config(1);
    });
    s.follow_a_idle = first_word(34);
    s.follow_b_idle = first_word(33);
    air("analog 851012500 level -700 carrier on");
    wait_for([] { return last_message() == 1; }, 2000);
    kthread_delay(100);
    s.follow_a_open = first_word(34);
    s.follow_b_open = first_word(33);

    // The level features follow the level applied to the received audio (the receive-audio
    // gate is open): on at 233 and above, off below.
    const u32 n90 = dsp_model_count_of(90);
    s.level_on_code = type("110 233");
    for (u32 i = 0; i < AUDIO_FEATURES; ++i) {
        s.features_on[i] = in_task(TASK_CP, [i] { return u32{audio_feature_applied(i)}; });
    }
    s.cmd90_on = dsp_model_count_of(90) - n90;
    s.level_off_code = type("110 232");
    for (u32 i = 0; i < AUDIO_FEATURES; ++i) {
        s.features_off[i] = in_task(TASK_CP, [i] { return u32{audio_feature_applied(i)}; });
    }
    s.cmd90_off = dsp_model_count_of(90) - n90 - s.cmd90_on;
    air("analog 851012500 carrier off");
    wait_for([] { return last_message() == 3; }, 2000);
    return 0;
}

template <size_t N>
std::vector<u16> kept(const u16 (&w)[N], u32 n) {
    return std::vector<u16>(w, w + (n < N ? n : N));
}

}  // namespace

TEST(AudioChainBoot, LineGatesOverridesFollowingAndTheProfileAndLevelFeatures) {
    std::memset(gates_shared(), 0, sizeof(GatesShared));
    const sim::Boot r = boot(gates_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended);
    ASSERT_EQ(r.code, 0u);
    const GatesShared s = *gates_shared();
    // The configuration: gate B's line 31 refused with its event; gate A's line 9 is the DSP's
    // line 12 in slot B, in mode 1; gate A starts inactive.
    EXPECT_EQ(s.line_refused, 1u);
    EXPECT_EQ(s.slot_b_line, 12u);
    EXPECT_EQ(s.slot_b_mode, 1u);
    EXPECT_EQ(s.gate_b_slot_line, DSP_LINE_OFF) << "no line for gate B";
    EXPECT_EQ(s.start_gate_a, 1u);
    // The override-bit sequences (command 34 for gate A, 33 for gate B: 0 active).
    EXPECT_EQ(s.seq_a[0], 0u) << "forced active";
    EXPECT_EQ(s.seq_a[1], 1u) << "bit 0 wins while set";
    EXPECT_EQ(s.seq_a[2], 0u) << "bit 1 still set: active again";
    EXPECT_EQ(s.seq_a[3], 1u) << "evaluated: the squelch is closed";
    EXPECT_EQ(s.seq_b[0], 0u);
    EXPECT_EQ(s.seq_b[1], 1u);
    EXPECT_EQ(s.route_bit_forced, 1u) << "bit 4 holds route request 0";
    EXPECT_EQ(s.seq_b[2], 0u) << "the base copy's bit 3 again";
    EXPECT_EQ(s.route_bit_released, 0u);
    // Gate B follows gate A through the squelch.
    EXPECT_EQ(s.follow_a_idle, 1u);
    EXPECT_EQ(s.follow_b_idle, 1u);
    EXPECT_EQ(s.follow_a_open, 0u);
    EXPECT_EQ(s.follow_b_open, 0u) << "gate B follows gate A";
    // The output profile at start.
    EXPECT_EQ(kept(s.w166, s.n166), (std::vector<u16>{0x1AAB, 0, 21, 16, 0x0050, 0x0005, 0x04C5,
                                                      0x07AE, 0x001C, 0x0001, 0x0001}));
    EXPECT_EQ(kept(s.w167, s.n167), (std::vector<u16>{0x1AAB, 0x0004, 0x03E8, 0x00F0}));
    EXPECT_EQ(kept(s.w168, s.n168), std::vector<u16>{0x287A});
    EXPECT_EQ(kept(s.w169, s.n169), std::vector<u16>{0x365F});
    EXPECT_EQ(kept(s.w88, s.n88), std::vector<u16>{0});
    // Level 233 switches the features on, 232 off.
    EXPECT_EQ(s.level_on_code, 0u);
    EXPECT_EQ(s.level_off_code, 0u);
    for (u32 i = 0; i < AUDIO_FEATURES; ++i) {
        EXPECT_EQ(s.features_on[i], 1u) << i;
        EXPECT_EQ(s.features_off[i], 0u) << i;
    }
    EXPECT_GE(s.cmd90_on, 1u);
    EXPECT_GE(s.cmd90_off, 1u);
}

// ---- output selection -------------------------------------------------------------------------

namespace {

struct OutputShared {
    u32 start_word;
    u32 ext_code, ext_word, ext_87;
    u32 route_code, route_144, route_selector_msgs;
    u32 back_code, back_word, back_87_sent, back_144, again_87_sent;
    u32 hs_link_up;
    u32 hs_code;
    u32 hs_settled;
    u32 hs_wanted, hs_in_flight, hs_word;
    u32 hs_event;
    u32 hs_144;
};
OutputShared *output_shared() { return shared_page<OutputShared>(); }
OutputShared *const g_output_at_start = output_shared();

int output_scenario() {
    OutputShared &s = *output_shared();
    if (!settle_on_analogue()) {
        return 1;
    }
    console_on();
    s.start_word = in_task(TASK_CP, [] { return audio_out_view().word; });
    // The external loudspeaker comes (event 1, the route kept), then its route is taken (mode 1).
    s.ext_code = type("74 3 1");
    s.ext_word = in_task(TASK_CP, [] { return audio_out_view().word; });
    s.ext_87 = first_word(87);
    s.route_code = type("74 1");
    s.route_144 = first_word(144);
    // It goes, the saved route back.
    u32 n87 = dsp_model_count_of(87);
    s.back_code = type("74 3 0");
    s.back_word = in_task(TASK_CP, [] { return audio_out_view().word; });
    s.back_87_sent = dsp_model_count_of(87) - n87;
    s.back_144 = first_word(144);
    n87 = dsp_model_count_of(87);
    type("74 3 0");
    s.again_87_sent = dsp_model_count_of(87) - n87;

    // A headset link comes up and the headset is asked for: the request goes to the Bluetooth
    // task's headset gateway, which has no headset connected: the connect fails.
    audio_hs_post_link_up(1);
    kthread_delay(50);
    s.hs_link_up = in_task(TASK_CP, [] { return u32{audio_out_view().hs_link_up}; });
    s.hs_code = type("74 3 3");
    s.hs_settled = wait_for([] {
        return in_task(TASK_CP, [] { return u32{audio_out_view().hs_in_flight}; }) == 0;
    }, 3000) ? 1 : 0;
    kthread_delay(50);
    s.hs_wanted = in_task(TASK_CP, [] { return u32{audio_out_view().hs_wanted}; });
    s.hs_in_flight = in_task(TASK_CP, [] { return u32{audio_out_view().hs_in_flight}; });
    s.hs_word = in_task(TASK_CP, [] { return audio_out_view().word; });
    s.hs_event = evlog_test_seen(AUDIO_OUT_EVLOG_HS_CONNECT) ? 1 : 0;
    s.hs_144 = first_word(144);
    return 0;
}

}  // namespace

TEST(AudioChainBoot, OutputSelectionCommands87And144AndAFailedHeadsetConnect) {
    std::memset(output_shared(), 0, sizeof(OutputShared));
    const sim::Boot r = boot(output_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended);
    ASSERT_EQ(r.code, 0u);
    const OutputShared s = *output_shared();
    EXPECT_EQ(s.start_word, AUDIO_OUT_NONE) << "no selection before the first route";
    EXPECT_EQ(s.ext_code, 0u);
    EXPECT_EQ(s.ext_word, AUDIO_OUT_EXTERNAL);
    EXPECT_EQ(s.ext_87, 7512u) << "the external loudspeaker's level in command 87";
    EXPECT_EQ(s.route_code, 0u);
    EXPECT_EQ(s.route_144, 1u) << "the external route";
    EXPECT_EQ(s.back_code, 0u);
    EXPECT_EQ(s.back_word, AUDIO_OUT_INTERNAL);
    EXPECT_EQ(s.back_87_sent, 1u) << "the internal loudspeaker's level";
    EXPECT_EQ(s.again_87_sent, 0u) << "the same selection again sends nothing";
    EXPECT_EQ(s.back_144, 0u);
    // The headset.
    EXPECT_EQ(s.hs_link_up, 1u);
    EXPECT_EQ(s.hs_code, 0u);
    EXPECT_EQ(s.hs_settled, 1u) << "the Bluetooth side completed the request";
    EXPECT_EQ(s.hs_wanted, 0u) << "a failed connect clears the wish";
    EXPECT_EQ(s.hs_in_flight, 0u);
    EXPECT_EQ(s.hs_word, AUDIO_OUT_INTERNAL);
    EXPECT_EQ(s.hs_event, 1u);
    EXPECT_EQ(s.hs_144, 0u);
}

// ---- the subaudible test commands and the DSP's echo -------------------------------------------

namespace {

struct TestsShared {
    u32 report_code, rx_code;
    u32 reports, last_report;  // 370's match reports with the air's 100.0 Hz
    u32 keyed;
    u32 tx_tone_code, tx_type_tone;
    u32 begin_code, tx_t1, begun, end_code, ended, restart_skipped;
    u32 tx_code_code, tx_type_code;
    u32 tx_off_code, tx_type_off;
    u32 echo_on_code, echo_off_code, echo_sent;
    DspEchoStats echo;
};
TestsShared *tests_shared() { return shared_page<TestsShared>(); }
TestsShared *const g_tests_at_start = tests_shared();

int tests_scenario() {
    TestsShared &s = *tests_shared();
    if (!settle_on_analogue()) {
        return 1;
    }
    console_on();
    // The receive tone test with the match report on: the air's 100.0 Hz is reported as a match.
    s.report_code = type("370 1");
    s.rx_code = type("368 1 0 1000 0");
    g_reports = 0;
    air("analog 851012500 level -700 ctcss 100.0 carrier on");
    wait_for([] { return g_reports != 0 && g_last_report == 1; }, 2000);
    s.reports = g_reports;
    s.last_report = static_cast<u32>(g_last_report);
    air("analog 851012500 carrier off");
    kthread_delay(300);
    type("370 0");
    type("368 0");

    // The transmit tests while the side key keys the transmitter on the tone-coded channel (the
    // transmit path holds the tone's encoder).
    sim::panel::press("PTT");
    s.keyed = wait_for([] { return in_task(TASK_CP, [] { return u32{rfctl_tx_keyed()}; }) != 0; },
                       3000) ? 1 : 0;
    s.tx_tone_code = type("366 1 1000 2 3 4");
    s.tx_type_tone = in_task(TASK_CP, [] { return subaud_tx_type(); });
    // The test's begin (15) sends the tone block and starts the tone; its end (16) ends it.
    const u32 begun = dsp_model_count_of(DSP_AN_CMD_TX_TONE_BEGIN);
    const u32 ended = dsp_model_count_of(DSP_AN_CMD_TX_TONE_END);
    s.begin_code = type("15");
    s.tx_t1 = first_word(DSP_AN_CMD_TX_TONE_BLOCK);
    s.begun = dsp_model_count_of(DSP_AN_CMD_TX_TONE_BEGIN) - begun;
    s.end_code = type("16");
    s.ended = dsp_model_count_of(DSP_AN_CMD_TX_TONE_END) - ended;
    // The end asks the RF control to restart the encoder of the transmission, whose path was
    // prepared without the test's encoder: that restart is recorded and skipped, the radio goes on.
    s.restart_skipped =
        wait_for([] { return evlog_test_seen(SUBAUD_EVLOG_TX_NOT_READY); }, 2000) ? 1 : 0;
    s.tx_code_code = type("367 1 23 1 2 3");
    s.tx_type_code = in_task(TASK_CP, [] { return subaud_tx_type(); });
    s.tx_off_code = type("367 0");
    s.tx_type_off = in_task(TASK_CP, [] { return subaud_tx_type(); });
    sim::panel::release("PTT");
    kthread_delay(500);

    // The link echo.
    const u32 sent = dsp_model_count_of(DSP_DIAG_CMD_ECHO);
    s.echo_on_code = type("150 1");
    kthread_delay(300);
    s.echo_off_code = type("150 0");
    kthread_delay(50);
    s.echo_sent = dsp_model_count_of(DSP_DIAG_CMD_ECHO) - sent;
    in_task(TASK_CP, [] { dsp_echo_stats(&tests_shared()->echo); });
    return 0;
}

}  // namespace

TEST(AudioChainBoot, SubaudibleTestCommandsAndTheDspEchoOnTheConsole) {
    std::memset(tests_shared(), 0, sizeof(TestsShared));
    const sim::Boot r = boot(tests_scenario, true);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended);
    ASSERT_EQ(r.code, 0u);
    const TestsShared s = *tests_shared();
    EXPECT_EQ(s.report_code, 0u);
    EXPECT_EQ(s.rx_code, 0u);
    EXPECT_GE(s.reports, 1u) << "370: the decoder's reports on the console";
    EXPECT_EQ(s.last_report, 1u) << "a match";
    ASSERT_EQ(s.keyed, 1u);
    EXPECT_EQ(s.tx_tone_code, 0u);
    EXPECT_EQ(s.tx_type_tone, SUBAUD_TONE);
    EXPECT_EQ(s.begin_code, 0u);
    EXPECT_EQ(s.tx_t1, 1000u) << "366's first value is T1 of command 48";
    EXPECT_EQ(s.begun, 1u) << "command 55";
    EXPECT_EQ(s.end_code, 0u);
    EXPECT_EQ(s.ended, 1u) << "command 57";
    EXPECT_EQ(s.restart_skipped, 1u);
    EXPECT_EQ(s.tx_code_code, 0u);
    EXPECT_EQ(s.tx_type_code, SUBAUD_CODE);
    EXPECT_EQ(s.tx_off_code, 0u);
    EXPECT_EQ(s.tx_type_off, SUBAUD_NONE);
    EXPECT_EQ(s.echo_on_code, 0u);
    EXPECT_EQ(s.echo_off_code, 0u);
    EXPECT_GE(s.echo_sent, 1u) << "command 93";
    EXPECT_GE(s.echo.count, 1u) << "opcode 76 came back";
    EXPECT_EQ(s.echo.errors, 0u);
    EXPECT_EQ(s.echo.timeouts, 0u);
    EXPECT_LE(s.echo.maximum_us, 10'000u) << "within 10 ms";
}

// ---- the DSP's free resources ------------------------------------------------------------------

namespace {

// The DSP's free resources fall to 100: the next poll (once a second) restarts the radio.
int resources_exhausted() {
    if (!boot_settled()) {
        return 1;
    }
    dsp_model_diag().free = {100, 200};
    kthread_delay(2000);
    return 2;
}

}  // namespace

TEST(AudioChainBoot, TheDspsFreeResourcesAt127OrLessRestartTheRadio) {
    const std::string out = testing::TempDir() + std::to_string(getpid()) + "_audio_free.json";
    sim::BoardOptions o;
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, images(false)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(resources_exhausted);
    ASSERT_EQ(r.ended, sim::Ended::FATAL) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(board.boot(files_ready).ended, sim::Ended::RETURNED);  // this start writes "err/1"
    ASSERT_TRUE(copy_err_file(board, out));
    EXPECT_EQ(jq_file(out, ".type").out, "\"error\"");
    EXPECT_EQ(jq_file(out, "[.info1, .info2]").out, "[100,2560]");
}
