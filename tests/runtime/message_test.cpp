// tests/runtime/message_test.cpp: deferred calls and byte messages between CP (6) and PERS (11):
// inline and heap payloads, both checks of a message, msg_send's limits, a full mailbox, a stop
// request, and the transaction sequence carried across tasks.
#include "runtime/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/evlog.h"
#include "sim/supervisor.h"
#include "tests/runtime/task_fixture.h"

namespace {

// What the receiving task saw of one message.
struct Seen {
    u32 task;
    MessageId id;
    u32 kind;
    u32 length;
    u16 sender;
    u16 sequence;
    bool inline_payload;
    std::vector<u8> bytes;  // the payload of a call, the body of any other message
};
std::vector<Seen> g_seen;

Seen seen_now(TaskMessage *m) {
    const u32 task = task_current();
    const MailboxSlot *slot = task_mailbox(task)->handling;
    Seen s{task, m->id, m->kind, m->length, slot->sender, slot->sequence, false, {}};
    if (m->id == MSG_ID_CALL) {
        const CallMessage *c = reinterpret_cast<const CallMessage *>(m);
        s.inline_payload = c->payload == c->inline_payload;
        const u8 *p = static_cast<const u8 *>(c->payload);
        s.bytes.assign(p, p + c->payload_len);
    } else {
        s.bytes.assign(msg_body(m), reinterpret_cast<u8 *>(m) + m->length);
    }
    return s;
}

void record(TaskMessage *m) { g_seen.push_back(seen_now(m)); }

// A deferred call that records its own message, as the receiving task holds it.
void record_call(void *) {
    const u32 task = task_current();
    record(mbox_slot_message(task_mailbox(task)->handling));
}

u8 pattern(u32 i) { return static_cast<u8>(i * 7 + 1); }

// In CP: sends PERS a call of record_call with a payload of the size CP was given.
void cp_sends_call(void *payload) {
    u32 size = 0;
    std::memcpy(&size, payload, sizeof size);
    u8 *p = static_cast<u8 *>(msg_alloc_call(TASK_PERS, record_call, size));
    for (u32 i = 0; i < size; ++i) {
        p[i] = pattern(i);
    }
    msg_post(TASK_PERS);
}

void post_u32(u32 task, MsgCallFn fn, u32 value) {
    void *p = msg_alloc_call(task, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(task);
}

class MessageTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_seen.clear();
        bind(TASK_CP, record);
        bind(TASK_PERS, record);
        blocks_ = live_blocks();
    }
    void TearDown() override {
        EXPECT_EQ(live_blocks(), blocks_) << "heap payloads are freed after the call";
        EXPECT_EQ(msg_pending_count(), 0);
        TaskTest::TearDown();
    }
    u32 blocks_ = 0;
};

// 16 payload bytes or fewer travel inline (kind 0x28, the payload rounded up to 8 bytes after
// the 32-byte head: 40 and 48 bytes); more go on the heap (kind 0x5A, the 32-byte head alone).
// On the board those are 32/40 and 20 bytes; the rule is the same.
TEST_F(MessageTest, CallPayloadIsInlineUpTo16BytesAndOnTheHeapAbove) {
    struct Case {
        u32 size;
        u32 kind;
        u32 length;
    };
    const Case cases[] = {{1, MSG_KIND_INLINE, 40},  {8, MSG_KIND_INLINE, 40},
                          {16, MSG_KIND_INLINE, 48}, {17, MSG_KIND_HEAP, 32},
                          {2999, MSG_KIND_HEAP, 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "payload " << c.size);
        g_seen.clear();
        post_u32(TASK_CP, cp_sends_call, c.size);
        run();
        ASSERT_EQ(g_seen.size(), 1u);
        const Seen &s = g_seen[0];
        EXPECT_EQ(s.task, TASK_PERS);
        EXPECT_EQ(s.sender, TASK_CP);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(s.inline_payload, c.kind == MSG_KIND_INLINE);
        ASSERT_EQ(s.bytes.size(), c.size);
        for (u32 i = 0; i < c.size; ++i) {
            ASSERT_EQ(s.bytes[i], pattern(i)) << "byte " << i;
        }
    }
}

TEST_F(MessageTest, CallWithoutPayload) {
    msg_post_call(TASK_PERS, record_call);
    run();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].length, MSG_CALL_HEAD_BYTES);
    EXPECT_EQ(g_seen[0].kind, MSG_KIND_INLINE);
    EXPECT_TRUE(g_seen[0].bytes.empty());
}

