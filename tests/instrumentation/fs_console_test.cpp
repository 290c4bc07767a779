// tests/instrumentation/fs_console_test.cpp: the file-system console commands in the booted firmware,
// each boot a child process of the supervisor: "cat" in parts at their pace, "ls" with a prefix,
// the report, the answers to bad arguments, and the damage kinds of "error" with what the next
// starts make of them.
#include "instrumentation/commands/fs_console.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "hooks/heap.h"
#include "sim/supervisor.h"
#include "tests/storage/fs_client_helpers.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

using fsclient::Reply;

std::string g_out;  // the host file the scenario leaves its findings in

// Replies as lines: "time command last tag length", then the text.
std::string encode(const std::vector<Reply> &replies) {
    std::ostringstream o;
    for (const Reply &r : replies) {
        o << r.time_ms << ' ' << r.command << ' ' << int(r.last) << ' ' << r.tag << ' '
          << r.text.size() << '\n'
          << r.text << '\n';
    }
    return o.str();
}

std::vector<Reply> decode(const std::string &s) {
    std::vector<Reply> out;
    std::istringstream in(s);
    Reply r{};
    int last = 0;
    size_t n = 0;
    while (in >> r.time_ms >> r.command >> last >> r.tag >> n) {
        in.get();
        r.last = static_cast<u8>(last);
        r.text.assign(n, '\0');
        in.read(r.text.data(), static_cast<std::streamsize>(n));
        in.get();
        out.push_back(r);
    }
    return out;
}

// The text fs_console answered at once, then freed as the system-command handler does.
std::string immediate(char *text) {
    std::string s = text != nullptr ? text : "(null)";
    if (text != nullptr) {
        mem_free(text);
    }
    return s;
}

// Boots scenario, which leaves its replies in g_out; the replies, none when the scenario failed.
std::vector<Reply> replies_of(sim::Board &board, sim::Scenario scenario) {
    const sim::Boot b = board.boot(scenario);
    EXPECT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 0u);
    if (b.ended != sim::Ended::RETURNED || b.code != 0) {
        return {};
    }
    return decode(fsclient::get_host_file(g_out));
}

std::string hundred_bytes() {
    std::string s;
    for (int i = 0; i < 100; ++i) {
        s += static_cast<char>('A' + i % 26);
    }
    return s;
}

// ---- cat, ls, the report ----------------------------------------------------------------------

int cat_and_ls() {
    fsclient::wait_ready();
    const std::string text = hundred_bytes();
    u8 bin[40];
    for (u32 i = 0; i < sizeof bin; ++i) {
        bin[i] = static_cast<u8>(i * 7 + 0xA0);
    }
    if (fsclient::write_file("ru/text", text.data(), 100) != FS_DONE ||
        fsclient::write_file("ru/bin", bin, sizeof bin) != FS_DONE ||
        fsclient::write_file("err/9", "x", 1) != FS_DONE) {
        return 1;
    }
    fsclient::catch_replies();
    u8 last = 9;
    u32 status = 9;
    if (fs_console("cat", "ru/text", "t", &last, &status) != nullptr || last != 0 || status != 0) {
        return 2;
    }
    if (!fsclient::wait_replies(2)) {
        return 3;
    }
    if (fs_console("cat", "ru/bin", "bin", &last, &status) != nullptr || !fsclient::wait_replies(3)) {
        return 4;
    }
    if (fs_console("ls", "ru/", nullptr, &last, &status) != nullptr || !fsclient::wait_replies(4)) {
        return 5;
    }
    fsclient::put_host_file(g_out, encode(fsclient::g_replies));
    return 0;
}

TEST(FsConsole, CatSendsPartsFiftyMsApartAndLsListsOnlyThePrefix) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_fs_console_cat.txt";
    sim::Board board;
    const std::vector<Reply> r = replies_of(board, cat_and_ls);
    ASSERT_EQ(r.size(), 4u);

    // 100 bytes of text: 80, then the last 20, one timer period later.
    const std::string text = hundred_bytes();
    EXPECT_EQ(r[0].command, FSCON_CMD_FILES);
    EXPECT_EQ(r[0].text, text.substr(0, 80));
    EXPECT_EQ(r[0].last, 0);
    EXPECT_EQ(r[1].text, text.substr(80));
    EXPECT_EQ(r[1].last, 1);
    EXPECT_GE(r[1].time_ms - r[0].time_ms, FSCON_CAT_PERIOD_MS);
    EXPECT_LE(r[1].time_ms - r[0].time_ms, FSCON_CAT_PERIOD_MS + 20);

    // 40 bytes in binary mode: one part of 80 upper-case hexadecimal digits.
    std::string hex;
    for (u32 i = 0; i < 40; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", static_cast<u8>(i * 7 + 0xA0));
        hex += two;
    }
    EXPECT_EQ(r[2].text, hex);
    EXPECT_EQ(r[2].last, 1);

    EXPECT_EQ(r[3].text, "     100 ru/text\r\n      40 ru/bin\r\n") << "err/9 is not under ru/";
    EXPECT_EQ(r[3].last, 1);
}

