// tests/system/vdata_rx_boot_test.cpp: framed data into the booted radio. On the analogue
// channel 0 the framed data path is given its buffer (0x1817): the DSP's word receiver hunts the
// sync word 0x3B28, and a frame heard on the air (after noise and a frame whose length is too
// long) reaches the PERS task as 0x0C26, then 0x0C25 carrying its words (sync, length, data,
// check word), which the message service assembles, then 0x0C27 100 ms after the frame's end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "features/signalling/txpath.h"
#include "features/signalling/vdata.h"
#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/tmsg.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/handled.h"
#include "tests/system/class4_config.h"

namespace {

constexpr u16 SYNC = DSP_TONE_SYNC_VDATA;

struct Shared {
    u32 armed;  // the word receiver's sync word once the buffer is given
    u32 count;
    handled::Seen seen[16];
    u32 assembled;  // the message service's assembled count and first data words after 0x0C25
    u32 data[2];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// The frame of three bytes "abc" with its check word, as the sender frames it.
std::vector<u16> frame() {
    std::vector<u16> f = {SYNC, 3, 0x6162, 0x6355, 0};
    f[4] = board_crc15_parity(f.data() + 1, 3);
    return f;
}

int framed_data_in() {
    Shared &s = *shared();
    (void)class4::to_channel_0();
    std::vector<u8> buffer(20, 0);
    const TaskMessage head{20, VDATA_MSG_BUFFER, MSG_KIND_INLINE};
    std::memcpy(buffer.data(), &head, sizeof head);
    const u16 size = 300;
    const u32 no_port = VDATA_NO_PORT;
    std::memcpy(buffer.data() + 12, &size, 2);
    std::memcpy(buffer.data() + 16, &no_port, 4);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(buffer.data()));
    class4::wait_until([] { return dsp_model_word_rx_sync() == SYNC; }, 2'000);
    s.armed = dsp_model_word_rx_sync();

    handled::History h({{TASK_PERS, VDATA_NOTE_TX_END, VDATA_NOTE_RX_END}});
    h.mark();
    std::vector<u16> air = {0x5555, 0x1234, SYNC, 47, 0x0102};
    const std::vector<u16> f = frame();
    air.insert(air.end(), f.begin(), f.end());
    dsp_model_word_rx(air);
    h.watch(600);
    s.count = h.publish(s.seen);
    s.assembled = in_task(TASK_PERS, [] { return u32{tmsg_get_assembled_count()}; });
    s.data[0] = in_task(TASK_PERS, [] { return u32{tmsg_get_assembly()[1]}; });
    s.data[1] = in_task(TASK_PERS, [] { return u32{tmsg_get_assembly()[2]}; });
    return 0;
}

}  // namespace

TEST(VdataRxBoot, AFrameHeardOnTheAirReachesPers) {
    const std::string cfg = class4::configuration();
    ASSERT_FALSE(cfg.empty());
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot r = board.boot(framed_data_in);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    EXPECT_EQ(s.armed, SYNC) << "the word receiver hunts the framed data's sync word";
    ASSERT_EQ(handled::ids_of(s.seen, s.count, TASK_PERS),
              (std::vector<u16>{VDATA_NOTE_RX_START, VDATA_NOTE_RX_WORDS, VDATA_NOTE_RX_END}));
    // 9 words before the frame's end at 1/75 s each; the end 100 ms after it.
    const u32 gap = s.seen[2].at_ms - s.seen[1].at_ms;
    EXPECT_GE(gap, 95u);
    EXPECT_LE(gap, 110u);
    // The message service took the words: three bytes of data behind the sync and length words.
    EXPECT_EQ(s.assembled, 3u);
    EXPECT_EQ(s.data[0], 0x6162u);
    EXPECT_EQ(s.data[1], 0x6355u);
}
