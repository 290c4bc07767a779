// tests/system/errfile_test.cpp: the crash record's file "err/1" in the booted firmware, each
// boot a child process of the supervisor: the start after a fatal error or a trap writes it once,
// as one line of JSON that jq accepts; errdump_read, errdump_present and errdump_delete work on
// it. And in one process: every text in the line is escaped, bytes that are not UTF-8 too.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "runtime/crash.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/identity.h"
#include "runtime/timer.h"
#include "sim/supervisor.h"
#include "sim/fsinspect.h"
#include "tests/runtime/jq.h"
#include "tests/support/boot_ladder.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"
#include "tests/support/err_record.h"
#include "tests/storage/nv_session.h"

namespace {

std::string g_out;  // the host file a scenario leaves "err/1" in

int crash_fatal() {
    fsclient::wait_ready();
    fatal(0x1234, 0x55, SYS_HERE());
}

volatile uintptr_t g_bad_address = 0x10;
[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) void store_to_bad_address() {
    *reinterpret_cast<volatile u32 *>(g_bad_address) = 1;
}

int crash_trap() {
    fsclient::wait_ready();
    store_to_bad_address();
    return 0;
}

// Leaves the file in g_out; 1 when a record waited at this start, + 2 when the file is there.
int take_err_file() {
    fsclient::wait_ready();
    const std::vector<u8> bytes = fsclient::read_file(ERRDUMP_FILE);
    fsclient::put_host_file(g_out, std::string(bytes.begin(), bytes.end()));
    return (errdump_report_pending() ? 1 : 0) | (errdump_present() ? 2 : 0);
}

std::string jq(const char *filter) { return jq_file(g_out, filter).out; }

TEST(ErrFile, TheStartAfterAFatalErrorWritesOneLineOnceAndAfterATrapAllFourArrays) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_errfile_err1.json";
    sim::Board board;
    ASSERT_EQ(board.boot(take_err_file).code, 0u) << "no crash, no file";

    ASSERT_EQ(board.boot(crash_fatal).ended, sim::Ended::FATAL);
    const sim::Boot saved = board.boot(take_err_file);
    ASSERT_EQ(saved.ended, sim::Ended::RETURNED);
    EXPECT_EQ(saved.code, 3u) << "the record waited and the file is there";
    const std::string through_firmware = fsclient::get_host_file(g_out);
    ASSERT_TRUE(copy_err_file(board, g_out));
    const std::string first = fsclient::get_host_file(g_out);
    EXPECT_EQ(first, through_firmware) << "the inspector reads what the firmware reads";
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.find('\n'), first.size() - 1) << "one line";
    EXPECT_EQ(jq_file(g_out, ".").status, 0) << jq(".");
    EXPECT_EQ(jq(".type"), "\"error\"");
    EXPECT_EQ(jq("[.info1, .info2]"), "[4660,85]");
    EXPECT_EQ(jq(".registers | keys_unsorted"), "[\"l\",\"i\",\"sp\"]");

    // No new crash: the file stays as it was written, the record is not written again.
    const sim::Boot again = board.boot(take_err_file);
    EXPECT_EQ(again.code, 2u);
    EXPECT_EQ(fsclient::get_host_file(g_out), first);

    const sim::Boot trap = board.boot(crash_trap);
    ASSERT_TRUE(trap.ended == sim::Ended::FATAL || trap.ended == sim::Ended::TRAP);
    ASSERT_EQ(board.boot(take_err_file).code, 3u);
    ASSERT_TRUE(copy_err_file(board, g_out));
    EXPECT_EQ(jq_file(g_out, ".").status, 0) << jq(".");
    EXPECT_EQ(jq(".type"), "\"trap\"");
    EXPECT_EQ(jq(".registers | keys_unsorted"), "[\"l\",\"i\",\"g\",\"o\"]");
    EXPECT_EQ(jq("has(\"trapType\") and has(\"psr\") and (has(\"info1\") | not)"), "true");
}

// errdump_read in pieces, beyond the end, and after errdump_delete.
int read_and_delete() {
    fsclient::wait_ready();
    const std::vector<u8> file = fsclient::read_file(ERRDUMP_FILE);
    if (file.size() < 100) {
        return 1;
    }
    char piece[33];
    if (errdump_read(piece, 10, sizeof piece) != 32 ||
        std::memcmp(piece, file.data() + 10, 32) != 0 || piece[32] != '\0') {
        return 2;
    }
    char end[8];
    if (errdump_read(end, static_cast<u32>(file.size()) + 5, sizeof end) != 0 || end[0] != '\0') {
        return 3;
    }
    static KSem deleted;
    ksem_init(&deleted, 0);
    errdump_delete([] { ksem_post(&deleted); });
    ksem_wait(&deleted);
    char notice[64];
    const u32 n = errdump_read(notice, 0, sizeof notice);
    if (errdump_present() || std::string(notice, n) != "\"No error dump found\"") {
        return 4;
    }
    return errdump_read(notice, 3, sizeof notice) == 0 ? 0 : 5;
}

