// tests/system/analog_ctcss_boot_test.cpp: the booted radio on an analogue channel programmed
// for CTCSS (the default configuration with channel 0, 851.0125 MHz simplex, on the subaudible
// tone of index 4, 100.0 Hz, both ways), in virtual time. Nothing is typed on the console: the
// channel's activation sets up its squelch and its subaudible block. Shown: both sides take the
// channel's tone, and the receive tone block (command 47) carries 100.0 Hz; the side key's press
// transmits on the channel with its tone: the transmit tone block (command 48) with 100.0 Hz and
// the tone's start (55); the release ends it (57). Receiving, with the air simulator attached
// (without it the DSP model measures the noise floor, -1300, on every frequency): the air's
// carrier with 100.0 Hz at -700 matches the channel's tone, opens the squelch (0x0C33 to PERS)
// and the gate, and the audio is audible; the carrier's end gives 0x0C34; 94.8 Hz opens the
// squelch on the carrier but not the decoder, and the audio stays silent. Windows: the DSP trace
// and the air log.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "callctl/chan_record.h"
#include "callctl/feat_rxgate.h"
#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/regs/dsp_analog.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

constexpr u16 kAnalogueChannel = 0;
constexpr u32 kHz = 851'012'500;

struct Phase {
    u32 match;        // the decoder's match state
    u32 message;      // the last squelch message to PERS: 1 open (0x0C33), 3 closed (0x0C34)
    u32 audible;      // "audio audible" lines in the DSP trace so far
    u32 gate_closed;  // the receive-audio gate
};
struct Shared {
    u32 selected;
    u32 rx_type, tx_type;
    u32 rx_tone;       // R1 of the last command 47, tenths of a hertz
    u32 tx_block;      // commands 48 while keyed
    u32 tx_t1;         // T1 of the last command 48
    u32 begun, ended;  // commands 55 while keyed and 57 after the release
    u32 keyed;
    Phase tone_on;   // the air's carrier with 100.0 Hz
    Phase tone_off;  // the carrier gone
    Phase wrong;     // the carrier with 94.8 Hz
    u32 level;       // the DSP's level on the channel with the carrier on
    bool done;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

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

// The first u16 of the last DSP command of that number; 0xFFFFFFFF when none was sent.
u32 last_word(u16 command) {
    u32 v = 0xFFFFFFFF;
    for (const DspModelRequest &q : dsp_model_requests()) {
        if (q.command == command && !q.args.empty() && q.args[0].data.size() >= 2) {
            v = be16_get(q.args[0].data.data());
        }
    }
    return v;
}

u32 audible_lines(void) {
    u32 n = 0;
    for (const std::string &l : dsp_model_trace()) {
        n += l.find("audio audible") != std::string::npos ? 1 : 0;
    }
    return n;
}

u32 last_message(void) {
    return in_task(TASK_CP, [] { return rf_sql_last_message(); });
}

Phase look(void) {
    Phase p{};
    p.match = in_task(TASK_CP, [] { return subaud_rx_match_state(); });
    p.message = last_message();
    p.audible = audible_lines();
    p.gate_closed = in_task(TASK_CP, [] { return feat_rxgate_closed(); });
    return p;
}

int scenario() {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    select(kAnalogueChannel);
    s.selected = wait_for([] { return chan_get_current_channel() == kAnalogueChannel &&
                                      sess_get_rx_frequency() == kHz; },
                          5000) ? 1 : 0;
    kthread_delay(300);
    s.rx_type = in_task(TASK_CP, [] { return subaud_rx_type(); });
    s.tx_type = in_task(TASK_CP, [] { return subaud_tx_type(); });
    s.rx_tone = last_word(DSP_AN_CMD_RX_TONE_BLOCK);

    // The side key: a transmission on the channel, with its tone.
    const u32 blocks = dsp_model_count_of(DSP_AN_CMD_TX_TONE_BLOCK);
    static u32 begun, ended;
    begun = dsp_model_count_of(DSP_AN_CMD_TX_TONE_BEGIN);
    ended = dsp_model_count_of(DSP_AN_CMD_TX_TONE_END);
    sim::panel::press("PTT");
    s.keyed = wait_for([] { return dsp_model_count_of(DSP_AN_CMD_TX_TONE_BEGIN) != begun; }, 3000)
                  ? 1 : 0;
    kthread_delay(500);
    s.tx_block = dsp_model_count_of(DSP_AN_CMD_TX_TONE_BLOCK) - blocks;
    s.tx_t1 = last_word(DSP_AN_CMD_TX_TONE_BLOCK);
    s.begun = dsp_model_count_of(DSP_AN_CMD_TX_TONE_BEGIN) - begun;
    sim::panel::release("PTT");
    wait_for([] { return dsp_model_count_of(DSP_AN_CMD_TX_TONE_END) != ended; }, 3000);
    kthread_delay(500);
    s.ended = dsp_model_count_of(DSP_AN_CMD_TX_TONE_END) - ended;

    // Receiving on the channel's own tone: nothing typed, the programming set the decoder up.
    {
        alignas(8) u8 m[12] = {};  // the user's volume up (the level control's message)
        const TaskMessage head{sizeof m, 0x1832, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[8] = 128;
        msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m));
    }
    kthread_delay(300);
    air("analog 851012500 level -700 ctcss 100.0 carrier on");
    wait_for([] { return last_message() == 1 && audible_lines() != 0; }, 2000);
    kthread_delay(100);
    s.level = static_cast<u32>(static_cast<s32>(dsp_model_level_now()));
    s.tone_on = look();

