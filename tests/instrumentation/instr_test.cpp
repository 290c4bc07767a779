// tests/instrumentation/instr_test.cpp: the command tables and their dispatch with the PERS and
// CP tasks running: table A answers from the PERS task, everything else once from the CP task,
// the two default answers, the command gate, the wired handlers reached by their ids, and the
// answers in several parts.
#include "instrumentation/instr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "callctl/cp_task.h"
#include "storage/evlog.h"
#include "instrumentation/commands/persist_console.h"
#include "runtime/persist.h"
#include "console/console.h"
#include "services/pers_task.h"
#include "tests/runtime/task_fixture.h"

namespace {

// A reply as the PERS task received it, with the task that posted it.
struct Reply {
    u32 sender;
    ConsoleCommandMessage record;
    u32 code() const { return record.body.code; }
    std::string text() const {
        return record.body.arg.tag == CMDARG_TAG_TEXT ? cmdarg_text_get(&record.body.arg) : "";
    }
};

std::vector<Reply> g_replies;
ParsedCommand g_command;

// The console's reply hook: every reply message the PERS task takes (pers_handle_message hands
// message 0x2400 to the console transport, which hands it here).
void capture(ConsoleCommandMessage *message) {
    const auto *slot = reinterpret_cast<const MailboxSlot *>(reinterpret_cast<const u8 *>(message) -
                                                             MBOX_SLOT_HEADER_BYTES);
    Reply r{slot->sender, {}};
    std::memcpy(&r.record, message, sizeof r.record);
    g_replies.push_back(r);
}

u8 g_origin = CON_ORIGIN_CONSOLE;
void dispatch_in_pers(void *) { instr_sys_dispatch_from(&g_command, g_origin); }

ParsedCommand command(u32 id) {
    ParsedCommand c{};
    c.id = id;
    cmdarg_init(&c.arg, CMDARG_TAG_EMPTY);
    return c;
}

ParsedCommand ints(u32 id, std::initializer_list<s32> values) {
    ParsedCommand c = command(id);
    cmdarg_init(&c.arg, CMDARG_TAG_INT);
    for (s32 v : values) {
        cmdarg_int_append(&c.arg, v);
    }
    return c;
}

ParsedCommand line(u32 id, const char *text) {
    ParsedCommand c = command(id);
    cmdarg_parse_line(&c.arg, text);
    return c;
}

const std::string kNotImplemented = INSTR_TEXT_NOT_IMPLEMENTED;

class InstrTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_replies.clear();
        bind(TASK_PERS, pers_handle_message);
        con_set_reply_hook(capture);
        bind(TASK_CP, cp_task_handle_message);
    }
    // Dispatches c in the PERS task, as the console does, and runs until every task is idle.
    static std::vector<Reply> ask(const ParsedCommand &c, u8 origin = CON_ORIGIN_CONSOLE) {
        g_replies.clear();
        g_command = c;
        g_origin = origin;
        msg_post_call(TASK_PERS, dispatch_in_pers);
        run();
        return g_replies;
    }
};

TEST_F(InstrTest, TableAAnswersInThePersTaskAndTheRestOnceFromTheCpTask) {
    struct Case {
        const char *name;
        ParsedCommand command;
        u32 sender;
        u32 code;
        std::string text;
    };
    const Case cases[] = {
        {"table A handler", ints(251, {22}), TASK_PERS, CMDARG_STATUS_BAD_PARAMETERS, ""},
        {"table A default row", command(69), TASK_PERS, 0, kNotImplemented + "<none>"},
        {"table A row without handler", command(218), TASK_CP, 0, kNotImplemented + "<none>"},
        {"table B handler", ints(176, {0x10000}), TASK_CP, CMDARG_STATUS_BAD_PARAMETERS, ""},
        {"table B default row", command(21), TASK_CP, 0, kNotImplemented + "<none>"},
        {"console 820, in no table", command(239), TASK_CP, 0, kNotImplemented + "<none>"},
        {"id past the tables", ints(300, {1}), TASK_CP, 0, kNotImplemented + "1 "},
    };
    const u32 blocks = live_blocks();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Reply> replies = ask(c.command);
        ASSERT_EQ(replies.size(), 1u) << "answered once";
        const Reply &r = replies[0];
        EXPECT_EQ(r.sender, c.sender);
        EXPECT_EQ(r.code(), c.code);
        EXPECT_EQ(r.text(), c.text);
        EXPECT_EQ(r.record.reply_to, c.command.id);
        EXPECT_EQ(r.record.last_part, 1);
        EXPECT_EQ(r.record.cont_function, nullptr);
    }
    EXPECT_EQ(live_blocks(), blocks) << "every reply and deferred call freed";
}

