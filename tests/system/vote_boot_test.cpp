// tests/system/vote_boot_test.cpp: the vote scan in the booted radio, in virtual time, against the
// air around it (sim/air). The configuration's voting list (list 0) gets a third member: channels
// 0, 1 and 3 are conventional P25 channels of network 1 (851.0125, 851.025 and 851.06875 MHz)
// behind channel-list entries 0, 1 and 2, and the list is set up for a full digital preamble
// (the check on, 1,000 ms). The air carries carriers at -100.0 and -105.0 dBm on the first two and
// a call at -95.5 dBm on the third. The vote status lines are switched on (message 0x1855) to
// serial port 1 (port 1), whose far side the test reads. Shown: the start writes
// "VS:Full Digital Preamble" and the first sample line carries the first channel's level from the
// air ("SC:00:I:100:A:N:08": a carrier opens the squelch, no P25 activity there). The sampler then
// tunes the second channel while the mode hand-over of the first load still runs: the channel
// manager refuses, the services select it again 100 ms later, and the sampler waits for that load
// instead of ending the vote scan, so the second and third channels get their sample lines too.
// Each sample's 25 ms time limit starts once the hand-over to P25 conventional mode has ended, so
// the call on the third channel is seen ("SC:02:V:096:A:N:08": valid; the carrier opens the
// squelch of the digital channel before the DSP finds the call), ranks it first ("CR:2") and the
// selector locks on it ("CC:02"): its own tune, refused during the same hand-over, goes on with
// the services' load. After the call the sampler goes round the channels again, and the sample
// lines come one pass a period (5 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "callctl/scan_control.h"
#include "callctl/vote_body.h"
#include "callctl/vote_table.h"
#include "platform/hw/uart_model.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr unsigned kUnit = 0;  // serial port 1's UART
constexpr u32 kPort = 1;       // serial port 1's port number
constexpr u32 kPeriodS = 5;

struct Shared {
    u32 settled;
    u64 sc_on_ms;  // the periodic SC lines switched on (virtual time)
    u64 end_ms;
    char sent[16384];
    u32 sent_n;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// Replaces what in cfg; false when it is not there.
bool swap(std::string *cfg, const std::string &what, const std::string &with) {
    const size_t at = cfg->find(what);
    if (at == std::string::npos) {
        return false;
    }
    cfg->replace(at, what.size(), with);
    return true;
}

std::string configuration() {
    std::string cfg = codeplug::default_text();
    const std::string p25 = "    19 = 1\n    24 = 1\n    34 = 0x293\n    35 = 0x293\n    37 = 0\n";
    const bool ok =
        // Channel 0: conventional P25 on network 1, simplex.
        swap(&cfg, "    15 = 851012500\n    16 = 851012500\n    19 = 0\n    24 = 0\n",
             "    15 = 851012500\n    16 = 851012500\n" + p25) &&
        // Channel 3: the same at 851.06875 MHz.
        swap(&cfg, "  instance 3\n    15 = 806068750\n    16 = 851068750\n    19 = 1\n    24 = 2\n",
             "  instance 3\n    3 = 1\n    15 = 851068750\n    16 = 851068750\n" + p25) &&
        // Entry 2 on channel 3.
        swap(&cfg, "  instance 2                    # zone 3 \"South\"\n    0 = 3\n    1 = 1\n",
             "  instance 2\n    0 = 3\n    1 = 3\n") &&
        // The voting list's chain: items 1 (entry 0), 2 (entry 1), 4 (entry 2).
        swap(&cfg, "  instance 2\n    1 = 1\n    2 = 1\n", "  instance 2\n    1 = 1\n    2 = 4\n") &&
        swap(&cfg, "  instance 3\n    1 = 0\n    2 = 3\n    5 = 1\n",
             "  instance 3\n    1 = 0\n    2 = 3\n    5 = 1\n  instance 4\n    1 = 2\n    2 = 1\n") &&
        // A full digital preamble: the check on, 1,000 ms (a 16-bit field).
        swap(&cfg, "  fields 36-48 bits 8\n",
             "  fields 36-38 bits 8\n  field 39 bits 16\n  fields 40-48 bits 8\n") &&
        swap(&cfg, "  instance 0                    # \"Zone 1\": the two channel-list entries\n"
                   "    2 = 1\n",
             "  instance 0\n    2 = 1\n    38 = 1\n    39 = 1000\n");
    return ok ? cfg : "";
}

void send_status_config(u32 selector, u32 period_s) {
    alignas(4) u8 m[24] = {};
    *reinterpret_cast<TaskMessage *>(m) =
        TaskMessage{sizeof m, VOTE_MSG_STATUS_CONFIG, MSG_KIND_INLINE};
    std::memcpy(m + 8, &selector, 4);
    m[12] = 1;
    std::memcpy(m + 16, &period_s, 4);
    std::memcpy(m + 20, &kPort, 4);
    msg_send_copy(TASK_CP, reinterpret_cast<TaskMessage *>(m));
}

void take_lines() {
    Shared &s = *shared();
    const std::string got = uart_model_test_take_sent(kUnit);
    const size_t room = sizeof s.sent - s.sent_n;
    const size_t n = std::min(room, got.size());
    std::memcpy(s.sent + s.sent_n, got.data(), n);
    s.sent_n += static_cast<u32>(n);
}

int scenario() {
    Shared &s = *shared();
    s.settled = boot_settled() ? 1 : 0;
    if (s.settled == 0) {
        return 1;
    }
    air("channel 851.0125 rssi -1000 nac 0x293");
    air("channel 851.025 rssi -1050 nac 0x293");
    air("channel 851.06875 rssi -955 nac 0x293");
    air("carrier 851.0125 on");
    air("carrier 851.025 on");
    air("play call tg=1 src=77 for 30 s on 851.06875 nac 0x293");
    uart_model_test_take_sent(kUnit);
    for (u32 selector : {VOTE_SEL_VS, VOTE_SEL_CR, VOTE_SEL_CCRT}) {
        send_status_config(selector, 0);
    }
    send_status_config(VOTE_SEL_SC, kPeriodS);
    s.sc_on_ms = sys_time_ms();
    kthread_delay(100);
    alignas(4) u8 start[12] = {};
    *reinterpret_cast<TaskMessage *>(start) =
        TaskMessage{sizeof start, SCAN_MSG_START_RESUME, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, reinterpret_cast<TaskMessage *>(start));  // list 0, entry 0
    for (u32 t = 0; t < 1200; ++t) {  // two minutes (ticks of 10 ms)
        kthread_delay(10);
        take_lines();
    }
    s.end_ms = sys_time_ms();
    return 0;
}

std::vector<std::string> lines_of(const Shared &s) {
    std::vector<std::string> lines;
    std::string line;
    for (u32 i = 0; i < s.sent_n; ++i) {
        line += s.sent[i];
        if (s.sent[i] == '\r') {
            const size_t at = line.find_first_of("VCSRI");
            lines.push_back(at == std::string::npos ? line : line.substr(at));
            line.clear();
        }
    }
    return lines;
}

}  // namespace

