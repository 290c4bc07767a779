// tests/features/vdata_test.cpp: framed serial data over the audio path against the DSP's model
// (tone generator B at 1,200 bit/s, the word receiver). Bytes waiting on a serial port go out as
// frames of tone-B words; prepared blocks and word lists carried by 0x180A go out framed with
// their check words; a send without a buffer is refused; received words give 0x0C26, 0x0C25
// with the words and 0x0C27 100 ms later; a preamble frame leads a word list when asked, and
// squelch-gated receive waits for the subaudible squelch.
#include "features/signalling/vdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "callctl/cp_vdata.h"
#include "features/signalling/sig_ops.h"
#include "features/signalling/systab.h"
#include "features/signalling/txpath.h"
#include "features/signalling/vdata_frame.h"
#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "ports/port.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_opcodes.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/radio_hw/dsp_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

constexpr u16 SYNC = 0x3B28;

struct Submitted {
    u32 value, slot, kind, mode_class, duration, hold, a;
    SigCompletion completion;
};
std::vector<Submitted> g_submitted;
std::vector<u32> g_refused;
std::vector<std::pair<u32, u32>> g_ended;
std::vector<std::vector<u8>> g_pers;

const SigCallOps kFakeOps{
    .register_client = [](u32) -> u32 { return 5; },
    .submit_request =
        [](u32 value, u8 slot, u32 kind, u32 mode_class, u16 duration, u16 hold, u8 a, u8, u8,
           SigCompletion completion) {
            g_submitted.push_back({value, slot, kind, mode_class, duration, hold, a, completion});
        },
    .refuse_request = [](u32, u32, u32, u32, u8, u8, u32 reason) { g_refused.push_back(reason); },
    .end_request = [](u32 mode_class, u32 now) { g_ended.push_back({mode_class, now}); },
    .current_channel = []() -> u16 { return 42; },
};

// A serial port whose received bytes the test puts in.
struct FakePort {
    PortHandle handle;
    std::deque<u8> rx;
};
FakePort g_port;
const PortOps kPortOps = [] {
    PortOps o{};
    o.rx_available = [](PortHandle *) -> u16 { return static_cast<u16>(g_port.rx.size()); };
    o.read = [](PortHandle *, void *buf, u16 len) -> u16 {
        u16 n = 0;
        for (; n < len && !g_port.rx.empty(); ++n) {
            static_cast<u8 *>(buf)[n] = g_port.rx.front();
            g_port.rx.pop_front();
        }
        return n;
    };
    return o;
}();
constexpr u32 PORT = 5;

void post_to_cp(MsgCallFn fn) { msg_post_call(TASK_CP, fn); }

u16 id_of(const std::vector<u8> &m) {
    u16 id;
    std::memcpy(&id, m.data() + 2, 2);
    return id;
}
std::vector<u16> pers_ids() {
    std::vector<u16> ids;
    for (const auto &m : g_pers) {
        ids.push_back(id_of(m));
    }
    return ids;
}

class VdataTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        g_submitted.clear();
        g_refused.clear();
        g_ended.clear();
        g_pers.clear();
        g_port.rx.clear();
        port_handle_init(&g_port.handle, PORT, &kPortOps);
        start_dsp();
        audio_routes_reset_for_test();
        audio_path_reset_for_test();
        board_txpath_reset_for_tests();
        feat_vdata_reset_for_tests();
        feat_vdata_set_port_lookup([](u32 p) { return p == PORT ? &g_port.handle : nullptr; });
        sig_set_call_ops(&kFakeOps);
        task_create(TASK_CP, [](TaskMessage *m) {
            switch (m->id) {
            case VDATA_MSG_BUFFER: feat_vdata_buffer_msg(m); break;
            case VDATA_MSG_TX_TIMER: feat_vdata_on_tx_timer(); break;
            case VDATA_MSG_HOLD_END: feat_vdata_hold_expired(); break;
            case CP_VDATA_MSG_REQUEST: cp_vdata_on_request(m); break;
            default: break;
            }
        });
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
            feat_vdata_load_sync_words();
            systab_set_channel_mode(SYSTAB_MODE_NONE);  // an analogue channel without a class
        });
        dsp_model_tone_b_clear();
    }
    void TearDown() override {
        sig_set_call_ops(nullptr);
        feat_vdata_set_port_lookup(nullptr);
        DspTest::TearDown();
    }
    static void in_cp(std::function<void()> body) {
        post_call_to_task(TASK_CP, std::move(body));
        kernel_advance_ms(100);
    }
    // 0x1817: the link's buffer of size words, the port's bytes to send.
    static void attach(u16 size, u32 port) {
        struct {
            TaskMessage head;
            u32 address;
            u16 size;
            u16 pad;
            u32 port;
        } m{{20, VDATA_MSG_BUFFER, MSG_KIND_INLINE}, 0, size, 0, port};
        msg_send_copy(TASK_CP, &m.head);
        kernel_advance_ms(20);
    }
    // Radio channel control admitted the request: its pre-delay has run.
    static void transmit_until_done() {
        in_cp([] { feat_vdata_tx_begin(); });
        kernel_advance_ms(3000);
    }
};

