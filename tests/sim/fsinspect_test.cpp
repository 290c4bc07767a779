// tests/sim/fsinspect_test.cpp: the `fsinspect` program on a state folder's flash image: an
// empty file prints nothing (and touches no null pointer), an image of the wrong size is no flash
// image, and a file system the radio's volume check fails (damage made by the file console) is
// reported instead of listed.
#include "sim/fsinspect.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "instrumentation/commands/fs_console.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/storage/fs_client_helpers.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

int write_files() {
    fsclient::wait_ready();
    const std::vector<u8> data(1000, 0x5A);
    if (fsclient::write_file("ru/empty", "", 0) != FS_DONE ||
        fsclient::write_file("ru/data", data.data(), static_cast<u32>(data.size())) != FS_DONE) {
        return 1;
    }
    fsclient::wait_ready();  // flushed
    return 0;
}

// The file console's damage kind 2: the free list's first index pointer becomes 0xFFFF.
int damage() {
    fsclient::wait_ready();
    fsclient::catch_replies();
    u8 last = 0;
    u32 status = 0;
    char *now = fs_console("error", "2", nullptr, &last, &status);
    if (now != nullptr) {
        mem_free(now);
    }
    return fsclient::wait_replies(1) ? 0 : 1;
}

// NV item 72 set to 12 34, then time for the store's save.
int write_nv_72() {
    const u8 value[2] = {0x12, 0x34};
    if (nv_item_length(72) != sizeof value || !nv_begin()) {
        return 1;
    }
    nv_write(72, value, sizeof value);
    nv_end(nullptr);
    task_sleep_ms(5000);
    return nv_test_saving() ? 2 : 0;
}

std::pair<int, std::string> inspect(std::vector<const char *> args) {
    args.insert(args.begin(), "fsinspect");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = fsinspect::run(static_cast<int>(args.size()), const_cast<char **>(args.data()));
    const std::string out = testing::internal::GetCapturedStdout();
    return {status, out + testing::internal::GetCapturedStderr()};
}

TEST(Fsinspect, ChecksTheImageAsTheRadioWouldBeforeTrustingIt) {
    sim::Board board;
    ASSERT_EQ(board.boot(write_files).code, 0u);
    const std::string image = board.state_dir() + "/flash.img";

    EXPECT_EQ(inspect({image.c_str(), "cat", "ru/empty"}), std::make_pair(0, std::string()));
    EXPECT_EQ(inspect({image.c_str(), "ls", "ru/"}),
              std::make_pair(0, std::string("       0 ru/empty\n    1000 ru/data\n")));

    // An image 200 KB short, and one 1 MB long: no flash image.
    namespace fs = std::filesystem;
    const std::string copy = testing::TempDir() + std::to_string(getpid()) + "_fsinspect.img";
    for (const long delta : {-200L * 1024, 1024L * 1024}) {
        fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
        fs::resize_file(copy, static_cast<uintmax_t>(static_cast<long>(fs::file_size(image)) + delta));
        // Every subcommand refuses it alike, the event log's included (which would print
        // "NOT FORMATTED" for a file it cannot read).
        for (const std::vector<const char *> &args :
             std::vector<std::vector<const char *>>{{copy.c_str(), "ls"},
                                                    {copy.c_str(), "evlog"},
                                                    {copy.c_str(), "nv", "72"},
                                                    {copy.c_str(), "markers"}}) {
            const auto r = inspect(args);
            EXPECT_EQ(r.first, 1) << delta << ' ' << args[1];
            EXPECT_NE(r.second.find("is no flash image"), std::string::npos) << r.second;
        }
    }
    fs::remove(copy);

    // Damage the radio's volume check finds: reported, not listed.
    ASSERT_EQ(board.boot(damage).code, 0u);
    const auto damaged = inspect({image.c_str(), "ls"});
    EXPECT_EQ(damaged.first, 1);
    EXPECT_NE(damaged.second.find("fails the radio's volume check"), std::string::npos)
        << damaged.second;
    EXPECT_EQ(inspect({image.c_str(), "cat", "ru/data"}).first, 1);
}

TEST(Fsinspect, ReadsAnNvItemAsTheRadioWouldAtItsNextStart) {
    sim::Board board;
    ASSERT_EQ(board.boot(write_nv_72).code, 0u);
    const std::string image = board.state_dir() + "/flash.img";
    EXPECT_EQ(inspect({image.c_str(), "nv", "72"}),
              std::make_pair(0, std::string("NV item 72 (2 bytes): 12 34\n")));
    const auto unset = inspect({image.c_str(), "nv", "0x44"});  // item 68, never written here
    EXPECT_EQ(unset.first, 0);
    EXPECT_NE(unset.second.find("NV item 68 (1 bytes, its default)"), std::string::npos)
        << unset.second;
    for (const char *bad : {"112", "-1", "x"}) {
        EXPECT_EQ(inspect({image.c_str(), "nv", bad}).first, 2) << bad;
    }
}

}  // namespace