// ---- immediate answers --------------------------------------------------------------------------

int immediate_answers() {
    fsclient::wait_ready();
    fsclient::write_file("a", "abc", 3);
    std::ostringstream o;
    u8 last = 0;
    u32 status = 0;
    auto line = [&](char *text) { o << immediate(text) << '|' << int(last) << '|' << status << '\n'; };
    line(fs_console(nullptr, nullptr, nullptr, &last, &status));
    line(fs_console("cat", "nothing", "t", &last, &status));
    line(fs_console("alloc", "big", "12x", &last, &status));
    line(fs_console("error", "two", nullptr, &last, &status));
    line(fs_console("cat", nullptr, nullptr, &last, &status));
    line(fs_console("rm", nullptr, nullptr, &last, &status));
    line(fs_console("format", "a", nullptr, &last, &status));
    line(fscon_erase_command("what", &last, &status));
    line(fscon_erase_command(nullptr, &last, &status));
    fsclient::put_host_file(g_out, o.str());
    return 0;
}

TEST(FsConsole, BadArgumentsAreAnsweredAtOnceAndTheReportCountsAFreshVolume) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_fs_console_immediate.txt";
    sim::Board board;
    ASSERT_EQ(board.boot(immediate_answers).ended, sim::Ended::RETURNED);
    std::istringstream in(fsclient::get_host_file(g_out));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0].rfind("File related commands: ls <prefix>, cat <filename>", 0), 0u);
    EXPECT_EQ(lines[1], "Error: file not found|1|0");
    EXPECT_EQ(lines[2], "error parsing command|1|0");
    EXPECT_EQ(lines[3], "error parsing command|1|0");
    EXPECT_EQ(lines[4], "(null)|1|3");
    EXPECT_EQ(lines[5], "(null)|1|3");
    EXPECT_EQ(lines[6], "(null)|1|3");
    EXPECT_EQ(lines[7], "(null)|1|3");
    // The report: one file of one block in the catch-all class, the rest free.
    const std::string report = fsclient::get_host_file(g_out).substr(
        fsclient::get_host_file(g_out).find("[DezAZ V4]"));
    EXPECT_EQ(report.rfind("[DezAZ V4]  3175/ 3177 blks free (blk= 512 bytes)    1 files\r\n"
                           "Quota information:\r\n"
                           "  (prefix)     (used)    (limit) (  % use)\r\n"
                           "       ru/ :        0 /     2500 (  0.00%)\r\n"
                           "      err/ :        0 /        8 (  0.00%)\r\n"
                           "         * :        1 /      668 (  0.15%)\r\n"
                           "     TOTAL :        1 /     3176 (  0.03%)\r\n",
                           0),
              0u)
        << report;
}

// ---- answers that come later: alloc, rm, eraseOnMount ------------------------------------------

int alloc_rm_and_mark() {
    fsclient::wait_ready();
    if (fsclient::write_file("keep", "k", 1) != FS_DONE) {
        return 2;
    }
    fsclient::catch_replies();
    u8 last = 1;
    u32 status = 0;
    size_t expected = 0;
    auto later = [&](char *text) {
        if (text != nullptr || last != 0 || !fsclient::wait_replies(++expected)) {
            return false;
        }
        return true;
    };
    if (!later(fs_console("alloc", "ru/new", "1000", &last, &status)) ||
        !later(fs_console("ls", "ru/", nullptr, &last, &status)) ||
        !later(fs_console("alloc", "ru/huge", "2000000", &last, &status)) ||
        !later(fs_console("rm", "ru/new", nullptr, &last, &status)) ||
        !later(fs_console("rm", "ru/new", nullptr, &last, &status)) ||
        !later(fscon_erase_command("eraseOnMount", &last, &status))) {
        return 1;
    }
    fsclient::put_host_file(g_out, encode(fsclient::g_replies));
    return 0;
}