TEST(ErrFile, ReadInPiecesBeyondTheEndAndAfterTheDelete) {
    sim::Board board;
    ASSERT_EQ(board.boot(crash_fatal).ended, sim::Ended::FATAL);
    const sim::Boot b = board.boot(read_and_delete);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 0u);
}

// errdump_save writes the file anew from the record and then calls its completion: deleted
// before, the file is back with the same line.
int save_anew() {
    fsclient::wait_ready();
    const std::vector<u8> before = fsclient::read_file(ERRDUMP_FILE);
    static KSem deleted;
    ksem_init(&deleted, 0);
    errdump_delete([] { ksem_post(&deleted); });
    ksem_wait(&deleted);
    if (errdump_present()) {
        return 1;
    }
    static KSem saved;
    ksem_init(&saved, 0);
    errdump_save([] { ksem_post(&saved); });
    ksem_wait(&saved);
    const std::vector<u8> after = fsclient::read_file(ERRDUMP_FILE);
    return !before.empty() && after == before ? 0 : 2;
}

TEST(ErrFile, ASaveWritesTheFileAnewAndThenCallsItsCompletion) {
    sim::Board board;
    ASSERT_EQ(board.boot(crash_fatal).ended, sim::Ended::FATAL);
    const sim::Boot b = board.boot(save_anew);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 0u);
}

// ---- in one process ----------------------------------------------------------------------------

// The error-screen notice across starts: no stored value reads 1; a clear stores 0, which the
// next start reads once and drops, so the start after that reads 1 again.
int notice_after_load(bool clear) {
    nvsession::session_when_loaded();
    nv_end(nullptr);
    const u32 first = errdump_notice_flag();
    nvsession::session_when_loaded();  // the drop of the stored value, on flash before the end
    if (clear) {
        errdump_notice_clear();
    }
    nvsession::end_and_wait_for_flash();
    const u32 again = errdump_notice_flag();  // the same all run, the clear notwithstanding
    u8 stored = 0xEE;
    const u32 held = nv_read(ERRDUMP_NV_NOTICE, &stored, 1) == 1 ? 1 : 0;
    return static_cast<int>(first | again << 1 | held << 2 | u32{stored} << 8);
}
int notice_read() { return notice_after_load(false); }
int notice_read_and_clear() { return notice_after_load(true); }

TEST(ErrFile, TheNoticeReadsOneUntilClearedAndAClearServesOneStart) {
    sim::Board board;
    EXPECT_EQ(board.boot(notice_read).code, 1u | 2u) << "nothing stored";
    EXPECT_EQ(board.boot(notice_read_and_clear).code, 1u | 2u | 4u) << "0 stored by the clear";
    EXPECT_EQ(board.boot(notice_read).code, 0u) << "the stored 0, dropped at once";
    EXPECT_EQ(board.boot(notice_read).code, 1u | 2u) << "nothing stored again";
}

class ErrFileJson : public testing::Test {
  protected:
    void SetUp() override {
        boot_ladder_up(BootRung::TASKS);
        std::memset(crash_block(), 0, CRASH_BLOCK_BYTES);
    }
    void TearDown() override { kernel_shutdown(); }
};

TEST_F(ErrFileJson, EveryTextIsEscapedAndBytesThatAreNotUtf8Too) {
    // A product code as the factory block may hold it: quote, backslash, a control character,
    // a stray byte of 0xFF and a well-formed two-byte character.
    board_set_product_code("Q\"\\\x01\xff\xc3\xa9");
    std::string text(CRASH_JSON_BYTES, '\0');
    text.resize(errdump_format_json(text.data(), CRASH_JSON_BYTES));
    g_out = testing::TempDir() + std::to_string(getpid()) + "_errfile_escape.json";
    fsclient::put_host_file(g_out, text);
    const JqResult r = jq_file(g_out, ".platform");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "\"Q\\\"\\\\\\u0001\xc3\xbf\xc3\xa9\"") << "0xFF read back as U+00FF";
    EXPECT_NE(text.find("\"platform\":\"Q\\\"\\\\\\u0001\\u00ff\xc3\xa9\""), std::string::npos)
        << text;
}

}  // namespace
