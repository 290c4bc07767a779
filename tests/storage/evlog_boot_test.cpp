// tests/storage/evlog_boot_test.cpp: the event log across boots of the whole firmware under the
// supervisor: records from several tasks are still there after a restart, records staged in the
// RAM client store when a fatal error ends the boot reach flash at the next start, a power cut
// at every flash step (every word) of an append loses at most the record being written, never a
// committed one, and leaves that record whole or not at all as every reader sees it, with the log
// going on behind it; and a power cut at every step of an erase or of the start's rewrite of the
// boot word leaves the old log or the new one.
// The export of every page and of all pages together is checked with jq.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hw/cfi_flash_model.h"
#include "platform/kernel/kernel.h"
#include "storage/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/supervisor.h"
#include "tests/runtime/jq.h"
#include "tests/storage/powercut_loop.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

constexpr u32 START_UP_MS = 3000;  // the start-up, a first erase of the log included, is over
constexpr u32 SETTLE_MS = 500;     // the DATABASE task has written what was recorded

// ---- in the booted child ---------------------------------------------------------------------

std::string g_export_dir;  // set before boot(): where a scenario leaves the export's pages

// The whole export, page by page (page_N.json and all.json in g_export_dir when set).
std::string export_pages(void) {
    std::vector<char> buffer(EVLOG_JSON_PAGE_MIN);
    std::string all;
    u32 cursor = 0;
    for (u32 page = 0; page < 1000; ++page) {
        const int done = evlog_format_json(buffer.data(), buffer.size(), &cursor);
        all += buffer.data();
        if (!g_export_dir.empty()) {
            std::ofstream(g_export_dir + "/page_" + std::to_string(page) + ".json") << buffer.data();
        }
        if (done == 1) {
            break;
        }
    }
    if (!g_export_dir.empty()) {
        std::ofstream(g_export_dir + "/all.json") << all;
    }
    return all;
}

bool has_line(const std::string &json, s32 line) {
    return json.find("\"line\":" + std::to_string(line) + ",") != std::string::npos;
}

int count_lines(s32 first, s32 count) {
    const std::string json = export_pages();
    int found = 0;
    for (s32 line = first; line < first + count; ++line) {
        found += has_line(json, line) ? 1 : 0;
    }
    return found;
}

constexpr u32 kTasks[] = {TASK_FS_CLIENT, TASK_IO_HI, TASK_CP, TASK_UILOW, TASK_HAL, TASK_PERS};
constexpr s32 TASK_LINE_BASE = 5000;  // task i records lines 5000 + 10 i + 0..2

void record_three(void *) {
    const s32 base = TASK_LINE_BASE + 10 * static_cast<s32>(task_current());
    for (s32 k = 0; k < 3; ++k) {
        evlog_record(base + k, SYS_HERE(), task_current(), static_cast<u32>(k));
    }
}

int record_in_several_tasks(void) {
    task_sleep_ms(START_UP_MS);
    for (u32 task : kTasks) {
        msg_post_call(task, record_three);
    }
    task_sleep_ms(SETTLE_MS);
    return 0;
}

int count_task_lines(void) {
    task_sleep_ms(START_UP_MS);
    const std::string json = export_pages();
    int found = 0;
    for (u32 task : kTasks) {
        for (s32 k = 0; k < 3; ++k) {
            found += has_line(json, TASK_LINE_BASE + 10 * static_cast<s32>(task) + k) ? 1 : 0;
        }
    }
    return found;
}

constexpr s32 STAGED_LINE = 7000;

// Three records staged under the scheduler lock, so the DATABASE task writes none of them, and a
// fatal error before the lock is given back.
int stage_and_die(void) {
    task_sleep_ms(START_UP_MS);
    ksched_lock();
    for (s32 k = 0; k < 3; ++k) {
        evlog_record(STAGED_LINE + k, SYS_HERE(), 0, 0);
    }
    fatal(0x1234, 5, SYS_HERE());
}

int count_staged_lines(void) {
    task_sleep_ms(START_UP_MS);
    return count_lines(STAGED_LINE, 3);
}

// ---- the power-cut table ---------------------------------------------------------------------

constexpr s32 COMMITTED_LINE = 100;  // three records before the cut
constexpr s32 CUT_LINE = 200;        // the record being written at the cut
constexpr s32 AFTER_LINE = 300;      // a record made after the cut

int three_committed(void) {
    task_sleep_ms(START_UP_MS);
    for (s32 k = 0; k < 3; ++k) {
        evlog_record(COMMITTED_LINE + k, SYS_HERE(), 0, 0);
    }
    task_sleep_ms(SETTLE_MS);
    return 0;
}

// The same, then texts up to 20 bytes before the end of the first erase block, so that the next
// event record (at least 28 bytes) runs across the boundary. 1 when the fill missed its mark.
int three_committed_near_block_end(void) {
    three_committed();
    constexpr u32 TARGET = 0x2000 - 20;
    for (u32 pos = evlog_test_state()->flash_pos; pos < TARGET; pos = evlog_test_state()->flash_pos) {
        u32 length = TARGET - pos;
        if (length > EVLOG_RECORD_MAX) {
            length = length - EVLOG_RECORD_MAX < 4 ? length - 4 : EVLOG_RECORD_MAX;
        }
        evlog_record_text(std::string(length - 4, 'f').c_str());
        task_sleep_ms(SETTLE_MS);
    }
    return evlog_test_state()->flash_pos == TARGET ? 0 : 1;
}

