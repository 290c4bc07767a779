// tests/system/dsp_boot_test.cpp: the DSP's start in the booted firmware under the supervisor,
// read in the DSP trace of the state folder: the download of both image variants, the
// handshake, command 0 answering 1 and command 36 with 0; and a late reply that ends the boot in
// the crash record "err/1" with the current and the previous command, read with the host
// inspector and jq; and the DSP's fatal report of severity 2 ending in "err/1" with its two
// words.
#include <unistd.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/hw/dsp/dsp_model.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_task.h"
#include "radio_hw/dsp_cmd.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "runtime/crash.h"
#include "sim/dspimage.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "tests/runtime/jq.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"
#include "tests/support/err_record.h"

namespace {

int late_reply() {
    fsclient::wait_ready();
    dsp_send_cmd0();
    dsp_model_knobs().late_reply = true;
    u16 peaks[4];
    dsp_send_cmd94(peaks);
    return 1;
}

// The DSP reports a fatal error of severity 2 with its two words a = 10, b = 11.
int dsp_fatal_report() {
    fsclient::wait_ready();
    const u8 record[12] = {0, 2, 0, 0, 0, 0, 0, 10, 0, 0, 0, 11};
    dsp_model_send_unsolicited(55, record, sizeof record);
    task_sleep_ms(200);
    return 1;
}

std::string trace_of(const sim::Board &board) {
    return fsclient::get_host_file(board.state_dir() + "/dsp-trace");
}

// In P25 operation, 0x1869 sets the own unit id in the test personality only.
int set_unit_id() {
    fsclient::wait_ready();
    struct {
        TaskMessage head;
        u32 value;
    } m{{12, CP_MSG_START_P25_B, MSG_KIND_INLINE}, 0};
    msg_send_copy(TASK_CP, &m.head);
    m.head.id = CP_MSG_UNIT_ID;
    m.value = 0x123456;
    msg_send_copy(TASK_CP, &m.head);
    task_sleep_ms(50);
    return cp_chanstate_get()->own_unit_id == 0x123456 ? 1 : 0;
}

}  // namespace

TEST(DspBoot, TheOwnUnitIdIsSetOnlyInTheTestPersonality) {
    sim::Board normal;
    EXPECT_EQ(normal.boot(set_unit_id).code, 0u);
    sim::BoardOptions options;
    options.boot_mode = '%';
    sim::Board test(options);
    EXPECT_EQ(test.boot(set_unit_id).code, 1u);
}

TEST(DspBoot, TheTraceShowsTheDownloadTheHandshakeAndTheStartCommands) {
    sim::Board board;
    ASSERT_EQ(board.boot(files_ready).ended, sim::Ended::RETURNED);
    const std::string large = trace_of(board);
    EXPECT_NE(large.find("host>dsp run (1500 image words, run line set after 192)"), std::string::npos)
        << "the run line comes before the FIFO of 255 words is full:\n" << large;
    EXPECT_NE(large.find("dsp>host handshake echo\n"), std::string::npos);
    EXPECT_NE(large.find("host>dsp cmd 0 start check R=2 argc=0"), std::string::npos);
    EXPECT_NE(large.find("dsp>host reply 4 bytes 0001"), std::string::npos);
    EXPECT_NE(large.find("host>dsp cmd 36 audio path mode R=0 argc=1 2:in=0000"), std::string::npos);

    dspimage::write(board.flash().image(), dspimage::Variant::SMALL);
    ASSERT_EQ(board.boot(files_ready).ended, sim::Ended::RETURNED);
    const std::string small = trace_of(board).substr(large.size());
    EXPECT_NE(small.find("host>dsp run (100 image words, run line set after 100)"),
              std::string::npos) << small;
}

TEST(DspBoot, ALateReplyEndsInTheCrashRecordWithTheCommands) {
    const std::string out = testing::TempDir() + std::to_string(getpid()) + "_dspboot_err1.json";
    sim::Board board;
    ASSERT_EQ(board.boot(late_reply).ended, sim::Ended::FATAL);
    ASSERT_EQ(board.boot(files_ready).ended, sim::Ended::RETURNED);  // this start writes "err/1"
    ASSERT_TRUE(copy_err_file(board, out));
    EXPECT_EQ(jq_file(out, ".type").out, "\"error\"");
    EXPECT_EQ(jq_file(out, "[.info1, .info2]").out, "[94,0]") << "command 94 after command 0";
}

TEST(DspBoot, ADspFatalReportEndsInTheCrashRecord) {
    const struct {
        int (*body)();
        const char *words;
    } rows[] = {{dsp_fatal_report, "[11,10]"}};
    for (const auto &row : rows) {
        const std::string out =
            testing::TempDir() + std::to_string(getpid()) + "_dspboot_fault.json";
        sim::Board board;
        ASSERT_EQ(board.boot(row.body).ended, sim::Ended::FATAL) << row.words;
        ASSERT_EQ(board.boot(files_ready).ended, sim::Ended::RETURNED);  // writes "err/1"
        ASSERT_TRUE(copy_err_file(board, out));
        EXPECT_EQ(jq_file(out, ".type").out, "\"error\"");
        EXPECT_EQ(jq_file(out, "[.info1, .info2]").out, row.words);
    }
}
