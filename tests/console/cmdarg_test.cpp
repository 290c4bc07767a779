// tests/console/cmdarg_test.cpp: console command records: the typed argument object at its
// limits, the tokenizer, records that stay whole when they travel by copy, and answers in
// several parts through a stand-in console transport in the PERS task.
#include "console/cmdarg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/evlog.h"
#include "console/console.h"
#include "tests/runtime/task_fixture.h"

namespace {

std::string repeat(char c, size_t n) { return std::string(n, c); }

// --- The argument object, without tasks.

class CmdArgTest : public testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        kernel_init(KConfig{});
        evlog_test_clear();
        std::memset(&obj_, 0xA5, sizeof obj_);  // what a fresh heap block holds
    }
    void TearDown() override { kernel_shutdown(); }
    static std::vector<std::string> tokens(const CmdArg &obj) {
        std::vector<std::string> out;
        for (u32 i = 0; i < obj.u.line.count; ++i) {
            out.emplace_back(cmdarg_token_get(&obj, i));
        }
        return out;
    }
    CmdArg obj_;
};

TEST_F(CmdArgTest, TheTokenizerSplitsAtBlanksAndTabs) {
    const std::string words65 = [] {
        std::string s;
        for (int i = 0; i < 65; ++i) {
            s += "w" + std::to_string(i) + " ";
        }
        return s;
    }();
    const struct {
        const char *name;
        std::string line;
        int result;
        u32 tag;
        std::vector<std::string> expected;  // the first tokens, at most three
        u16 count;
    } cases[] = {
        {"blanks and tabs only", " \t  \t", 1, CMDARG_TAG_LINE, {}, 0},
        {"empty", "", 1, CMDARG_TAG_LINE, {}, 0},
        {"two blanks and a tab", "set  volume\t7", 1, CMDARG_TAG_LINE, {"set", "volume", "7"}, 3},
        {"leading and trailing", "\t get x ", 1, CMDARG_TAG_LINE, {"get", "x"}, 2},
        {"64 words", words65.substr(0, words65.find("w64")), 1, CMDARG_TAG_LINE,
         {"w0", "w1", "w2"}, 64},
        {"65 words", words65, 0, CMDARG_TAG_NONE, {"w0", "w1", "w2"}, 64},
        {"340 characters", repeat('a', 340), 1, CMDARG_TAG_LINE, {repeat('a', 340)}, 1},
        {"342 characters", repeat('b', 342), 0, CMDARG_TAG_NONE, {repeat('b', 340)}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cmdarg_parse_line(&obj_, c.line.c_str()), c.result);
        EXPECT_EQ(cmdarg_tag(&obj_), c.tag);
        EXPECT_EQ(obj_.u.line.count, c.count);
        std::vector<std::string> got = tokens(obj_);
        got.resize(std::min<size_t>(got.size(), 3));
        EXPECT_EQ(got, c.expected);
    }
    ASSERT_EQ(cmdarg_parse_line(&obj_, "x"), 1);
    EXPECT_EQ(cmdarg_token_get(&obj_, 1), nullptr);
}

