// tests/system/vdata_pty_boot_test.cpp: framed data out of the booted radio in real time. On the
// analogue channel 0 the framed data path is given its buffer and serial port 1 (0x1817), whose
// far side is a host pseudo-terminal; the test types 63 bytes on the terminal as a reviewer
// would with socat, and a data transmit request (0x180A, the port's data) sends them: the DSP
// trace shows tone generator B's words, frames of 16 and 46 bytes (0xAAAA, sync 0x3B28, the
// length, the data with the odd last byte padded with 0x55, two zero words), one word every
// 1/75 s; the end reaches the PERS task as 0x0C24. Then a word list of 100 bytes carried by the
// request goes as frames of 23, 23 and 6 words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "callctl/cp_vdata.h"
#include "features/signalling/systab.h"
#include "features/signalling/txpath.h"
#include "features/signalling/vdata.h"
#include "features/signalling/vdata_frame.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/byteorder.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "runtime/mailbox.h"
#include "tests/support/pty_radio.h"
#include "tests/system/class4_config.h"

namespace {

constexpr u32 BYTES = 63;
constexpr u32 MAX_WORDS = 80;
constexpr u32 MAX_TIMES = 64;

struct Shared {
    char tty[64];
    u32 ready;    // the path holds the port: the test may type
    u32 typed;    // the test typed BYTES bytes
    u32 done;
    u32 mode;
    u32 owner;
    u32 waiting;  // bytes the port held when the request went
    u32 words;
    u16 sent[MAX_WORDS];
    u32 times;
    u64 word_us[MAX_TIMES];  // the trace's time of each tone-B word
    u32 ended;               // 0x0C24 seen by the PERS task
    u32 list_words;          // then a word list of 100 bytes carried by the request
    u16 list_sent[MAX_WORDS];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

using class4::wait_until;

void send_to_cp(std::vector<u8> m, MessageId id) {
    const TaskMessage head{static_cast<u16>(m.size()), id, MSG_KIND_INLINE};
    std::memcpy(m.data(), &head, sizeof head);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m.data()));
}

// 0x0C24s among the messages the tasks handled last.
u32 ended() {
    u32 n = 0;
    for (u32 i = 0; i < mbox_history_count(); ++i) {
        n += mbox_history_at(i)->id == VDATA_NOTE_TX_END ? 1 : 0;
    }
    return n;
}

