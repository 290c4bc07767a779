// tests/system/vdata_sci_boot_test.cpp: the serial command interface's transparent data over the
// audio path of the booted radio. The interface runs on serial port 1 (the line's far side a test
// buffer, where a reviewer puts a pseudo-terminal); the radio is on the analogue channel 0, whose
// network carries signalling class 4. In transparent mode, after the escape's silence, a typed
// byte is handed over as a block (PERS 0x2836); the message service asks call control for the
// transmission (0x180A carrying the byte) and tone generator B sends it as one frame: 0xAAAA,
// the sync word, the length, the data word (the byte padded with 0x55), the closing word. The
// answers reach the interface through the operation registry: it watches the port again and the
// next byte goes the same way. The class-4 link has no port of its own: bytes typed while a block
// is on the air wait in the port and the interface hands them over as the next blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "features/signalling/systab.h"
#include "features/signalling/vdata.h"
#include "features/signalling/vdata_frame.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/hw/uart_model.h"
#include "radio_hw/audio_path.h"
#include "runtime/task.h"
#include "serial/sci_frame.h"
#include "services/tmsg.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/evlog.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "tests/system/class4_config.h"

namespace {

constexpr unsigned SCI_UNIT = 0;  // serial port 1 is UART unit 0
constexpr u32 MAX_WORDS = 16;

struct Shared {
    u32 on_channel;
    u32 mode;
    u32 started;
    u32 transparent;
    u32 sync;
    u32 words;
    u16 sent[MAX_WORDS];
    u32 handed_back;  // blocks after which the interface watched the port again
    u32 still_transparent;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

std::string with_sum(const std::string &text) {
    unsigned s = 0;
    for (unsigned char c : text) {
        s += c;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - (s & 0xFF)) & 0xFF);
    return text + hex;
}

// Radio time passes; the line's output is dropped.
void silence(u32 ms) {
    wait_for([] {
        (void)uart_model_test_take_sent(SCI_UNIT);
        return false;
    }, ms);
}

int transparent_data_out() {
    Shared &s = *shared();
    s.on_channel = class4::to_channel_0() ? 1 : 0;
    s.mode = in_task(TASK_CP, [] { return systab_get_channel_mode(); });
    s.started = wait_for([] { return sci_started() != 0; }, 20'000) ? 1 : 0;
    if (s.on_channel == 0 || s.started == 0) {
        return 1;
    }
    silence(500);
    const std::string enter = with_sum("t01+") + "\r";
    uart_model_test_inject(SCI_UNIT, enter.data(), enter.size());
    silence(1100);  // the escape's guard time passes
    s.transparent = sci_get_context() != nullptr ? sci_get_context()->transparent : 0;
    dsp_model_tone_b_clear();
    // Each byte typed after a pause is a block of its own; the next waits for the block's end.
    for (const char *typed : {"a", "b"}) {
        const size_t before = dsp_model_tone_b_words().size();
        uart_model_test_inject(SCI_UNIT, typed, 1);
        wait_for([&] {
            return dsp_model_tone_b_words().size() >= before + 5 && !dsp_model_tone_b_sending();
        }, 3000);
        s.handed_back += wait_for([] { return sci_transparent_mode_word() != 3; }, 3000) ? 1 : 0;
        silence(200);
    }
    s.sync = in_task(TASK_CP, [] { return u32{audio_get_tone_level()}; });
    const std::vector<u16> &w = dsp_model_tone_b_words();
    s.words = static_cast<u32>(std::min<size_t>(w.size(), MAX_WORDS));
    std::copy_n(w.begin(), s.words, s.sent);
    silence(500);
    s.still_transparent = sci_get_context() != nullptr ? sci_get_context()->transparent : 0;
    return 0;
}

// The bytes of the tone-B frames sent, in order (each frame: 0xAAAA, the sync word, the length,
// the data words high byte first, the closing word); empty at a word out of place or a frame
// whose sync word is not the first frame's.
std::string frame_bytes(const std::vector<u16> &w) {
    std::string out;
    const u16 sync = w.size() > 1 ? w[1] : 0;
    size_t i = 0;
    while (i + 3 <= w.size()) {
        if (w[i] != 0xAAAA || w[i + 1] != sync) {
            return "";
        }
        const u32 length = w[i + 2];
        const size_t end = i + 3 + (length + 1) / 2;
        if (length == 0 || end >= w.size()) {
            break;  // a frame still on its way
        }
        for (u32 k = 0; k < length; ++k) {
            const u16 word = w[i + 3 + k / 2];
            out.push_back(static_cast<char>(k % 2 == 0 ? word >> 8 : word & 0xFF));
        }
        i = end + 1;
    }
    return out;
}

constexpr u32 LATE_BYTES = 300;  // more than two blocks of the interface's shared buffer
constexpr u32 MAX_OUT = 512;

struct LateShared {
    u32 on_channel;
    u32 transparent;
    u32 on_air_when_typed;
    u32 out_length;
    char out[MAX_OUT];
    u32 failed;
    u32 refused;
    u32 still_transparent;
};
LateShared *late_shared() { return shared_page<LateShared>(); }
LateShared *const g_late_at_start = late_shared();

std::string late_text() {
    std::string typed = "first";
    for (u32 i = 0; typed.size() < 5 + LATE_BYTES; ++i) {
        typed.push_back(static_cast<char>('A' + i % 26));
        typed.push_back(static_cast<char>('0' + i % 10));
    }
    return typed;
}

int bytes_typed_during_a_block(void) {
    LateShared &s = *late_shared();
    s.on_channel = class4::to_channel_0() ? 1 : 0;
    if (s.on_channel == 0 || !wait_for([] { return sci_started() != 0; }, 20'000)) {
        return 1;
    }
    silence(500);
    const std::string enter = with_sum("t01+") + "\r";
    uart_model_test_inject(SCI_UNIT, enter.data(), enter.size());
    silence(1100);
    s.transparent = sci_get_context() != nullptr ? sci_get_context()->transparent : 0;
    dsp_model_tone_b_clear();
    evlog_test_clear();
    const std::string typed = late_text();
    uart_model_test_inject(SCI_UNIT, typed.data(), 5);
    s.on_air_when_typed = wait_for([] { return dsp_model_tone_b_sending(); }, 5000) ? 1 : 0;
    uart_model_test_inject(SCI_UNIT, typed.data() + 5, typed.size() - 5);
    std::string out;
    wait_for([&] {
        (void)uart_model_test_take_sent(SCI_UNIT);
        out = frame_bytes(dsp_model_tone_b_words());
        return out.size() >= typed.size() && !dsp_model_tone_b_sending() &&
               sci_transparent_mode_word() != 3;
    }, 60'000);
    s.out_length = static_cast<u32>(std::min<size_t>(out.size(), MAX_OUT));
    std::copy_n(out.begin(), s.out_length, s.out);
    s.failed = sci_block_counters().failed;
    s.refused = evlog_test_seen(VDATA_EV_NO_BUFFER) || evlog_test_seen(TMSG_EV_TX_REFUSED) ? 1 : 0;
    s.still_transparent = sci_get_context() != nullptr ? sci_get_context()->transparent : 0;
    return 0;
}

// The test's selection of channel 0 loads it in call control only: the channel context, whose
// network the interface reads, keeps the home channel's network 1. That network carries class 4
// as well, so the interface and the link agree on the class.
sim::Board *class4_board_with_sci(std::unique_ptr<sim::Board> &owner) {
    std::string cfg = class4::configuration();
    const size_t sci = cfg.find("    34 = 0 ");
    const size_t net1 = cfg.find("  instance 1 ", cfg.find("record 21 "));
    const size_t kind1 = cfg.find("    39 = 1\n", net1);
    if (cfg.empty() || sci == std::string::npos || net1 == std::string::npos ||
        kind1 == std::string::npos || kind1 > cfg.find("  instance 2 ", net1)) {
        return nullptr;
    }
    cfg.replace(kind1, 11, "    39 = 4\n");
    cfg.replace(sci, 11, "    34 = 1 ");
    sim::BoardOptions options;
    options.uarts[SCI_UNIT] = {UartFarKind::TEST};
    owner = std::make_unique<sim::Board>(options);
    if (codeplug::program(*owner, codeplug::images_of(cfg)).ended != sim::Ended::RETURNED) {
        return nullptr;
    }
    return owner.get();
}

}  // namespace

// The class-4 link has no port to read: the bytes typed while a block is on the air, more than
// the interface's buffer holds, go out after it as the next blocks, every byte in order.
TEST(VdataSciBoot, BytesTypedWhileABlockIsOnTheAirAllFollowIt) {
    std::unique_ptr<sim::Board> owner;
    sim::Board *board = class4_board_with_sci(owner);
    ASSERT_NE(board, nullptr) << "the default configuration moved";
    *late_shared() = LateShared{};
    const sim::Boot boot = board->boot(bytes_typed_during_a_block);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    ASSERT_EQ(boot.code, 0u);
    const LateShared &s = *late_shared();
    ASSERT_EQ(s.transparent, 1u);
    EXPECT_EQ(s.on_air_when_typed, 1u) << "the rest was typed while the first block was sent";
    EXPECT_EQ(std::string(s.out, s.out_length), late_text());
    EXPECT_EQ(s.failed, 0u) << "no block refused";
    EXPECT_EQ(s.refused, 0u);
    EXPECT_EQ(s.still_transparent, 1u);
}

TEST(VdataSciBoot, BytesTypedInTransparentModeGoOutAsAToneBFrame) {
    std::string cfg = class4::configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration moved";
    const size_t sci = cfg.find("    34 = 0 ");
    ASSERT_NE(sci, std::string::npos) << "the serial command interface's record moved";
    cfg.replace(sci, 11, "    34 = 1 ");
    sim::BoardOptions options;
    options.uarts[SCI_UNIT] = {UartFarKind::TEST};
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot boot = board.boot(transparent_data_out);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    ASSERT_EQ(boot.code, 0u);
    const Shared s = *shared();
    EXPECT_EQ(s.mode, SYSTAB_MODE_MDC) << "channel 0's network carries class 4";
    ASSERT_EQ(s.transparent, 1u);
    std::vector<u16> want;
    for (const u8 typed : {u8{'a'}, u8{'b'}}) {
        std::vector<u16> frame(8);
        frame.resize(feat_vdata_frame_block(&typed, 1, static_cast<u16>(s.sync), false,
                                            frame.data(), 8));
        want.insert(want.end(), frame.begin(), frame.end());
    }
    ASSERT_EQ(want.size(), 10u);
    EXPECT_EQ(want[3], 0x6155) << "the byte padded with 0x55";
    EXPECT_EQ(std::vector<u16>(s.sent, s.sent + s.words), want);
    EXPECT_EQ(s.handed_back, 2u) << "the interface heard each block's answers";
    EXPECT_EQ(s.still_transparent, 1u);
}
