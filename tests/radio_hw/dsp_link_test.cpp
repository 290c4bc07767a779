// tests/radio_hw/dsp_link_test.cpp: the DSP link against the DSP's model: the download of both
// image variants and the start handshake, framing both ways, the receive path's reassembly and
// its refusals, dsp_call's replies and time-outs, and the start faults.
#include <cstring>

#include "platform/byteorder.h"
#include "platform/regs/dsp_hostport.h"
#include "radio_hw/dsp_opcodes.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

struct Got {
    u16 opcode;
    std::vector<u8> record;
};
std::vector<Got> g_got;
void keep(u16 opcode, const u8 *record, u32 size) {
    g_got.push_back({opcode, std::vector<u8>(record, record + size)});
}

std::vector<u8> unsol(u16 opcode, u16 p, u32 actual) {
    std::vector<u8> m(DSP_UNSOL_HEAD + actual, 0);
    be16_put(&m[0], DSP_MSG_UNSOLICITED);
    be16_put(&m[4], opcode);
    be16_put(&m[6], p);
    for (u32 i = 0; i < actual; ++i) {
        m[DSP_UNSOL_HEAD + i] = static_cast<u8>(i + 1);
    }
    return m;
}

class DspLinkTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        g_got.clear();
        for (u16 op = 0; op < DSP_OPCODES; ++op) {
            dsp_opcode_set_handler(op, keep);
        }
    }
    void TearDown() override {
        for (u16 op = 0; op < DSP_OPCODES; ++op) {
            dsp_opcode_set_handler(op, nullptr);
        }
        DspTest::TearDown();
    }
    void deliver(const std::vector<u8> &m) {
        dsp_model_send_message(m.data(), static_cast<u32>(m.size()));
        kernel_advance_ms(2);
    }
};

}  // namespace

TEST_F(DspLinkTest, LargeImageSetsTheRunLineEarlyAndTheProgramAnswersOne) {
    EXPECT_EQ(start_dsp(), 1);
    const DspModelDownload d = dsp_model_download();
    EXPECT_EQ(d.words, dspimage::LARGE_WORDS);
    EXPECT_TRUE(d.run_line_early) << "the FIFO of 255 words cannot hold the image";
    EXPECT_LE(d.words_before_run, DSP_HP_FIFO_WORDS);
    EXPECT_TRUE(d.handshake_ok);
    EXPECT_TRUE(d.running);
    EXPECT_TRUE(trace_has("cmd 0 start check R=2"));
    EXPECT_TRUE(trace_has("cmd 36 audio path mode R=0 argc=1 2:in=0000"));
    EXPECT_TRUE(trace_has("dsp>host reply 4 bytes 0001"));
}

TEST_F(DspLinkTest, SmallImageIsWrittenWholeBeforeTheRunLine) {
    use_image(dspimage::Variant::SMALL);
    EXPECT_EQ(start_dsp(), 1);
    const DspModelDownload d = dsp_model_download();
    EXPECT_EQ(d.words, dspimage::SMALL_WORDS);
    EXPECT_EQ(d.words_before_run, dspimage::SMALL_WORDS);
    EXPECT_FALSE(d.run_line_early);
}

TEST_F(DspLinkTest, MessagesAreCutIntoPiecesOfThirtyBytes) {
    start_dsp();
    struct Case {
        u32 length;
        std::vector<u16> headers;
    };
    const Case cases[] = {
        {30, {0x1E80}},
        {31, {0x1E00, 0x0183}},
        {128, {0x1E00, 0x1E03, 0x1E03, 0x1E03, 0x0883}},
    };
    for (const Case &c : cases) {
        dsp_model_clear_frame_headers();
        std::vector<u8> msg(c.length, 0);
        be16_put(msg.data(), DSP_MSG_REQUEST);  // commands 0, no arguments: no reply is due
        threads.run([&] { EXPECT_EQ(dsp_send_pieces(msg.data(), c.length), 0); });
        EXPECT_EQ(dsp_model_frame_headers(), c.headers) << c.length << " bytes";
    }
}

