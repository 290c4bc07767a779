// tests/system/vdata_rx_boot_test.cpp: framed data into the booted radio. On the analogue
// channel 0 the framed data path is given its buffer (0x1817): the DSP's word receiver hunts the
// sync word 0x3B28, and a frame heard on the air (after noise and a frame whose length is too
// long) reaches the PERS task as 0x0C26, then 0x0C25 carrying its words (sync, length, data,
// check word), which the message service assembles, then 0x0C27 100 ms after the frame's end. A
// short-data frame to the own address reaches the serial command interface and the display; a
// location frame reaches the location service.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "features/signalling/txpath.h"
#include "features/signalling/vdata.h"
#include "location/locrep.h"
#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "serial/sci_frame.h"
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
    u32 transparent;  // the serial command interface entered transparent mode
    u32 reported;     // received-frame reports seen
    handled::Seen reports[8];
    u8 address_length;
    char address[9];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// The frame of three bytes "abc" with its check word, as the sender frames it.
std::vector<u16> frame() {
    std::vector<u16> f = {SYNC, 3, 0x6162, 0x6355, 0};
    f[4] = board_crc15_parity(f.data() + 1, 3);
    return f;
}

// On channel 0, gives the framed data path its buffer and waits for the word receiver to hunt
// the sync word.
void give_buffer() {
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
}

int framed_data_in() {
    Shared &s = *shared();
    give_buffer();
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


// A short-data block to the radio's own address "RADIO1" (field 0x10904, the rest zeros), class
// 2 type 2 (the type byte: class in bits 5-7, type in bits 0-4), carrying "HELLO": on the air the
// sync word, the byte length, the payload bytes two a word (big-endian, the odd one padded with
// 0x55) and the check word over the length and payload.
std::vector<u16> short_data_frame(u8 type_byte = 0x42, const std::string &data = "HELLO") {
    std::vector<u8> p = {TMSG_SHORT_DATA, type_byte, static_cast<u8>(13 + data.size()), 0, 0};
    const char address[8] = {'R', 'A', 'D', 'I', 'O', '1', 0, 0};
    p.insert(p.end(), address, address + 8);
    p.insert(p.end(), data.begin(), data.end());
    std::vector<u16> f = {SYNC, static_cast<u16>(p.size())};
    for (u32 i = 0; i < p.size(); i += 2) {
        const u8 lo = i + 1 < p.size() ? p[i + 1] : 0x55;
        f.push_back(static_cast<u16>(p[i] << 8 | lo));
    }
    f.push_back(board_crc15_parity(f.data() + 1, static_cast<u32>(f.size() - 1)));
    return f;
}

// The serial command interface in transparent mode (the programming enables it on serial port
// 1): a short-data frame to the radio's own address is reported to it (0x2C48, with the address)
// and to the display (UI 0x1C48).
int short_data_reported() {
    Shared &s = *shared();
    give_buffer();
    s.transparent = in_task(TASK_PERS, [] {
        SciPortContext *context = sci_get_context();
        if (context == nullptr) {
            return u32{0};
        }
        sci_enter_transparent(context);
        return u32{context->transparent};
    });
    class4::wait_until([] { return dsp_model_word_rx_sync() == SYNC; }, 2'000);

    handled::History h({{TASK_PERS, TMSG_UI_RX_INDICATION, TMSG_UI_RX_INDICATION},
                        {TASK_PERS, TMSG_MSG_RX_EVENT, TMSG_MSG_RX_EVENT}});
    h.mark();
    dsp_model_word_rx(short_data_frame());
    h.watch(800);
    s.reported = h.publish(s.reports);
    in_task(TASK_PERS, [&s] {
        const char *last = tmsg_get_last_address();
        s.address_length = static_cast<u8>(strnlen(last, 8));
        std::memcpy(s.address, last, s.address_length);
    });
    return 0;
}

// A sentence request (class 2 type 6, "GPGGA") to the own address, with the serial command
// interface in transparent mode and the message service in data mode 2: its frame goes to the location service, which passes the request on to the PERS
// task as 0x1423; the frame buffer is emptied.
int location_frame_taken() {
    Shared &s = *shared();
    give_buffer();
    s.transparent = in_task(TASK_PERS, [] {
        SciPortContext *context = sci_get_context();
        if (context == nullptr) {
            return u32{0};
        }
        sci_enter_transparent(context);
        tmsg_set_data_mode(2);
        return u32{context->transparent};
    });

    handled::History h({{TASK_PERS, LOCREP_MSG_SENTENCE, LOCREP_MSG_SENTENCE}});
    h.mark();
    dsp_model_word_rx(short_data_frame(2 << 5 | 6, "GPGGA"));
    h.watch(800);
    s.reported = h.publish(s.reports);
    s.data[0] = in_task(TASK_PERS, [] { return u32{tmsg_get_frame_a()->type_class}; });
    s.data[1] = in_task(TASK_PERS, [] { return u32{tmsg_get_frame_a()->length}; });
    return 0;
}

// The programming with the serial command interface enabled on its port (field 0x10922); empty
// when the line is not found.
std::string with_serial_commands() {
    std::string cfg = class4::configuration();
    const std::string off = "    34 = 0                      # 0x10922";
    const size_t at = cfg.find(off);
    if (at == std::string::npos) {
        return {};
    }
    cfg.replace(at, 10, "    34 = 1");
    return cfg;
}

// Programs cfg, boots the radio into scenario and hands back what the scenario saw.
void boot_with(const std::string &cfg, int (*scenario)(), Shared *seen) {
    ASSERT_FALSE(cfg.empty());
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    *seen = *shared();
}

}  // namespace

TEST(VdataRxBoot, AFrameHeardOnTheAirReachesPers) {
    Shared s{};
    ASSERT_NO_FATAL_FAILURE(boot_with(class4::configuration(), framed_data_in, &s));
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

TEST(VdataRxBoot, AShortDataFrameToTheOwnAddressIsReported) {
    Shared s{};
    ASSERT_NO_FATAL_FAILURE(boot_with(with_serial_commands(), short_data_reported, &s));
    ASSERT_EQ(s.transparent, 1u) << "the serial command interface is open";
    ASSERT_EQ(handled::ids_of(s.reports, s.reported, TASK_PERS),
              (std::vector<u16>{TMSG_UI_RX_INDICATION, TMSG_MSG_RX_EVENT}));
    EXPECT_EQ(s.address_length, 6u);
    EXPECT_STREQ(s.address, "RADIO1");
}

TEST(VdataRxBoot, ALocationFrameReachesTheLocationService) {
    Shared s{};
    ASSERT_NO_FATAL_FAILURE(boot_with(with_serial_commands(), location_frame_taken, &s));
    ASSERT_EQ(s.transparent, 1u) << "the serial command interface is open";
    EXPECT_EQ(handled::ids_of(s.reports, s.reported, TASK_PERS),
              std::vector<u16>{LOCREP_MSG_SENTENCE});
    EXPECT_EQ(s.data[0], 6u << 3 | 2u) << "frame buffer A held the class 2 type 6 frame";
    EXPECT_EQ(s.data[1], 0u) << "and was emptied once the location service took it";
}
