// tests/system/p25_tx_test.cpp: the P25 transmit side in the booted firmware under the
// supervisor. The transmission's guards that stand for the DSP going silent stop the radio, and
// the crash record "err/1" names them (read with the host inspector and jq); the transmit
// statistics reach NV item 12 at most once every 10 s over a minute of traffic and at power-down;
// an injected link control is taken only in the test personality.
#include <unistd.h>
#include <gtest/gtest.h>

#include <string>

#include "callctl/cp_conv.h"
#include "callctl/cp_task.h"
#include "callctl/cp_tx.h"
#include "callctl/p25_air.h"
#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_model.h"
#include "runtime/crash.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/runtime/jq.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"
#include "tests/support/err_record.h"

namespace {

// Runs fn in the CP task and waits until it ran.
void in_cp(void (*fn)(void *)) {
    msg_post_call(TASK_CP, fn);
    task_sleep_ms(20);
}

// The P25 operating state, unless the start-up already entered it.
void enter_p25(void) {
    fsclient::wait_ready();
    if (cp_get_state() == CP_STATE_P25) {
        return;
    }
    struct {
        TaskMessage head;
        u32 value;
    } m{{12, CP_MSG_START_P25_B, MSG_KIND_INLINE}, 0};
    msg_send_copy(TASK_CP, &m.head);
    task_sleep_ms(100);
}

void start_group_call(void *) {
    static const ConvVoicePayload call{0, 0, CP_CALL_GROUP, 0};
    cp_tx_start(&call, CP_TXQ_GROUP);
}

// A group call whose DSP never confirms its transmit path (opcode 27 withheld).
int call_without_27() {
    enter_p25();
    dsp_model_knobs().withhold_opcode.set(27);
    in_cp(start_group_call);
    task_sleep_ms(CP_CONV_T2_MS + 1000);
    return 1;  // not reached: T2 stops the radio
}

// A group call whose first unit the DSP never confirms (opcode 29 withheld).
int call_without_29() {
    enter_p25();
    dsp_model_knobs().withhold_opcode.set(29);
    in_cp(start_group_call);
    task_sleep_ms(3000);
    return 1;  // not reached: the unit timer stops the radio
}

std::string crash_record(sim::Board &board) {
    const std::string out = testing::TempDir() + std::to_string(getpid()) + "_p25tx_err1.json";
    EXPECT_EQ(board.boot(files_ready).ended, sim::Ended::RETURNED);  // this start writes "err/1"
    EXPECT_TRUE(copy_err_file(board, out));
    return out;
}

u32 stored_group_count() {
    u8 b[CP_STATS_BYTES];
    nv_read(CP_STATS_NV_ITEM, b, sizeof b);
    return cp_stats_decode(b).group;
}

void stats_enable(void *) { cp_stats_enable(); }
void count_group(void *) { cp_stats_count_group(); }
void flush(void *) { cp_stats_flush(); }

// A minute of traffic: a group call counted every 500 ms. Answers the item-12 writes the minute
// made, times 1000, plus the stored group count after the power-down flush.
int a_minute_of_calls() {
    enter_p25();
    in_cp(stats_enable);
    const u32 writes_before = cp_stats_writes();
    for (u32 i = 0; i < 120; ++i) {
        in_cp(count_group);
        task_sleep_ms(480);
    }
    const u32 writes = cp_stats_writes() - writes_before;
    const u32 stored_before_flush = stored_group_count();
    in_cp(flush);
    const u32 stored = stored_group_count();
    if (stored_before_flush >= stored) {
        return 0;  // the last calls were waiting for their write
    }
    return static_cast<int>(writes * 1000 + stored);
}

void inject(void *) {
    static const u8 lc[CP_TX_LC_OCTETS] = {0x0F, MAKER_MFID, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    cp_tx_inject_lc(lc);
}

int injected_state() {
    enter_p25();
    in_cp(inject);
    return static_cast<int>(cp_tx_view().injected_state);
}

}  // namespace

TEST(P25Tx, AConfirmationTheDspNeverGivesStopsTheRadioWithItsCrashRecord) {
    struct Case {
        int (*scenario)();
        u32 code;
        u32 aux;
    };
    for (const Case c : {Case{call_without_27, CP_CONV_FATAL_T2, CP_CONV_T2_MS},
                         Case{call_without_29, CP_TX_FATAL_UNIT_TIMER, CP_TX_HDU}}) {
        sim::Board board;
        const sim::Boot b = board.boot(c.scenario);
        ASSERT_EQ(b.ended, sim::Ended::FATAL) << c.code;
        const std::string out = crash_record(board);
        EXPECT_EQ(jq_file(out, ".type").out, "\"error\"");
        EXPECT_EQ(jq_file(out, "[.info1, .info2]").out,
                  "[" + std::to_string(c.code) + "," + std::to_string(c.aux) + "]");
    }
}

TEST(P25Tx, StatisticsAreWrittenAtMostEveryTenSecondsAndAtPowerDown) {
    sim::Board board;
    const sim::Boot r = board.boot(a_minute_of_calls);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED);
    ASSERT_NE(r.code, 0u) << "the flush wrote the calls that waited";
    const u32 writes = r.code / 1000;
    EXPECT_GE(writes, 5u);
    EXPECT_LE(writes, 6u) << "one write per 10 s over 60 s, not one per call";
    EXPECT_EQ(r.code % 1000, 120u) << "every call is in the item after the flush";
}

TEST(P25Tx, AnInjectedLinkControlIsTakenOnlyInTheTestPersonality) {
    sim::Board normal;
    EXPECT_EQ(normal.boot(injected_state).code, 0u);
    sim::BoardOptions options;
    options.boot_mode = '%';
    sim::Board test(options);
    EXPECT_EQ(test.boot(injected_state).code, 1u);
}
