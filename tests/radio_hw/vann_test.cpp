// tests/radio_hw/vann_test.cpp: the voice-announcement slots against the DSP's model and its slot
// store: programming in 256-byte blocks of 86-byte chunks with the odd remainder padded, reading
// back in 1024-byte windows with the reader's pace, verification, the results of every refusal
// and the DSP's silence.
#include <numeric>

#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_vann_model.h"
#include "radio_hw/vann.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

std::vector<VannSlotStatus> g_status;
void keep(const VannSlotStatus *status) { g_status.push_back(*status); }

std::vector<u8> pattern(u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) {
        v[i] = static_cast<u8>(i * 7 + i / 251);
    }
    return v;
}

class VannTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        g_status.clear();
        dsp_vann_model_clear();
        start_dsp();
        task_create(TASK_CP, [](TaskMessage *) {});
        task_resume(TASK_CP);
        kernel_run_until_blocked();
        task_release(TASK_CP);
        kernel_run_until_blocked();
        vann_init();
    }

    // Runs body in a thread that stands for the calling task (the DSP link's calls wait on
    // replies), then lets ms pass for the CP task and the DSP.
    u32 call(std::function<u32()> body, u32 ms = 100) {
        u32 r = 0xFFFF;
        EXPECT_TRUE(threads.run([&] { r = body(); }));
        kernel_advance_ms(ms);
        return r;
    }

    // The lengths of the 157 chunks and the 156 (sub, value) pairs since mark.
    static std::vector<u16> chunks(size_t mark) {
        std::vector<u16> v;
        const auto &rq = dsp_model_requests();
        for (size_t i = mark; i < rq.size(); ++i) {
            if (rq[i].command == 157) {
                v.push_back(be16_get(rq[i].args[0].data.data()));
            }
        }
        return v;
    }
    static std::vector<std::pair<u16, u16>> slot_commands(size_t mark) {
        std::vector<std::pair<u16, u16>> v;
        const auto &rq = dsp_model_requests();
        for (size_t i = mark; i < rq.size(); ++i) {
            if (rq[i].command == 156) {
                v.push_back({be16_get(rq[i].args[0].data.data()),
                             be16_get(rq[i].args[1].data.data())});
            }
        }
        return v;
    }

    // Prepares and programs slot with data: a begin, pieces as the ring takes them, an end.
    void program(u16 slot, const std::vector<u8> &data) {
        ASSERT_EQ(call([&] { return vann_program_slot_begin(slot, keep); }), VANN_OK);
        ASSERT_EQ(g_status, (std::vector<VannSlotStatus>{VANN_ST_PREPARED}));
        g_status.clear();
        const u16 first = static_cast<u16>(std::min<size_t>(data.size(), 1000));
        ASSERT_EQ(call([&] { return vann_write_slot_begin(slot, data.data(), first, keep); }),
                  VANN_OK);
        for (size_t at = first; at < data.size();) {
            at += call([&] {
                return u32{vann_write_slot_data(
                    slot, data.data() + at, static_cast<u16>(std::min<size_t>(data.size() - at, 500)))};
            });
        }
        ASSERT_EQ(call([&] { return vann_write_slot_end(slot); }), VANN_OK);
        ASSERT_EQ(g_status, (std::vector<VannSlotStatus>{VANN_ST_PROGRAMMED}));
        g_status.clear();
    }

    // Reads slot whole, taking up to step bytes whenever asked data is there.
    std::vector<u8> read_back(u16 slot, u16 step) {
        std::vector<u8> out;
        EXPECT_EQ(call([&] { return vann_read_slot_start(slot, keep, false); }, 5), VANN_OK);
        for (int guard = 0; guard < 1000; ++guard) {
            u16 count = 0;
            const u32 st = call([&] { return vann_read_slot_status(slot, &count); }, 0);
            if (count > 0) {
                std::vector<u8> buf(step);
                const u16 n = static_cast<u16>(call([&] {
                    return u32{vann_read_slot_data(slot, buf.data(), step)};
                }, 5));
                out.insert(out.end(), buf.begin(), buf.begin() + n);
            } else if (st == VANN_ERR_READ_COMPLETE) {
                break;
            } else {
                kernel_advance_ms(5);
            }
        }
        return out;
    }
};

}  // namespace