TEST_F(DspLinkTest, ReceivedMessagesOfEverySizeAreReassembled) {
    start_dsp();
    for (u32 payload : {22u, 23u, 120u}) {  // 30-, 31- and 128-byte messages
        g_got.clear();
        const u16 op = 19;                   // no action: any even payload; 23 bytes is refused
        deliver(unsol(op, static_cast<u16>(payload), payload));
        if (payload % 2 == 0) {
            ASSERT_EQ(g_got.size(), 1u) << payload;
            EXPECT_EQ(g_got[0].record.size(), payload);
            EXPECT_EQ(g_got[0].record.back(), static_cast<u8>(payload));
        } else {
            EXPECT_TRUE(g_got.empty()) << "an odd payload is never a whole record";
        }
    }
}

TEST_F(DspLinkTest, BadUnsolicitedMessagesAreRefusedWithoutAHandler) {
    start_dsp();
    const DspLinkStats before = dsp_link_stats();
    deliver(unsol(107, 2, 2));   // opcode above 106
    deliver(unsol(19, 121, 120));  // P above 120 (the rest of the frame is padding)
    deliver(unsol(19, 40, 20));  // P longer than what arrived
    deliver(unsol(23, 7, 7));    // 23 is an 8-byte record
    deliver(unsol(23, 10, 10));  // ... exactly 8
    EXPECT_TRUE(g_got.empty());
    EXPECT_EQ(dsp_link_stats().rejected - before.rejected, 5u);
    EXPECT_TRUE(recorded(DSP_EVLOG_OPCODE));
    EXPECT_TRUE(recorded(DSP_EVLOG_PAYLOAD));
    deliver(unsol(0, 0, 0));     // exactly 8 bytes with P = 0 is dispatched
    deliver(unsol(23, 8, 8));
    ASSERT_EQ(g_got.size(), 2u);
    EXPECT_EQ(g_got[1].opcode, 23);
}

TEST_F(DspLinkTest, StrayAndOverlappingPiecesAreDropped) {
    start_dsp();
    const DspLinkStats before = dsp_link_stats();
    const u8 bytes[30] = {};
    // A continuation before any message: dropped, never fatal.
    dsp_model_send_frame(dsp_piece_header(30, DSP_PIECE_CONT, false), bytes, 30);
    kernel_advance_ms(1);
    EXPECT_EQ(dsp_link_stats().stray_pieces - before.stray_pieces, 1u);
    // A first piece while a message is collected is dropped; the message completes.
    const std::vector<u8> m = unsol(19, 40, 40);  // 48 bytes: two pieces
    dsp_model_send_frame(dsp_piece_header(30, DSP_PIECE_FIRST, false), m.data(), 30);
    dsp_model_send_frame(dsp_piece_header(30, DSP_PIECE_FIRST, true), bytes, 30);
    dsp_model_send_frame(dsp_piece_header(18, DSP_PIECE_CONT, true), m.data() + 30, 18);
    kernel_advance_ms(1);
    EXPECT_EQ(dsp_link_stats().first_during_collect - before.first_during_collect, 1u);
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].record.size(), 40u);
    // A continuation that would pass 128 bytes stores nothing past the buffer: the message
    // completes at 128 bytes (the fourth continuation is cut), and the fifth is stray.
    g_got.clear();
    const u32 stray = dsp_link_stats().stray_pieces;
    dsp_model_send_frame(dsp_piece_header(30, DSP_PIECE_FIRST, false), m.data(), 30);
    for (int i = 0; i < 5; ++i) {
        dsp_model_send_frame(dsp_piece_header(30, DSP_PIECE_CONT, false), bytes, 30);
    }
    kernel_advance_ms(1);
    EXPECT_EQ(dsp_link_stats().stray_pieces - stray, 2u);
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].record.size(), 40u);
}

TEST_F(DspLinkTest, TheEighthFrameBeforeTheDsrIsAnOverrun) {
    start_dsp();
    const DspLinkStats before = dsp_link_stats();
    const u8 bytes[30] = {};
    for (int i = 0; i < 8; ++i) {
        dsp_model_send_frame(dsp_piece_header(0, DSP_PIECE_CONT, true), bytes, 0);
    }
    // The interrupt line is served by hand, eight times, before the DSR runs once.
    kintr_mask(DSP_HP_VECTOR);
    for (int i = 0; i < 8; ++i) {
        kernel_advance_ns(DSP_MODEL_PACE_NS);
        ASSERT_TRUE(kirq_pending(DSP_HP_VECTOR)) << i;
        dsp_rx_isr(DSP_HP_VECTOR, 0);
    }
    dsp_rx_dsr(DSP_HP_VECTOR, 8, 0);
    kintr_unmask(DSP_HP_VECTOR);
    const DspLinkStats after = dsp_link_stats();
    EXPECT_EQ(after.frames_received - before.frames_received, 8u);
    EXPECT_EQ(after.overruns - before.overruns, 1u);
    EXPECT_EQ(after.stray_pieces - before.stray_pieces, 7u) << "seven frames were kept";
}

