// tests/runtime/persist_test.cpp: the RAM client store in one process: a start that formats, a
// restart that keeps, every reason to lay the store out anew, layout versions, invalidate marks,
// the weighted shares of spare room, the store's fatal misuses, and console command 197 with its
// dumps. A restart is persist_test_unbind and a new persist_init over the same area.
#include "instrumentation/commands/persist_console.h"
#include "runtime/persist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"

namespace {

constexpr u32 AREA_UNITS = 1000;

const PersistClientDesc kOne[] = {{"eventJournal", 0, 512, 0}};
const PersistClientDesc kTwo[] = {{"eventJournal", 0, 512, 0}, {"second", 7, 100, 0}};

class PersistTest : public TaskTest {
  public:
    std::vector<u64> ram = std::vector<u64>(AREA_UNITS, 0xAAAAAAAAAAAAAAAAull);
    u8 *area() { return reinterpret_cast<u8 *>(ram.data()); }

    void start(const PersistClientDesc *clients, u32 count, bool keep, u32 units = AREA_UNITS) {
        persist_test_unbind();
        persist_init(area(), units, clients, count, keep);
    }
    static std::vector<u8> data(const char *name, bool *zeroed = nullptr) {
        u32 size = 0;
        bool z = false;
        const u8 *p = static_cast<const u8 *>(persist_open(name, &size, &z));
        if (zeroed != nullptr) {
            *zeroed = z;
        }
        return std::vector<u8>(p, p + size);
    }
    static void fill(const char *name, u8 value) {
        u32 size = 0;
        bool zeroed = false;
        void *p = persist_open(name, &size, &zeroed);
        std::memset(p, value, size);
    }
    PersistDirectory *directory() {
        return reinterpret_cast<PersistDirectory *>(area() + (AREA_UNITS - PERSIST_DIRECTORY_UNITS) * 8);
    }
};

TEST_F(PersistTest, ColdStartFormatsAndRestartKeeps) {
    start(kTwo, 2, false);
    EXPECT_EQ(persist_format_reason(), PERSIST_REASON_NOT_KEPT);
    bool zeroed = false;
    EXPECT_EQ(data("eventJournal", &zeroed), std::vector<u8>(512, 0));
    EXPECT_TRUE(zeroed);
    EXPECT_EQ(data("second", &zeroed), std::vector<u8>(104, 0)) << "whole units";
    EXPECT_TRUE(zeroed);
    fill("eventJournal", 0x11);
    fill("second", 0x22);

    start(kTwo, 2, true);
    EXPECT_EQ(persist_format_reason(), PERSIST_REASON_KEPT);
    EXPECT_EQ(data("eventJournal", &zeroed), std::vector<u8>(512, 0x11));
    EXPECT_FALSE(zeroed);
    EXPECT_EQ(data("second", &zeroed), std::vector<u8>(104, 0x22));
    EXPECT_FALSE(zeroed);
    EXPECT_TRUE(persist_exists("second"));
    EXPECT_FALSE(persist_exists("third"));
}

// What a restart finds, and why it lays the store out anew.
struct ReasonCase {
    const char *name;
    void (*damage)(PersistTest *t);                 // between the two starts
    const PersistClientDesc *clients;               // of the second start
    u32 count;
    u32 reason;
};
const PersistClientDesc kRenamed[] = {{"eventJournal", 0, 512, 0}, {"other", 7, 100, 0}};
const PersistClientDesc kGrown[] = {{"eventJournal", 0, 512, 0}, {"second", 7, 105, 0}};
const PersistClientDesc kThree[] = {{"eventJournal", 0, 512, 0}, {"second", 7, 100, 0}, {"third", 0, 8, 0}};
const ReasonCase kReasonCases[] = {
    {"untouched", [](PersistTest *) {}, kTwo, 2, PERSIST_REASON_KEPT},
    {"smaller table", [](PersistTest *) {}, kOne, 1, PERSIST_REASON_KEPT},
    {"wipe all", [](PersistTest *) { persist_wipe_all(); }, kTwo, 2, PERSIST_REASON_WIPE_ALL},
    {"magic", [](PersistTest *t) { t->directory()->magic ^= 1; }, kTwo, 2, PERSIST_REASON_BAD_DIRECTORY},
    {"version", [](PersistTest *t) { t->directory()->version = 3; }, kTwo, 2, PERSIST_REASON_BAD_DIRECTORY},
    {"front guard", [](PersistTest *) {
         u32 size = 0;
         bool z = false;
         static_cast<u8 *>(persist_open("second", &size, &z))[-1] ^= 0x10;
     }, kTwo, 2, PERSIST_REASON_BAD_DIRECTORY},
    {"back guard", [](PersistTest *) {
         u32 size = 0;
         bool z = false;
         static_cast<u8 *>(persist_open(PERSIST_CLIENT_EVENT_JOURNAL, &size, &z))[size + 4] ^= 1;
     }, kTwo, 2, PERSIST_REASON_BAD_DIRECTORY},
    {"name unterminated", [](PersistTest *t) { t->directory()->entries[0].name[29] = 'x'; }, kTwo, 2,
     PERSIST_REASON_BAD_DIRECTORY},
    {"wild data pointer", [](PersistTest *t) { t->directory()->entries[1].data += 1 << 20; }, kTwo, 2,
     PERSIST_REASON_BAD_DIRECTORY},
    {"wild entry table", [](PersistTest *t) { t->directory()->entries -= 1 << 20; }, kTwo, 2,
     PERSIST_REASON_BAD_DIRECTORY},
    {"more clients", [](PersistTest *) {}, kThree, 3, PERSIST_REASON_FEW_ENTRIES},
    {"client without entry", [](PersistTest *) {}, kRenamed, 2, PERSIST_REASON_NO_ENTRY},
    {"client grown", [](PersistTest *) {}, kGrown, 2, PERSIST_REASON_TOO_SMALL},
};

TEST_F(PersistTest, RestartKeepsTheStoreOrLaysItOutAnewForEachReason) {
    for (const ReasonCase &c : kReasonCases) {
        SCOPED_TRACE(c.name);
        start(kTwo, 2, false);
        fill("eventJournal", 0x11);
        c.damage(this);
        start(c.clients, c.count, true);
        EXPECT_EQ(persist_format_reason(), c.reason);
        bool zeroed = false;
        const std::vector<u8> journal = data("eventJournal", &zeroed);
        EXPECT_EQ(zeroed, c.reason != PERSIST_REASON_KEPT);
        EXPECT_EQ(journal, std::vector<u8>(512, c.reason == PERSIST_REASON_KEPT ? 0x11 : 0));
    }
}

TEST_F(PersistTest, LayoutVersionChangeOrInvalidateZeroesThatClientOnly) {
    const PersistClientDesc next_version[] = {{"eventJournal", 0, 512, 0}, {"second", 0x10008, 100, 0}};
    start(kTwo, 2, false);
    fill("eventJournal", 0x11);
    fill("second", 0x22);
    start(next_version, 2, true);
    bool zeroed = false;
    EXPECT_EQ(persist_format_reason(), PERSIST_REASON_KEPT);
    EXPECT_EQ(data("second", &zeroed), std::vector<u8>(104, 0));
    EXPECT_TRUE(zeroed);
    EXPECT_EQ(data("eventJournal", &zeroed), std::vector<u8>(512, 0x11));
    EXPECT_FALSE(zeroed);

    // Only the low 16 bits of the layout version are stored: 0x10008 and 8 are the same layout.
    const PersistClientDesc low_bits[] = {{"eventJournal", 0, 512, 0}, {"second", 8, 100, 0}};
    fill("second", 0x22);
    persist_invalidate("eventJournal");
    start(low_bits, 2, true);
    EXPECT_EQ(data("second", &zeroed), std::vector<u8>(104, 0x22));
    EXPECT_EQ(data("eventJournal", &zeroed), std::vector<u8>(512, 0));
    EXPECT_TRUE(zeroed);
    fill("eventJournal", 0x33);
    start(low_bits, 2, true);  // the mark was cleared with the zeroing
    EXPECT_EQ(data("eventJournal", &zeroed), std::vector<u8>(512, 0x33));
    EXPECT_FALSE(zeroed);
}

TEST_F(PersistTest, SpareUnitsAreSharedByWeightBelowTheEntryTable) {
    const PersistClientDesc weighted[] = {{"a", 0, 80, 1}, {"b", 0, 16, 3}, {"c", 0, 8, 0}};
    start(weighted, 3, false);
    // Directory and entries at the top; the data region below them holds the blocks.
    const u32 entry_units = (3 * sizeof(PersistClient) + 7) / 8;
    const u32 region = AREA_UNITS - PERSIST_DIRECTORY_UNITS - entry_units;
    const u32 need = (10 + 2) + (2 + 2) + (1 + 2);
    const u32 pool = region - need - PERSIST_RESERVE_UNITS;
    u32 size = 0;
    bool zeroed = false;
    const u8 *a = static_cast<const u8 *>(persist_open("a", &size, &zeroed));
    EXPECT_EQ(size, (10 + pool * 1 / 4) * 8);
    const u8 *b = static_cast<const u8 *>(persist_open("b", &size, &zeroed));
    EXPECT_EQ(size, (2 + pool * 3 / 4) * 8);
    const u8 *c = static_cast<const u8 *>(persist_open("c", &size, &zeroed));
    EXPECT_EQ(size, 8u);
    const u8 *entries = area() + region * 8;
    EXPECT_EQ(a + (10 + pool / 4) * 8 + 8, entries) << "the first row is carved at the top";
    EXPECT_LT(b, a);
    EXPECT_LT(c, b);
    EXPECT_GE(c - 8, area() + PERSIST_RESERVE_UNITS * 8);
    // Entries are filled from the last to the first: the walk meets the rows backwards.
    std::string names;
    for (const PersistClient *it = persist_first_client(); !persist_iter_done(it); it = persist_next_client(it)) {
        names += it->name;
    }
    EXPECT_EQ(names, "cba");
}

TEST_F(PersistTest, SystemStoreHoldsTheEventJournalInTheKeptRam) {
    persist_start(false);
    u32 size = 0;
    bool zeroed = false;
    const u8 *p = static_cast<const u8 *>(persist_open(PERSIST_CLIENT_EVENT_JOURNAL, &size, &zeroed));
    EXPECT_EQ(size, PERSIST_EVENT_JOURNAL_BYTES);
    EXPECT_TRUE(zeroed);
    const u32 address = board_ram_address(p);
    EXPECT_GE(address, CRASH_BLOCK_ADDR + CRASH_BLOCK_BYTES);
    EXPECT_LE(address + size, BOARD_RAM_BASE + BOARD_RAM_KEPT_BYTES);
    persist_test_unbind();
    persist_start(true);
    EXPECT_EQ(persist_format_reason(), PERSIST_REASON_KEPT);
}

TEST_F(PersistTest, MisuseIsFatal) {
    const PersistClientDesc long_name[] = {{"a_name_of_exactly_thirty_chars", 0, 8, 0}};
    const PersistClientDesc too_big[] = {{"big", 0, AREA_UNITS * 8, 0}};
    EXPECT_EXIT(persist_exists("eventJournal"), testing::ExitedWithCode(EXIT_FATAL), "") << "unbound";
    start(kOne, 1, false);
    EXPECT_EXIT(persist_init(area(), AREA_UNITS, kOne, 1, true), testing::ExitedWithCode(EXIT_FATAL), "")
        << "bound twice";
    u32 size = 0;
    bool zeroed = false;
    EXPECT_EXIT(persist_open("nobody", &size, &zeroed), testing::ExitedWithCode(EXIT_FATAL), "");
    EXPECT_EXIT(start(long_name, 1, false), testing::ExitedWithCode(EXIT_FATAL), "");
    EXPECT_EXIT(start(too_big, 1, false), testing::ExitedWithCode(EXIT_FATAL), "");
    EXPECT_EXIT(start(kOne, 1, false, 5), testing::ExitedWithCode(EXIT_FATAL), "");
}

// ---- console command 197 ---------------------------------------------------------------------

class PersistConsoleTest : public PersistTest {
  protected:
    void SetUp() override {
        PersistTest::SetUp();
        start(kTwo, 2, false);
    }
    // The answer to a typed line: the first part's text, then every further part.
    struct Answer {
        u32 status;
        std::string text;
        std::vector<std::unique_ptr<ConsoleCommandMessage>> parts;
    };
    static Answer ask(const char *line) {
        ConsoleCommandBody request{};
        request.code = PERSIST_CONSOLE_COMMAND;
        EXPECT_EQ(cmdarg_parse_line(&request.arg, line), 1);
        Answer a;
        auto reply = std::make_unique<ConsoleCommandMessage>();
        cmdarg_reply_init(&reply->body, PERSIST_CONSOLE_COMMAND);
        persist_console(&request, &reply->body);
        a.status = reply->body.code;
        a.text = cmdarg_text_get(&reply->body.arg);
        ConsoleCommandMessage *last = reply.get();
        a.parts.push_back(std::move(reply));
        while (last->last_part == 0 && a.parts.size() < 100) {
            auto next = std::make_unique<ConsoleCommandMessage>();
            cmdarg_reply_init(&next->body, PERSIST_CONSOLE_COMMAND);
            last->cont_function(&next->body, last->cont_context);
            last = next.get();
            a.parts.push_back(std::move(next));
        }
        return a;
    }
};

TEST_F(PersistConsoleTest, AnswersInvalidateAndItsErrors) {
    const std::string help = std::string(
        "invalidate\tclientName|all - Reformat client or  on next boot.\r\n"
        "asciidump\tclientName - Raw dump of client region as a stream of ascii\r\n"
        "hexdump\tclientName - Raw dump of client region as a stream of hex\r\n"
        "\rAvailable clients are...\r") + "second\reventJournal\r";
    struct Case {
        const char *line;
        std::string text;
    };
    const Case cases[] = {
        {"", help},
        {"format all", help},
        {"hexdump", "Please specify a client"},
        {"asciidump nobody", "No such client 'nobody'"},
        {"invalidate second", "Client 'second' has been invalidated, will be zeroed on next boot."},
        {"invalidate all", "Marked all client data for wipe at next boot"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const Answer a = ask(c.line);
        EXPECT_EQ(a.status, CMDARG_STATUS_DONE);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.parts.size(), 1u);
    }
    start(kTwo, 2, true);
    EXPECT_EQ(persist_format_reason(), PERSIST_REASON_WIPE_ALL);
}

TEST_F(PersistConsoleTest, HexdumpSendsTheDataInPartsOf128Bytes) {
    u32 size = 0;
    bool zeroed = false;
    u8 *p = static_cast<u8 *>(persist_open(PERSIST_CLIENT_EVENT_JOURNAL, &size, &zeroed));
    for (u32 i = 0; i < size; ++i) {
        p[i] = static_cast<u8>(i * 3);
    }
    const Answer a = ask("hexdump eventJournal");
    EXPECT_EQ(a.text, "Client 'eventJournal' was zeroed on boot.\r\n");
    ASSERT_EQ(a.parts.size(), 5u);
    std::vector<u8> dumped;
    for (size_t i = 1; i < a.parts.size(); ++i) {
        const CmdArg &arg = a.parts[i]->body.arg;
        ASSERT_EQ(arg.tag, CMDARG_TAG_BYTE);
        EXPECT_EQ(cmdarg_byte_count(&arg), 128u);
        dumped.insert(dumped.end(), arg.u.bytes.values, arg.u.bytes.values + arg.u.bytes.count);
    }
    EXPECT_EQ(dumped, std::vector<u8>(p, p + size));
    start(kTwo, 2, true);
    EXPECT_EQ(ask("hexdump eventJournal").text, "Client 'eventJournal' was preserved on boot.\r\n");
}

TEST_F(PersistConsoleTest, AsciidumpEndsAtTheFirstNulOrTheDatasEnd) {
    u32 size = 0;
    bool zeroed = false;
    char *p = static_cast<char *>(persist_open(PERSIST_CLIENT_EVENT_JOURNAL, &size, &zeroed));
    std::strcpy(p, "hello world");
    Answer a = ask("asciidump eventJournal");
    ASSERT_EQ(a.parts.size(), 2u);
    EXPECT_STREQ(cmdarg_text_get(&a.parts[1]->body.arg), "hello world");

    std::memset(p, 'A', size);  // no NUL in the data at all
    a = ask("asciidump eventJournal");
    std::string text;
    for (size_t i = 1; i < a.parts.size(); ++i) {
        text += cmdarg_text_get(&a.parts[i]->body.arg);
    }
    EXPECT_EQ(text, std::string(size, 'A'));
}

TEST_F(PersistConsoleTest, RequestThatIsNotATokenizedCommand197IsFatal) {
    ConsoleCommandBody request{};
    request.code = PERSIST_CONSOLE_COMMAND;
    cmdarg_init(&request.arg, CMDARG_TAG_TEXT);
    auto reply = std::make_unique<ConsoleCommandMessage>();
    cmdarg_reply_init(&reply->body, PERSIST_CONSOLE_COMMAND);
    EXPECT_EXIT(persist_console(&request, &reply->body), testing::ExitedWithCode(EXIT_FATAL), "");
    cmdarg_parse_line(&request.arg, "hexdump eventJournal");
    request.code = 196;
    EXPECT_EXIT(persist_console(&request, &reply->body), testing::ExitedWithCode(EXIT_FATAL), "");
}

}  // namespace
