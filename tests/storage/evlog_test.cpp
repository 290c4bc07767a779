// tests/storage/evlog_test.cpp: the event log in one process, in simulated time, against the CFI
// flash model with the DATABASE task's flash worker: the open of a fresh, a kept and a foreign
// region, records from several tasks, the staging ring, the erased last byte of an erase block,
// a full region, the count of damaged logs, the JSON export page by page (checked with jq), and
// the erase.
#include "storage/evlog.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "board/hal.h"
#include "platform/hw/cfi_flash_model.h"
#include "platform/hw/regbus.h"
#include "hooks/fatal.h"
#include "runtime/identity.h"
#include "runtime/msg_stats.h"
#include "runtime/persist.h"
#include "services/pers_task.h"
#include "storage/flash.h"
#include "tests/runtime/task_fixture.h"
#include "tests/runtime/jq.h"

namespace {

constexpr u32 REGION_BASE = 0x8000;  // region 4 in the device
constexpr u32 BLOCK = 0x2000;        // its erase blocks
constexpr u32 REGION_BYTES = 4 * BLOCK;
constexpr u32 PAGE = EVLOG_JSON_PAGE_MIN;

// ---- jq ----------------------------------------------------------------------------------------

// Runs jq -c filter over text; status 0 when it parsed.
JqResult jq(const std::string &text, const std::string &filter) {
    char path[] = "/tmp/evlog_test_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const JqResult r = jq_file(path, filter);
    unlink(path);
    return r;
}

// ---- a region image built by hand --------------------------------------------------------------

struct Image {
    std::vector<u8> bytes = std::vector<u8>(REGION_BYTES, 0xFF);
    u32 pos = 0;

    Image &put(std::initializer_list<u8> b) {
        for (u8 v : b) {
            bytes[pos++] = v;
        }
        return *this;
    }
    Image &put32(u32 v) { return put({u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)}); }
    Image &put64(u64 v) {
        put32(u32(v >> 32));
        return put32(u32(v));
    }
    Image &header() {
        put({EVLOG_TYPE_HEADER, 8, 0, 0});
        put32(EVLOG_HEADER_MAGIC);
        return *this;
    }
    Image &version(const std::string &text, u16 boot_word = 0xFFFF) {
        put({EVLOG_TYPE_VERSION, u8(6 + text.size()), 0, 0, u8(boot_word >> 8), u8(boot_word)});
        for (char c : text) {
            put({u8(c)});
        }
        return *this;
    }
    Image &text(const std::string &t) {
        put({EVLOG_TYPE_TEXT, u8(4 + t.size()), 0, 0});
        for (char c : t) {
            put({u8(c)});
        }
        return *this;
    }
    Image &event(s32 line, u64 time_us, u32 traces = 1) {
        put({EVLOG_TYPE_EVENT, u8(28 + 4 * traces), 0, 0});
        put32(u32(line));
        put64(time_us);
        put32(0xA1);
        put32(0xA2);
        put32(0x40401000);  // caller
        for (u32 i = 0; i < traces; ++i) {
            put32(0x40402000 + i);
        }
        return *this;
    }
    Image &skip_to(u32 at) {
        pos = at;
        return *this;
    }
};

// ---- running code in the tasks -----------------------------------------------------------------

// HAL's init hook starts its watchdog tick: the tick's message is the only one it may get.
void hal_tick_only(TaskMessage *m) {
    if (m->id != HAL_MSG_WATCHDOG) {
        task_reject_message(m);
    }
}

// PERS's init hook starts the message-latency sampling: the sample is the only message it may get.
void pers_sample_only(TaskMessage *m) {
    if (m->id == PERS_MSG_LATENCY_SAMPLE) {
        msg_latency_sample();
    } else {
        task_reject_message(m);
    }
}

std::function<void()> g_jobs[TASK_COUNT];
void run_job(void *) { g_jobs[task_current()](); }

alignas(8) u8 g_journal[PERSIST_EVENT_JOURNAL_BYTES];

class EvlogTest : public TaskTest {
  protected:
    std::vector<u8> backing = std::vector<u8>(CFI_FLASH_BACKING_BYTES, 0);