TEST_F(DspLinkTest, MoreThan250InterruptsWithoutADsrAreCounted) {
    start_dsp();
    const u8 bytes[30] = {};
    kintr_mask(DSP_HP_VECTOR);
    for (u32 i = 0; i <= DSP_DSR_STARVED + 1; ++i) {
        dsp_model_send_frame(dsp_piece_header(0, DSP_PIECE_CONT, true), bytes, 0);
        kernel_advance_ns(DSP_MODEL_PACE_NS);
        dsp_rx_isr(DSP_HP_VECTOR, 0);
    }
    EXPECT_EQ(dsp_link_stats().starved, 1u) << "the ISR masked its line once";
    dsp_rx_dsr(DSP_HP_VECTOR, 0, 0);
}

TEST_F(DspLinkTest, ASecondReplyIsDroppedAndTheNextCallGetsItsOwn) {
    start_dsp();
    dsp_model_knobs().second_reply = true;
    threads.run([] {
        EXPECT_EQ(dsp_send_cmd0(), 1);
        u16 free[2];
        dsp_send_cmd95(free);
        EXPECT_EQ(free[0], 224);
        EXPECT_EQ(free[1], 200);
    });
    EXPECT_EQ(dsp_link_stats().replies_dropped, 1u);
}

TEST_F(DspLinkTest, ACallWithoutReplyReturnsAtOnce) {
    start_dsp();
    u64 took = 0;
    threads.run([&] {
        const u64 t = khw_now_ns();
        dsp_send_cmd36(2);
        took = khw_now_ns() - t;
    });
    EXPECT_LT(took, 1'000'000u);
}

TEST_F(DspLinkTest, AStoppedLinkAnswersMinusOne) {
    start_dsp();
    dsp_mark_stopped();
    threads.run([] { EXPECT_EQ(dsp_call(0, 0, nullptr, 0, nullptr), -1); });
}

TEST_F(DspLinkTest, ALateReplyIsFatalWithTheCurrentAndPreviousCommand) {
    start_dsp();
    dsp_model_knobs().late_reply = true;
    u16 peaks[4];
    EXPECT_EXIT(threads.run([&] { dsp_send_cmd94(peaks); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(94, 36));
}

TEST_F(DspLinkTest, AnUnansweredRequestIsFatal) {
    start_dsp();
    dsp_model_knobs().withhold_reply.set(140);
    u8 state[26];
    EXPECT_EXIT(threads.run([&] { dsp_send_cmd140(state); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(140, 36));
}

TEST_F(DspLinkTest, AnEmptyReplyIsFatal) {
    start_dsp();
    dsp_model_knobs().empty_reply = true;
    EXPECT_EXIT(threads.run([] { dsp_send_cmd0(); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 36));
}

TEST_F(DspLinkTest, AFifoThatNeverDrainsEndsTheDownload) {
    dsp_model_knobs().fifo_never_drains = true;
    EXPECT_EXIT(threads.run([] { dsp_load_image(); }, 10, 3000),
                testing::ExitedWithCode(EXIT_FATAL), "fatal: code=0x1e.... aux=0x1e8480 ");
}

TEST_F(DspLinkTest, AWrongEchoFailsTheStart) {
    dsp_model_knobs().wrong_echo = true;
    threads.run([] { EXPECT_EQ(dsp_load_image(), 0); });
}

TEST_F(DspLinkTest, AnImageLengthBeyondItsRegionIsAStartFault) {
    u8 *length = backing.data() + dspimage::REGION_BASE + DSP_IMAGE_LENGTH_OFFSET;
    be32_put(length, dspimage::REGION_BYTES);  // larger than the region can hold after the header
    threads.run([] { EXPECT_EQ(dsp_load_image(), 0); });
    EXPECT_TRUE(recorded(DSP_EVLOG_IMAGE_LENGTH));
    EXPECT_EQ(dsp_model_download().words, 0u) << "nothing was sent";
}