std::vector<u16> port_frame(const std::vector<u8> &bytes) {
    std::vector<u16> out(64);
    out.resize(feat_vdata_frame_port(bytes.data(), static_cast<u32>(bytes.size()), SYNC,
                                     out.data(), 64));
    return out;
}

}  // namespace

// 99 bytes on the port: a first frame of 16 bytes, then 46 and 37 (the odd last byte padded with
// 0x55), each 0xAAAA, sync, length, data, two zero words; one word every 1/75 s; the end is
// told to PERS and radio channel control.
TEST_F(VdataTest, PortBytesGoOutAsFramesOfToneBWords) {
    std::vector<u8> bytes(99);
    for (u32 i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<u8>(i + 1);
    }
    g_port.rx.assign(bytes.begin(), bytes.end());
    attach(300, PORT);
    EXPECT_EQ(board_txpath_owner(), TXPATH_OWNER_VDATA);
    EXPECT_EQ(feat_vdata_view_for_tests().state, VDATA_IDLE);
    in_cp([] { feat_vdata_send_port(VdataSendPort{0, 0, 9, 77}); });
    ASSERT_EQ(g_submitted.size(), 1u);
    EXPECT_EQ(g_submitted[0].value, 77u);
    EXPECT_EQ(g_submitted[0].kind, VDATA_TX_KIND);
    EXPECT_EQ(g_submitted[0].mode_class, VDATA_TX_CLASS);
    EXPECT_EQ(g_submitted[0].completion, feat_vdata_tx_result);

    in_cp([] { feat_vdata_tx_begin(); });  // 100 ms: 7 or 8 words on the air
    const size_t early = dsp_model_tone_b_words().size();
    EXPECT_GE(early, 6u);
    EXPECT_LE(early, 9u) << "1,200 bit/s";
    kernel_advance_ms(3000);

    std::vector<u16> want = port_frame({bytes.begin(), bytes.begin() + 16});
    for (const std::vector<u16> &f : {port_frame({bytes.begin() + 16, bytes.begin() + 62}),
                                      port_frame({bytes.begin() + 62, bytes.end()})}) {
        want.insert(want.end(), f.begin(), f.end());
    }
    EXPECT_EQ(dsp_model_tone_b_words(), want);
    EXPECT_EQ(want[2], 16);
    EXPECT_EQ(want[13 + 2], 46);
    EXPECT_EQ(want[13 + 28 + 2], 37);
    EXPECT_EQ(want[13 + 28 + 3 + 18], 0x6355) << "99, then the pad";
    EXPECT_FALSE(dsp_model_tone_b_sending());
    EXPECT_EQ(pers_ids(), std::vector<u16>{VDATA_NOTE_TX_END});
    ASSERT_EQ(g_ended.size(), 1u);
    EXPECT_EQ(g_ended[0].first, VDATA_TX_CLASS);
    EXPECT_EQ(feat_vdata_view_for_tests().state, VDATA_IDLE);
}