int append_one(void) {
    task_sleep_ms(START_UP_MS);
    evlog_record(CUT_LINE, SYS_HERE(), 0xC0, 0xC1);
    task_sleep_ms(SETTLE_MS);
    return 0;
}

// How many times needle occurs in text.
int occurrences(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The export shows whole records only: no type byte of a torn or unsealed record, no field read
// from erased flash, and the record count agrees with the export's text and event records.
bool only_whole_records(const std::string &json) {
    for (int tag = 9; tag < 256; ++tag) {
        if (json.find("{\"tag\":" + std::to_string(tag) + "}") != std::string::npos ||
            json.find("{\"tag\":" + std::to_string(tag) + ",") != std::string::npos) {
            return false;
        }
    }
    if (json.find("\"line\":-1,") != std::string::npos ||
        json.find("18446744073709551615") != std::string::npos) {
        return false;
    }
    const int entries = occurrences(json, "{\"tag\":4,") + occurrences(json, "{\"tag\":6,") +
                        occurrences(json, "{\"tag\":8,");
    return evlog_count_records() == entries;
}

// 3 + 1 when the cut record made it whole, 3 when it did not; -1 when a committed one is missing,
// the export does not end or shows anything but whole records, the cut record shows with other
// words than it was given, or a record made now does not follow.
int committed_and_cut(void) {
    task_sleep_ms(START_UP_MS);
    const std::string json = export_pages();
    if (json.empty() || json.back() != '\n' || json[json.size() - 2] != ']' ||
        !only_whole_records(json)) {
        return -1;
    }
    for (s32 k = 0; k < 3; ++k) {
        if (!has_line(json, COMMITTED_LINE + k)) {
            return -1;
        }
    }
    const bool cut = has_line(json, CUT_LINE);
    if (cut) {
        const size_t at = json.find("\"line\":" + std::to_string(CUT_LINE) + ",");
        const std::string object = json.substr(at, json.find('\n', at) - at);
        if (object.find("\"aux1\":\"0xc0\",\"aux2\":\"0xc1\"") == std::string::npos) {
            return -1;
        }
    }
    evlog_record(AFTER_LINE, SYS_HERE(), 0, 0);
    task_sleep_ms(SETTLE_MS);
    const std::string after = export_pages();
    if (!has_line(after, AFTER_LINE) || !only_whole_records(after) ||
        occurrences(after, "{\"tag\":8,") != occurrences(json, "{\"tag\":8,") + 1) {
        return -1;
    }
    return cut ? 4 : 3;
}

// ---- jq on the host ----------------------------------------------------------------------------

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- tests -------------------------------------------------------------------------------------

TEST(EvlogBoot, RecordsFromSeveralTasksAreStillThereAfterARestart) {
    sim::Board board;
    ASSERT_EQ(board.boot(record_in_several_tasks).ended, sim::Ended::RETURNED);
    g_export_dir = board.state_dir();
    const sim::Boot again = board.boot(count_task_lines);
    ASSERT_EQ(again.ended, sim::Ended::RETURNED);
    EXPECT_EQ(again.code, 3 * std::size(kTasks));

    const std::string all = g_export_dir + "/all.json";
    const JqResult whole = jq_file(all, "[.[] | select(.line >= 5000 and .line < 5200)] | length");
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_EQ(whole.out, std::to_string(3 * std::size(kTasks)));
    EXPECT_EQ(jq_file(all, "[.[] | select(.tag == 2) | .boots]").out, "[2]") << "one version, two starts";
    // Every page alone: its lines are whole objects, behind the array's "[" on the first page
    // and before its "]" on the last.
    for (u32 page = 0;; ++page) {
        const std::string path = g_export_dir + "/page_" + std::to_string(page) + ".json";
        std::string text = read_file(path);
        if (text.empty()) {
            EXPECT_GT(page, 0u);
            break;
        }
        std::string objects;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.front() == '[') {
                line.erase(0, 1);
            }
            ASSERT_FALSE(line.empty());
            line.pop_back();  // "," between records, "]" after the last
            objects += line + "\n";
        }
        std::ofstream(path) << objects;
        const JqResult r = jq_file(path, "type");
        EXPECT_EQ(r.status, 0) << path << ": " << r.out;
        EXPECT_EQ(r.out.find("array"), std::string::npos);
    }
}

TEST(EvlogBoot, RecordsStagedWhenAFatalErrorEndsTheBootReachFlashAtTheNextStart) {
    sim::Board board;
    const sim::Boot died = board.boot(stage_and_die);
    ASSERT_EQ(died.ended, sim::Ended::FATAL);
    EXPECT_EQ(died.code, 0x1234u);
    const sim::Boot next = board.boot(count_staged_lines);
    ASSERT_EQ(next.ended, sim::Ended::RETURNED);
    EXPECT_EQ(next.code, 3u);
}

