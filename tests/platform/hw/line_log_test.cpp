// tests/platform/hw/line_log_test.cpp: a model's text log written in blocks. Lines held in
// memory reach the file within the flusher's 100 ms with nothing more appended, at once when a
// reader flushes or the log closes, and a fork writes them first, so neither process writes a
// line twice. Real time: each wait is for the file's contents, bounded by a second.
#include "platform/hw/line_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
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
        std::remove((path_ + ".1").c_str());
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

// A log kept to a size: the file that would pass its limit becomes PATH.1 (the older one goes)
// and a new file begins; a log opened again counts the bytes its file already holds.
TEST_F(LineLog, AFileAtItsLimitBecomesTheOlderOneAndANewOneBegins) {
    std::remove((path_ + ".1").c_str());
    auto line = [](int i) {
        std::string l = std::to_string(i);
        return l + std::string(99 - l.size(), '.');  // 100 bytes with its newline
    };
    auto lines = [&](int first, int last) {
        std::string out;
        for (int i = first; i <= last; ++i) {
            out += line(i) + "\n";
        }
        return out;
    };
    log_.set_limit(1000);
    for (int i = 1; i <= 25; ++i) {
        log_.append(path_, line(i));
        ASSERT_TRUE(log_.flush());  // one block a line
    }
    EXPECT_EQ(contents(path_ + ".1"), lines(11, 20));
    EXPECT_EQ(contents(path_), lines(21, 25));
    log_.close();

    LineLogFile again;  // the next boot's log: 500 bytes already there, room for 5 lines
    again.set_limit(1000);
    for (int i = 26; i <= 31; ++i) {
        again.append(path_, line(i));
        ASSERT_TRUE(again.flush());
    }
    again.close();
    EXPECT_EQ(contents(path_ + ".1"), lines(21, 30));
    EXPECT_EQ(contents(path_), lines(31, 31));
}

// A file that takes no more (the process's file size limit plays a full disk): the lines that do
// not fit are dropped, standard error says so at the first, and their count once the file takes
// lines again or closes.
TEST_F(LineLog, LinesAFullFileCannotTakeAreCountedAndReportedOnce) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(err[1], 2);
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        const rlimit limit{250, 250};
        setrlimit(RLIMIT_FSIZE, &limit);
        for (int i = 0; i < 10; ++i) {  // 100 bytes a line: two fit, the third in part
            log_.append(path_, std::to_string(i) + std::string(98, i < 5 ? 'a' : 'b'));
            log_.flush();
        }
        // Room again (the file emptied): the next line is written, and the count told.
        (void)truncate(path_.c_str(), 0);
        log_.append(path_, "after");
        log_.flush();
        log_.append(path_, std::string(300, 'c'));  // lost again, told at the close
        log_.close();
        _exit(0);
    }
    close(err[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<size_t>(n));
    }
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string lost = path_ + ": lines are being lost (File too large); their count follows\n";
    EXPECT_EQ(out, lost + path_ + ": 8 lines were lost\n" + lost + path_ + ": 1 lines were lost\n");
    EXPECT_EQ(contents(path_), "after\n" + std::string(244, 'c'));  // the lost line in part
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

// The blocks-of-text window: the same lines and window as line_log_add, whether the lines are
// read after every addition, now and then across a drop, or never until the end; with short lines
// (one block) and with long ones (a few to a block, and one longer than a block), whose blocks
// are given up and taken again as the window moves.
TEST(LineLogLines, KeepsTheSameWindowAsTheLinesAddedOneByOne) {
    for (const size_t pad : {size_t{1}, LineLogLines::BLOCK_BYTES / 5})
    for (const int read_every : {1, 7, 1000}) {
        LineLogLines log(10);
        std::vector<std::string> lines;
        std::vector<std::string> spare;
        for (int i = 0; i < 45; ++i) {
            const size_t n = i == 20 ? LineLogLines::BLOCK_BYTES + 3 : pad * static_cast<size_t>(i % 5);
            const std::string text = "line " + std::to_string(i) + std::string(n, '+');
            const unsigned long long ns = 1'000'000'000ull * static_cast<unsigned>(i) + 1000;
            ASSERT_EQ(log.add(ns, text), line_log_add(&lines, &spare, ns, text, 10));
            ASSERT_EQ(log.size(), lines.size());
            if (i % read_every == 0) {
                ASSERT_EQ(log.lines(), lines) << "read every " << read_every << ", line " << i;
            }
        }
        EXPECT_EQ(log.lines(), lines) << "read every " << read_every;
        log.clear();
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(log.add(0, "again"), "0.000000 again");
        EXPECT_EQ(log.lines(), std::vector<std::string>{"0.000000 again"});
    }
}

}  // namespace