TEST_F(MessageTest, CallPayloadSizeOutsideOneTo2999IsFatal) {
    struct Case {
        u32 size;
        u32 code, aux;
    };
    // Size 0 reserves an inline payload of length 0, which the check refuses; a call without
    // payload is msg_post_call.
    const Case cases[] = {{0, 0, 0}, {3000, 3000, 3000}, {70000, 70000, 3000}};
    for (const Case &c : cases) {
        EXPECT_EXIT(msg_alloc_call(TASK_PERS, record_call, c.size),
                    testing::ExitedWithCode(EXIT_FATAL), fatal_text(c.code, c.aux))
            << "size " << c.size;
    }
}

TEST_F(MessageTest, ByteMessage) {
    msg_send_byte(TASK_PERS, 0x1234, 0xA5);
    run();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].id, 0x1234);
    EXPECT_EQ(g_seen[0].kind, MSG_KIND_INLINE);
    EXPECT_EQ(g_seen[0].length, MSG_BYTE_LENGTH);
    EXPECT_EQ(g_seen[0].bytes.at(0), 0xA5);
    EXPECT_EQ(g_seen[0].sender, TASK_NONE) << "posted from the test, which is no task";
}

// msg_send_byte does not check the id; the receiving task does, when it takes the message.
TEST_F(MessageTest, ReceiverRefusesIdsOutsideBlocks1To39) {
    msg_send_byte(TASK_PERS, 0x9FFF, 0);
    run();
    ASSERT_EQ(g_seen.size(), 1u);
    const MessageId bad[] = {0xA000, 0xFFFF, 0x0000};
    for (MessageId id : bad) {
        EXPECT_EXIT((msg_send_byte(TASK_PERS, id, 0), run()), testing::ExitedWithCode(EXIT_FATAL),
                    fatal_text(0, 0))
            << "id " << id;
    }
}

TEST_F(MessageTest, MessageBuiltOnTheHeapIsCopiedAndFreed) {
    for (u32 len : {8u, 2999u}) {
        g_seen.clear();
        TaskMessage *m = static_cast<TaskMessage *>(mem_alloc(len));
        std::memset(m, 0x3C, len);
        m->length = static_cast<u16>(len);
        m->kind = MSG_KIND_BUILT;
        msg_send(TASK_PERS, 0x1C15, m);
        run();
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].id, 0x1C15);
        EXPECT_EQ(g_seen[0].kind, MSG_KIND_INLINE);
        EXPECT_EQ(g_seen[0].length, len);
        EXPECT_EQ(g_seen[0].bytes, std::vector<u8>(len - 8, 0x3C));
    }
}

TEST_F(MessageTest, MessageBuiltOnTheHeapOutside8To2999BytesIsFatal) {
    for (u32 len : {7u, 3000u}) {
        TaskMessage *m = static_cast<TaskMessage *>(mem_alloc(len < 8 ? 8 : len));
        m->length = static_cast<u16>(len);
        m->kind = MSG_KIND_BUILT;
        EXPECT_EXIT(msg_send(TASK_PERS, 0x1C15, m), testing::ExitedWithCode(EXIT_FATAL),
                    fatal_text(len, len < 8 ? 8 : 3000));
        mem_free(m);
    }
}

TEST_F(MessageTest, MessageOfAnotherKindIsRecordedAndSentAnyway) {
    TaskMessage *m = static_cast<TaskMessage *>(mem_alloc(12));
    m->length = 12;
    m->kind = MSG_KIND_HEAP;
    const u32 events = evlog_test_count();
    msg_send(TASK_PERS, 0x1C15, m);
    run();
    ASSERT_EQ(evlog_test_count(), events + 1);
    EXPECT_EQ(evlog_test_last(0)->line, MSG_EVLOG_SEND_KIND);
    EXPECT_EQ(evlog_test_last(0)->aux1, MSG_KIND_HEAP);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].kind, MSG_KIND_INLINE);
}

TEST_F(MessageTest, CopiedMessageIsTheReceiversOwn) {
    u8 buf[16] = {};
    TaskMessage *m = reinterpret_cast<TaskMessage *>(buf);
    m->length = sizeof buf;
    m->id = 0x1C00;
    m->kind = MSG_KIND_BUILT;
    buf[12] = 0x77;
    msg_send_copy(TASK_PERS, m);
    buf[12] = 0;  // the caller's buffer is free again at once
    run();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].kind, MSG_KIND_INLINE);
    EXPECT_EQ(g_seen[0].bytes.at(4), 0x77);
    m->id = 0;
    EXPECT_EXIT(msg_send_copy(TASK_PERS, m), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
}

