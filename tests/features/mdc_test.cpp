// tests/features/mdc_test.cpp: MDC-1200 bursts. The packet coder against the known burst, the
// decoder's error correction and CRC, the PTT-identification choices, and a burst sent and
// received through the DSP's model (tone generator B at 1,200 bit/s, the word receiver).
#include "features/signalling/mdc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "features/signalling/sig_notice.h"
#include "features/signalling/sig_ops.h"
#include "features/signalling/systab.h"
#include "features/signalling/txpath.h"
#include "features/signalling/vdata.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_opcodes.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/radio_hw/dsp_fixture.h"
#include "tests/support/task_call.h"

namespace {

std::vector<u16> frame_of(u16 opword, u16 unit) {
    std::vector<u16> f(MDC_FRAME_WORDS);
    feat_mdc_build_packet(opword, unit, f.data());
    return f;
}

}  // namespace

TEST(MdcCoder, KnownBurst) {
    u16 crc[3];
    u16 interleaved[7];
    feat_mdc_encode(0x8001, 0x1234, crc, interleaved);
    EXPECT_EQ(crc[0], 0x8001);
    EXPECT_EQ(crc[1], 0x482C) << "the unit id's bytes bit-reversed";
    EXPECT_EQ(crc[2], 0x747C);

    const std::vector<u16> f = frame_of(0x8001, 0x1234);
    EXPECT_EQ(std::vector<u16>(f.begin(), f.begin() + 6),
              (std::vector<u16>{0x0000, 0x0000, 0xFFFF, 0xFFFB, 0x7240, 0x99A7}));
    u16 line[7];
    feat_mdc_line_code(interleaved, line);
    EXPECT_EQ(std::vector<u16>(f.begin() + 6, f.end()), std::vector<u16>(line, line + 7));

    MdcPacket p{};
    ASSERT_TRUE(feat_mdc_decode(interleaved, &p));
    EXPECT_EQ(p.opword, 0x8001);
    EXPECT_EQ(p.unit, 0x1234);
}

// Every packet comes back through the line code and the decoder; one wrong bit anywhere in the
// coded block is corrected; a damaged block fails the CRC rather than giving another packet.
TEST(MdcCoder, DecoderCorrectsOneBitAndRefusesDamage) {
    std::mt19937 rng(1200);
    for (u32 trial = 0; trial < 200; ++trial) {
        const u16 op = static_cast<u16>(rng());
        const u16 unit = static_cast<u16>(rng());
        const std::vector<u16> f = frame_of(op, unit);
        u16 coded[7];
        feat_mdc_line_decode(&f[6], coded);
        MdcPacket p{};
        ASSERT_TRUE(feat_mdc_decode(coded, &p));
        ASSERT_EQ(p.opword, op);
        ASSERT_EQ(p.unit, unit);

        u16 one[7];
        std::memcpy(one, coded, sizeof one);
        one[rng() % 7] ^= static_cast<u16>(1u << (rng() % 16));
        ASSERT_TRUE(feat_mdc_decode(one, &p)) << trial;
        ASSERT_EQ(p.opword, op);
        ASSERT_EQ(p.unit, unit);

        u16 bad[7];
        std::memcpy(bad, coded, sizeof bad);
        bad[0] = static_cast<u16>(~bad[0]);
        bad[1] = static_cast<u16>(~bad[1]);
        if (feat_mdc_decode(bad, &p)) {
            ASSERT_FALSE(p.opword == op && p.unit == unit) << "a wrecked block is no packet";
        }
    }
}

TEST(MdcCoder, CategoriesOfReceivedOpwords) {
    struct Row {
        u16 opword;
        u32 category;
        u32 qualifier;
    };
    for (const Row &r : {Row{0x0001, 5, 1}, Row{0x0400, 5, 3}, Row{0x8000, 6, 1},
                         Row{0x8001, 6, 1}, Row{0xD000, 7, 3}, Row{0xD030, 8, 3},
                         Row{0xD400, 7, 1}, Row{0xD430, 8, 1}, Row{0x1234, 0, 1}}) {
        u32 category = 99;
        u32 qualifier = 99;
        feat_mdc_classify(r.opword, &category, &qualifier);
        EXPECT_EQ(category, r.category) << std::hex << r.opword;
        EXPECT_EQ(qualifier, r.qualifier) << std::hex << r.opword;
    }
}

// ---------------------------------------------------------------------------------------------
// Requests and the burst against the DSP's model.