TEST_F(InstrTest, ATableBRowWithoutHandlerRunsTheOneRegisteredAbove) {
    // Unregistered: the default answer from the CP task.
    std::vector<Reply> replies = ask(ints(238, {0}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].sender, TASK_CP);
    EXPECT_EQ(replies[0].text(), kNotImplemented + "0 ");
    instr_register_handler(238, [](const ConsoleCommandMessage *, ConsoleCommandMessage *reply) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    });
    replies = ask(ints(238, {0}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].sender, TASK_CP);
    EXPECT_EQ(replies[0].code(), CMDARG_STATUS_BAD_PARAMETERS);
}

TEST_F(InstrTest, TypedLinesReachTheirTables) {
    ParsedCommand c820{};
    ASSERT_EQ(con_parse_line("820", &c820), CON_PARSE_OK);
    std::vector<Reply> replies = ask(c820);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code(), CMDARG_STATUS_DONE);
    EXPECT_EQ(replies[0].text(), kNotImplemented + "<none>");

    // A line that begins with "*" is command 161 with the rest of the line as its argument.
    ParsedCommand star{};
    ASSERT_EQ(con_parse_line("*7", &star), CON_PARSE_OK);
    EXPECT_EQ(star.id, INSTR_ID_STAR);
    ParsedCommand numbered{};
    ASSERT_EQ(con_parse_line("400 7", &numbered), CON_PARSE_OK);
    for (const ParsedCommand &c : {star, numbered}) {
        replies = ask(c);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].sender, TASK_CP) << "a table-B command";
        EXPECT_EQ(replies[0].text(), kNotImplemented + "7 ");
        EXPECT_EQ(replies[0].record.reply_to, INSTR_ID_STAR);
    }
}

TEST_F(InstrTest, WiredHandlersAreReachedByTheirIds) {
    // Each case gives an answer that only its own handler gives: the default answer is result 0
    // with its text, these refuse the arguments or accept them with an empty answer.
    struct Case {
        u32 id;
        ParsedCommand command;
        u32 sender;
        u32 code;
    };
    const Case cases[] = {
        {27, ints(27, {2}), TASK_CP, CMDARG_STATUS_BAD_PARAMETERS},
        {62, line(62, "2030-01-01 10:00:00 extra"), TASK_CP, CMDARG_STATUS_BAD_PARAMETERS},
        {91, ints(91, {4}), TASK_CP, CMDARG_STATUS_BAD_PARAMETERS},
        {93, ints(93, {-1}), TASK_CP, CMDARG_STATUS_BAD_PARAMETERS},
        {176, ints(176, {5}), TASK_CP, CMDARG_STATUS_DONE},
        {240, ints(240, {1}), TASK_CP, CMDARG_STATUS_BAD_PARAMETERS},
        {250, ints(250, {4}), TASK_PERS, CMDARG_STATUS_BAD_PARAMETERS},
        {251, ints(251, {54}), TASK_PERS, CMDARG_STATUS_BAD_PARAMETERS},
        {197, ints(197, {1}), TASK_PERS, CMDARG_STATUS_BAD_PARAMETERS},
        {193, line(193, "format"), TASK_PERS, CMDARG_STATUS_BAD_PARAMETERS},
        {194, line(194, "frobnicate"), TASK_PERS, CMDARG_STATUS_BAD_PARAMETERS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const std::vector<Reply> replies = ask(c.command);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].sender, c.sender);
        EXPECT_EQ(replies[0].code(), c.code);
        EXPECT_FALSE(replies[0].text().starts_with(kNotImplemented)) << "not the default answer";
    }
    // The file console's help needs no mounted volume.
    const u32 blocks = live_blocks();
    const std::vector<Reply> help = ask(command(194));
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].sender, TASK_PERS);
    EXPECT_EQ(help[0].code(), CMDARG_STATUS_DONE);
    EXPECT_TRUE(help[0].text().starts_with("File related commands: ls <prefix>")) << help[0].text();
    EXPECT_EQ(live_blocks(), blocks) << "the file console's text freed";
}