int file_count() {
    fsclient::wait_ready();
    FsStats s{};
    fs_stats(&s);
    return static_cast<int>(s.files);
}

TEST(FsConsole, AllocRmAndEraseOnMountAnswerWhenTheirRequestsAreDone) {
    g_out = testing::TempDir() + std::to_string(getpid()) + "_fs_console_later.txt";
    sim::Board board;
    const std::vector<Reply> r = replies_of(board, alloc_rm_and_mark);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].text, "File allocated");
    EXPECT_EQ(r[1].text, "    1000 ru/new\r\n");
    EXPECT_EQ(r[2].text, "Allocation failed") << "more than the ru/ class holds";
    EXPECT_EQ(r[3].text, "File deleted");
    EXPECT_EQ(r[4].text, "Delete failed") << "gone already";
    EXPECT_EQ(r[5].text, "will erase on reboot");
    EXPECT_EQ(r[5].command, FSCON_CMD_ERASE);
    for (const Reply &x : r) {
        EXPECT_EQ(x.last, 1) << x.text;
    }
    // The mark holds at the next start: the volume is formatted, "keep" is gone.
    ASSERT_EQ(board.boot(file_count).code, 0u);
}

// ---- damage and what the next starts make of it --------------------------------------------------

u32 g_kind;

int free_blocks() {
    fsclient::wait_ready();
    FsStats s{};
    fs_stats(&s);
    return static_cast<int>(s.free_blocks);
}

// Returns the free blocks before the damage.
int make_damage() {
    fsclient::wait_ready();
    // Two data blocks behind pointers: header bytes 38-39 hold the first pointer.
    const std::vector<u8> data(1000, 0x5A);
    if (fsclient::write_file("victim", data.data(), static_cast<u32>(data.size())) != FS_DONE) {
        return -1;
    }
    const int before = free_blocks();
    fsclient::catch_replies();
    u8 last = 0;
    u32 status = 0;
    const std::string now = immediate(fs_console("error", std::to_string(g_kind).c_str(), nullptr,
                                                 &last, &status));
    if (now != "Creating error in filesystem" || last != 0 || !fsclient::wait_replies(1)) {
        return -2;
    }
    if (fsclient::g_replies[0].last != 1 || fsclient::g_replies[0].tag == CMDARG_TAG_TEXT) {
        return -3;  // the damage is committed without a complaint
    }
    return before;
}

int victim_and_free_blocks() {
    const int free = free_blocks();
    return fs_exists("victim") != 0 ? free : -free;
}

struct DamageCase {
    u32 kind;
    bool check_fails;  // the next start stops the system and the one after formats the volume
};
class FsConsoleDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(FsConsoleDamage, TheNextStartRecoversOrFormats) {
    const DamageCase c = GetParam();
    g_kind = c.kind;
    sim::Board board;
    const sim::Boot fresh = board.boot(free_blocks);
    ASSERT_EQ(fresh.ended, sim::Ended::RETURNED);
    const sim::Boot damaged = board.boot(make_damage);
    ASSERT_EQ(damaged.ended, sim::Ended::RETURNED);
    ASSERT_GT(static_cast<int>(damaged.code), 0) << "scenario step " << static_cast<int>(damaged.code);
    if (!c.check_fails) {
        // The lost block is found and freed: as many free blocks as before the damage.
        const sim::Boot next = board.boot(victim_and_free_blocks);
        ASSERT_EQ(next.ended, sim::Ended::RETURNED);
        EXPECT_EQ(next.code, damaged.code) << "the free block lost by the damage is back";
        EXPECT_EQ(next.code, fresh.code - 3) << "the file's three blocks, and no other, are used";
        return;
    }
    const sim::Boot check = board.boot(victim_and_free_blocks);
    EXPECT_EQ(check.ended, sim::Ended::FATAL) << "the volume check fails";
    const sim::Boot formatted = board.boot(victim_and_free_blocks);
    ASSERT_EQ(formatted.ended, sim::Ended::RETURNED);
    // Formatted: the file is gone; only the crash record's "err/1" has been written since.
    EXPECT_LT(static_cast<int>(formatted.code), 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, FsConsoleDamage,
                         testing::Values(DamageCase{0, false}, DamageCase{1, true},
                                         DamageCase{2, true}, DamageCase{3, true}),
                         [](const auto &row) { return "kind" + std::to_string(row.param.kind); });

}  // namespace