TEST_F(CmdArgTest, TokenFindMatchesTheFirstTokenExactly) {
    const char *const keywords[] = {"get", "set", "reset", nullptr};
    const struct {
        const char *line;
        int index;
    } cases[] = {
        {"", -1}, {"   ", -1}, {"set 1", 1}, {"  reset", 2}, {"Set", -1}, {"settle", -1},
        {"x get", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(cmdarg_parse_line(&obj_, c.line), 1);
        EXPECT_EQ(cmdarg_token_find(&obj_, keywords), c.index);
    }
}

// Records travel by copy: the tokens of a copy lie in the copy's own text.
TEST_F(CmdArgTest, ACopiedLineKeepsItsTokens) {
    ASSERT_EQ(cmdarg_parse_line(&obj_, "fs  dir\t/flash"), 1);
    CmdArg copy;
    std::memcpy(&copy, &obj_, sizeof copy);
    std::memset(&obj_, 0, sizeof obj_);
    EXPECT_EQ(tokens(copy), (std::vector<std::string>{"fs", "dir", "/flash"}));
    for (u32 i = 0; i < 3; ++i) {
        const char *t = cmdarg_token_get(&copy, i);
        EXPECT_GE(t, copy.u.line.text);
        EXPECT_LT(t, copy.u.line.text + CMDARG_LINE_BYTES);
    }
}

TEST_F(CmdArgTest, InitEmptiesEachKind) {
    cmdarg_init(&obj_, CMDARG_TAG_INT);
    EXPECT_EQ(cmdarg_int_count(&obj_), 0);
    EXPECT_EQ(cmdarg_int_free(&obj_), 32);
    cmdarg_init(&obj_, CMDARG_TAG_WORD);
    EXPECT_EQ(cmdarg_word_count(&obj_), 0);
    cmdarg_init(&obj_, CMDARG_TAG_BYTE);
    EXPECT_EQ(cmdarg_byte_count(&obj_), 0);
    cmdarg_init(&obj_, CMDARG_TAG_TEXT);
    EXPECT_STREQ(cmdarg_text_get(&obj_), "");
    cmdarg_init(&obj_, CMDARG_TAG_SHORT);
    EXPECT_EQ(cmdarg_short_key(&obj_), CMDARG_UNSET);
    EXPECT_EQ(cmdarg_short_count(&obj_), 0);
    cmdarg_init(&obj_, CMDARG_TAG_PAIR);
    EXPECT_EQ(cmdarg_pair_first(&obj_), CMDARG_UNSET);
    EXPECT_EQ(cmdarg_pair_second(&obj_), CMDARG_UNSET);
    EXPECT_STREQ(cmdarg_pair_text(&obj_), "");
    cmdarg_init(&obj_, CMDARG_TAG_LINE);
    EXPECT_EQ(cmdarg_token_count(&obj_), 0);
    for (u32 offset : obj_.u.line.offsets) {
        ASSERT_STREQ(obj_.u.line.text + offset, "");
    }
    EXPECT_EQ(evlog_test_count(), 0u);

    const u8 before = obj_.u.raw[0];
    cmdarg_init(&obj_, 9);
    EXPECT_EQ(cmdarg_tag(&obj_), 9u);
    EXPECT_EQ(obj_.u.raw[0], before);
    EXPECT_EQ(evlog_test_count(), 1u);
}

TEST_F(CmdArgTest, ListsHoldTheirCapacityAndRefuseMore) {
    cmdarg_init(&obj_, CMDARG_TAG_INT);
    for (s32 i = 0; i < 32; ++i) {
        ASSERT_EQ(cmdarg_int_append(&obj_, i - 16), 1);
    }
    EXPECT_EQ(cmdarg_int_free(&obj_), 0);
    const u32 events = evlog_test_count();
    EXPECT_EQ(cmdarg_int_append(&obj_, 99), 0);
    EXPECT_EQ(evlog_test_count(), events + 1);
    EXPECT_EQ(cmdarg_int_count(&obj_), 32);
    EXPECT_EQ(cmdarg_int_get(&obj_, 0), -16);
    EXPECT_EQ(cmdarg_int_get(&obj_, 31), 15);
    EXPECT_EQ(cmdarg_int_get(&obj_, 32), 0);  // past the count: recorded
    EXPECT_EQ(evlog_test_count(), events + 2);
    EXPECT_EQ(cmdarg_int_in_range(&obj_, 0, -16, -16), 1);  // signed
    EXPECT_EQ(cmdarg_int_in_range(&obj_, 0, -15, 100), 0);
    EXPECT_EQ(cmdarg_int_in_range(&obj_, 40, -100, 100), 0);

    cmdarg_init(&obj_, CMDARG_TAG_SHORT);
    cmdarg_short_set_key(&obj_, 0x1234);
    for (u16 i = 0; i < 32; ++i) {
        ASSERT_EQ(cmdarg_short_append(&obj_, static_cast<u16>(0xFF00 + i)), 1);
    }
    EXPECT_EQ(cmdarg_short_append(&obj_, 1), 0);
    EXPECT_EQ(cmdarg_short_get(&obj_, 31), 0xFF00 + 31);
    EXPECT_EQ(cmdarg_short_key(&obj_), 0x1234);

    cmdarg_init(&obj_, CMDARG_TAG_WORD);
    EXPECT_EQ(cmdarg_word_append(&obj_, 0xFFFFFFFF), 1);
    EXPECT_EQ(cmdarg_word_get(&obj_, 0), 0xFFFFFFFFu);

    cmdarg_init(&obj_, CMDARG_TAG_BYTE);
    for (u32 i = 0; i < 128; ++i) {
        ASSERT_EQ(cmdarg_byte_append(&obj_, static_cast<u8>(i)), 1);
    }
    EXPECT_EQ(cmdarg_byte_append(&obj_, 0xFF), 0);
    EXPECT_EQ(cmdarg_byte_get(&obj_, 127), 127);
    EXPECT_EXIT(cmdarg_byte_append_checked(&obj_, 0xFF), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(128, 128));
}

// An object of another tag is recorded, and the operation stays within the object.
TEST_F(CmdArgTest, AWrongTagIsRecordedAndStaysInBounds) {
    ASSERT_EQ(cmdarg_text_try_set(&obj_, "abcdefgh", nullptr), 1);
    std::memset(obj_.u.text, 0x7F, sizeof obj_.u.text);  // a count of 0x7F7F if read as a list
    const u32 events = evlog_test_count();
    EXPECT_EQ(cmdarg_int_count(&obj_), 32);
    EXPECT_EQ(cmdarg_int_append(&obj_, 5), 0);
    EXPECT_EQ(cmdarg_byte_count(&obj_), 128);
    EXPECT_EQ(cmdarg_token_get(&obj_, 70), nullptr);
    EXPECT_GE(evlog_test_count(), events + 4);
    EXPECT_EQ(evlog_test_last(0)->aux1, CMDARG_TAG_TEXT);
    EXPECT_EQ(evlog_test_last(0)->aux2, CMDARG_TAG_LINE);
    EXPECT_EQ(cmdarg_is_tag(&obj_, CMDARG_TAG_TEXT), 1);
    EXPECT_EQ(cmdarg_is_tag(&obj_, CMDARG_TAG_INT), 0);
}

TEST_F(CmdArgTest, TextsFitThreeHundredFortyCharacters) {
    u32 length = 0;
    EXPECT_EQ(cmdarg_text_try_set(&obj_, repeat('x', 340).c_str(), &length), 1);
    EXPECT_EQ(length, 340u);
    EXPECT_EQ(cmdarg_text_put_char(&obj_, '!'), 1);  // full: unchanged
    EXPECT_EQ(std::string(cmdarg_text_get(&obj_)), repeat('x', 340));

    EXPECT_EQ(cmdarg_text_try_set(&obj_, repeat('y', 341).c_str(), &length), 0);
    EXPECT_EQ(length, 340u);
    EXPECT_EQ(std::string(cmdarg_text_get(&obj_)), repeat('y', 340));

    cmdarg_text_set(&obj_, "ab");
    EXPECT_EQ(cmdarg_text_put_char(&obj_, 'c'), 0);
    EXPECT_STREQ(cmdarg_text_get(&obj_), "abc");
    cmdarg_text_append_cut(&obj_, repeat('z', 400).c_str());
    EXPECT_EQ(std::string(cmdarg_text_get(&obj_)), "abc" + repeat('z', 337));

    EXPECT_EQ(cmdarg_text_printf(&obj_, "%s", repeat('p', 400).c_str()), 339u);
    EXPECT_EQ(cmdarg_text_printf(&obj_, "v=%d", -5), 4u);
    EXPECT_EQ(cmdarg_text_appendf(&obj_, " %s", repeat('q', 335).c_str()), 1);  // exactly 340
    EXPECT_EQ(strlen(cmdarg_text_get(&obj_)), 340u);
    cmdarg_text_printf(&obj_, "v=%d", -5);
    EXPECT_EQ(cmdarg_text_appendf(&obj_, " %s", repeat('q', 336).c_str()), 0);  // 341: refused
    EXPECT_STREQ(cmdarg_text_get(&obj_), "v=-5");
    EXPECT_EQ(cmdarg_text_appendf(&obj_, "%s", ""), 1);  // nothing to add is no failure
    EXPECT_STREQ(cmdarg_text_get(&obj_), "v=-5");

    EXPECT_EXIT(cmdarg_text_set(&obj_, repeat('w', 341).c_str()),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(341, 340));
    cmdarg_init(&obj_, CMDARG_TAG_INT);
    EXPECT_EXIT(cmdarg_text_appendf(&obj_, "x"), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(CMDARG_TAG_INT, CMDARG_TAG_TEXT));
}

TEST_F(CmdArgTest, PairTextIsCutAtOneHundredTwenty) {
    cmdarg_init(&obj_, CMDARG_TAG_PAIR);
    cmdarg_pair_set_first(&obj_, 3);
    cmdarg_pair_set_second(&obj_, 0xFFFE);
    const std::string long_text = repeat('n', 200);
    cmdarg_pair_set_text(&obj_, long_text.c_str(), 200);
    EXPECT_EQ(std::string(cmdarg_pair_text(&obj_)), repeat('n', 120));
    cmdarg_pair_set_text(&obj_, "hello", 3);
    EXPECT_STREQ(cmdarg_pair_text(&obj_), "hel");
    cmdarg_pair_set_text(&obj_, "hi", 50);
    EXPECT_STREQ(cmdarg_pair_text(&obj_), "hi");
    EXPECT_EQ(cmdarg_pair_first(&obj_), 3);
    EXPECT_EQ(cmdarg_pair_second(&obj_), 0xFFFE);
}

// --- Records between tasks, with a stand-in console transport in PERS.

struct SeenPart {
    u32 tag;
    std::string text;
    s32 value;
    u8 last;
    bool continues;
    u32 cont_task;
    u32 reply_to;
    std::vector<std::string> tokens;
};
std::vector<SeenPart> *g_seen;

struct ContinuationCall {
    CmdargContinuation function;
    void *context;
    u32 command_id;
};

// The continuation step of the transport, in the task that armed it.
void run_continuation(void *payload) {
    const auto *c = static_cast<ContinuationCall *>(payload);
    ConsoleCommandMessage *rec = cmdarg_reply_create(c->command_id);
    c->function(&rec->body, c->context);
    con_post_reply(rec);
}

void pers_transport(TaskMessage *m) {
    if (m->id != CON_MSG_REPLY) {
        return;
    }
    auto *rec = reinterpret_cast<ConsoleCommandMessage *>(m);
    SeenPart part{rec->body.arg.tag, {}, 0, rec->last_part, rec->cont_function != nullptr,
                  rec->cont_task, rec->reply_to, {}};
    if (part.tag == CMDARG_TAG_TEXT) {
        part.text = cmdarg_text_get(&rec->body.arg);
    } else if (part.tag == CMDARG_TAG_INT) {
        part.value = cmdarg_int_get(&rec->body.arg, 0);
    } else if (part.tag == CMDARG_TAG_LINE) {
        for (u32 i = 0; i < cmdarg_token_count(&rec->body.arg); ++i) {
            part.tokens.emplace_back(cmdarg_token_get(&rec->body.arg, i));
        }
    }
    g_seen->push_back(part);
    if (rec->cont_function != nullptr) {
        auto *c = static_cast<ContinuationCall *>(
            msg_alloc_call(rec->cont_task, run_continuation, sizeof(ContinuationCall)));
        *c = {rec->cont_function, rec->cont_context, rec->reply_to};
        msg_post(rec->cont_task);
    }
}

void ignore(TaskMessage *) {}

class ConsoleRecordTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_CP, ignore);
        bind(TASK_PERS, pers_transport);
        g_seen = &seen_;
        blocks_at_start_ = live_blocks();
    }
    void TearDown() override {
        EXPECT_EQ(live_blocks(), blocks_at_start_) << "a record was not freed";
        TaskTest::TearDown();
    }
    static void in_cp(void (*fn)(void *)) {
        msg_post_call(TASK_CP, fn);
        run();
    }
    std::vector<SeenPart> seen_;
    u32 blocks_at_start_ = 0;
};