int framed_data_out() {
    Shared &s = *shared();
    const char *name = uart_model_pty_name(ptyradio::PORT1_UNIT);
    std::snprintf(s.tty, sizeof s.tty, "%s", name != nullptr ? name : "");
    (void)class4::to_channel_0();
    s.mode = systab_get_channel_mode();
    const u32 port = portmgr_port_of_id(1);

    std::vector<u8> buffer(20, 0);
    const u16 size = 300;
    std::memcpy(buffer.data() + 12, &size, 2);
    std::memcpy(buffer.data() + 16, &port, 4);
    send_to_cp(buffer, VDATA_MSG_BUFFER);
    wait_until([] { return board_txpath_owner() == TXPATH_OWNER_VDATA; }, 2'000);
    s.owner = board_txpath_owner();
    s.ready = 1;

    PortHandle *h = portmgr_port_handle(port);
    wait_until([&] { return s.typed != 0 && port_rx_available(h) >= BYTES; }, 20'000);
    s.waiting = port_rx_available(h);
    dsp_model_tone_b_clear();
    std::vector<u8> request(CP_VDATA_REQUEST_BYTES, 0);
    request[8] = 1;  // value
    const u32 word = cp_vdata_word(6, 0);  // client kind: answers to the PERS task's default client
    std::memcpy(request.data() + CP_VDATA_WORD_AT, &word, 4);
    send_to_cp(request, CP_VDATA_MSG_REQUEST);
    const u32 total = (3 + 8 + 2) + (3 + 23 + 2) + (3 + 1 + 2);
    wait_until([&] { return dsp_model_tone_b_words().size() >= total; }, 5'000);
    wait_until([] { return ended() != 0; }, 2'000);

    const std::vector<u16> &w = dsp_model_tone_b_words();
    s.words = static_cast<u32>(std::min<size_t>(w.size(), MAX_WORDS));
    std::copy_n(w.begin(), s.words, s.sent);
    for (const std::string &line : dsp_model_trace()) {
        if (line.find("tone B word") != std::string::npos && s.times < MAX_TIMES) {
            s.word_us[s.times++] = static_cast<u64>(std::strtod(line.c_str(), nullptr) * 1e6);
        }
    }
    s.ended = ended();

    dsp_model_tone_b_clear();
    request.resize(CP_VDATA_REQUEST_BYTES + 100);
    const u32 flags = 1u << 29 | 100u << 17;  // word-list mode, 100 bytes
    std::memcpy(request.data() + 20, &flags, 4);
    for (u32 i = 0; i < 50; ++i) {
        be16_put(request.data() + CP_VDATA_REQUEST_BYTES + 2 * i, static_cast<u16>(0x0200 + 2 * i));
    }
    send_to_cp(request, CP_VDATA_MSG_REQUEST);
    wait_until([&] { return dsp_model_tone_b_words().size() >= 62; }, 5'000);
    wait_until([] { return !dsp_model_tone_b_sending(); }, 2'000);
    s.list_words = static_cast<u32>(std::min<size_t>(dsp_model_tone_b_words().size(), MAX_WORDS));
    std::copy_n(dsp_model_tone_b_words().begin(), s.list_words, s.list_sent);
    s.done = 1;
    for (;;) {
        kthread_delay(100);
    }
    return 0;
}

std::vector<u16> port_frame(const u8 *bytes, u32 length) {
    std::vector<u16> out(32);
    out.resize(feat_vdata_frame_port(bytes, length, DSP_TONE_SYNC_VDATA, out.data(), 32));
    return out;
}

}  // namespace

TEST(VdataPtyBoot, BytesTypedOnTheDataPortGoOutAsToneBFrames) {
    const std::string cfg = class4::configuration();
    ASSERT_FALSE(cfg.empty());
    ptyradio::Radio<Shared> radio(framed_data_out, codeplug::images_of(cfg));
    ASSERT_TRUE(ptyradio::Radio<Shared>::until([](const Shared &s) { return s.ready != 0; }))
        << "the radio never reached channel 0";
    const int fd = ptyradio::open_raw(shared()->tty);
    ASSERT_GE(fd, 0) << shared()->tty;
    std::vector<u8> bytes(BYTES);
    for (u32 i = 0; i < BYTES; ++i) {
        bytes[i] = static_cast<u8>('A' + i % 26);
    }
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(BYTES));
    shared()->typed = 1;
    ASSERT_TRUE(ptyradio::Radio<Shared>::until([](const Shared &s) { return s.done != 0; }));
    close(fd);

    const Shared s = *shared();
    EXPECT_EQ(s.owner, TXPATH_OWNER_VDATA) << "the path is the framed data's";
    EXPECT_EQ(s.waiting, BYTES);
    std::vector<u16> want = port_frame(bytes.data(), 16);
    for (const std::vector<u16> &f :
         {port_frame(bytes.data() + 16, 46), port_frame(bytes.data() + 62, 1)}) {
        want.insert(want.end(), f.begin(), f.end());
    }
    ASSERT_EQ(want.size(), 13u + 28 + 6);
    EXPECT_EQ(std::vector<u16>(s.sent, s.sent + s.words), want);
    EXPECT_EQ(want[41 + 3], bytes[62] << 8 | 0x55) << "the odd last byte padded";
    ASSERT_EQ(s.times, want.size()) << "every word in the DSP trace";
    std::vector<u64> gaps;
    for (u32 i = 1; i < s.times; ++i) {
        gaps.push_back(s.word_us[i] - s.word_us[i - 1]);
    }
    std::sort(gaps.begin(), gaps.end());
    EXPECT_NEAR(static_cast<double>(gaps[gaps.size() / 2]), 13'333.0, 700.0)
        << "16 bits at 1,200 bit/s";
    EXPECT_GE(gaps.front(), 13'000u) << "never faster than the line";
    EXPECT_EQ(s.ended, 1u) << "0x0C24 reached the PERS task";

    // 100 bytes as a word list: 0xAAAA, then frames of 23, 23 and 6 words (each with its sync,
    // length and check word), the later ones led by word 0 with bit 0 set.
    ASSERT_EQ(s.list_words, 1u + 26 + 26 + 9);
    EXPECT_EQ(s.list_sent[0], 0xAAAA);
    for (u32 at : {1u, 27u, 53u}) {
        EXPECT_EQ(s.list_sent[at], DSP_TONE_SYNC_VDATA) << at;
    }
    EXPECT_EQ(s.list_sent[2], 46);
    EXPECT_EQ(s.list_sent[28], 46);
    EXPECT_EQ(s.list_sent[29], 0x0201);
    EXPECT_EQ(s.list_sent[54], 12);
    EXPECT_EQ(s.list_sent[55], 0x0201);
    EXPECT_EQ(s.list_sent[56], 0x0200 + 2 * 45);
}