TEST(VoteBoot, AVotingListStartsOnAFullPreambleAndItsStatusLinesReachTheSerialPort) {
    const std::string cfg = configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration moved";
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    o.uarts[kUnit] = {UartFarKind::TEST};
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    ASSERT_EQ(s.settled, 1u);
    const std::vector<std::string> lines = lines_of(s);
    std::string all;
    for (const std::string &l : lines) {
        all += l + "|";
    }
    auto has = [&](const std::string &want) {
        return std::find(lines.begin(), lines.end(), want) != lines.end();
    };
    EXPECT_TRUE(has("VS:Full Digital Preamble\r")) << all;
    EXPECT_TRUE(has("SC:00:I:100:A:N:08\r")) << all;
    EXPECT_TRUE(has("SC:01:I:105:A:N:08\r")) << all;
    EXPECT_TRUE(has("SC:02:V:096:A:N:08\r")) << all;
    // The third channel's call ranks it first and the selector locks on it.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("CR:2", 0) == 0; }))
        << all;
    EXPECT_TRUE(has("CC:02\r")) << all;
    // The call ends after 30 s and the sampler goes round the three channels again. With a
    // period of 5 s a pass of sample lines opens with channel 0's line and the next channel-0
    // sample closes it until the period timer turns the lines on again: channel 0's line at most
    // once a period, and it keeps coming.
    const auto passes = std::count_if(lines.begin(), lines.end(), [](const std::string &l) {
        return l.rfind("SC:00", 0) == 0;
    });
    const u64 periods = (s.end_ms - s.sc_on_ms) / (kPeriodS * 1000) + 1;
    EXPECT_LE(static_cast<u64>(passes), periods) << all;
    EXPECT_GE(passes, 4) << all;
}

// ---- a programmed voting list longer than the table -------------------------------------------

namespace {

// List 0's chain through items 4 to 54: 51 members alternating entries 0 and 1.
std::string long_list_configuration() {
    std::string cfg = codeplug::default_text();
    std::string items = "  instance 3\n    1 = 0\n    2 = 3\n    5 = 1\n";
    for (u32 i = 4; i <= 54; ++i) {
        items += "  instance " + std::to_string(i) + "\n    1 = " + std::to_string(i % 2) +
                 "\n    2 = " + std::to_string(i == 54 ? 4 : i + 1) + "\n";
    }
    const bool ok =
        swap(&cfg, "  instance 3\n    1 = 0\n    2 = 3\n    5 = 1\n", items) &&
        swap(&cfg, "  instance 0                    # \"Zone 1\": the two channel-list entries\n"
                   "    2 = 1\n    25 = 1\n",
             "  instance 0\n    2 = 1\n    25 = 4\n");
    return ok ? cfg : "";
}

struct LongList {
    u32 settled;
    u32 channels;
    u32 entry_49;
    u32 recorded;
};
LongList *long_list() { return shared_page<LongList>(); }
LongList *const g_long_list_at_start = long_list();

int start_the_long_list() {
    LongList &s = *long_list();
    s.settled = boot_settled() ? 1 : 0;
    if (s.settled == 0) {
        return 1;
    }
    alignas(4) u8 start[12] = {};
    *reinterpret_cast<TaskMessage *>(start) =
        TaskMessage{sizeof start, SCAN_MSG_START_RESUME, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, reinterpret_cast<TaskMessage *>(start));  // list 0, entry 0
    kthread_delay(200);
    s.channels = in_task(TASK_CP, [] { return u32{vote_get_count()}; });
    s.entry_49 = in_task(TASK_CP, [] { return u32{vote_channel_entry(49)}; });
    s.recorded = evlog_test_seen(VOTE_EVLOG_LONG_LIST) ? 1 : 0;
    kthread_delay(3000);  // the vote scan goes on over the 50
    return 0;
}

}  // namespace

TEST(VoteBoot, AVotingListOfFiftyOneMembersVotesOverItsFirstFifty) {
    const std::string cfg = long_list_configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration moved";
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    *long_list() = LongList{};
    const sim::Boot r = board.boot(start_the_long_list);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const LongList s = *long_list();
    ASSERT_EQ(s.settled, 1u);
    EXPECT_EQ(s.channels, 50u);
    EXPECT_EQ(s.entry_49, 1u) << "item 53, the 50th in chain order";
    EXPECT_EQ(s.recorded, 1u);
}
