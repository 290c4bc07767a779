// tests/keys/crypto_test_boot_test.cpp: the crypto self-test engine in a booted radio whose DSP
// goes silent: a cipher block the DSP never answers stops the radio (our own DSP is gone), and
// the next start finds the crash record in "err/1" (read with jq through the host inspector).
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "keys/crypto_test.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/dsp_crypto_test.h"
#include "runtime/crash.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "tests/runtime/jq.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"

namespace {

void never_called(const CryptoTestResult *) {}

// The DSP takes the test's parameters (opcode 37 comes) and then never answers the cipher
// block the engine sends.
int silent_block(void) {
    if (!boot_settled()) {
        return 1;
    }
    dsp_model_knobs().withhold_reply.set(DSP_CT_CMD_BLOCK);
    static const u8 kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static const u8 kData[16] = {};
    static CryptoTestJob job{};
    job.key = bbuf_create_full(kKey, sizeof kKey, BBUF_READ_ONLY);
    job.data = bbuf_create_full(kData, sizeof kData, BBUF_READ_ONLY);
    job.key_length = sizeof kKey;
    job.data_length = sizeof kData;
    job.callback = never_called;
    in_task(TASK_CP, [] { crypto_test_start_cipher(&job); });
    kthread_delay(1000);
    return 2;  // not reached
}

int ready(void) {
    fsclient::wait_ready();
    return 0;
}

std::string crash_record(sim::Board &board, const char *filter) {
    const std::string out = testing::TempDir() + std::to_string(getpid()) + "_crypto_test_err1.json";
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

}  // namespace

TEST(CryptoTestBoot, ACipherBlockTheDspNeverAnswersStopsTheRadio) {
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(silent_block);
    ASSERT_EQ(r.ended, sim::Ended::FATAL) << boot_end_name(r.ended) << " " << r.code;
    // The DSP link's record: the command that went unanswered and the one before it.
    EXPECT_EQ(crash_record(board, "[.type, .info1, .info2]"),
              "[\"error\"," + std::to_string(DSP_CT_CMD_BLOCK) + "," +
                  std::to_string(DSP_CT_CMD_PARAMS) + "]");
}