// A 300-byte program goes out as one block of 86, 86 and 84 once the DSP is ready; the 44 bytes
// left wait for the end and follow it, then the end command; an odd remainder gets one 0xFF.
TEST_F(VannTest, ProgramSendsBlocksOfChunksAndPadsTheRemainder) {
    struct Case {
        u32 length;
        std::vector<u16> before_end, after_end;
    };
    for (const Case &c : {Case{300, {86, 86, 84}, {44}}, Case{301, {86, 86, 84}, {46}},
                          Case{600, {86, 86, 84, 86, 86, 84}, {86, 2}}, Case{200, {}, {86, 86, 28}}}) {
        SCOPED_TRACE(c.length);
        const std::vector<u8> data = pattern(c.length);
        ASSERT_EQ(call([] { return vann_program_slot_begin(3, keep); }), VANN_OK);
        g_status.clear();
        const size_t mark = dsp_model_requests().size();
        ASSERT_EQ(call([&] {
                      return vann_write_slot_begin(3, data.data(), static_cast<u16>(data.size()),
                                                   keep);
                  }),
                  VANN_OK);
        EXPECT_EQ(chunks(mark), c.before_end);
        EXPECT_TRUE(g_status.empty());
        const size_t at_end = dsp_model_requests().size();
        ASSERT_EQ(call([] { return vann_write_slot_end(3); }), VANN_OK);
        EXPECT_EQ(chunks(at_end), c.after_end);
        EXPECT_EQ(slot_commands(mark),
                  (std::vector<std::pair<u16, u16>>{{VANN_SUB_PROGRAM_BEGIN, 3},
                                                    {VANN_SUB_PROGRAM_END, 3}}));
        EXPECT_EQ(g_status, (std::vector<VannSlotStatus>{VANN_ST_PROGRAMMED}));
        std::vector<u8> stored = data;
        if (c.length % 2 != 0) {
            stored.push_back(0xFF);
        }
        EXPECT_EQ(dsp_vann_model_slot(3), stored);
    }
}

// An end asked for before the DSP is ready for data is kept: the data and the end follow the
// ready, and the slot is stored. The end goes out once, also when the DSP acknowledges the
// last full block after it (512 bytes).
TEST_F(VannTest, EndBeforeTheDspIsReadyIsKept) {
    for (const u32 length : {10u, 300u, 512u}) {
        SCOPED_TRACE(length);
        const std::vector<u8> data = pattern(length);
        ASSERT_EQ(call([] { return vann_program_slot_begin(6, keep); }), VANN_OK);
        g_status.clear();
        const size_t mark = dsp_model_requests().size();
        ASSERT_EQ(call([&] {
                      return vann_write_slot_begin(6, data.data(), static_cast<u16>(length), keep) |
                             vann_write_slot_end(6);
                  }),
                  VANN_OK);
        EXPECT_EQ(g_status, (std::vector<VannSlotStatus>{VANN_ST_PROGRAMMED}));
        EXPECT_EQ(dsp_vann_model_slot(6), data);
        EXPECT_EQ(slot_commands(mark), (std::vector<std::pair<u16, u16>>{
                                           {VANN_SUB_PROGRAM_BEGIN, 6}, {VANN_SUB_PROGRAM_END, 6}}));
    }
}

