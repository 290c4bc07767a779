// tests/system/emerg_guard_boot_test.cpp: the kept watchdogs of the emergency's start and of the
// transmit session, in radios booted with the default configuration (the home channel through
// its repeater), each ending in the crash record "err/1" read with the host inspector and jq:
// - the emergency key held 500 ms starts the emergency after its countdown; call control never
//   answers the start's supplementary-service query, and the 630 ms guard of that step stops the
//   radio (code 5, the guard's 630 ms);
// - a push-to-talk press and release whose data step after the transmission waits for a call
//   message the radio services never confirm: the transmit session's 25 s step guard stops the
//   radio, naming the session's state (the steps after the transmission, 12);
// - a push-to-talk press on a channel whose DSP never readies its transmit path (call control
//   never answers the transmission): the transmit session's 3.5 s guard stops the radio, naming
//   the session's wait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "callctl/sess_mode.h"
#include "features/feat_emerg_proc.h"
#include "features/feat_txsess.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/plat_sel.h"
#include "runtime/crash.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/runtime/jq.h"
#include "tests/support/booted.h"
#include "tests/support/err_record.h"

namespace {

bool channel_ready(void) {
    return boot_settled() && wait_for([] { return sess_get_active_mode() == 1; }, 5'000) &&
           wait_for([] { return dsp_model_count_of(96) > 0; }, 5'000);
}

// Call control as it would be if it never answered the start's supplementary-service query.
void silent_query(void *) {
    FeatEmergProcOps ops{};
    ops.active_selection = plat_get_active_sel_id;
    ops.status_query_start = [](u32, FeatEmergByteCallback) {};
    feat_emerg_proc_set_ops(&ops);
}

int unanswered_query(void) {
    if (!channel_ready()) {
        return 1;
    }
    msg_post_call(TASK_PERS, silent_query);
    kthread_delay(10);
    sim::panel::hold("EMERGENCY", 600);
    kthread_delay(40'000);  // the countdown, then the guard ends the boot before this
    return 2;
}

// The radio services as they would be if they never confirmed the call message that the steps
// after a transmission send (this channel runs them after the release).
void silent_status(void *) {
    FeatTxsOps ops{};
    ops.send_call_message = [](u32) { return u8{1}; };
    feat_txs_set_ops(&ops);
}

int unconfirmed_status(void) {
    if (!channel_ready()) {
        return 1;
    }
    msg_post_call(TASK_PERS, silent_status);
    kthread_delay(10);
    sim::panel::press("PTT");
    kthread_delay(500);
    sim::panel::release("PTT");
    kthread_delay(30'000);  // the guard ends the boot before this
    return 2;
}

// A press on a channel whose DSP never reports its transmit path ready (t2_fatal.air).
int unanswered_operation(void) {
    if (!channel_ready()) {
        return 1;
    }
    sim::panel::press("PTT");
    kthread_delay(20'000);  // a guard ends the boot before this
    return 2;
}

class EmergGuardBoot : public testing::Test {
  protected:
    // Boots the scenario, which must end in a fatal error, and reads the crash record into a
    // host file for jq.
    std::string fatal_record(int (*scenario)(void), const char *name,
                             const char *air = "default.air") {
        const std::string err =
            testing::TempDir() + std::to_string(getpid()) + "_" + name + "_err1.json";
        sim::BoardOptions o;
        o.air_scenario = sim::air::scenario_dir() + "/" + air;
        sim::Board board(o);
        EXPECT_EQ(codeplug::program(board, codeplug::default_images()).ended,
                  sim::Ended::RETURNED);
        const sim::Boot r = board.boot(scenario);
        EXPECT_EQ(r.ended, sim::Ended::FATAL) << boot_end_name(r.ended) << " " << r.code;
        EXPECT_EQ(board.boot(files_ready).ended, sim::Ended::RETURNED);
        EXPECT_TRUE(copy_err_file(board, err));
        return err;
    }
};

TEST_F(EmergGuardBoot, AnUnansweredServiceQueryStopsTheRadioAfterItsGuard) {
    const std::string err = fatal_record(unanswered_query, "emerg_query");
    EXPECT_EQ(jq_file(err, ".type").out, "\"error\"");
    EXPECT_EQ(jq_file(err, "[.info1, .info2]").out,
              "[5," + std::to_string(FEAT_EMERG_QUERY_GUARD_MS) + "]");
    std::remove(err.c_str());
}

TEST_F(EmergGuardBoot, AnUnconfirmedDataStepStopsTheRadioAfterTheStepGuard) {
    const std::string err = fatal_record(unconfirmed_status, "txs_steps");
    EXPECT_EQ(jq_file(err, ".type").out, "\"error\"");
    // The session's state in the low byte: the steps after the transmission (state 12).
    EXPECT_EQ(jq_file(err, ".info1 % 256").out, "12");
    std::remove(err.c_str());
}

// The transmit session's 3.5 s guard over its operation and the operation registry's 3.5 s
// answer watchdog over its request run out in the same tick; the session's guard, started before
// the request went out and kept when its next state restarts it in that tick, acts first, and
// its record names the session's wait.
TEST_F(EmergGuardBoot, AnUnansweredTransmissionStopsTheRadioAfterTheSessionsGuard) {
    const std::string err = fatal_record(unanswered_operation, "txs_op", "t2_fatal.air");
    EXPECT_EQ(jq_file(err, ".type").out, "\"error\"");
    // The session's record: its state 3 (waiting for the operation's answer) in the low byte and
    // the registry's access state (1, waiting for packet-data access) above it; info2 the
    // registry busy (bit 8), the CP event flag (bits 4-7) and the network type (digital
    // conventional, 0).
    EXPECT_EQ(jq_file(err, "[.info1 % 256, (.info1 / 256 | floor) % 256, .info2]").out,
              "[3,1,256]");
    std::remove(err.c_str());
}

}  // namespace