TEST_F(InstrTest, TablesHoldEveryIdOnceAndTheirRowCounts) {
    std::set<u32> a;
    std::set<u32> b;
    for (const InstrCommandEntry &row : kInstrTableA) {
        EXPECT_LE(row.id, INSTR_COMMAND_ID_MAX);
        EXPECT_TRUE(a.insert(row.id).second) << "table A holds " << row.id << " twice";
    }
    for (const InstrCommandEntry &row : kInstrTableB) {
        // A row without a handler takes the one the wiring registered (the display test
        // patterns, the accessory record, the audio, squelch and DSP test commands, the GPS
        // receiver's commands).
        EXPECT_LE(row.id, 245u);
        EXPECT_TRUE(b.insert(row.id).second) << "table B holds " << row.id << " twice";
    }
    // Only id 0 is in both: table A's row hides table B's.
    std::vector<u32> both;
    for (u32 id : a) {
        if (b.count(id) != 0) {
            both.push_back(id);
        }
    }
    EXPECT_EQ(both, std::vector<u32>{0});
    // Every id of a command line has a row of its own, so no line reaches a default answer as a
    // line it cannot print.
    for (u32 id : {62u, 245u}) {
        EXPECT_NE(instr_find(kInstrTableB, INSTR_TABLE_B_ROWS, id), nullptr) << id;
    }
    for (u32 id : {192u, 193u, 194u, 195u, 196u, 197u}) {
        EXPECT_NE(instr_find(kInstrTableA, INSTR_TABLE_A_ROWS, id), nullptr) << id;
    }
    EXPECT_EQ(instr_find(kInstrTableB, INSTR_TABLE_B_ROWS, 239), nullptr);
    EXPECT_EQ(instr_find(kInstrTableA, INSTR_TABLE_A_ROWS, 239), nullptr);
}

// --- The default answers -----------------------------------------------------------------------

class InstrDefault : public TaskTest {};

std::string default_text(void (*handler)(const ConsoleCommandMessage *, ConsoleCommandMessage *),
                         const CmdArg &arg) {
    static ConsoleCommandMessage c;
    static ConsoleCommandMessage r;
    c.body.code = 239;
    c.body.arg = arg;
    cmdarg_reply_init(&r.body, 239);
    r.body.code = CON_STATUS_UNSET;
    handler(&c, &r);
    EXPECT_EQ(r.body.code, CMDARG_STATUS_DONE);
    return cmdarg_text_get(&r.body.arg);
}

