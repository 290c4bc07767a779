// tests/system/mdc_boot_test.cpp: MDC-1200 on an analogue channel of signalling class 4 in the
// booted radio. The channel load sets the class up from the configuration; a PTT-identification
// request (CP 0x1809, kind 0) goes through the channel-mode switch and radio channel control, and
// the DSP trace shows tone generator B's words: the preamble and sync, then the seven coded
// words of the radio's own unit id. Then bursts heard on the air: one with a bad CRC is dropped,
// a good one reaches the PERS task as 0x0C37.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/cp_chansel.h"
#include "callctl/rfctl_tx.h"
#include "features/signalling/mdc.h"
#include "features/signalling/sig_notice.h"
#include "features/signalling/systab.h"
#include "features/signalling/txpath.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/system/class4_config.h"

namespace {

struct Shared {
    u32 mode;
    u8 enabled;
    u16 own_unit;
    u32 words;
    u16 sent[32];
    u32 trace_words;
    u8 busy_after;
    u32 owner_after;
    u16 rx_sync;
    u32 decoded;
    u32 dropped;
    u32 notices;
    u8 voice_active;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

using class4::kOwnUnit;
using class4::wait_until;

// The home channel settles, then channel 0 (analogue, class 4) is selected.
void to_class_four_channel() { (void)class4::to_channel_0(); }

void keep_words(Shared &s) {
    const std::vector<u16> &w = dsp_model_tone_b_words();
    s.words = static_cast<u32>(w.size());
    for (size_t i = 0; i < w.size() && i < 32; ++i) {
        s.sent[i] = w[i];
    }
}

// A voice request (CP 0x1804, as the transmit session asks for a PTT) on the class-4 channel:
// radio channel control passes it through the class, whose burst identifies the radio while the
// voice goes on. Client kind 6 keeps the answers away from the operation registry's slots.
int voice_request() {
    Shared &s = *shared();
    to_class_four_channel();
    s.mode = systab_get_channel_mode();
    dsp_model_tone_b_clear();
    struct {
        TaskMessage head;
        u32 type;
        u32 word;
    } m{{16, 0x1804, MSG_KIND_INLINE}, 1, 6u << 24};
    msg_send_copy(TASK_CP, &m.head);
    wait_until([] { return dsp_model_tone_b_words().size() >= MDC_FRAME_WORDS; }, 2'000);
    kthread_delay(1000);
    keep_words(s);
    s.busy_after = feat_mdc_view_for_tests().busy;
    s.voice_active = rfctl_tx_view_for_tests().active[4];
    return 0;
}

int ptt_identification() {
    Shared &s = *shared();
    to_class_four_channel();
    s.mode = systab_get_channel_mode();
    s.enabled = static_cast<u8>(feat_mdc_enabled());
    s.own_unit = feat_mdc_view_for_tests().own_unit;

    dsp_model_tone_b_clear();
    // The PTT identification of a voice request (signalling request kind 0).
    SystabTxRequest r{};
    r.head = TaskMessage{sizeof r, SYSTAB_MSG_TX_REQUEST, MSG_KIND_INLINE};
    r.value = 1;
    r.word = 6u << 24 | 0x08u << 16;
    r.kind = 0;
    msg_send_copy(TASK_CP, &r.head);
    wait_until([] { return dsp_model_tone_b_words().size() >= MDC_FRAME_WORDS; }, 3'000);
    kthread_delay(500);
    keep_words(s);
    for (const std::string &line : dsp_model_trace()) {
        s.trace_words += line.find("tone B word") != std::string::npos ? 1 : 0;
    }
    s.busy_after = feat_mdc_view_for_tests().busy;
    s.owner_after = board_txpath_owner();
    s.rx_sync = dsp_model_word_rx_sync();

    // A burst with a bad CRC, then a good one, heard on the air.
    std::vector<u16> bad(MDC_FRAME_WORDS);
    feat_mdc_build_packet(0xD000, 4321, bad.data());
    bad[8] = static_cast<u16>(~bad[8]);
    bad[9] = static_cast<u16>(~bad[9]);
    std::vector<u16> good(MDC_FRAME_WORDS);
    feat_mdc_build_packet(0xD000, 4321, good.data());
    std::vector<u16> air = {0x5555};
    air.insert(air.end(), bad.begin(), bad.end());
    air.push_back(0xAAAA);
    air.insert(air.end(), good.begin(), good.end());
    dsp_model_word_rx(air);
    wait_until([] { return feat_mdc_view_for_tests().rx_count != 0; }, 1'000);
    kthread_delay(20);
    s.decoded = feat_mdc_view_for_tests().rx_count;
    s.dropped = feat_mdc_view_for_tests().rx_dropped;
    for (u32 i = 0; i < mbox_history_count(); ++i) {  // the last messages handled
        s.notices += mbox_history_at(i)->id == SIG_NOTICE_ID ? 1 : 0;
    }
    return 0;
}

}  // namespace

TEST(MdcBoot, PttIdentificationOnAClassFourChannel) {
    std::memset(shared(), 0, sizeof(Shared));
    const std::string cfg = class4::configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration's network 0 or MDC profile moved";
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(ptt_identification);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    EXPECT_EQ(s.mode, SYSTAB_MODE_MDC);
    EXPECT_EQ(s.enabled, 1u);
    EXPECT_EQ(s.own_unit, kOwnUnit);
    std::vector<u16> expected(MDC_FRAME_WORDS);
    feat_mdc_build_packet(0x8001, kOwnUnit, expected.data());
    ASSERT_EQ(s.words, MDC_FRAME_WORDS);
    EXPECT_EQ(std::vector<u16>(s.sent, s.sent + MDC_FRAME_WORDS), expected);
    EXPECT_EQ(s.trace_words, MDC_FRAME_WORDS) << "each word in the DSP trace";
    EXPECT_EQ(s.busy_after, 0u);
    EXPECT_EQ(s.owner_after, TXPATH_OWNER_BURST) << "the MDC receive path is armed again";
    EXPECT_EQ(s.rx_sync, DSP_TONE_SYNC_MDC) << "the word receiver hunts the MDC sync";
    EXPECT_EQ(s.dropped, 1u) << "the bad CRC";
    EXPECT_EQ(s.decoded, 1u);
    EXPECT_EQ(s.notices, 1u) << "0x0C37 reached the PERS task once";
}

TEST(MdcBoot, AVoiceRequestCarriesTheIdentification) {
    std::memset(shared(), 0, sizeof(Shared));
    const std::string cfg = class4::configuration();
    ASSERT_FALSE(cfg.empty());
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(voice_request);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    EXPECT_EQ(s.mode, SYSTAB_MODE_MDC);
    std::vector<u16> expected(MDC_FRAME_WORDS);
    feat_mdc_build_packet(0x8001, kOwnUnit, expected.data());
    ASSERT_EQ(s.words, MDC_FRAME_WORDS) << "one burst per request";
    EXPECT_EQ(std::vector<u16>(s.sent, s.sent + MDC_FRAME_WORDS), expected);
    EXPECT_EQ(s.busy_after, 0u);
    EXPECT_EQ(s.voice_active, 1u) << "the voice request stays";
}
