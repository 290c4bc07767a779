// tests/system/p25_call_boot_test.cpp: the conventional P25 call in the booted radio, against
// the air around it (sim/air): the default configuration's home channel through its repeater.
// - A received call (HDU, LDU1/LDU2, TDU; source 1234, talkgroup 1): the DSP reports the
//   preamble and sync, the voice header's block is handed out, the link control lands in the
//   call fields of the P25 channel state, the receive audio reaches the loudspeaker while the call
//   lasts and is cut once the terminator and the loss of sync came.
// - A transmitted call (0x1804 as the radio services send it, then 0x1806): the units go out on
//   the repeater's input, the air decodes the LDU1's link control in group form with talkgroup 1,
//   the own unit id and the low-speed data 0xDEAD, the TDU ends it and the repeater plays the
//   call back on its output.
// - A DSP that never reports its transmit path ready keeps the transmission open: transmit
//   timer T2 (10 s) stops the radio, and the crash record "err/1" names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_conv.h"
#include "callctl/sess_mode.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/crash.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/err_record.h"
#include "storage/fs_volume.h"
#include "tests/runtime/jq.h"
#include "tests/storage/fs_client_helpers.h"

namespace {

constexpr u32 kRepeaterOut = 851'025'000;

// What the boot's scenario saw, shared with the test's process.
struct Shared {
    u32 step;             // how far the scenario came
    u32 tuned_hz;         // the air's tuned frequency once the channel settled
    u32 starts;           // receive starts (command 96) by then
    u8 audible_before;
    u8 audible_during;
    u8 audible_after;
    u32 source;
    u16 talkgroup;
    u32 call_kind;
    u8 copied;
    u32 captures;
    char lines[16][160];  // matching lines of the air log or the captures
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// The channel settled and the receiver asks the DSP for units.
bool channel_ready(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return false;
    }
    s.step = 10;  // settled, protocol mode 1 not active
    if (!wait_for([] { return sess_get_active_mode() == 1; }, 5'000)) {
        return false;
    }
    s.step = 11;  // mode 1 active, no receive start yet
    if (!wait_for([] { return dsp_model_count_of(96) > 0; }, 5'000)) {
        return false;
    }
    s.tuned_hz = sim::air::tuned_hz();
    s.starts = dsp_model_count_of(96);
    s.step = 1;
    return true;
}

// In the CP task, which owns the P25 channel state: the call fields.
void copy_call_fields(void *) {
    Shared &s = *shared();
    const P25ChannelState *st = cp_chanstate_get();
    s.source = st->rx_source_unit;
    s.talkgroup = st->rx_talkgroup;
    s.call_kind = st->rx_call_kind;
    s.copied = 1;
}

// The user's volume as the radio services send it: {u8 level, u8 kind 0}.
void send_volume(u8 level) {
    u8 raw[12] = {};
    const TaskMessage head{12, 0x1832, MSG_KIND_INLINE};
    std::memcpy(raw, &head, sizeof head);
    raw[8] = level;
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(raw));
}

int received_call(void) {
    Shared &s = *shared();
    if (!channel_ready()) {
        return 1;
    }
    send_volume(20);
    s.audible_before = dsp_model_audible() ? 1 : 0;
    dsp_model_clear_trace();
    if (!air("play call tg=1 src=1234 for 2 s")) {
        return 2;
    }
    kthread_delay(70);  // 700 ms: the header and two voice frames
    s.audible_during = dsp_model_audible() ? 1 : 0;
    msg_post_call(TASK_CP, copy_call_fields);
    wait_for([] { return shared()->copied != 0; }, 100);
    kthread_delay(250);  // past the TDU (2.2 s after the start) and the loss of sync
    s.audible_after = dsp_model_audible() ? 1 : 0;
    s.step = 2;
    std::vector<std::string> text = sim::air::log_lines();
    const std::vector<std::string> &trace = dsp_model_trace();
    text.insert(text.end(), trace.begin(), trace.end());
    keep_first_lines(shared()->lines, text, {"dsp< op 47", "dsp< op 43", "dsp< op 24 class 0 result 0", "HDU nac=293",
                "dsp< op 46", "audio audible", "audio silent"});
    return 0;
}

// A transmission request or end as the radio services send it: {type 0, word}, the word holding
// the client kind (the services' operation slot 3) in its top byte and the operation type (4, a
// voice call) in bits 18 to 21, the class group by which the end finds its requester.
void send_tx(MessageId id) {
    u8 raw[16] = {};
    const TaskMessage head{16, id, MSG_KIND_INLINE};
    std::memcpy(raw, &head, sizeof head);
    const u32 word = 3u << 24 | 4u << 18;
    std::memcpy(raw + 12, &word, 4);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(raw));
}

int transmitted_call(void) {
    Shared &s = *shared();
    if (!channel_ready()) {
        return 1;
    }
    send_tx(0x1804);
    kthread_delay(150);  // 1.5 s of voice
    send_tx(0x1806);
    kthread_delay(200);
    s.step = 2;
    s.captures = static_cast<u32>(sim::air::captures().size());
    std::vector<std::string> text;
    for (const sim::air::AirCapture &c : sim::air::captures()) {
        text.push_back(c.text);
    }
    const std::vector<std::string> log = sim::air::log_lines();
    text.insert(text.end(), log.begin(), log.end());
    keep_first_lines(shared()->lines, text, {"HDU nac=293", "LDU1 nac=293 LC group tg=1 src=1001", "lsd=DEAD", "TDU nac=293",
                "air 851.025000 LDU1 nac=293 LC group tg=1 src=1001"});
    return 0;
}

int stuck_transmission(void) {
    if (!channel_ready()) {
        return 1;
    }
    send_tx(0x1804);
    kthread_delay(1200);  // T2 ends the boot before this
    return 2;
}

std::string g_err;  // the host file the crash record is read into

class P25CallBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;