// Data written in pieces with the room asked for before each, as the command module does.
TEST_F(VannTest, PiecesWaitForRoomAndReadBackEqual) {
    const std::vector<u8> data = pattern(3000);
    ASSERT_EQ(call([] { return vann_program_slot_begin(7, keep); }), VANN_OK);
    g_status.clear();
    ASSERT_EQ(call([&] { return vann_write_slot_begin(7, data.data(), 250, keep); }), VANN_OK);
    for (u32 at = 250; at < data.size(); at += 250) {
        g_status.clear();
        ASSERT_EQ(call([] { return vann_program_slot_data(7, 250); }, 20), VANN_OK);
        ASSERT_EQ(g_status, (std::vector<VannSlotStatus>{VANN_ST_ROOM})) << at;
        EXPECT_EQ(call([&] { return u32{vann_write_slot_data(7, data.data() + at, 250)}; }, 20),
                  250u);
    }
    g_status.clear();
    ASSERT_EQ(call([] { return vann_write_slot_end(7); }), VANN_OK);
    EXPECT_EQ(g_status, (std::vector<VannSlotStatus>{VANN_ST_PROGRAMMED}));
    EXPECT_EQ(dsp_vann_model_slot(7), data);

    g_status.clear();
    const size_t mark = dsp_model_requests().size();
    EXPECT_EQ(read_back(7, 200), data);
    EXPECT_TRUE(g_status.empty()) << "no want was pending";
    // One read and two continues: 1024 + 1024 + 952 bytes.
    EXPECT_EQ(slot_commands(mark), (std::vector<std::pair<u16, u16>>{
                                       {VANN_SUB_READ, 7}, {VANN_SUB_READ_CONTINUE, 7},
                                       {VANN_SUB_READ_CONTINUE, 7}}));
    // The read is over: a new one may start.
    EXPECT_EQ(call([] { return vann_verify_slot(7, keep); }), VANN_OK);
    EXPECT_EQ(g_status.back(), VANN_ST_VERIFY_PASSED);
}

// With more than 1024 bytes waiting the read holds its continue until the reader takes some.
TEST_F(VannTest, ReadWaitsForTheReaderBeforeContinuing) {
    const std::vector<u8> data = pattern(3000);
    program(2, data);
    const size_t mark = dsp_model_requests().size();
    ASSERT_EQ(call([] { return vann_read_slot_start(2, keep, true); }, 200), VANN_OK);
    u16 count = 0;
    EXPECT_EQ(call([&] { return vann_read_slot_status(2, &count); }, 0), VANN_OK);
    EXPECT_EQ(count, 2048);
    EXPECT_EQ(slot_commands(mark), (std::vector<std::pair<u16, u16>>{
                                       {VANN_SUB_READ_ALTERNATE, 2}, {VANN_SUB_READ_CONTINUE, 2}}));
    std::vector<u8> buf(1100);
    EXPECT_EQ(call([&] { return u32{vann_read_slot_data(2, buf.data(), 1000)}; }, 200), 1000u);
    EXPECT_EQ(slot_commands(mark).size(), 2u) << "1048 bytes still wait";
    EXPECT_EQ(call([&] { return u32{vann_read_slot_data(2, buf.data(), 24)}; }, 3), 24u);
    EXPECT_EQ(slot_commands(mark).size(), 3u) << "1024 bytes wait: the next window comes";
    // A want beyond what the last window brings (952 bytes) waits; the end answers it with 9.
    std::vector<u8> rest(2048);
    const u32 taken = call([&] { return u32{vann_read_slot_data(2, rest.data(), 2048)}; }, 0);
    EXPECT_GE(taken, 1024u);
    EXPECT_EQ(call([] { return vann_read_slot_want(2, 1000); }, 200), VANN_OK);
    EXPECT_EQ(g_status, (std::vector<VannSlotStatus>{VANN_ST_DATA_END}));
    EXPECT_EQ(call([] { return vann_read_slot_want(2, 1); }, 0), VANN_ERR_READ_COMPLETE);
    EXPECT_EQ(call([&] { return vann_read_slot_status(2, &count); }, 0), VANN_ERR_READ_COMPLETE);
    EXPECT_EQ(1000 + 24 + taken + count, 3000u);
}