TEST_F(InstrDefault, TheTwoTablesPrintEachArgumentForm) {
    struct Case {
        const char *name;
        CmdArg arg;
        std::string a;  // after the fixed text
        std::string b;
    };
    auto make = [](u32 tag, auto fill) {
        CmdArg arg{};
        cmdarg_init(&arg, tag);
        fill(&arg);
        return arg;
    };
    const Case cases[] = {
        {"none", make(CMDARG_TAG_EMPTY, [](CmdArg *) {}), "<none>", "<none>"},
        {"integers", make(CMDARG_TAG_INT, [](CmdArg *o) {
             for (s32 v : {-5, 0, 7, INT32_MIN, INT32_MAX}) {
                 cmdarg_int_append(o, v);
             }
         }),
         "-5 0 7 -2147483648 2147483647 ", "-5 0 7 -2147483648 2147483647 "},
        {"words", make(CMDARG_TAG_WORD, [](CmdArg *o) {
             cmdarg_word_append(o, 4294967295u);
             cmdarg_word_append(o, 3);
         }),
         "4294967295 3 ", "-1 3 "},
        {"bytes", make(CMDARG_TAG_BYTE, [](CmdArg *o) {
             for (u8 v : {10, 0, 255}) {
                 cmdarg_byte_append(o, v);
             }
         }),
         "10 00 255 ", "0a 00 ff "},
        {"text", make(CMDARG_TAG_TEXT, [](CmdArg *o) { cmdarg_text_set(o, "RSC-"); }), "RSC-",
         "RSC-"},
        {"prefix and words", make(CMDARG_TAG_SHORT, [](CmdArg *o) { cmdarg_short_set_key(o, 1); }),
         "sidata_FLAVOUR_INT_16S_WITH_PREFIX", "sidata_FLAVOUR_INT_16S_WITH_PREFIX"},
        {"two numbers and text", make(CMDARG_TAG_PAIR, [](CmdArg *) {}),
         "sidata_FLAVOUR_STRING_WITH_TWO_INT_16S", "sidata_FLAVOUR_STRING_WITH_TWO_INT_16S"},
        {"command line", make(CMDARG_TAG_LINE, [](CmdArg *o) { cmdarg_parse_line(o, "ls x"); }),
         "sidata_FLAVOUR_COMMAND_LINE", "sidata_FLAVOUR_COMMAND_LINE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(default_text(instr_sys_not_implemented, c.arg), kNotImplemented + c.a);
        EXPECT_EQ(default_text(instr_not_implemented, c.arg), kNotImplemented + c.b);
    }
}

TEST_F(InstrDefault, LongArgumentsStopAtWholeValuesWithin340Characters) {
    CmdArg many{};
    cmdarg_init(&many, CMDARG_TAG_INT);
    for (u32 i = 0; i < CMDARG_LIST_MAX; ++i) {
        cmdarg_int_append(&many, INT32_MIN);  // 12 characters each: 384 in all
    }
    const std::string text = default_text(instr_not_implemented, many);
    std::string expected = kNotImplemented;
    while (expected.size() + 12 <= CMDARG_TEXT_MAX) {
        expected += "-2147483648 ";
    }
    EXPECT_EQ(text, expected);

    CmdArg long_text{};
    cmdarg_text_set(&long_text, std::string(CMDARG_TEXT_MAX, 'x').c_str());
    const std::string cut = default_text(instr_sys_not_implemented, long_text);
    EXPECT_EQ(cut, kNotImplemented + std::string(CMDARG_TEXT_MAX - kNotImplemented.size(), 'x'));
}

TEST_F(InstrDefault, MissingRecordsAreRecordedNotFollowed) {
    const u32 before = evlog_test_count();
    instr_not_implemented(nullptr, nullptr);
    ConsoleCommandMessage r{};
    cmdarg_reply_init(&r.body, 0);
    instr_sys_not_implemented(nullptr, &r);
    EXPECT_EQ(evlog_test_count(), before + 2);
    EXPECT_EQ(evlog_test_last(0)->line, INSTR_EVLOG_RECORD);
    EXPECT_EQ(std::string(cmdarg_text_get(&r.body.arg)), kNotImplemented);
    EXPECT_EQ(r.body.code, CMDARG_STATUS_DONE);
}

// --- The command gate --------------------------------------------------------------------------

u32 only_test_pattern(u32 id) { return id == 1 ? 1 : 0; }
u32 allow_all(u32) { return 1; }

TEST_F(InstrTest, WithTheGateEveryCommandButTheAllowedOneIsRefused) {
    instr_set_gate(only_test_pattern);
    for (const ParsedCommand &c : {command(69), ints(176, {5}), command(239)}) {
        SCOPED_TRACE(c.id);
        const std::vector<Reply> replies = ask(c);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].sender, TASK_PERS) << "refused before any table";
        EXPECT_EQ(replies[0].code(), CMDARG_STATUS_FAILED);
        EXPECT_EQ(replies[0].record.last_part, 1);
    }
    std::vector<Reply> replies = ask(command(1));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].sender, TASK_CP);
    EXPECT_EQ(replies[0].code(), CMDARG_STATUS_DONE);

    const u32 before = evlog_test_count();
    instr_set_gate(only_test_pattern);
    EXPECT_EQ(evlog_test_count(), before) << "the same gate again";
    instr_set_gate(allow_all);
    EXPECT_EQ(evlog_test_count(), before + 1);
    EXPECT_EQ(evlog_test_last(0)->line, INSTR_EVLOG_GATE_REPLACED);
    EXPECT_EQ(instr_gate(), allow_all) << "replaced all the same";
    instr_set_gate(nullptr);
    replies = ask(command(69));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code(), CMDARG_STATUS_DONE);
}