// 0x180A with a 5-byte block and the check flag, then a word list of 100 bytes (23/23/6 words
// behind one 0xAAAA); the bytes travel in the request.
TEST_F(VdataTest, BlocksAndWordListsCarriedByTheRequest) {
    attach(300, VDATA_NO_PORT);
    auto request = [](u8 a, u8 check, u16 block_length, u32 flags, const std::vector<u8> &tail) {
        std::vector<u8> m(CP_VDATA_REQUEST_BYTES + tail.size(), 0);
        const TaskMessage head{static_cast<u16>(m.size()), CP_VDATA_MSG_REQUEST, MSG_KIND_INLINE};
        std::memcpy(m.data(), &head, sizeof head);
        const u32 word = cp_vdata_word(6, 0);
        std::memcpy(m.data() + CP_VDATA_WORD_AT, &word, 4);
        std::memcpy(m.data() + 20, &flags, 4);
        std::memcpy(m.data() + 36, &block_length, 2);
        m[38] = a;
        m[39] = check;
        std::memcpy(m.data() + CP_VDATA_REQUEST_BYTES, tail.data(), tail.size());
        msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m.data()));
        kernel_advance_ms(20);
    };
    const std::vector<u8> block = {'a', 'b', 'c', 'd', 'e'};
    request(0, 1, 5, 0, block);
    ASSERT_EQ(g_submitted.size(), 1u);
    transmit_until_done();
    std::vector<u16> want(16);
    want.resize(feat_vdata_frame_block(block.data(), 5, SYNC, true, want.data(), 16));
    EXPECT_EQ(dsp_model_tone_b_words(), want);
    EXPECT_EQ(want[5], 0x6555) << "the fifth byte and the pad";
    EXPECT_EQ(pers_ids(), std::vector<u16>{VDATA_NOTE_TX_END}) << "a block alone ends";

    dsp_model_tone_b_clear();
    std::vector<u8> list(100);
    std::vector<u16> words(50);
    for (u32 i = 0; i < 50; ++i) {
        words[i] = static_cast<u16>(0x1000 + i * 2);
        be16_put(list.data() + 2 * i, words[i]);
    }
    request(1, 0, 0, 1u << 29 | 100u << 17, list);
    ASSERT_EQ(g_submitted.size(), 2u);
    transmit_until_done();
    const std::vector<u16> &sent = dsp_model_tone_b_words();
    ASSERT_EQ(sent.size(), 1u + (2 + 23 + 1) * 2 + (2 + 6 + 1));
    EXPECT_EQ(sent[0], VDATA_FILL_WORD);
    EXPECT_EQ(sent[2], 46);
    EXPECT_EQ(sent[26 + 2], 46);
    EXPECT_EQ(sent[26 + 3], words[0] | 1) << "later frames begin with word 0, bit 0 set";
    EXPECT_EQ(sent[26 + 4], words[23]);
    EXPECT_EQ(sent[52 + 2], 12);

    // A list the request does not carry is refused with its event.
    evlog_test_clear();
    request(1, 0, 0, 1u << 29 | 100u << 17, {1, 2});
    EXPECT_EQ(g_submitted.size(), 2u);
    EXPECT_TRUE(evlog_test_seen(CP_VDATA_EVLOG_CARRIED));
}

// Without an attached buffer the send is refused (radio control's refusal, the event) and
// nothing is framed; so is a send from the port with a buffer but no port (a transmission of no
// words would never end).
TEST_F(VdataTest, ASendWithoutABufferIsRefused) {
    g_port.rx.assign(10, 0x41);
    evlog_test_clear();
    in_cp([] { feat_vdata_send_port(VdataSendPort{0, 0, 9, 77}); });
    EXPECT_TRUE(g_submitted.empty());
    EXPECT_EQ(g_refused.size(), 1u);
    EXPECT_TRUE(evlog_test_seen(VDATA_EV_NO_BUFFER));
    EXPECT_EQ(g_port.rx.size(), 10u) << "the port's bytes stay";

    attach(300, VDATA_NO_PORT);
    in_cp([] { feat_vdata_send_port(VdataSendPort{0, 0, 9, 77}); });
    EXPECT_TRUE(g_submitted.empty());
    EXPECT_EQ(g_refused.size(), 2u);
    EXPECT_TRUE(evlog_test_seen(VDATA_EV_NO_PORT));
}

