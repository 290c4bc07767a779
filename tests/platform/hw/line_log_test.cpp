// tests/platform/hw/line_log_test.cpp: a model's text log written in blocks. Lines held in
// memory reach the file within the flusher's 100 ms with nothing more appended, at once when a
// reader flushes or the log closes, and a fork writes them first, so neither process writes a
// line twice. Real time: each wait is for the file's contents, bounded by a second.
#include "platform/hw/line_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

std::string contents(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits (at most a second of wall time) until the file holds text; the wall time it took.
double wait_for_contents(const std::string &path, const std::string &text) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    while (contents(path) != text && Clock::now() - start < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the file's next look
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class LineLog : public testing::Test {
  protected:
    void SetUp() override {
        path_ = testing::TempDir() + "line_log_test_" + std::to_string(getpid());
        std::remove(path_.c_str());
    }
    void TearDown() override {
        log_.close();
        std::remove(path_.c_str());
    }
    std::string path_;
    LineLogFile log_;
};

TEST_F(LineLog, HeldLinesReachTheFileWithinTheFlushPeriodWithNothingMoreAppended) {
    log_.append(path_, "1.000000 first");
    log_.append(path_, "2.000000 second");
    const double took = wait_for_contents(path_, "1.000000 first\n2.000000 second\n");
    EXPECT_EQ(contents(path_), "1.000000 first\n2.000000 second\n");
    EXPECT_LT(took, 0.5);
}

TEST_F(LineLog, AReaderFlushAndTheCloseWriteAtOnce) {
    log_.append(path_, "a");
    line_log_flush_all();
    EXPECT_EQ(contents(path_), "a\n");
    log_.append(path_, "b");
    log_.close();
    EXPECT_EQ(contents(path_), "a\nb\n");
    log_.append(path_, "c");  // opens again, appending
    EXPECT_TRUE(log_.flush());
    EXPECT_EQ(contents(path_), "a\nb\nc\n");
}

TEST_F(LineLog, ABlockIsWrittenOnceItFillsAndAnEmptyPathWritesNothing) {
    const std::string line(1000, 'x');
    std::string expected;
    for (int i = 0; i < 100; ++i) {  // 100 KB: one block of 64 KB or more is written at once
        log_.append(path_, line);
        expected += line + "\n";
    }
    EXPECT_GE(contents(path_).size(), 64u * 1024);
    log_.append("", "nowhere");
    log_.close();
    EXPECT_EQ(contents(path_), expected);
}

TEST_F(LineLog, AForkWritesTheHeldLinesFirstAndTheChildKeepsLogging) {
    log_.append(path_, "before");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        log_.append(path_, "child");
        // The child's own flusher writes its line; a process ending with _exit writes what is
        // held through line_log_flush_all (the board's end does so).
        line_log_flush_all();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    log_.append(path_, "parent");
    log_.close();
    EXPECT_EQ(contents(path_), "before\nchild\nparent\n");
}

TEST(LineLogAdd, TheTimeInSecondsWithSixDecimalsThenTheText) {
    std::vector<std::string> lines;
    std::vector<std::string> spare;
    EXPECT_EQ(line_log_add(&lines, &spare, 0, "start", 10), "0.000000 start");
    EXPECT_EQ(line_log_add(&lines, &spare, 12'345'678'999ull, "dsp>host op 1", 10),
              "12.345678 dsp>host op 1");
    EXPECT_EQ(line_log_add(&lines, &spare, 86'400'000'001'000ull, "", 10), "86400.000001 ");
    EXPECT_EQ(lines.size(), 3u);
}

// The window keeps at least the most recent lines; dropped lines' strings carry new lines.
TEST(LineLogAdd, KeepsAtLeastTheMostRecentLinesAndReusesTheDroppedOnes) {
    std::vector<std::string> lines;
    std::vector<std::string> spare;
    for (int i = 0; i < 25; ++i) {
        line_log_add(&lines, &spare, 1'000'000'000ull * i, "line " + std::to_string(i), 10);
        ASSERT_GE(lines.size(), std::min(i + 1, 10));
        ASSERT_LE(lines.size(), 20u);
        ASSERT_EQ(lines.back(), std::to_string(i) + ".000000 line " + std::to_string(i));
    }
    EXPECT_EQ(lines[lines.size() - 10], "15.000000 line 15");
    EXPECT_LE(spare.size(), 10u);
}

}  // namespace