TEST_F(ConsoleRecordTest, ATokenizedRecordArrivesWholeAfterTheCopy) {
    in_cp([](void *) {
        ConsoleCommandMessage *rec = cmdarg_reply_create(0x197);
        ASSERT_EQ(cmdarg_parse_line(&rec->body.arg, "ramstore  invalidate\tall"), 1);
        con_post_reply(rec);  // copied into the mailbox, and the original freed
    });
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].tokens, (std::vector<std::string>{"ramstore", "invalidate", "all"}));
    EXPECT_EQ(seen_[0].reply_to, 0x197u);
}

TEST_F(ConsoleRecordTest, ShortRepliesCarryTheirFlags) {
    in_cp([](void *) {
        cmdarg_reply_text(7, "first");
        cmdarg_reply_int(7, -42);
        cmdarg_reply_text_end(7, "done");
    });
    ASSERT_EQ(seen_.size(), 3u);
    EXPECT_EQ(seen_[0].text, "first");
    EXPECT_EQ(seen_[0].last, 0);
    EXPECT_EQ(seen_[1].tag, CMDARG_TAG_INT);
    EXPECT_EQ(seen_[1].value, -42);
    EXPECT_EQ(seen_[1].last, 0);
    EXPECT_EQ(seen_[2].text, "done");
    EXPECT_EQ(seen_[2].last, 1);
    for (const SeenPart &p : seen_) {
        EXPECT_FALSE(p.continues);
        EXPECT_EQ(p.reply_to, 7u);
    }
}

TEST_F(ConsoleRecordTest, ThreeLinesGoOutAsThreeRecords) {
    in_cp([](void *) {
        static const char *const lines[] = {"alpha", "beta", "gamma"};
        cmdarg_reply_lines(12, lines, 3);
    });
    ASSERT_EQ(seen_.size(), 3u);
    const char *expected[] = {"alpha\r", "beta\r", "gamma\r"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen_[i].text, expected[i]);
        EXPECT_EQ(seen_[i].reply_to, 12u);
        const bool last = i == 2;
        EXPECT_EQ(seen_[i].continues, !last);  // only the last carries no continuation
        EXPECT_EQ(seen_[i].last, last ? 1 : 0);
        if (!last) {
            EXPECT_EQ(seen_[i].cont_task, TASK_CP);
        }
    }
}

}  // namespace