struct CutCase {
    const char *name;
    int (*before)();
    int (*during)();
};
const CutCase kCutCases[] = {
    {"event", three_committed, append_one},
    {"event_across_blocks", three_committed_near_block_end, append_one},
};

class EvlogPowerCut : public testing::TestWithParam<CutCase> {};

TEST_P(EvlogPowerCut, CommittedRecordsSurviveACutAtEveryStep) {
    const CutCase &c = GetParam();
    bool seen_new = false;
    for (u32 step = 1; step < 200; ++step) {
        SCOPED_TRACE(testing::Message() << c.name << ", power cut at flash step " << step);
        sim::Board board;
        const sim::Boot before = board.boot(c.before);
        ASSERT_EQ(before.ended, sim::Ended::RETURNED);
        ASSERT_EQ(before.code, 0u);
        board.flash().cut_power_at_step(step);
        const sim::Boot cut = board.boot(c.during);
        ASSERT_TRUE(cut.ended == sim::Ended::POWER_CUT || cut.ended == sim::Ended::RETURNED);
        const sim::Boot next = board.boot(committed_and_cut);
        ASSERT_EQ(next.ended, sim::Ended::RETURNED);
        ASSERT_TRUE(next.code == 3 || next.code == 4) << "code " << next.code;
        ASSERT_FALSE(seen_new && next.code == 3) << "a later cut lost a commit";
        seen_new = seen_new || next.code == 4;
        if (cut.ended == sim::Ended::RETURNED) {
            ASSERT_EQ(next.code, 4u);
            return;
        }
    }
    FAIL() << "the append never finished";
}

INSTANTIATE_TEST_SUITE_P(Runtime, EvlogPowerCut, testing::ValuesIn(kCutCases),
                         [](const testing::TestParamInfo<CutCase> &row) { return std::string(row.param.name); });

// ---- power cuts during the erase and the boot word's rewrite ----------------------------------

// The flash steps around the operation, from the booted child to the test.
struct Steps {
    u32 at_start;
    u32 at_end;
};
Steps *steps() {
    static Steps *s = static_cast<Steps *>(
        mmap(nullptr, sizeof(Steps), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Steps *const g_steps_at_start = steps();
u32 flash_steps() { return cfi_flash_model_programs() + cfi_flash_model_erases(); }

// The erase of the whole log (every block, then the header and version records).
int erase_log(void) {
    task_sleep_ms(START_UP_MS);
    steps()->at_start = flash_steps();
    evlog_erase();
    task_sleep_ms(SETTLE_MS);
    steps()->at_end = flash_steps();
    return 0;
}
// A start: the log's open rewrites the version record's boot word.
int start_only(void) {
    steps()->at_start = 0;
    task_sleep_ms(START_UP_MS);
    steps()->at_end = flash_steps();
    return 0;
}

// 3 when the three committed records are there, 0 when none is (an erased log), -1 for a
// mixture or an export that does not end.
int committed_or_erased(void) {
    task_sleep_ms(START_UP_MS);
    const std::string json = export_pages();
    if (json.empty() || json.back() != '\n' || json[json.size() - 2] != ']') {
        return -1;
    }
    int found = 0;
    for (s32 k = 0; k < 3; ++k) {
        found += has_line(json, COMMITTED_LINE + k) ? 1 : 0;
    }
    return found == 0 || found == 3 ? found : -1;
}

struct LogCutCase {
    const char *name;
    int (*during)();
    int new_code;
};
const LogCutCase kLogCutCases[] = {
    {"erase", erase_log, 0},
    {"boot_word", start_only, 3},
};

void PrintTo(const LogCutCase &c, std::ostream *os) { *os << c.name; }

class EvlogRewritePowerCut : public testing::TestWithParam<LogCutCase> {};

TEST_P(EvlogRewritePowerCut, OldOrNewLogAfterACutAtEveryStep) {
    const LogCutCase &c = GetParam();
    sim::Board board;
    const sim::Boot before = board.boot(three_committed);
    ASSERT_EQ(before.ended, sim::Ended::RETURNED);
    const auto restore = powercut::keep_image(board);
    restore();
    const sim::Boot calibration = board.boot(c.during);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Steps cal = *steps();
    ASSERT_EQ(board.boot(committed_or_erased).code, static_cast<u32>(c.new_code));
    powercut::cut_at_every_step(
        board, {c.name, 0, 1, cal.at_start, cal.at_end, 2}, restore, c.during, committed_or_erased,
        [&](const sim::Boot &next, std::string *what) {
            *what = "code " + std::to_string(static_cast<int>(next.code));
            const int code = static_cast<int>(next.code);
            return code == c.new_code ? powercut::Found::NEW
                   : code == 3        ? powercut::Found::OLD
                                      : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Runtime, EvlogRewritePowerCut, testing::ValuesIn(kLogCutCases),
                         [](const testing::TestParamInfo<LogCutCase> &row) { return std::string(row.param.name); });

}  // namespace
