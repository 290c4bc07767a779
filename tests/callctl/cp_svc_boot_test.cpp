// tests/callctl/cp_svc_boot_test.cpp: the call-processing services in radios booted with the
// default configuration: a ninth waiting service takes the oldest one's place and the radio runs
// on; a service whose start a running CP job blocks for eight attempts (every 100 ms) while the
// DSP never answers the job stops the radio, read from the crash record "err/1" with the host
// inspector and jq.
#include <unistd.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/cp_job.h"
#include "callctl/cp_svc.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/crash.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "tests/runtime/jq.h"
#include "tests/storage/fs_client_helpers.h"

namespace {

void nothing(u32, u32) {}

template <typename Done>
bool wait_for(Done done, u32 ms) {
    for (u32 t = 0; t < ms && !done(); t += KCLOCK_TICK_MS) {
        kthread_delay(1);
    }
    return done();
}

void wait_settled() {
    wait_for([] { return chan_manager_view_for_tests().settled != 0; }, 20'000);
}

// Ten selections in a row: one runs, eight wait, the tenth is the ninth waiting one. The first
// waiting one (the second submitted) has its own completion. Returns 100 + what the first waiting
// one heard (1: superseded at once, 2: anything else) * 10 + the number of superseded ends heard
// during the submissions.
u32 g_superseded;
u32 g_first_heard;
void count_superseded(u32 ok, u32 detail) { g_superseded += (ok == 0 && detail == 2) ? 1 : 0; }
void first_waiting(u32 ok, u32 detail) {
    g_first_heard = (ok == 0 && detail == 2) ? 1 : 2;
    count_superseded(ok, detail);
}

int ten_selections() {
    wait_settled();
    msg_post_call(TASK_CP, [](void *) {
        for (u32 i = 0; i < 10; ++i) {
            const CpSvcSelect select{1, i == 1 ? first_waiting : count_superseded, 0, 0};
            (void)cp_svc_submit(CP_SVC_SELECT, &select);
        }
    });
    kthread_delay(5);  // the submissions have run
    const u32 during = g_superseded;
    const u32 first = g_first_heard;
    kthread_delay(3'000);  // the eight waiting ones run, the radio goes on
    return static_cast<int>(100 + first * 10 + during);
}

void job_done(u32, u32, u8, s16) {}

// A measurement job waits for the DSP, which never answers; the transmit frequency service
// finds it running at each of its eight attempts.
int blocked_by_a_job() {
    wait_settled();
    dsp_model_knobs().withhold_opcode.set(57);
    dsp_model_knobs().withhold_opcode.set(58);
    msg_post_call(TASK_CP, [](void *) {
        const CpJobDescriptor job{851'025'000, 0, 0, job_done, 0, 1, 0, 0};
        cp_job_submit(&job);
        const CpSvcTxFreq tx{806'025'000, nothing, 0};
        (void)cp_svc_submit(CP_SVC_TX_FREQ, &tx);
    });
    kthread_delay(300);
    return 0;  // not reached
}

int ready() {
    fsclient::wait_ready();
    return 0;
}

// The crash record of the last fatal, through the host inspector, as jq answers filter.
std::string crash_record(sim::Board &board, const char *filter) {
    const std::string out = testing::TempDir() + std::to_string(getpid()) + "_cpsvc_err1.json";
    EXPECT_EQ(board.boot(ready).ended, sim::Ended::RETURNED);  // this start writes "err/1"
    const std::vector<u8> volume = fsinspect::volume_from_file(board.state_dir() + "/flash.img",
                                                               FS_VOLUME, FS_BLOCK_LAST + 1);
    fsinspect::RamVolume ram(volume);
    const std::optional<std::vector<u8>> file = fsinspect::cat(ram.dev(), ERRDUMP_FILE);
    if (!file.has_value()) {
        return "no err/1";
    }
    fsclient::put_host_file(out, std::string(file->begin(), file->end()));
    return jq_file(out, filter).out;
}

sim::Board &programmed(sim::Board &board) {
    EXPECT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    return board;
}

}  // namespace

TEST(CpSvcBoot, TheNinthWaitingServiceSupersedesTheOldestAndTheRadioRunsOn) {
    sim::Board board;
    programmed(board);
    const sim::Boot b = board.boot(ten_selections);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "the ninth waiting service stopped the radio";
    EXPECT_EQ(b.code, 111u) << "the first waiting selection, and only it, ends superseded (0, 2)";
}

TEST(CpSvcBoot, EightBlockedStartsStopTheRadioWithTheBlockersWord) {
    sim::Board board;
    programmed(board);
    ASSERT_EQ(board.boot(blocked_by_a_job).ended, sim::Ended::FATAL);
    // Kind 4, last result 0x82 (a CP job runs), no service waiting.
    EXPECT_EQ(crash_record(board, ".info1"), std::to_string(CP_SVC_TX_FREQ | CP_SVC_BLOCK_JOB << 8));
}
