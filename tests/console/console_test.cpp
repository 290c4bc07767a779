// tests/console/console_test.cpp: the console transport on a pipe port: a client task types lines
// into the pipe and reads what the console writes back; the PERS task runs the console and the
// instrumentation dispatcher, the CP task table B, all in simulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/cmdarg_cont.h"
#include "ports/portmgr.h"
#include "ports/swport.h"
#include "runtime/bootargs.h"
#include "hooks/heap.h"
#include "instrumentation/instr.h"
#include "runtime/timer.h"
#include "console/console.h"
#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"

namespace {

constexpr u32 CLIENT_TASK = TASK_BLUETOOTH_MAIN;
constexpr u32 PIPE_PORT = 13;

struct Client {
    PortHandle *port = nullptr;
    std::string typed;       // what the producer still has to give
    std::string received;    // what the console wrote
    u32 room = 0;
    u8 *destination = nullptr;
    bool consume_at_once = true;
    u32 unconsumed = 0;      // bytes handed over and not yet consumed
};
Client g_client;

void client_give(PortHandle *port) {
    const u32 n = std::min<u32>(g_client.room, static_cast<u32>(g_client.typed.size()));
    std::memcpy(g_client.destination, g_client.typed.data(), n);
    g_client.typed.erase(0, n);
    g_client.destination = nullptr;
    pipe_produced(port, n);
}
void client_producer(PortHandle *port, u32, u32 room, u8 *destination) {
    g_client.room = room;
    g_client.destination = destination;
    if (!g_client.typed.empty()) {
        client_give(port);
    }
}
void client_consumer(PortHandle *port, u32, u32 count, const u8 *data) {
    g_client.received.append(reinterpret_cast<const char *>(data), count);
    if (g_client.consume_at_once) {
        pipe_consumed(port, count);
    } else {
        g_client.unconsumed += count;
    }
}

void pers_handler(TaskMessage *m) {
    if (m->id == CON_MSG_REPLY) {
        con_on_2400(m);
    }
}
void ignore(TaskMessage *) {}

// A reply record the test fills and posts from the CP task, as a command handler would.
ConsoleCommandMessage *g_reply;
void post_reply_in_cp(void *) { con_post_reply(g_reply); }

u32 g_power_downs;
void count_power_down(void) { ++g_power_downs; }

CmdargSendBuffer g_long;
void answer_long(void *) {
    ConsoleCommandMessage *rec = cmdarg_reply_create(62);
    cmdarg_cont_send_buffer(&rec->body, &g_long);
    con_post_reply(rec);
}

class ConsoleTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_client = Client{};
        g_power_downs = 0;
        con_set_dispatcher(instr_sys_dispatch);
        con_set_power_down_request(count_power_down);
        ASSERT_EQ(pipe_port_open(&g_client.port, PIPE_PORT), 0);
        bind(TASK_PERS, pers_handler);
        bind(TASK_BUSY_BEE, task_reject_message);
        bind(CLIENT_TASK, ignore);
        if (!hold_cp_) {
            bind(TASK_CP, ignore);
        } else {
            // Created and never released: commands wait in its mailbox, so the console stays
            // busy.
            task_create(TASK_CP, ignore);
            task_resume(TASK_CP);
            run();
        }
        msg_post_call(CLIENT_TASK, [](void *) {
            pipe_set_client(g_client.port, 0, client_producer, client_consumer);
        });
        msg_post_call(TASK_PERS, [](void *) { con_port_attach(g_client.port, CON_SERVICE); });
        run();
    }
    // Types text and returns what the console wrote meanwhile.
    static std::string type(const std::string &text) {
        g_client.received.clear();
        g_client.typed += text;
        msg_post_call(CLIENT_TASK, [](void *) {
            if (g_client.destination != nullptr) {
                client_give(g_client.port);
            }
        });
        run();
        return g_client.received;
    }
    static std::string post(ConsoleCommandMessage *reply) {
        g_client.received.clear();
        g_reply = reply;
        msg_post_call(TASK_CP, post_reply_in_cp);
        run();
        return g_client.received;
    }
    static ConsoleCommandMessage *text_reply(const char *text, u8 last) {
        ConsoleCommandMessage *r = cmdarg_reply_create(239);
        cmdarg_text_set(&r->body.arg, text);
        r->last_part = last;
        return r;
    }
    // The reader takes what it was handed, again and again, and the console goes on as room
    // comes.
    static void consume_all() {
        for (int guard = 0; guard < 20 && g_client.unconsumed > 0; ++guard) {
            msg_post_call(CLIENT_TASK, [](void *) {
                const u32 n = g_client.unconsumed;
                g_client.unconsumed = 0;
                pipe_consumed(g_client.port, n);
            });
            run();
            kernel_advance_ms(20);  // the resumption waits for an idle system or a tick
        }
    }
    bool hold_cp_ = false;
};

