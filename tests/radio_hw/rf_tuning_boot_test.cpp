// tests/radio_hw/rf_tuning_boot_test.cpp: the booted radio on the default configuration puts its
// receiver and transmitter where it is asked, through the RF request arbiter and the mode machine,
// against the FPGA model's decode of the bank images it loads: after every completed receive or
// transmit request the decoded frequency is the requested one, across hand-overs between receive
// and transmit, primary and job channels. Equal means within one step of the synthesizer's
// fraction (F / (R x DEN), about 5 Hz): the finest the hardware can put it.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>

#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_txchan.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"

namespace {

enum class Op : u8 { RX_PRIMARY, RX_RELEASE, JOB, JOB_RELEASE, TX, TX_PREPARE, TX_RELEASE, IDLE };

struct Step {
    const char *what;
    Op op;
    u32 freq;  // the channel's frequency for this step (0: as it is)
    u32 code;  // the answer expected
    u32 reason;
};

// Receive primary on A, transmit on T, back to receive, a new primary, a job on J and back, a
// prepared transmission on a new frequency, then idle and the primary released.
constexpr Step kSteps[] = {
    {"receive 851.0125", Op::RX_PRIMARY, 851'012'500, 3, 0},
    {"transmit 806.0125", Op::TX, 806'012'500, 5, 0},
    {"back to receive", Op::IDLE, 0, 0, 0},
    {"receive 852.5125", Op::RX_PRIMARY, 852'512'500, 3, 0},
    {"job on 860.0375", Op::JOB, 860'037'500, 3, 0},
    {"job ends", Op::JOB_RELEASE, 0, 3, 0},
    {"prepare 807.5125", Op::TX_PREPARE, 807'512'500, 3, 0},
    {"transmit after prepare", Op::TX_RELEASE, 0, 5, 0},
    {"receive again", Op::IDLE, 0, 0, 0},
    {"transmit 816.9875", Op::TX, 816'987'500, 5, 0},
    {"back to receive", Op::IDLE, 0, 0, 0},
    {"primary released", Op::RX_RELEASE, 0, 0, 0},
};
constexpr u32 kStepCount = sizeof kSteps / sizeof kSteps[0];

struct Seen {
    u32 answered;
    u32 code;
    u32 reason;
    FpgaRfTuning tuning;
};
struct Results {
    Seen steps[kStepCount];
    u32 log_lines;
};
Results *results() {
    static Results *r = static_cast<Results *>(mmap(nullptr, sizeof(Results),
                                                    PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return r;
}
Results *const g_results_at_start = results();

// The answer of the request under way, written in IO_HI.
std::atomic<u32> g_answered;
std::atomic<u32> g_code;
std::atomic<u32> g_reason;

void rx_done(const RfRxRequestResult *r, const RfRxParams *) {
    g_code = r->code;
    g_reason = r->status;
    g_answered = 1;
}
void tx_done(const RfModeResult *r, const RfTxParams *) {
    g_code = r->code;
    g_reason = r->reason;
    g_answered = 1;
}

// Waits up to 2 s of radio time for the answer; 1 when it came.
u32 wait_answer(void) {
    for (u32 tick = 0; tick < 200 && g_answered == 0; ++tick) {
        kthread_delay(1);
    }
    const u32 got = g_answered;
    g_answered = 0;
    return got;
}

int tune_around() {
    kthread_delay(300);  // the radio is up: the RF section started in the CP task's start hook
    Results *res = results();
    *res = Results{};
    const RfRxParams none{.frequency = 0, .type = 0, .sub_index = RF_RX_SUB_KEEP};
    RfRxChannel *primary = rf_rxchan_create(&none);
    RfRxChannel *job = rf_rxchan_create(&none);
    const RfTxParams tx_none{.frequency = 0, .mode_index = 0, .power_level = 1};
    RfTxChannel *tx = rf_chan_alloc(&tx_none);
    if (primary == nullptr || job == nullptr || tx == nullptr) {
        return 1;
    }
    for (u32 i = 0; i < kStepCount; ++i) {
        const Step &s = kSteps[i];
        if (s.freq != 0) {
            if (s.op == Op::TX || s.op == Op::TX_PREPARE) {
                rf_chan_configure(tx, tx_done, s.freq, 0, 1);
            } else {
                rf_rxchan_configure(s.op == Op::JOB ? job : primary, rx_done, s.freq, 1,
                                    RF_RX_SUB_KEEP, 0);
            }
            if (wait_answer() == 0 || g_code != 8 || g_reason != 0) {
                return 100 + static_cast<int>(i);
            }
        }
        switch (s.op) {
        case Op::RX_PRIMARY: rf_post_chan_request(primary, rx_done); break;
        case Op::RX_RELEASE: rf_post_chan_release(primary, rx_done); break;
        case Op::JOB: rf_post_job_request(job, rx_done); break;
        case Op::JOB_RELEASE: rf_post_job_release(job, rx_done); break;
        case Op::TX: rf_request_tx(tx, tx_done); break;
        case Op::TX_PREPARE: rf_request_tx_prepare(tx, tx_done); break;
        case Op::TX_RELEASE: rf_request_tx_release(tx, tx_done); break;
        case Op::IDLE: rf_request_idle(tx, tx_done); break;
        }
        Seen &seen = res->steps[i];
        seen.answered = wait_answer();
        seen.code = g_code;
        seen.reason = g_reason;
        seen.tuning = fpga_rf_model_tuning();
    }
    res->log_lines = static_cast<u32>(fpga_rf_model_log().size());
    return 0;
}

// |got - wanted| within one fraction step.
testing::AssertionResult on(u64 got, u32 wanted, u32 step_hz) {
    const u64 diff = got > wanted ? got - wanted : wanted - got;
    if (step_hz != 0 && diff <= step_hz) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << got << " Hz against " << wanted << " Hz (step " << step_hz
                                       << " Hz)";
}

TEST(RfTuningBoot, EveryRequestEndsWithTheDecodedFrequencyTheOneAskedFor) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(tune_around);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    ASSERT_EQ(b.code, 0u) << "a configuration was not answered {8, 0}";
    const Results &r = *results();
    u32 rx_wanted = 0;
    u32 tx_wanted = 0;
    for (u32 i = 0; i < kStepCount; ++i) {
        const Step &s = kSteps[i];
        const Seen &seen = r.steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << ": " << s.what);
        ASSERT_EQ(seen.answered, 1u);
        EXPECT_EQ(seen.code, s.code);
        EXPECT_EQ(seen.reason, s.reason);
        const FpgaRfTuning &t = seen.tuning;
        switch (s.op) {
        case Op::RX_PRIMARY:
            rx_wanted = s.freq;
            break;
        case Op::JOB:
            EXPECT_TRUE(t.rx_valid);
            EXPECT_TRUE(on(t.rx_hz, s.freq, t.rx_step_hz)) << "the job's channel";
            continue;
        case Op::TX:
        case Op::TX_PREPARE:
            tx_wanted = s.freq;
            break;
        default:
            break;
        }
        EXPECT_TRUE(t.rx_valid);
        EXPECT_TRUE(on(t.rx_hz, rx_wanted, t.rx_step_hz)) << "the receiver";
        const bool on_air = seen.code == 5;
        EXPECT_EQ(t.on_air, on_air);
        if (on_air) {
            EXPECT_TRUE(t.tx_valid);
            EXPECT_TRUE(on(t.tx_hz, tx_wanted, t.tx_step_hz)) << "the transmitter";
        }
    }
    EXPECT_GT(r.log_lines, kStepCount) << "every change is in the tuning log";
}

}  // namespace