TEST_F(VannTest, RefusalsAnswerTheirResults) {
    program(1, pattern(10));
    const auto r = [this](std::function<u32()> f) { return call(std::move(f), 0); };
    u16 n = 0;
    // Slot numbers at the count and calls without their transfer.
    EXPECT_EQ(r([] { return vann_get_slot_count(); }), DSP_VANN_SLOTS);
    EXPECT_EQ(r([] { return vann_program_slot_begin(DSP_VANN_SLOTS, keep); }),
              VANN_ERR_INVALID_SLOT_NUM);
    EXPECT_EQ(r([] { return vann_verify_slot(DSP_VANN_SLOTS, keep); }), VANN_ERR_INVALID_SLOT_NUM);
    EXPECT_EQ(r([] { return vann_read_slot_start(DSP_VANN_SLOTS, keep, false); }),
              VANN_ERR_INVALID_SLOT_NUM);
    const u8 byte = 0;
    EXPECT_EQ(r([&] { return vann_write_slot_begin(DSP_VANN_SLOTS, &byte, 1, keep); }),
              VANN_ERR_INVALID_SLOT_NUM);
    EXPECT_EQ(r([] { return vann_program_slot_data(1, 1); }), VANN_ERR_NOT_PROGRAMMING);
    EXPECT_EQ(r([&] { return vann_write_slot_space(1, &n); }), VANN_ERR_NOT_PROGRAMMING);
    EXPECT_EQ(r([] { return vann_write_slot_end(1); }), VANN_ERR_NOT_PROGRAMMING);
    EXPECT_EQ(r([] { return vann_read_slot_want(1, 1); }), VANN_ERR_NOT_READING);
    EXPECT_EQ(r([&] { return vann_read_slot_status(1, &n); }), VANN_ERR_READ_COMPLETE);

    // A first piece larger than the ring.
    const std::vector<u8> big(VANN_PROGRAM_RING_BYTES + 1);
    EXPECT_EQ(r([&] { return vann_write_slot_begin(1, big.data(), static_cast<u16>(big.size()), keep); }),
              VANN_ERR_DATA_OVER_RUN);

    // While a read holds the slot events: busy; another slot's calls 2; the DSP-ready check
    // answers 1 without asking.
    ASSERT_EQ(call([] { return vann_read_slot_start(1, keep, false); }, 0), VANN_OK);
    const u32 asked = dsp_model_count_of(159);
    EXPECT_EQ(r([] { return vann_dsp_ready(); }), 1u);
    EXPECT_EQ(dsp_model_count_of(159), asked);
    EXPECT_EQ(r([] { return vann_program_slot_begin(1, keep); }), VANN_ERR_BUSY);
    EXPECT_EQ(r([] { return vann_verify_slot(1, keep); }), VANN_ERR_BUSY);
    EXPECT_EQ(r([] { return vann_set_global_state(0, keep); }), VANN_ERR_BUSY);
    EXPECT_EQ(r([&] { return vann_write_slot_begin(1, &byte, 1, keep); }), VANN_ERR_BUSY);
    EXPECT_EQ(r([] { return vann_read_slot_start(1, keep, false); }), VANN_ERR_BUSY);
    EXPECT_EQ(r([] { return vann_read_slot_want(2, 1); }), VANN_ERR_INVALID_SLOT_NUM);
    EXPECT_EQ(r([&] { return vann_read_slot_status(2, &n); }), VANN_ERR_INVALID_SLOT_NUM);
    kernel_advance_ms(100);
    u8 ten[16];
    EXPECT_EQ(call([&] { return u32{vann_read_slot_data(1, ten, sizeof ten)}; }), 10u);

    // The DSP's store not ready: programming is refused with 4.
    dsp_vann_model_knobs().store_state = 1;
    EXPECT_EQ(r([] { return vann_dsp_ready(); }), 0u);
    EXPECT_EQ(r([] { return vann_program_slot_begin(1, keep); }),
              VANN_ERR_PROGRAMMING_TRANSATION_NOT_ACTIVE);
    EXPECT_EQ(r([&] { return vann_write_slot_begin(1, &byte, 1, keep); }),
              VANN_ERR_PROGRAMMING_TRANSATION_NOT_ACTIVE);
}