    air("analog 851012500 carrier off");
    wait_for([] { return last_message() == 3; }, 2000);
    kthread_delay(200);
    s.tone_off = look();

    air("analog 851012500 ctcss 94.8 carrier on");
    wait_for([] { return last_message() == 1; }, 2000);
    kthread_delay(500);
    s.wrong = look();
    s.done = true;
    return 0;
}

void insert_after(std::string *text, const std::string &after, const std::string &anchor,
                  const std::string &what) {
    const size_t from = text->find(after);
    ASSERT_NE(from, std::string::npos) << after;
    const size_t at = text->find(anchor, from);
    ASSERT_NE(at, std::string::npos) << anchor;
    text->insert(at, what);
}

// The default configuration with channel 0 on tone index 4 (100.0 Hz) both ways: transmit and
// receive types 1, transmit and receive indices 4.
std::string description() {
    std::ifstream in(codeplug::default_path());
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    insert_after(&text, "record 5 ", "    24 = 0\n",
                 "    20 = 1\n    21 = 1\n    22 = 4\n    23 = 4\n");
    return text;
}

}  // namespace

TEST(AnalogCtcssBoot, AProgrammedCtcssChannelTakesItsToneReceivesOnItAndTransmitsIt) {
    std::memset(shared(), 0, sizeof(Shared));
    codeplug::Description d;
    std::string error;
    ASSERT_TRUE(codeplug::parse(description(), &d, &error)) << error;
    codeplug::Images images;
    ASSERT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << r.code;
    ASSERT_EQ(r.code, 0u);
    const Shared s = *shared();
    ASSERT_TRUE(s.done);
    ASSERT_EQ(s.selected, 1u);
    // The channel's programming, not the console, set both sides up.
    EXPECT_EQ(s.rx_type, SUBAUD_TONE);
    EXPECT_EQ(s.tx_type, SUBAUD_TONE);
    EXPECT_EQ(s.rx_tone, 1000u) << "100.0 Hz in command 47";
    // The transmission carries the channel's tone.
    EXPECT_EQ(s.keyed, 1u);
    EXPECT_GE(s.tx_block, 1u);
    EXPECT_EQ(s.tx_t1, 1000u) << "T1 of command 48";
    EXPECT_GE(s.begun, 1u);
    EXPECT_GE(s.ended, 1u);
    // Receiving: the air's 100.0 Hz matches the channel's tone, the squelch opens (0x0C33), the
    // gate opens and the audio is audible; the carrier's end closes the squelch (0x0C34); 94.8 Hz
    // opens the squelch on the carrier but not the decoder, and the audio stays silent.
    EXPECT_EQ(static_cast<s32>(s.level), -700) << "the DSP's level on the tuned channel";
    EXPECT_EQ(s.tone_on.match, SUBAUD_MATCH);
    EXPECT_EQ(s.tone_on.message, 1u) << "0x0C33 to the PERS task";
    EXPECT_EQ(s.tone_on.gate_closed, 0u);
    EXPECT_GE(s.tone_on.audible, 1u);
    EXPECT_EQ(s.tone_off.message, 3u) << "0x0C34 to the PERS task";
    EXPECT_EQ(s.wrong.message, 1u);
    EXPECT_EQ(s.wrong.match, SUBAUD_NO_MATCH);
    EXPECT_EQ(s.wrong.gate_closed, 1u);
    EXPECT_EQ(s.wrong.audible, s.tone_off.audible) << "no audible audio on 94.8 Hz";
}