    void SetUp() override {
        TaskTest::SetUp();
        cfi_flash_model_format(backing.data(), backing.size(), 1);
        cfi_flash_model_attach(backing.data(), backing.size());
        flash_init();
        sys_set_build_name("H", "1.0");
        // DATABASE's own start-up opens the log on the RAM client store; each test then starts
        // from a blank region and its own state block.
        persist_start(false);
        task_create(TASK_DATABASE, task_reject_message);
        task_resume(TASK_DATABASE);
        kernel_advance_ms(5000);
        task_release(TASK_DATABASE);
        kernel_advance_ms(5000);
        bind(TASK_CP, task_reject_message);
        bind(TASK_PERS, pers_sample_only);
        bind(TASK_HAL, hal_tick_only);
        std::memset(backing.data() + REGION_BASE, 0xFF, REGION_BYTES);
        std::memset(g_journal, 0, sizeof g_journal);
        evlog_test_clear();
    }
    void TearDown() override {
        cfi_flash_model_detach();
        regbus_detach_all();
        TaskTest::TearDown();
    }

    // Runs job in the task and what follows for long enough to erase the whole region (flash
    // programs and erases take virtual time).
    static void in_task(u32 task, std::function<void()> job, u32 ms = 2000) {
        g_jobs[task] = std::move(job);
        msg_post_call(task, run_job);
        kernel_advance_ms(ms);
    }
    static void open(bool fresh = false) {
        in_task(TASK_DATABASE, [fresh] { evlog_open(g_journal, sizeof g_journal, fresh); });
    }

    void load(const Image &image) { std::memcpy(backing.data() + REGION_BASE, image.bytes.data(), REGION_BYTES); }
    u8 at(u32 offset) const { return backing[REGION_BASE + offset]; }

    // Every page of the export into pages of size bytes; the joined text.
    static std::string export_all(u32 size, std::vector<std::string> *pages = nullptr) {
        std::vector<char> buffer(size);
        std::string all;
        u32 cursor = 0;
        for (int guard = 0; guard < 1000; ++guard) {
            const int done = evlog_format_json(buffer.data(), size, &cursor);
            EXPECT_LT(std::strlen(buffer.data()), size);
            all += buffer.data();
            if (pages != nullptr) {
                pages->emplace_back(buffer.data());
            }
            if (done == 1) {
                return all;
            }
        }
        ADD_FAILURE() << "the export did not end";
        return all;
    }
    static std::string export_jq(const std::string &filter) {
        const JqResult r = jq(export_all(64 * 1024), filter);
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    }
};

// ---- open ----------------------------------------------------------------------------------------

TEST_F(EvlogTest, FreshRegionGetsHeaderAndOneVersionRecord) {
    EXPECT_EQ(evlog_count_records(), EVLOG_COUNT_NO_HEADER);
    open(true);
    EXPECT_EQ(evlog_count_records(), 0);
    EXPECT_EQ(export_jq("."), R"([{"tag":2,"boots":1,"FWVERSION":"HXR4F_A00_1.0"}])");
    const u8 header[] = {1, 8, 0, 0, 0x83, 0x50, 0x13, 0xA3, 2, 19, 0, 0, 0xFF, 0xFF, 'H', 'X'};
    EXPECT_EQ(0, std::memcmp(backing.data() + REGION_BASE, header, sizeof header));
    EXPECT_EQ(evlog_test_state()->flash_pos, 8u + 19u);
}

TEST_F(EvlogTest, BootsCountUpToSixteenThenStayAt9999) {
    std::vector<std::string> boots;
    for (int start = 0; start < 18; ++start) {
        open(start == 0);
        boots.push_back(export_jq("[.[] | .boots]"));
    }
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(boots[i], "[" + std::to_string(i + 1) + "]");
    }
    EXPECT_EQ(boots[16], "[9999]");
    EXPECT_EQ(boots[17], "[9999]");
}

TEST_F(EvlogTest, NewVersionAppendsItsRecordAndTheOldOneKeepsItsCount) {
    open(true);
    open();
    sys_set_build_name("H", "2.0");
    open();
    open();
    EXPECT_EQ(export_jq("[.[] | [.boots, .FWVERSION]]"), R"([[2,"HXR4F_A00_1.0"],[2,"HXR4F_A00_2.0"]])");
}

TEST_F(EvlogTest, LongVersionTextIsCutWhenWrittenAndOpensAgain) {
    sys_set_build_name("H", "0123456789abcdefghijklmnopqrstuvwxyz");
    open(true);
    open();
    EXPECT_EQ(export_jq("[.[] | [.boots, (.FWVERSION | length)]]"), "[[2,31]]");
}