// ---------------------------------------------------------------------------------------------
// A full mailbox: CP is stuck in a call; the fatal code is that call's function. The boot runs
// under the supervisor, whose child is a fork of this process, so the function's address in the
// fatal code is the one this process knows.

KSem g_unstick;
void stuck(void *) { ksem_wait(&g_unstick); }

int flood_stuck_cp(void) {
    task_sleep_ms(200);  // the start-up is over
    ksem_init(&g_unstick, 0);
    msg_post_call(TASK_CP, stuck);  // CP runs it at once and stays in it
    if (task_busy_with(TASK_CP) != reinterpret_cast<uintptr_t>(&stuck)) {
        return 1;
    }
    for (u32 i = 0; i < 10'000; ++i) {
        msg_send_byte(TASK_CP, 0x1234, 0);
    }
    return 2;
}

TEST(MessageBoot, FullMailboxIsFatalWithTheReceiversCurrentWork) {
    sim::Board board;
    const sim::Boot boot = board.boot(flood_stuck_cp);
    EXPECT_EQ(boot.ended, sim::Ended::FATAL);
    EXPECT_EQ(boot.code, fn32(&stuck));
}

// The CP mailbox holds at least as many byte messages as on the board (401 units of 7).
TEST_F(MessageTest, MailboxHoldsAtLeastTheBoardsCount) {
    ksem_init(&g_unstick, 0);
    msg_post_call(TASK_CP, stuck);
    run();
    constexpr u32 BOARD_COUNT = (401 - 7) / 7;  // one call being handled
    for (u32 i = 0; i < BOARD_COUNT; ++i) {
        msg_send_byte(TASK_CP, 0x1234, 0);
    }
    ksem_post(&g_unstick);
    run();
    EXPECT_EQ(g_seen.size(), BOARD_COUNT);
}

// ---------------------------------------------------------------------------------------------
// A stop request to a task without stop hook: the task sends itself a stop and ends.

TEST_F(MessageTest, StopRequestWithoutStopHookEndsTheTask) {
    ASSERT_EQ(kTaskTable[TASK_PERS].stop, nullptr);
    const u32 before = mbox_history_count();
    msg_send_byte(TASK_PERS, MSG_ID_STOP_REQ, 0);
    run();
    EXPECT_TRUE(g_seen.empty()) << "the handler never sees either";
    ASSERT_EQ(mbox_history_count(), before + 2);
    EXPECT_EQ(mbox_history_at(before)->id, MSG_ID_STOP_REQ);
    EXPECT_EQ(mbox_history_at(before + 1)->id, MSG_ID_STOP);
    EXPECT_EQ(mbox_history_at(before + 1)->header.sender, TASK_PERS);
    EXPECT_EQ(task_mailbox(TASK_PERS)->magic, MBOX_MAGIC_DEAD);
    KThreadInfo info{};
    ASSERT_TRUE(kthread_info(kTaskTable[TASK_PERS].thread->handle, &info));
    EXPECT_EQ(info.state, KThreadState::ENDED);
    EXPECT_EXIT(msg_send_byte(TASK_PERS, 0x1234, 0), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
}

TEST_F(MessageTest, PostingToAPlainThreadOrBeyondTheTableIsFatal) {
    EXPECT_EXIT(msg_post_call(TASK_WDOG, record_call), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
    EXPECT_EXIT(msg_send_byte(TASK_NONE, 0x1234, 0), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(TASK_NONE, TASK_NONE));
}

// ---------------------------------------------------------------------------------------------
// Transaction sequence: a message posted by a task while it handles one carries that message's
// number; one posted by a thread that is no task starts a new number.

void cp_forwards(void *) { msg_post_call(TASK_PERS, record_call); }

TEST_F(MessageTest, SequenceContinuesAcrossTasks) {
    msg_seq_set(0x2000);
    msg_post_call(TASK_CP, cp_forwards);  // from the test: a new number, 0x2001
    msg_post_call(TASK_PERS, record_call);  // a second stimulus: 0x2002
    run();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].sequence, 0x2002);  // PERS's own message came first
    EXPECT_EQ(g_seen[1].sender, TASK_CP);
    EXPECT_EQ(g_seen[1].sequence, 0x2001) << "CP's forward continues CP's transaction";
}

TEST(MessageSequence, AfterFFFFComes1000) {
    KConfig cfg;
    kernel_init(cfg);
    msg_seq_set(0xFFFE);
    EXPECT_EQ(msg_seq_draw(), 0xFFFF);
    EXPECT_EQ(msg_seq_draw(), MSG_SEQ_WRAP);
    EXPECT_EQ(msg_seq_draw(), MSG_SEQ_WRAP + 1);
    kernel_shutdown();
}

}  // namespace