TEST_F(ConsoleTest, AttachWritesThePromptAndAnEmptyLineWritesItAgain) {
    EXPECT_EQ(g_client.received, "\r-");
    EXPECT_EQ(con_get_port(), g_client.port);
    EXPECT_EQ(type("\r"), "\r-");
    EXPECT_EQ(type("\x08\r"), "\r-");  // backspace on an empty line is ignored
    EXPECT_EQ(con_input_state_for_tests(), ConInputState::COLLECTING);
}

TEST_F(ConsoleTest, LinesAndTheirAnswers) {
    const struct {
        std::string line;
        std::string answer;
    } cases[] = {
        {"12\r", "{C01}\r-"},                  // no such number
        {"16384\r", "{C01}\r-"},
        {"361x\r", "{C01}\r-"},
        {"hello\r", "{C01}\r-"},
        {"101 40\r", "{C02}\r-"},              // fits none of the command's forms
        {"10 1 0A0B 0C0D\r", "{C02}\r-"},
        {"1\x08" "12\r", "{C01}\r-"},          // backspace removes the 1
        {"12" + std::string(358, ' ') + "\r", "{C01}\r-"},  // 360 characters: parsed
        {std::string(361, '1') + "\r", "{C03}\r-"},         // 361: dropped
        {std::string(361, '1') + "\r12\r", "{C03}\r-"},    // the line after it waits
        {std::string(400, 'x') + "\r", "{C03}\r-"},
        // commands without a handler get table B's default answer
        {"820 7\r", "Command Not Implemented; Parameters: 7 \r-"},
        {"820\r", "Command Not Implemented; Parameters: <none>\r-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        EXPECT_EQ(type(c.line), c.answer);
        EXPECT_EQ(con_input_state_for_tests(), ConInputState::COLLECTING);
    }
    // A line typed in pieces, and bytes after the CR of a block are dropped.
    EXPECT_EQ(type("1"), "");
    EXPECT_EQ(type("2"), "");
    EXPECT_EQ(type("\r13\r"), "{C01}\r-");
    EXPECT_EQ(type("\r"), "\r-");
}

TEST_F(ConsoleTest, EveryCaretAsksForAPowerDownAndStillReachesTheLine) {
    EXPECT_EQ(type("1^2^\r"), "{C01}\r-");
    EXPECT_EQ(g_power_downs, 2u);
}

TEST_F(ConsoleTest, TheAttachAndEveryCaretSetTheLoadersPortFromTheConsolesPort) {
    const char letter = static_cast<char>(portmgr_flag_code(PIPE_PORT));
    EXPECT_EQ(sys_loader_port_char(), letter);  // the attach set it
    sys_set_loader_port('Z');
    EXPECT_EQ(type("12 cat a"), "");  // a file name typed in pieces
    EXPECT_EQ(sys_loader_port_char(), 'Z');
    EXPECT_EQ(g_power_downs, 0u);
    type("^b\r");
    EXPECT_EQ(sys_loader_port_char(), letter);  // the '^' inside the block set it again
    EXPECT_EQ(g_power_downs, 1u);
    sys_set_loader_port('Z');
    msg_post_call(TASK_PERS, [](void *) { con_port_attach(g_client.port, CON_SERVICE); });
    run();
    EXPECT_EQ(sys_loader_port_char(), letter);
}

TEST_F(ConsoleTest, AReplyThePeerHoldsBackWaitsWithoutBlockingThePersTask) {
    g_client.consume_at_once = false;
    g_client.received.clear();
    std::string all;
    for (char c : {'a', 'b', 'c', 'd'}) {
        ConsoleCommandMessage *r = text_reply(std::string(300, c).c_str(), c == 'd' ? 1 : 0);
        g_reply = r;
        msg_post_call(TASK_CP, post_reply_in_cp);
        run();
        all += std::string(300, c) + "\r";
    }
    all += "-";
    EXPECT_LT(g_client.received.size(), all.size());  // the pipe holds only part of it
    static bool pers_ran;
    pers_ran = false;
    msg_post_call(TASK_PERS, [](void *) { pers_ran = true; });
    run();
    EXPECT_TRUE(pers_ran);
    consume_all();
    EXPECT_EQ(g_client.received, all);
    g_client.consume_at_once = true;
    EXPECT_EQ(type("12\r"), "{C01}\r-");
}

TEST_F(ConsoleTest, ADetachDuringAReplyDropsItsRestAndTheNextAttachStartsClean) {
    g_client.consume_at_once = false;
    g_client.received.clear();
    for (char c : {'a', 'b', 'c'}) {
        g_reply = text_reply(std::string(300, c).c_str(), 0);
        msg_post_call(TASK_CP, post_reply_in_cp);
        run();
    }
    const std::string before = g_client.received;
    // The port manager detaches the console from its own task, while the rest waits.
    msg_post_call(CLIENT_TASK, [](void *) { con_port_detach(g_client.port); });
    run();
    EXPECT_EQ(con_get_port(), nullptr);
    consume_all();
    EXPECT_EQ(g_client.received.substr(0, before.size()), before);
    EXPECT_LT(g_client.received.size(), 3u * 301u);  // the rest went with the port
    EXPECT_EQ(post(text_reply("late", 1)), "");

    g_client.consume_at_once = true;
    g_client.received.clear();
    msg_post_call(CLIENT_TASK, [](void *) { con_port_attach(g_client.port, CON_SERVICE); });
    run();
    EXPECT_EQ(g_client.received, "\r-");
    EXPECT_EQ(type("12\r"), "{C01}\r-");
}

TEST_F(ConsoleTest, WithoutADispatcherACommandIsRecordedAndAnsweredC03) {
    con_set_dispatcher(nullptr);
    evlog_test_clear();
    EXPECT_EQ(type("820 7\r"), "{C03}\r-");
    EXPECT_EQ(con_input_state_for_tests(), ConInputState::COLLECTING);
    const EvlogTestRecord *r = evlog_test_last(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->line, CON_EVLOG_NO_DISPATCHER);
    EXPECT_EQ(r->aux1, 239u);  // the command id of 820
    EXPECT_EQ(type("12\r"), "{C01}\r-");  // the console takes input again
}

TEST_F(ConsoleTest, OutputFormats) {
    type("820\r");  // a command, so that the replies below belong to one
    const char *text_cases[][2] = {
        {"abc", "abc\r"},
        {"a\r\nb\nc\r", "a\rb\rc\r"},
        {"", ""},
    };
    for (const auto &c : text_cases) {
        EXPECT_EQ(post(text_reply(c[0], 0)), c[1]) << c[0];
    }
    ConsoleCommandMessage *r = cmdarg_reply_create(239);
    cmdarg_init(&r->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&r->body.arg, 5);
    cmdarg_int_append(&r->body.arg, -3);
    r->last_part = 0;
    EXPECT_EQ(post(r), " 5\r -3\r");
    r = cmdarg_reply_create(239);
    cmdarg_init(&r->body.arg, CMDARG_TAG_WORD);
    cmdarg_word_append(&r->body.arg, 4000000000u);
    r->last_part = 0;
    EXPECT_EQ(post(r), " 4000000000\r");
    r = cmdarg_reply_create(239);
    cmdarg_init(&r->body.arg, CMDARG_TAG_BYTE);
    cmdarg_byte_append(&r->body.arg, 0x01);
    cmdarg_byte_append(&r->body.arg, 0xAB);
    EXPECT_EQ(post(r), "01AB\r-");  // final
    EXPECT_EQ(con_input_state_for_tests(), ConInputState::COLLECTING);
    EXPECT_EQ(post(cmdarg_reply_create(239)), "\r-");  // an empty final reply
}

class ConsoleBusyTest : public ConsoleTest {
  protected:
    void SetUp() override {
        hold_cp_ = true;
        ConsoleTest::SetUp();
    }
};

TEST_F(ConsoleBusyTest, InputWhileACommandRunsIsDiscardedUntilItsFinalReply) {
    EXPECT_EQ(type("820\r"), "");  // table B's task holds it
    EXPECT_EQ(con_input_state_for_tests(), ConInputState::BUSY);
    EXPECT_EQ(type("12\r"), "");
    EXPECT_EQ(type("\r"), "");
    g_client.received.clear();
    g_reply = text_reply("abc", 0);
    msg_post_call(TASK_PERS, post_reply_in_cp);
    run();
    EXPECT_EQ(g_client.received, "abc\r");  // not final: still busy
    EXPECT_EQ(type("12\r"), "");
    for (u32 status = CON_STATUS_NOT_COMMAND; status <= CON_STATUS_C06; ++status) {
        ConsoleCommandMessage *r = cmdarg_reply_create(239);
        r->body.code = status;
        g_reply = r;
        g_client.received.clear();
        msg_post_call(TASK_PERS, post_reply_in_cp);
        run();
        const std::string expected = "{C0" + std::to_string(status - 1) + "}\r-";
        EXPECT_EQ(g_client.received, expected);
        EXPECT_EQ(con_input_state_for_tests(), ConInputState::COLLECTING);
    }
    EXPECT_EQ(type("12\r"), "{C01}\r-");
}

TEST_F(ConsoleBusyTest, LinesDroppedWhileACommandRunsAreCountedAndCanInterruptIt) {
    static u32 interrupts;
    interrupts = 0;
    EXPECT_EQ(type("820\r"), "");  // table B's task holds it
    msg_post_call(TASK_PERS, [](void *) { con_set_interrupt([] { ++interrupts; }); });
    run();
    evlog_test_clear();
    EXPECT_EQ(type("12\r13\r"), "");
    EXPECT_EQ(type("\x03"), "");
    EXPECT_EQ(interrupts, 1u);  // once: the command ends its answer itself
    g_reply = text_reply("stopped", 1);
    g_client.received.clear();
    msg_post_call(TASK_PERS, post_reply_in_cp);
    run();
    EXPECT_EQ(g_client.received, "stopped\r-");
    const EvlogTestRecord *r = evlog_test_last(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->line, CON_EVLOG_DROPPED_LINES);
    EXPECT_EQ(r->aux1, 2u);  // the two lines typed while it ran
    // The next command starts without an interrupt and without a count.
    evlog_test_clear();
    EXPECT_EQ(type("820\r"), "");
    g_reply = text_reply("done", 1);
    msg_post_call(TASK_PERS, post_reply_in_cp);
    run();
    EXPECT_EQ(interrupts, 1u);
    EXPECT_EQ(evlog_test_last(0), nullptr);
}

TEST_F(ConsoleBusyTest, ALongReplyComesInPiecesAsTheReaderTakesThem) {
    EXPECT_EQ(type("820\r"), "");  // the command whose answer is long
    std::string text;
    for (u32 i = 0; i < 1500; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    const u32 blocks = live_blocks();
    g_long = CmdargSendBuffer{static_cast<char *>(mem_alloc(text.size() + 1)), 0,
                              static_cast<u32>(text.size()), 1};
    std::memcpy(g_long.text, text.c_str(), text.size() + 1);

    // The reader takes nothing: after the first piece the pipe has 260 bytes of room, and the
    // console waits for 500 before it asks for the next piece.
    g_client.consume_at_once = false;
    g_client.received.clear();
    msg_post_call(TASK_PERS, answer_long);  // the continuation runs in the answering task
    run();
    EXPECT_EQ(g_client.received, text.substr(0, 340));
    EXPECT_EQ(con_input_state_for_tests(), ConInputState::BUSY);

    // Each time the reader takes what it has, the next piece follows.
    std::string all = g_client.received;
    u32 pieces = 1;
    for (int guard = 0; guard < 10 && g_client.unconsumed > 0; ++guard) {
        g_client.received.clear();
        msg_post_call(CLIENT_TASK, [](void *) {
            const u32 n = g_client.unconsumed;
            g_client.unconsumed = 0;
            pipe_consumed(g_client.port, n);
        });
        run();
        kernel_advance_ms(20);  // the resumption waits for an idle system or a tick
        pieces += g_client.received.empty() ? 0 : 1;
        all += g_client.received;
    }
    EXPECT_EQ(all, text + "\r-");
    EXPECT_EQ(pieces, 5u);
    EXPECT_EQ(con_input_state_for_tests(), ConInputState::COLLECTING);
    EXPECT_EQ(g_long.text, nullptr);
    EXPECT_EQ(live_blocks(), blocks);  // the text and every record were freed
    g_client.consume_at_once = true;
    EXPECT_EQ(type("12\r"), "{C01}\r-");
}

TEST_F(ConsoleTest, ReplyHookTakesEveryReplyUntilTheNextAttach) {
    static std::vector<u32> hooked;
    hooked.clear();
    msg_post_call(TASK_PERS, [](void *) {
        con_set_reply_hook([](ConsoleCommandMessage *r) { hooked.push_back(r->reply_to); });
    });
    run();
    EXPECT_EQ(type("820\r"), "");
    EXPECT_EQ(hooked, std::vector<u32>{239});
    msg_post_call(TASK_PERS, [](void *) { con_port_attach(g_client.port, CON_SERVICE); });
    g_client.received.clear();
    run();
    EXPECT_EQ(g_client.received, "\r-");
    EXPECT_EQ(type("820\r"), "Command Not Implemented; Parameters: <none>\r-");
    EXPECT_EQ(hooked.size(), 1u);
}

TEST_F(ConsoleTest, AfterDetachNothingIsReadOrWritten) {
    msg_post_call(TASK_PERS, [](void *) { con_port_detach(g_client.port); });
    run();
    EXPECT_EQ(con_get_port(), nullptr);
    EXPECT_EQ(type("12\r"), "");
    con_write("x", 1);
    EXPECT_EQ(post(text_reply("late", 1)), "");
}

TEST(ConsoleStatus, Strings) {
    char text[8];
    u32 length = 0;
    con_reply_status(CON_STATUS_OUTPUT, &length, text);
    EXPECT_EQ(std::string(text, length), "\r-");
    con_reply_status(CON_STATUS_NOT_COMMAND, &length, text);
    EXPECT_EQ(std::string(text, length), "{C01}\r-");
    con_reply_status(CON_STATUS_C06, &length, text);
    EXPECT_EQ(std::string(text, length), "{C06}\r-");
}

}  // namespace

namespace {

TEST_F(ConsoleTest, ElapsedMicrosecondsWrapToThirtyTwoBits) {
    const u64 stamp = sys_time_us();
    kernel_advance_ms(5);
    const u32 elapsed = sys_elapsed_us(stamp);
    EXPECT_GE(elapsed, 5000u);
    EXPECT_LT(elapsed, 15000u);
    // A stamp in the future gives the wrapped difference (and is recorded).
    EXPECT_EQ(sys_elapsed_us(sys_time_us() + 10), 0xFFFFFFF6u);
    // Only the low 32 bits count.
    EXPECT_EQ(sys_elapsed_us(sys_time_us() - (u64{1} << 32) - 7), 7u);
}

}  // namespace