namespace {

struct Submitted {
    u32 value, slot, kind, mode_class, duration, hold, a, b, c;
    SigCompletion completion;
};
std::vector<Submitted> g_submitted;
struct Refused {
    u32 slot, value, kind, mode_class, a, c, reason;
};
std::vector<Refused> g_refused;
std::vector<std::pair<u32, u32>> g_ended;
std::vector<std::vector<u8>> g_pers;

const SigCallOps kFakeOps{
    .register_client = [](u32) -> u32 { return 3; },
    .submit_request =
        [](u32 value, u8 slot, u32 kind, u32 mode_class, u16 duration, u16 hold, u8 a, u8 b, u8 c,
           SigCompletion completion) {
            g_submitted.push_back({value, slot, kind, mode_class, duration, hold, a, b, c,
                                   completion});
        },
    .refuse_request =
        [](u32 slot, u32 value, u32 kind, u32 mode_class, u8 a, u8 c, u32 reason) {
            g_refused.push_back({slot, value, kind, mode_class, a, c, reason});
        },
    .end_request = [](u32 mode_class, u32 now) { g_ended.push_back({mode_class, now}); },
    .current_channel = []() -> u16 { return 42; },
};

void post_to_cp(MsgCallFn fn) { msg_post_call(TASK_CP, fn); }

class MdcBurstTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        g_submitted.clear();
        g_refused.clear();
        g_ended.clear();
        g_pers.clear();
        start_dsp();
        audio_routes_reset_for_test();
        audio_path_reset_for_test();
        board_txpath_reset_for_tests();
        feat_mdc_reset_for_tests();
        sig_set_call_ops(&kFakeOps);
        // The CP task runs the deferred calls; the PERS task keeps what it receives.
        task_create(TASK_CP, [](TaskMessage *) {});
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
        });
        for (u32 task : {TASK_CP, TASK_PERS}) {
            task_resume(task);
        }
        kernel_run_until_blocked();
        for (u32 task : {TASK_CP, TASK_PERS}) {
            task_release(task);
        }
        kernel_run_until_blocked();
        // The DSP's data transmitter and word receiver reach the path as the system wires them.
        dsp_opcode_set_handler(15, [](u16, const u8 *, u32) {
            post_to_cp([](void *) { board_txpath_tx_more(); });
        });
        dsp_opcode_set_handler(16, [](u16, const u8 *, u32) {
            post_to_cp([](void *) { board_txpath_tx_done(); });
        });
        dsp_opcode_set_handler(74, board_dsp_frame_post);
        in_cp([] {
            audio_routes_init();
            audio_participant_set_active(AUDIO_PART_TONE_A);
            audio_participant_set_active(AUDIO_PART_TONE_B);
            audio_prepare_tx_parts();
            audio_side_b_enable();
        });
    }
    void TearDown() override {
        sig_set_call_ops(nullptr);
        DspTest::TearDown();
    }
    // Runs body in the CP task and lets 100 ms pass (the DSP link's calls wait on replies).
    static void in_cp(std::function<void()> body) {
        post_call_to_task(TASK_CP, std::move(body));
        kernel_advance_ms(100);
    }
    static SignalTxDescriptor ptt(u32 kind, u16 options) {
        SignalTxDescriptor d{};
        d.kind = kind;
        d.value = 1;
        d.client_slot = 4;
        d.options = options;
        return d;
    }
};

}  // namespace

TEST_F(MdcBurstTest, PttIdentificationChoices) {
    struct Case {
        u32 kind;
        u16 options;
        u16 opword;
        u16 pre_delay;  // the configured 0 either way here; option 13 forces 0
    };
    for (const Case &c : {Case{0, 0, 0x8001, 0}, Case{0, SYSTAB_OPT_13, 0x8000, 0},
                          Case{0, SYSTAB_OPT_13 | SYSTAB_OPT_EMERGENCY, 0x8001, 0},
                          Case{5, 0, 0x0001, 0}}) {
        feat_mdc_reset_for_tests();
        g_submitted.clear();
        feat_mdc_ptt_request(ptt(c.kind, c.options));
        ASSERT_EQ(g_submitted.size(), 1u);
        EXPECT_EQ(feat_mdc_view_for_tests().opword, c.opword) << c.kind << " " << c.options;
        EXPECT_EQ(g_submitted[0].mode_class, 14u);
        EXPECT_EQ(g_submitted[0].kind, 2u);
        EXPECT_EQ(g_submitted[0].slot, 4u);
        EXPECT_EQ(g_submitted[0].a, (c.options & SYSTAB_OPT_EMERGENCY) != 0 ? 1u : 0u);
        EXPECT_EQ(g_submitted[0].completion, feat_mdc_tx_result);
        EXPECT_EQ(feat_mdc_view_for_tests().busy, 1u);
    }
    // Busy: the next request passes unchanged with reason 0x1000; other kinds with 0x0800.
    feat_mdc_ptt_request(ptt(0, 0));
    ASSERT_EQ(g_refused.size(), 1u);
    EXPECT_EQ(g_refused[0].reason, 0x1000u);
    feat_mdc_reset_for_tests();
    feat_mdc_ptt_request(ptt(3, SYSTAB_OPT_PRIORITY));
    ASSERT_EQ(g_refused.size(), 2u);
    EXPECT_EQ(g_refused[1].reason, 0x0800u);
    EXPECT_EQ(g_refused[1].c, 1u) << "the priority bit";
    EXPECT_EQ(g_refused[1].mode_class, 14u);
}