TEST_F(EvlogTest, ForeignRegionIsErasedAndKeptRegionIsNot) {
    struct Case {
        const char *name;
        Image image;
        const char *tags;  // after the open
    };
    const Case cases[] = {
        {"no header", Image().text("x"), "[2]"},
        {"bad magic", Image().put32(0), "[2]"},
        {"no version record", Image().header().text("kept?"), "[2]"},
        {"kept", Image().header().version("HXR4F_A00_0.9").text("kept"), "[2,4,2]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.image);
        open(true);
        EXPECT_EQ(export_jq("[.[] | .tag]"), c.tags);
    }
}

// ---- recording ---------------------------------------------------------------------------------

TEST_F(EvlogTest, RecordBeforeOpenIsDroppedNotFatal) {
    evlog_test_clear();
    evlog_record(100, SYS_HERE(), 1, 2);
    evlog_record_text("before");
    EXPECT_EQ(evlog_test_count(), 1u);
    kernel_advance_ms(1000);
    EXPECT_EQ(evlog_count_records(), EVLOG_COUNT_NO_HEADER);
    open(true);
    EXPECT_EQ(evlog_count_records(), 0);
}

TEST_F(EvlogTest, RecordsFromSeveralTasksAllReachFlashInOrder) {
    open(true);
    const void *pc = SYS_HERE();
    for (u32 i = 0; i < 5; ++i) {
        in_task(TASK_CP, [i, pc] { evlog_record(1000 + i, pc, i, TASK_CP); });
        in_task(TASK_PERS, [i, pc] { evlog_record(2000 + i, pc, i, TASK_PERS); });
        in_task(TASK_HAL, [i, pc] {
            evlog_record(3000 + i, pc, i, TASK_HAL);
            evlog_record_text("HAL says hello");
        });
    }
    // Three records in a row from one task, with no flash work between them.
    in_task(TASK_CP, [pc] {
        for (u32 i = 0; i < 3; ++i) {
            evlog_record(4000 + i, pc, 0, 0);
        }
    });
    EXPECT_EQ(evlog_count_records(), 5 * 4 + 3);
    EXPECT_EQ(export_jq("[.[] | select(.tag == 8) | .line]"),
              "[1000,2000,3000,1001,2001,3001,1002,2002,3002,1003,2003,3003,1004,2004,3004,4000,4001,4002]");
    EXPECT_EQ(export_jq("[.[] | select(.line == 2003) | .aux1, .aux2, .backTrace[0]]"),
              "[\"0x3\",\"0xb\",\"0x" + [&] {
                  char hex[16];
                  std::snprintf(hex, sizeof hex, "%x", sys_addr32(pc));
                  return std::string(hex);
              }() + "\"]");
    EXPECT_EQ(export_jq("[.[] | select(.tag == 4) | .msg] | unique"), R"(["HAL says hello"])");
    EXPECT_EQ(evlog_test_state()->ring_read, evlog_test_state()->ring_write);
}

// Events of outside input: one record per line and minute; the calls between are counted and the
// count rides in aux2 of the line's next record. Every call still reaches the tests' ring.
TEST_F(EvlogTest, InputEventsTakeOneRecordPerLineAndMinuteAndCountTheRest) {
    open(true);
    evlog_test_forget_input_lines();
    evlog_test_clear();
    const auto input = [](s32 line, u32 calls, u32 aux2) {
        in_task(TASK_CP, [=] {
            for (u32 i = 0; i < calls; ++i) {
                evlog_record_input(line, SYS_HERE(), i, aux2);
            }
        });
    };
    input(3205, 5, 0xA);   // t = 0: recorded with its own words, four counted
    input(1221, 2, 0xB);   // another line has its own minute
    kernel_advance_ms(30'000);
    input(3205, 3, 0xA);   // within the minute: counted
    kernel_advance_ms(30'000);
    input(3205, 1, 0xA);   // a minute on: recorded, seven left out before it
    input(1221, 1, 0xB);
    kernel_advance_ms(61'000);
    input(3205, 1, 0xC);   // nothing left out since: its own aux2
    EXPECT_EQ(evlog_test_count(), 13u);
    EXPECT_EQ(export_jq("[.[] | select(.tag == 8) | [.line, .aux1, .aux2]]"),
              R"([[3205,"0x0","0xa"],[1221,"0x0","0xb"],[3205,"0x0","0x80000007"],)"
              R"([1221,"0x0","0x80000001"],[3205,"0x0","0xc"]])");
}

// More lines within a minute than the slots that track them: the extra lines go unrecorded until
// a slot's minute has passed, so that no input makes the log take more than a slot's worth a minute.
TEST_F(EvlogTest, InputLinesBeyondTheSlotsWaitForAMinuteToPass) {
    open(true);
    evlog_test_forget_input_lines();
    // One record a job, each written before the next comes (the staging ring holds a few).
    const auto lines = [](s32 first, u32 count) {
        for (u32 i = 0; i < count; ++i) {
            in_task(TASK_CP, [=] { evlog_record_input(first + static_cast<s32>(i), SYS_HERE(), 0, 0); }, 100);
        }
    };
    lines(100, EVLOG_INPUT_LINES + 1);
    EXPECT_EQ(evlog_count_records(), static_cast<int>(EVLOG_INPUT_LINES));
    EXPECT_EQ(export_jq(R"([.[] | select(.line == 164)] | length)"), "0");
    kernel_advance_ms(60'000);
    lines(100 + EVLOG_INPUT_LINES, 1);
    lines(100, 1);
    EXPECT_EQ(export_jq("[.[] | select(.tag == 8) | .line][-2:]"), "[164,100]");
}

TEST_F(EvlogTest, DateTimeReferenceGoesOutOncePerStartBeforeTheFirstEvent) {
    open(true);
    in_task(TASK_CP, [] { evlog_record(1, SYS_HERE(), 0, 0); });
    in_task(TASK_CP, [] {
        evlog_set_clock_ref(5'000'000, 1'700'000'000);  // after the first event: written now
        evlog_set_clock_ref(6'000'000, 1'800'000'000);  // only the first call counts
        evlog_record(2, SYS_HERE(), 0, 0);
    });
    EXPECT_EQ(export_jq("[.[] | select(.tag >= 7) | [.tag, .line, .date_time]]"),
              R"([[8,1,null],[7,null,"2023-11-14 22:13:20"],[8,2,null]])");
    EXPECT_EQ(export_jq("[.[] | select(.tag == 7) | .time_us]"), "[5000000]");
}

// The clock's seconds are UTC and the text says so in every process, whatever the host's time
// zone.
TEST_F(EvlogTest, DateTimeTextIsTheSameUnderAnotherHostTimeZone) {
    setenv("TZ", "IST-5:30", 1);  // Asia/Kolkata's offset, with no time-zone files needed
    tzset();
    open(true);
    in_task(TASK_CP, [] {
        evlog_set_clock_ref(5'000'000, 1'700'000'000);
        evlog_record(1, SYS_HERE(), 0, 0);
    });
    EXPECT_EQ(export_jq("[.[] | select(.tag == 7) | .date_time]"), R"(["2023-11-14 22:13:20"])");
}

TEST_F(EvlogTest, TextsAreEscapedInTheExport) {
    open(true);
    // Quote, backslash and control characters escaped; UTF-8 kept; a byte that is no UTF-8 (a
    // lone 0xFF, a sequence cut short) becomes the code point of its value.
    const std::string text = "q\" b\\ t\t n\n bell\x07 bad\xff ok\xc3\xa9 cut\xe2\x82";
    std::string points = "[";
    for (size_t i = 0; i < text.size(); ++i) {
        const u8 c = static_cast<u8>(text[i]);
        const bool e_acute = c == 0xC3 && static_cast<u8>(text[i + 1]) == 0xA9;
        points += std::to_string(e_acute ? 0xE9 : c) + (i + 1 < text.size() ? "," : "]");
        i += e_acute ? 1 : 0;
    }
    in_task(TASK_CP, [&] { evlog_record_text(text.c_str()); });
    EXPECT_EQ(export_jq("[.[] | select(.tag == 4) | .msg | explode][0]"), points);
}

TEST_F(EvlogTest, FlusherWaitsForTheTypeByteOfARecordStillBeingCopied) {
    open(true);
    // A text record reserved in the ring whose copy has not reached its type byte yet.
    EvlogState *s = evlog_test_state();
    u8 *ring = reinterpret_cast<u8 *>(s) + EVLOG_STATE_HEADER_BYTES;
    const u32 at = s->ring_write % s->ring_size;
    ring[at + 1] = 8;
    std::memcpy(ring + at + 4, "slow", 4);
    s->ring_write += 8;
    in_task(TASK_CP, [] { evlog_record(7, SYS_HERE(), 0, 0); });
    EXPECT_EQ(evlog_count_records(), 0) << "nothing is written while the first record waits";
    ring[at] = EVLOG_TYPE_TEXT;  // the copy ends: the next record starts the writer
    in_task(TASK_CP, [] { evlog_record(8, SYS_HERE(), 0, 0); });
    EXPECT_EQ(export_jq("[.[] | .msg // .line] | .[1:]"), R"(["slow",7,8])");
}

TEST_F(EvlogTest, RecordEndingAtTheBlocksSecondToLastByteMovesTheNextToTheNextBlock) {
    open(true);
    u32 pos = evlog_test_state()->flash_pos;
    while (pos < BLOCK - 1) {
        u32 len = BLOCK - 1 - pos;
        if (len > 255) {
            len = BLOCK - 1 - pos - 255 < 4 ? BLOCK - 1 - pos - 4 : 255;
        }
        const std::string t(len - 4, 'x');
        in_task(TASK_CP, [&] { evlog_record_text(t.c_str()); });
        pos += len;
        ASSERT_EQ(evlog_test_state()->flash_pos, pos);
    }
    const int texts = evlog_count_records();
    in_task(TASK_CP, [] { evlog_record(99, SYS_HERE(), 0, 0); });
    EXPECT_EQ(at(BLOCK - 1), 0xFF);
    EXPECT_EQ(at(BLOCK), EVLOG_TYPE_EVENT);
    EXPECT_EQ(evlog_count_records(), texts + 1) << "the count steps over the erased byte";
    EXPECT_EQ(export_jq("[.[] | select(.tag == 8) | .line]"), "[99]");
    open();  // the open scan finds the end behind it, too
    in_task(TASK_CP, [] { evlog_record(100, SYS_HERE(), 0, 0); });
    EXPECT_EQ(export_jq("[.[] | select(.tag == 8) | .line]"), "[99,100]");
}

TEST_F(EvlogTest, FullRegionDropsRecordsAndRecordingGoesOn) {
    open(true);
    const std::string t(251, 'f');
    u32 last = 0;
    for (int i = 0; i < 200 && evlog_test_state()->flash_pos != last; ++i) {
        last = evlog_test_state()->flash_pos;
        in_task(TASK_CP, [&] { evlog_record_text(t.c_str()); });
    }
    const int stored = evlog_count_records();
    EXPECT_GT(stored, 120);
    EXPECT_GT(evlog_test_state()->flash_pos + 255, REGION_BYTES) << "the last text did not fit";
    in_task(TASK_CP, [] {
        for (u32 i = 0; i < 100; ++i) {
            evlog_record(i, SYS_HERE(), 0, 0);
        }
    });
    const EvlogState *s = evlog_test_state();
    EXPECT_GE(s->ring_write - s->ring_read, s->ring_size - 64) << "the ring filled up";
    EXPECT_LE(s->ring_write - s->ring_read, s->ring_size);
    EXPECT_EQ(evlog_count_records(), stored);
    EXPECT_EQ(jq(export_all(PAGE), "length").status, 0);
}

// ---- counting and exporting a region as it is ----------------------------------------------------

TEST_F(EvlogTest, CountAndExportOfDamagedAndUnusualLogs) {
    struct Case {
        const char *name;
        Image image;
        int count;
        const char *tags;
    };
    Image short_event;
    short_event.header().version("v").put({6, 24, 0, 0, 0, 0, 0, 5});
    short_event.put64(77);
    short_event.put32(0x1234);
    short_event.put32(0x5678);
    const Case cases[] = {
        {"empty", Image().header(), 0, "[]"},
        // Cut while its type and length were written: stepped over as 4 bytes.
        {"torn start", Image().header().version("v").put({0x68, 0xFF}).skip_to(19).event(3, 3), 1, "[2,8]"},
        // Cut after its type and length, before its seal: stepped over by its length.
        {"unsealed", Image().header().version("v").put({0x28, 28, 0, 0, 0xFF, 0xFF}).skip_to(43).event(3, 3), 1, "[2,8]"},
        {"undefined type", Image().header().version("v").put({9, 4, 0, 0}).event(3, 3), -2, "[2,9,8]"},
        {"reserved type", Image().header().version("v").put({5, 4, 0, 0}).text("t"), -3, "[2,5,4]"},
        {"short event", short_event, 1, "[2,6]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.image);
        EXPECT_EQ(evlog_count_records(), c.count);
        EXPECT_EQ(export_jq("[.[] | .tag]"), c.tags);
    }
    EXPECT_EQ(export_jq("[.[] | select(.tag == 6)][0] | [.line, .time_us, .backTrace]"),
              R"([5,77,["0x1234","0x5678"]])");
}

TEST_F(EvlogTest, UnformattedRegionExportsNotFormatted) {
    std::vector<char> buffer(PAGE);
    u32 cursor = 0;
    EXPECT_EQ(evlog_format_json(buffer.data(), PAGE, &cursor), 1);
    EXPECT_STREQ(buffer.data(), "\"NOT FORMATTED\"\n");
}

TEST_F(EvlogTest, ExportPagesHoldWholeRecordsAndJoinIntoOneArray) {
    Image image;
    image.header().version("HXR4F_A00_1.0");
    for (u32 i = 0; i < 120; ++i) {
        image.event(static_cast<s32>(i) - 60, 1000 * i, i % 10);
        if (i % 7 == 0) {
            image.text("text \"" + std::to_string(i) + "\"");
        }
    }
    load(image);
    std::vector<std::string> pages;
    const std::string all = export_all(PAGE, &pages);
    ASSERT_GT(pages.size(), 3u);
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        std::string page = pages[p];
        ASSERT_FALSE(page.empty());
        EXPECT_EQ(page.back(), '\n');
        // Each line is one record's object, behind the array's "[" on the first page and before
        // its "]" on the last.
        if (p == 0) {
            ASSERT_EQ(page.front(), '[');
            page.erase(0, 1);
        }
        std::string lines;
        size_t start = 0;
        while (start < page.size()) {
            const size_t end = page.find('\n', start);
            std::string line = page.substr(start, end - start);
            ASSERT_TRUE(line.back() == ',' || (p + 1 == pages.size() && line.back() == ']') ) << line;
            line.pop_back();
            lines += line + "\n";
            start = end + 1;
        }
        const JqResult objects = jq(lines, "type");
        EXPECT_EQ(objects.status, 0) << objects.out;
        EXPECT_EQ(objects.out.find("array"), std::string::npos);
    }
    const JqResult whole = jq(all, "[length, ([.[] | select(.tag == 8)] | length), "
                                   "[.[] | select(.tag == 8)][-1].line]");
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_EQ(whole.out, "[139,120,59]");
    EXPECT_EQ(all, export_all(64 * 1024)) << "the pages joined equal one big page";
}

TEST_F(EvlogTest, PageBelowTheMinimumIsRefusedAndRecorded) {
    open(true);
    std::vector<char> buffer(PAGE - 1, 'x');
    u32 cursor = 0;
    evlog_test_clear();
    EXPECT_EQ(evlog_format_json(buffer.data(), PAGE - 1, &cursor), EVLOG_JSON_PAGE_TOO_SMALL);
    EXPECT_STREQ(buffer.data(), "");
    EXPECT_EQ(cursor, 0u);
    ASSERT_EQ(evlog_test_count(), 1u);
    EXPECT_EQ(evlog_test_last(0)->line, EVLOG_EVLOG_PAGE_SIZE);
}

// ---- erasing -------------------------------------------------------------------------------------

TEST_F(EvlogTest, EraseWaitsForTheRecordBeingWrittenAndStartsAnew) {
    open(true);
    in_task(TASK_CP, [] {
        evlog_record(1, SYS_HERE(), 0, 0);
        evlog_record(2, SYS_HERE(), 0, 0);
    });
    ASSERT_EQ(evlog_count_records(), 2);
    in_task(TASK_CP, [] {
        evlog_record(3, SYS_HERE(), 0, 0);  // queued to DATABASE, not written yet
        evlog_erase();
        evlog_record(4, SYS_HERE(), 0, 0);
    });
    EXPECT_EQ(export_jq("[.[] | .tag, .line]"), "[2,null,8,4]");
    EXPECT_EQ(at(0), EVLOG_TYPE_HEADER);
}

TEST_F(EvlogTest, EraseInTheDatabaseTaskWhileWritingGoesOnLater) {
    open(true);
    in_task(TASK_DATABASE, [] {
        evlog_record(1, SYS_HERE(), 0, 0);  // its first chunk is queued to this very task
        evlog_erase();
    });
    EXPECT_EQ(evlog_count_records(), 0);
    EXPECT_EQ(export_jq("[.[] | .tag]"), "[2]");
}

}  // namespace
