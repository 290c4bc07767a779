// tests/console/cmdarg_cont_test.cpp: a long text sent as a console answer in parts, through a
// stand-in console transport in the PERS task that runs each continuation in the task that armed
// it.
#include "console/cmdarg_cont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hooks/heap.h"
#include "console/console.h"
#include "tests/runtime/task_fixture.h"

namespace {

struct Part {
    std::string text;
    u8 last;
    bool continues;
    u32 cont_task;
    u32 reply_to;
};
std::vector<Part> g_parts;

struct NextPart {
    CmdargContinuation function;
    void *context;
    u32 command_id;
};

void run_next_part(void *payload) {
    const auto *n = static_cast<NextPart *>(payload);
    ConsoleCommandMessage *rec = cmdarg_reply_create(n->command_id);
    n->function(&rec->body, n->context);
    con_post_reply(rec);
}

void pers_transport(TaskMessage *m) {
    if (m->id != CON_MSG_REPLY) {
        return;
    }
    auto *rec = reinterpret_cast<ConsoleCommandMessage *>(m);
    EXPECT_EQ(rec->body.arg.tag, CMDARG_TAG_TEXT);
    g_parts.push_back({cmdarg_text_get(&rec->body.arg), rec->last_part,
                       rec->cont_function != nullptr, rec->cont_task, rec->reply_to});
    if (rec->cont_function != nullptr) {
        auto *n = static_cast<NextPart *>(
            msg_alloc_call(rec->cont_task, run_next_part, sizeof(NextPart)));
        *n = {rec->cont_function, rec->cont_context, rec->reply_to};
        msg_post(rec->cont_task);
    }
}

void ignore(TaskMessage *) {}

CmdargSendBuffer g_state;
u32 g_length;

// In the CP task: a text of g_length characters on the heap, answered from its first part.
void answer_with_text(void *) {
    char *text = static_cast<char *>(mem_alloc(g_length + 1));
    for (u32 i = 0; i < g_length; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    text[g_length] = 0;
    g_state = {text, 0, g_length, 1};
    ConsoleCommandMessage *rec = cmdarg_reply_create(0x42);
    cmdarg_cont_send_buffer(&rec->body, &g_state);
    con_post_reply(rec);
}

class CmdargContTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_CP, ignore);
        bind(TASK_PERS, pers_transport);
        g_parts.clear();
        blocks_at_start_ = live_blocks();
    }
    void TearDown() override {
        EXPECT_EQ(live_blocks(), blocks_at_start_) << "the text or a record was not freed";
        TaskTest::TearDown();
    }
    void send(u32 length) {
        g_length = length;
        msg_post_call(TASK_CP, answer_with_text);
        run();
    }
    static std::string expected_text(u32 from, u32 n) {
        std::string s;
        for (u32 i = from; i < from + n; ++i) {
            s += static_cast<char>('a' + i % 26);
        }
        return s;
    }
    u32 blocks_at_start_ = 0;
};

TEST_F(CmdargContTest, SevenHundredCharactersGoOutInThreeParts) {
    send(700);
    ASSERT_EQ(g_parts.size(), 3u);
    const u32 sizes[] = {340, 340, 20};
    u32 at = 0;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "part " << i);
        EXPECT_EQ(g_parts[i].text, expected_text(at, sizes[i]));
        EXPECT_EQ(g_parts[i].last, i == 2 ? 1 : 0);
        EXPECT_EQ(g_parts[i].continues, i != 2);
        if (i != 2) {
            EXPECT_EQ(g_parts[i].cont_task, TASK_CP);  // the task that sends the answer
        }
        EXPECT_EQ(g_parts[i].reply_to, 0x42u);
        at += sizes[i];
    }
    EXPECT_EQ(g_state.text, nullptr);
}

TEST_F(CmdargContTest, PartBoundaries) {
    const std::pair<u32, size_t> cases[] = {{0, 1}, {1, 1}, {340, 1}, {341, 2}, {680, 2}, {681, 3}};
    for (const auto &[length, parts] : cases) {
        SCOPED_TRACE(testing::Message() << length << " characters");
        g_parts.clear();
        send(length);
        ASSERT_EQ(g_parts.size(), parts);
        EXPECT_EQ(g_parts.back().last, 1);
        EXPECT_FALSE(g_parts.back().continues);
        std::string all;
        for (const Part &p : g_parts) {
            all += p.text;
        }
        EXPECT_EQ(all, expected_text(0, length));
    }
}

TEST_F(CmdargContTest, AStaticTextIsNotFreed) {
    static char text[] = "a short answer";
    CmdargSendBuffer state{text, 0, static_cast<u32>(std::strlen(text)), 0};
    ConsoleCommandMessage rec{};
    cmdarg_reply_init(&rec.body, 1);
    cmdarg_cont_send_buffer(&rec.body, &state);
    EXPECT_STREQ(cmdarg_text_get(&rec.body.arg), "a short answer");
    EXPECT_EQ(rec.last_part, 1);
    EXPECT_EQ(rec.cont_function, nullptr);
    EXPECT_EQ(state.text, nullptr);
    EXPECT_STREQ(text, "a short answer");
}

void send_from_beyond_the_end() {
    static char text[] = "abc";
    CmdargSendBuffer state{text, 4, 3, 0};
    ConsoleCommandMessage rec{};
    cmdarg_cont_send_buffer(&rec.body, &state);
}

TEST_F(CmdargContTest, PositionBeyondTheLengthIsFatal) {
    EXPECT_EXIT(send_from_beyond_the_end(), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
}

}  // namespace