TEST_F(MdcBurstTest, RefusalClearsTheBurstAndAStaleResultIsIgnored) {
    feat_mdc_ptt_request(ptt(0, 0));
    ASSERT_EQ(feat_mdc_view_for_tests().busy, 1u);
    feat_mdc_tx_result(1);
    EXPECT_EQ(feat_mdc_view_for_tests().busy, 1u) << "a transmission that runs keeps it";
    feat_mdc_tx_result(0);
    EXPECT_EQ(feat_mdc_view_for_tests().busy, 0u);
    EXPECT_EQ(feat_mdc_view_for_tests().pending, 0u);
    feat_mdc_tx_result(0);  // after the channel load cleared busy: no stop
    EXPECT_TRUE(recorded(MDC_EVLOG_STALE_RESULT));
}

TEST_F(MdcBurstTest, CallRequestsPickTheirOpword) {
    struct Case {
        u32 kind;
        u16 given;
        u16 opword;
    };
    for (const Case &c : {Case{0, 0, 0xD000}, Case{1, 0, 0xD030}, Case{2, 0x0B0C, 0xD030}}) {
        g_submitted.clear();
        feat_mdc_send_call(MdcCallRequest{c.kind, 77, c.given});
        EXPECT_EQ(feat_mdc_view_for_tests().opword, c.opword) << c.kind;
        EXPECT_EQ(feat_mdc_view_for_tests().unit, 77u);
        ASSERT_EQ(g_submitted.size(), 1u);
        EXPECT_EQ(g_submitted[0].value, 11u);
        EXPECT_EQ(g_submitted[0].duration, 200u) << "pre-delay";
        EXPECT_EQ(g_submitted[0].completion, nullptr);
    }
}

// The burst goes out four words at a time as the transmitter asks, the path returns, and radio
// channel control is told to end the burst's class.
TEST_F(MdcBurstTest, BurstGoesOutWhole) {
    in_cp([] {
        feat_mdc_ptt_request(ptt(0, 0));
        feat_mdc_set_pending(0x8001, 0x1234);
        feat_mdc_tx_begin();
    });
    EXPECT_EQ(board_txpath_owner(), TXPATH_OWNER_BURST);
    kernel_advance_ms(400);  // 13 words at 1,200 bit/s: 173 ms
    EXPECT_EQ(dsp_model_tone_b_words(), frame_of(0x8001, 0x1234));
    EXPECT_TRUE(trace_has("tone B word 99A7"));
    EXPECT_FALSE(dsp_model_tone_b_sending());
    EXPECT_FALSE(dsp_model_audio().tone_b_on) << "tone B stopped";
    EXPECT_EQ(board_txpath_owner(), TXPATH_OWNER_BURST) << "handed back to the MDC receive path";
    EXPECT_EQ(feat_mdc_view_for_tests().busy, 0u);
    ASSERT_EQ(g_ended.size(), 1u);
    EXPECT_EQ(g_ended[0], (std::pair<u32, u32>{14, 0})) << "ends after the post-delay";
}

// Received bursts: the word receiver finds the sync, the receive step decodes seven words and
// reports the packet; a burst with a bad CRC is dropped and the receiver hunts again.
TEST_F(MdcBurstTest, ReceivedBurstsAreReportedOrDropped) {
    in_cp([] {
        systab_set_table_network(1, 2);
        feat_vdata_arm_mdc();
        audio_prepare_rx_parts();
    });
    ASSERT_EQ(dsp_model_word_rx_sync(), DSP_TONE_SYNC_MDC);

    std::vector<u16> air = {0x5555, 0x1234};  // noise before the burst
    const std::vector<u16> good = frame_of(0x8000, 12);
    air.insert(air.end(), good.begin(), good.end());
    dsp_model_word_rx(air);
    kernel_advance_ms(400);
    ASSERT_EQ(g_pers.size(), 1u);
    SignallingNotice n;
    ASSERT_EQ(g_pers[0].size(), sizeof n);
    std::memcpy(&n, g_pers[0].data(), sizeof n);
    EXPECT_EQ(n.head.id, SIG_NOTICE_ID);
    EXPECT_EQ(n.source, SIG_SOURCE_MDC);
    EXPECT_EQ(n.status, 1u);
    EXPECT_EQ(n.channel, 42u);
    EXPECT_EQ(n.table_network, 2u);
    EXPECT_EQ(std::string(n.first), "00012");
    EXPECT_EQ(n.first_count, 5u);
    EXPECT_EQ(n.category, 6u);
    EXPECT_EQ(n.qualifier, 1u);

    std::vector<u16> bad = frame_of(0xD000, 4321);
    bad[7] = static_cast<u16>(~bad[7]);
    bad[8] = static_cast<u16>(~bad[8]);
    dsp_model_word_rx(bad);
    kernel_advance_ms(400);
    EXPECT_EQ(g_pers.size(), 1u) << "dropped";
    EXPECT_TRUE(recorded(MDC_EVLOG_DROPPED));

    dsp_model_word_rx(frame_of(0xD000, 4321));
    kernel_advance_ms(400);
    ASSERT_EQ(g_pers.size(), 2u) << "the receiver hunts again after a dropped burst";
    std::memcpy(&n, g_pers[1].data(), sizeof n);
    EXPECT_EQ(std::string(n.first), "04321");
    EXPECT_EQ(n.category, 7u);
    EXPECT_EQ(n.qualifier, 3u);
}