// Received: a frame of 3 bytes gives 0x0C26, 0x0C25 with its five words (sync, length, data,
// check) and 0x0C27 100 ms later; a length of 47 starts nothing.
TEST_F(VdataTest, ReceivedFramesReachPers) {
    attach(300, VDATA_NO_PORT);
    in_cp([] { audio_prepare_rx_parts(); });
    ASSERT_EQ(dsp_model_word_rx_sync(), SYNC);
    const std::vector<u16> frame = {SYNC, 3, 0x6162, 0x6355, 0x1234};
    std::vector<u16> air = {0x5555, SYNC, 47, 0x0102};
    air.insert(air.end(), frame.begin(), frame.end());
    dsp_model_word_rx(air);
    kernel_advance_ms(200);  // 9 words: 120 ms, then the end 100 ms later
    ASSERT_EQ(pers_ids(), (std::vector<u16>{VDATA_NOTE_RX_START, VDATA_NOTE_RX_WORDS}));
    const std::vector<u8> &m = g_pers[1];
    ASSERT_EQ(m.size(), 20u + 2 * frame.size());
    u16 count;
    std::memcpy(&count, m.data() + 14, 2);
    EXPECT_EQ(count, frame.size());
    for (u32 i = 0; i < frame.size(); ++i) {
        EXPECT_EQ(be16_get(m.data() + 20 + 2 * i), frame[i]) << i;
    }
    kernel_advance_ms(100);
    EXPECT_EQ(pers_ids().back(), VDATA_NOTE_RX_END);
}

