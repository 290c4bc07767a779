// tests/runtime/mailbox_test.cpp: the ring of a mailbox (sizes, order, the skipped tail, a full
// mailbox), the guard and state checks, the history ring and the preemption accounting.
#include "runtime/mailbox.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/runtime/task_fixture.h"

namespace {

// A mailbox of its own, driven directly from the test (the controller context): a slot can be
// received there whenever one is committed, since nothing has to block.
class MailboxTest : public TaskTest {
  protected:
    static constexpr u16 UNITS = 20;
    static inline u64 storage[UNITS];  // static: a slot must pass sys_is_data_pointer
    Mailbox mb{};

    void SetUp() override {
        TaskTest::SetUp();
        mbox_init(&mb, storage, UNITS, 1024, 2048, 3072);
    }

    // Reserves and commits a message of len bytes with id; returns its slot.
    MailboxSlot *post(u32 len, MessageId id) {
        MailboxSlot *slot = mbox_alloc(&mb, len);
        TaskMessage *m = mbox_slot_message(slot);
        std::memset(m, 0, len);
        m->length = static_cast<u16>(len);
        m->id = id;
        m->kind = MSG_KIND_INLINE;
        mbox_commit(&mb);
        return slot;
    }
    // Receives the next message and finishes it; returns its id.
    MessageId take() {
        MailboxSlot *slot = mbox_receive(&mb);
        const MessageId id = mbox_slot_message(slot)->id;
        mbox_finish(&mb, id);
        return id;
    }
    u32 unit_of(const MailboxSlot *slot) const {
        return static_cast<u32>(reinterpret_cast<const u64 *>(slot) - storage);
    }
};

// Host units: a 5-unit header (40 bytes with the sender's address as a pointer), the message
// rounded up to whole units, one guard unit. The board's rule (5, 6, 7 units) plus one.
TEST(MailboxUnits, HeaderMessageRoundedUpAndGuard) {
    struct Case {
        u32 len;
        u16 units;
    };
    const Case cases[] = {{0, 6}, {1, 7}, {8, 7}, {9, 8}, {16, 8}, {17, 9}, {2999, 381}};
    for (const Case &c : cases) {
        EXPECT_EQ(mbox_units(c.len), c.units) << "len " << c.len;
    }
}

TEST_F(MailboxTest, MessagesComeOutInReservationOrder) {
    post(12, 0x1001);
    post(12, 0x1002);
    EXPECT_EQ(msg_pending_count(), 2);
    EXPECT_EQ(take(), 0x1001);
    EXPECT_EQ(take(), 0x1002);
    EXPECT_EQ(msg_pending_count(), 0);
    EXPECT_EQ(mb.pending, 0);
}

// A message that does not fit before the end of the buffer goes to unit 0; the first unit of the
// skipped tail carries the filler, the reader steps over it, and the skipped units count as used
// until the reader has passed them.
TEST_F(MailboxTest, SkippedTailIsMarkedAndSkippedByTheReader) {
    MailboxSlot *a = post(16, 0x1001);  // 8 units: 0..7
    MailboxSlot *b = post(16, 0x1002);  // 8 units: 8..15
    EXPECT_EQ(unit_of(a), 0u);
    EXPECT_EQ(unit_of(b), 8u);
    EXPECT_EQ(take(), 0x1001);          // read position 8

    MailboxSlot *c = post(8, 0x1003);   // 7 units do not fit in 16..19
    EXPECT_EQ(unit_of(c), 0u);
    u16 mark = 0;
    std::memcpy(&mark, &storage[16], sizeof mark);
    EXPECT_EQ(mark, MBOX_FILLER);
    EXPECT_EQ(mb.write, UNITS + 7);
    EXPECT_EQ(mb.high_water, 8 + 4 + 7);  // b, the skipped tail, c

    EXPECT_EQ(take(), 0x1002);          // read position 16: the filler
    EXPECT_EQ(mb.write - mb.read, 4 + 7) << "the skipped tail still counts";
    EXPECT_EQ(take(), 0x1003);
    EXPECT_EQ(mb.read, 7);
    EXPECT_EQ(mb.write, 7);
    mbox_check(&mb);
}

// The box is full while a message is being handled: the fatal code names what the receiver is
// busy with (a stuck handler is the usual cause), aux the length asked for.
TEST_F(MailboxTest, FullMailboxIsFatalWithTheReceiversCurrentWork) {
    post(16, 0x1001);                   // 0..7
    post(16, 0x2345);                   // 8..15
    take();                             // read position 8
    post(8, 0x1003);                    // 0..6 after the skipped tail 16..19
    mbox_receive(&mb);                  // handling 0x2345; 19 of 20 units in use
    EXPECT_EXIT(post(8, 0x1004), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0x2345, 8));
}

TEST_F(MailboxTest, FullMailboxOnSkippingTheTailIsFatalToo) {
    post(16, 0x1001);                   // 0..7
    post(16, 0x1002);                   // 8..15
    mbox_receive(&mb);                  // handling 0x1001
    // 8 units fit neither in 16..19 nor before the unread slot at 0.
    EXPECT_EXIT(post(16, 0x1003), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0x1001, 16));
}