TEST_F(VannTest, NoSlotStorage) {
    dsp_vann_model_knobs().slot_count = 0;
    EXPECT_EQ(call([] { return vann_set_global_state(1, keep); }), VANN_ERR_NO_STORAGE_AVAILABLE);
    EXPECT_EQ(call([] { return vann_dsp_ready(); }), 0u);
    EXPECT_EQ(call([] { return vann_program_slot_begin(0, keep); }), VANN_ERR_INVALID_SLOT_NUM);
    EXPECT_EQ(dsp_model_count_of(158), 1u) << "the count is asked once";
    EXPECT_EQ(dsp_model_count_of(156), 0u);
}

// The statuses of the single-step operations, and the DSP's answers to a transfer.
TEST_F(VannTest, SingleStepsAndTransferStatuses) {
    program(4, pattern(40));
    struct Case {
        const char *what;
        std::function<void()> set_up;
        std::function<u32()> op;
        VannSlotStatus status;
    };
    const Case cases[] = {
        {"state", [] {}, [] { return vann_set_global_state(1, keep); }, VANN_ST_STATE_SET},
        {"other state", [] { dsp_vann_model_knobs().other_state = true; },
         [] { return vann_set_global_state(0, keep); }, VANN_ST_STATE_OTHER},
        {"verify", [] {}, [] { return vann_verify_slot(4, keep); }, VANN_ST_VERIFY_PASSED},
        {"verify bad", [] { dsp_vann_model_corrupt(4); },
         [] { return vann_verify_slot(4, keep); }, VANN_ST_VERIFY_FAILED},
        {"verify empty", [] {}, [] { return vann_verify_slot(5, keep); }, VANN_ST_VERIFY_FAILED},
        {"read empty", [] {}, [] { return vann_read_slot_start(5, keep, false); },
         VANN_ST_SLOT_EMPTY},
        {"not prepared", [] {},
         [] {
             static const u8 d[2] = {1, 2};
             return vann_write_slot_begin(6, d, 2, keep);
         },
         VANN_ST_DSP_REJECT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_status.clear();
        c.set_up();
        ASSERT_EQ(call(c.op), VANN_OK);
        EXPECT_EQ(g_status, (std::vector<VannSlotStatus>{c.status}));
    }
    EXPECT_EQ(dsp_vann_model_global_state(), 0u);
}

// A DSP that stays silent: 1000 ms for the global state, 3000 ms for a prepare; then the slot
// events are free again.
TEST_F(VannTest, SilentDspTimesOut) {
    dsp_model_knobs().withhold_opcode.set(81);
    for (const auto &[timeout, op] :
         {std::pair<u32, std::function<u32()>>{VANN_TRANSFER_TIMEOUT_MS,
                                                [] { return vann_set_global_state(1, keep); }},
          {VANN_SLOT_TIMEOUT_MS, [] { return vann_program_slot_begin(0, keep); }}}) {
        g_status.clear();
        ASSERT_EQ(call(op, timeout - 60), VANN_OK);
        EXPECT_TRUE(g_status.empty()) << timeout;
        kernel_advance_ms(80);
        EXPECT_EQ(g_status, (std::vector<VannSlotStatus>{VANN_ST_DSP_TIMEOUT})) << timeout;
    }
    // A transfer: no ready from the DSP.
    g_status.clear();
    const u8 d[2] = {1, 2};
    ASSERT_EQ(call([&] { return vann_write_slot_begin(0, d, 2, keep); }, 1100), VANN_OK);
    EXPECT_EQ(g_status, (std::vector<VannSlotStatus>{VANN_ST_DSP_TIMEOUT}));
    dsp_model_knobs().withhold_opcode.reset(81);
    g_status.clear();
    EXPECT_EQ(call([] { return vann_set_global_state(1, keep); }), VANN_OK);
    EXPECT_EQ(g_status, (std::vector<VannSlotStatus>{VANN_ST_STATE_SET}));
}