// With the preamble byte of 0x1819 on, a word list goes out behind the 8-word preamble frame
// (0xAAAA, the alternate sync word, 8, the four words, their check word); A = 1 sends none.
TEST_F(VdataTest, APreambleFrameLeadsAWordList) {
    attach(300, VDATA_NO_PORT);
    in_cp([] {
        const u8 sync_msg[12] = {12, 0, 0x19, 0x18, 0x28, 0, 0, 0, 1, 0, 0, 0};
        feat_vdata_sync_msg(reinterpret_cast<const TaskMessage *>(sync_msg));
        const u8 bytes[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
        feat_vdata_set_preamble(bytes);
    });
    static const u16 list[2] = {0x4142, 0x4344};
    for (u8 a : {0, 1}) {
        dsp_model_tone_b_clear();
        in_cp([a] {
            VdataSendBlock r{};
            r.a = a;
            r.word_list = 1;
            r.list_length = 4;
            r.list = list;
            feat_vdata_send_block(r);
        });
        transmit_until_done();
        std::vector<u16> frame(8);
        frame.resize(feat_vdata_frame_word_list(list, 4, SYNC, frame.data(), 8));
        std::vector<u16> want;
        if (a == 0) {
            want = {VDATA_FILL_WORD, 0, 8, 0x1234, 0x5678, 0x9ABC, 0xDEF0, 0};
            want[7] = board_crc15_parity(want.data() + 2, 5);
        }
        want.insert(want.end(), frame.begin(), frame.end());
        EXPECT_EQ(dsp_model_tone_b_words(), want) << "A = " << u32{a};
    }
}

// Squelch-gated receive: while the subaudible squelch is closed a sync word starts nothing.
TEST_F(VdataTest, SquelchGatedReceiveWaitsForTheSubaudibleSquelch) {
    attach(300, VDATA_NO_PORT);
    in_cp([] {
        audio_prepare_rx_parts();
        feat_vdata_sq_on();
    });
    const std::vector<u16> frame = {SYNC, 1, 0x4155, 0x1111};
    dsp_model_word_rx(frame);
    kernel_advance_ms(200);
    EXPECT_TRUE(g_pers.empty()) << "the squelch is closed";
    in_cp([] { feat_vdata_sq_off(); });
    dsp_model_word_rx(frame);
    kernel_advance_ms(200);
    EXPECT_EQ(pers_ids(),
              (std::vector<u16>{VDATA_NOTE_RX_START, VDATA_NOTE_RX_WORDS, VDATA_NOTE_RX_END}));
}

// The receive hold (0x181C): while a frame comes in, voice-activity blocker 7 keeps the data
// tones from being taken for voice; every word restarts its 35 ms, and it ends 35 ms after the
// frame's last word. Without the option nothing is held.
TEST_F(VdataTest, TheReceiveHoldBlocksVoiceWhileAFrameComesIn) {
    attach(300, VDATA_NO_PORT);
    in_cp([] {
        audio_prepare_rx_parts();
        audio_vact_init();
        audio_vact_source_update(3, 1);  // voice heard
    });
    ASSERT_EQ(audio_vact_inactive(), 0u);
    // Six words of a 9-byte frame, 1/75 s apart: the hold runs from the length word on.
    const std::vector<u16> frame = {SYNC, 9, 0x4142, 0x4344, 0x4546, 0x4748, 0x4955, 0x1111};
    for (u8 hold : {0, 1}) {
        in_cp([hold] {
            if (hold != 0) {
                feat_vdata_hold_on();
            } else {
                feat_vdata_hold_off();
            }
        });
        dsp_model_word_rx(frame);
        kernel_advance_ms(40);  // sync and length in
        EXPECT_EQ(audio_vact_inactive(), u32{hold}) << "hold " << u32{hold};
        kernel_advance_ms(40);  // more data words, each restarting the hold
        EXPECT_EQ(audio_vact_inactive(), u32{hold}) << "hold " << u32{hold};
        kernel_advance_ms(200);  // the last word, then 35 ms
        EXPECT_EQ(audio_vact_inactive(), 0u) << "hold " << u32{hold};
        EXPECT_EQ(feat_vdata_view_for_tests().holding, 0u);
    }
}

// The channel loader's options: MDC-1200 coexistence puts 0x99A7 as the tone word and gives the
// path up; without it the path is given up (class 0 puts the sync word back first), and a held
// MDC receive path is released alone. The hold byte follows the network.
TEST_F(VdataTest, TheNetworksOptionsSetTheStream) {
    struct Case {
        const char *what;
        u32 coexist, hold, cls;
        bool mdc_owner;  // the MDC receive path holds the transmit path before
        u32 owner_after;
        u16 tone_after;
        u32 state_after;
    };
    const Case cases[] = {
        {"coexistence", 1, 1, SYSTAB_MODE_MDC, false, TXPATH_OWNER_NONE, VDATA_MDC_SYNC,
         VDATA_IDLE},
        {"class 0", 0, 0, SYSTAB_MODE_NONE, false, TXPATH_OWNER_NONE, SYNC, VDATA_IDLE},
        {"class 4 alone", 0, 1, SYSTAB_MODE_MDC, false, TXPATH_OWNER_NONE, 0x1234, VDATA_IDLE},
        {"MDC path held", 0, 0, SYSTAB_MODE_NONE, true, TXPATH_OWNER_NONE, 0x1234, VDATA_IDLE},
    };
    attach(300, VDATA_NO_PORT);
    for (const Case &c : cases) {
        in_cp([&c] {
            feat_vdata_set_stream(0, 0, SYSTAB_MODE_NONE);
            if (c.mdc_owner) {
                feat_vdata_arm_mdc();
            } else {
                feat_vdata_apply_tones();
            }
            audio_set_tone_level(0x1234);
            feat_vdata_set_stream(c.coexist, c.hold, c.cls);
        });
        EXPECT_EQ(board_txpath_owner(), c.owner_after) << c.what;
        EXPECT_EQ(audio_get_tone_level(), c.tone_after) << c.what;
        EXPECT_EQ(feat_vdata_view_for_tests().state, c.state_after) << c.what;
        EXPECT_EQ(feat_vdata_get_hold(), c.hold) << c.what;
    }
}

// A receive path opened without tone A (a digital channel) keeps the receiver's tone record for
// the path's next preparation, and records nothing: every call on such a channel opens one.
TEST_F(VdataTest, AReceivePathWithoutToneAKeepsTheRecordWithoutAnEvent) {
    attach(300, PORT);
    in_cp([] {
        audio_path_reset_for_test();
        audio_prepare_rx_parts();
        evlog_test_clear();
        feat_vdata_restart_rx();
    });
    EXPECT_FALSE(evlog_test_seen(AUDIO_EVLOG_TONE_A_HELD));
}

// Words to send: the marker 0xDEAD stands in word 0 of a block that got none.
TEST_F(VdataTest, AnEmptyWordBlockCarriesTheMarker) {
    u16 w[4] = {1, 2, 3, 4};
    EXPECT_EQ(feat_vdata_next_words(w), 0u);
    EXPECT_EQ(w[0], VDATA_EMPTY_MARKER);
}