// An empty ring starts over at unit 0, so a message larger than either side of the positions
// still fits when nothing is queued.
TEST_F(MailboxTest, EmptyMailboxTakesAMessageLargerThanEitherSide) {
    post(40, 0x1001);                   // 11 units
    EXPECT_EQ(take(), 0x1001);          // positions at 11
    MailboxSlot *big = post(80, 0x1002);  // 16 units: not in 11..19, not before 11
    EXPECT_EQ(unit_of(big), 0u);
    EXPECT_EQ(take(), 0x1002);
}

TEST_F(MailboxTest, FinishChecksTheGuardAndTheState) {
    MailboxSlot *slot = post(12, 0x1001);
    mbox_receive(&mb);
    u8 *message = reinterpret_cast<u8 *>(mbox_slot_message(slot));
    u32 first_word = 0;
    std::memcpy(&first_word, message, sizeof first_word);
    message[16] = 0;  // the message of 12 bytes ends at 16: this is the guard
    EXPECT_EXIT(mbox_finish(&mb, 0x1001), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, first_word));
}

TEST_F(MailboxTest, FinishedSlotCarriesTheConsumedGuardAndItsHistoryRecord) {
    MailboxSlot *slot = post(12, 0x1001);
    take();
    EXPECT_EQ(slot->state, MBOX_STATE_FINISHED);
    u32 guard[2];
    std::memcpy(guard, reinterpret_cast<u8 *>(slot) + (slot->units - 1) * 8, sizeof guard);
    EXPECT_EQ(guard[0], MBOX_GUARD_DONE_0);
    EXPECT_EQ(guard[1], MBOX_GUARD_DONE_1);
    ASSERT_EQ(mbox_history_count(), 1u);
    const MessageHistoryRecord *rec = mbox_history_at(0);
    EXPECT_EQ(rec->mailbox, &mb);
    EXPECT_EQ(rec->id, 0x1001u);
    EXPECT_EQ(rec->header.state, MBOX_STATE_FINISHED);
    EXPECT_EQ(rec->header.latency, 0u) << "taken in the same instant";
}

TEST_F(MailboxTest, DestroyedMailboxRefusesEveryUse) {
    mbox_destroy(&mb);
    EXPECT_EQ(mb.magic, MBOX_MAGIC_DEAD);
    EXPECT_EXIT(mbox_alloc(&mb, 12), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
}

TEST_F(MailboxTest, BrokenPositionsAreFatal) {
    mb.read = 3;  // read beyond write
    EXPECT_EXIT(mbox_check(&mb), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
}

TEST_F(MailboxTest, HistoryKeepsTheLast600Messages) {
    for (u32 i = 1; i <= MBOX_HISTORY_RECORDS + 1; ++i) {
        post(8, static_cast<MessageId>(i));
        take();
    }
    ASSERT_EQ(mbox_history_count(), MBOX_HISTORY_RECORDS);
    EXPECT_EQ(mbox_history_at(0)->id, 2u) << "the oldest record was overwritten";
    EXPECT_EQ(mbox_history_at(MBOX_HISTORY_RECORDS - 1)->id, MBOX_HISTORY_RECORDS + 1);
}

// ---------------------------------------------------------------------------------------------
// Measurements with tasks: a PERS handler is preempted by a CP call that takes 30 ms of CPU; the
// CP call's whole time is credited to the PERS slot, and PERS's handling time excludes it.

constexpr u64 CP_WORK_NS = 30'000'000;
constexpr u64 PERS_WORK_NS = 20'000'000;

void cp_work(void *) { kcpu_consume_ns(CP_WORK_NS); }

void pers_work(void *) {
    kcpu_consume_ns(PERS_WORK_NS / 2);
    msg_post_call(TASK_CP, cp_work);  // CP (priority 12) preempts PERS (16) at once
    kcpu_consume_ns(PERS_WORK_NS / 2);
}

void ignore(TaskMessage *) {}

TEST_F(TaskTest, PreemptingHandlerIsCreditedToThePreemptedOne) {
    bind(TASK_CP, ignore);
    bind(TASK_PERS, ignore);
    const u32 before = mbox_history_count();
    msg_post_call(TASK_PERS, pers_work);
    kernel_advance_ms(100);  // the handlers spend 50 ms of CPU
    ASSERT_EQ(mbox_history_count(), before + 2);
    const MessageHistoryRecord *cp = mbox_history_at(before);
    const MessageHistoryRecord *pers = mbox_history_at(before + 1);
    ASSERT_EQ(cp->id, reinterpret_cast<uintptr_t>(&cp_work));
    ASSERT_EQ(pers->id, reinterpret_cast<uintptr_t>(&pers_work));
    constexpr double RAW_PER_NS = 1.024e-3;
    EXPECT_NEAR(cp->handling, CP_WORK_NS * RAW_PER_NS, 2);
    EXPECT_NEAR(pers->header.preempted, CP_WORK_NS * RAW_PER_NS, 2);
    EXPECT_NEAR(pers->handling, PERS_WORK_NS * RAW_PER_NS, 2);
    EXPECT_EQ(task_mailbox(TASK_PERS)->longest_preempted, pers->header.preempted);
    EXPECT_EQ(task_mailbox(TASK_PERS)->longest_preempted_id, pers->id);
}

}  // namespace