    void boot_with(const char *scenario_file) {
        std::memset(shared(), 0, sizeof(Shared));
        sim::BoardOptions o;
        o.air_scenario = sim::air::scenario_dir() + "/" + scenario_file;
        board.emplace(o);
        ASSERT_EQ(codeplug::program(*board, codeplug::default_images()).ended,
                  sim::Ended::RETURNED);
    }
    static std::string line(u32 i) { return shared()->lines[i]; }
};

TEST_F(P25CallBoot, AReceivedCallOpensTheGateAndItsEndClosesIt) {
    boot_with("default.air");
    const sim::Boot r = board->boot(received_call);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "10: mode 1 never became active; 11: the receiver never started";
    EXPECT_LE(s.tuned_hz > kRepeaterOut ? s.tuned_hz - kRepeaterOut : kRepeaterOut - s.tuned_hz,
              sim::air::AIR_TUNE_TOLERANCE_HZ);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_FALSE(line(i).empty()) << "air log item " << i;
    }
    EXPECT_EQ(s.source, 1234u);
    EXPECT_EQ(s.talkgroup, 1u);
    EXPECT_EQ(s.call_kind, 1u) << "group voice";
    EXPECT_EQ(s.audible_before, 0);
    EXPECT_EQ(s.audible_during, 1);
    EXPECT_FALSE(line(5).empty()) << "the DSP trace says audible";
    EXPECT_EQ(s.audible_after, 0);
    EXPECT_FALSE(line(6).empty()) << "and silent again";
}

TEST_F(P25CallBoot, ATransmittedCallIsDecodedOnTheAirAndTheRepeaterEchoesIt) {
    boot_with("default.air");
    const sim::Boot r = board->boot(transmitted_call);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "10: mode 1 never became active; 11: the receiver never started";
    EXPECT_GT(s.captures, 3u);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_FALSE(line(i).empty()) << "capture or echo item " << i;
    }
}

TEST_F(P25CallBoot, ATransmissionTheDspNeverReadiesEndsInTheT2Fatal) {
    g_err = testing::TempDir() + std::to_string(getpid()) + "_p25_err1.json";
    boot_with("t2_fatal.air");
    const sim::Boot r = board->boot(stuck_transmission);
    ASSERT_EQ(r.ended, sim::Ended::FATAL) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(board->boot(files_ready).ended, sim::Ended::RETURNED);
    ASSERT_TRUE(copy_err_file(*board, g_err));
    EXPECT_EQ(jq_file(g_err, ".type").out, "\"error\"");
    EXPECT_EQ(jq_file(g_err, ".info1").out, std::to_string(CP_CONV_FATAL_T2));
}

}  // namespace