// Every reply a handler makes while it runs, in either task, names the requester of its command,
// and the console hands it to that requester's route.
TEST_F(InstrTest, RepliesNameTheRequesterWhoseCommandRan) {
    con_route_replies(CON_ORIGIN_SCI, capture);
    instr_register_handler(238, [](const ConsoleCommandMessage *, ConsoleCommandMessage *reply) {
        cmdarg_reply_int(238, 1);  // an intermediate reply of its own
        reply->body.code = CMDARG_STATUS_DONE;
    });
    struct Case {
        const char *name;
        ParsedCommand command;
        u32 replies;
    };
    const Case cases[] = {
        {"table A, PERS task", ints(251, {22}), 1},
        {"table B, CP task, with an intermediate reply", ints(238, {0}), 2},
    };
    for (const Case &c : cases) {
        for (const u8 origin : {u8{CON_ORIGIN_SCI}, u8{CON_ORIGIN_CONSOLE}}) {
            SCOPED_TRACE(testing::Message() << c.name << " origin " << int{origin});
            const std::vector<Reply> replies = ask(c.command, origin);
            ASSERT_EQ(replies.size(), c.replies);
            for (const Reply &r : replies) {
                EXPECT_EQ(r.record.origin, origin);
            }
        }
    }
    instr_set_gate(only_test_pattern);
    std::vector<Reply> replies = ask(command(69), CON_ORIGIN_SCI);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].record.origin, CON_ORIGIN_SCI) << "a refusal of the gate";
    instr_set_gate(nullptr);

    // Without its route a requester's reply is dropped with an event; the console's still come.
    con_route_replies(CON_ORIGIN_SCI, nullptr);
    EXPECT_TRUE(ask(ints(251, {22}), CON_ORIGIN_SCI).empty());
    EXPECT_EQ(evlog_test_last(0)->line, CON_EVLOG_UNROUTED_REPLY);
    EXPECT_EQ(ask(ints(251, {22})).size(), 1u);
}

// --- Answers in several parts ------------------------------------------------------------------

TEST_F(InstrTest, ClientStoreDumpArmsItsContinuationInThePersTask) {
    static u64 area[1000];
    static const PersistClientDesc clients[] = {{"eventJournal", 0, 512, 0}};
    persist_init(reinterpret_cast<u8 *>(area), 1000, clients, 1, false);

    std::vector<Reply> replies = ask(line(PERSIST_CONSOLE_COMMAND, "hexdump eventJournal"));
    ASSERT_EQ(replies.size(), 1u);
    const Reply &first = replies[0];
    EXPECT_EQ(first.sender, TASK_PERS);
    EXPECT_EQ(first.code(), CMDARG_STATUS_DONE);
    EXPECT_EQ(first.record.last_part, 0) << "more follows";
    EXPECT_NE(first.record.cont_function, nullptr);
    EXPECT_EQ(first.record.cont_task, TASK_PERS) << "the next piece is built where the handler ran";

    replies = ask(line(PERSIST_CONSOLE_COMMAND, "asciidump nobody"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].text(), "No such client 'nobody'");
    EXPECT_EQ(replies[0].record.last_part, 1);
}

}  // namespace
