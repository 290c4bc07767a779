// tests/system/vdata_sci_boot_test.cpp: the serial command interface's transparent data over the
// audio path of the booted radio. The interface runs on serial port 1 (the line's far side a test
// buffer, where a reviewer puts a pseudo-terminal); the radio is on the analogue channel 0, whose
// network carries signalling class 4. In transparent mode, after the escape's silence, a typed
// byte is handed over as a block (PERS 0x2836); the message service asks call control for the
// transmission (0x180A carrying the byte) and tone generator B sends it as one frame: 0xAAAA,
// the sync word, the length, the data word (the byte padded with 0x55), the closing word. The
// answers reach the interface through the operation registry: it watches the port again and the
// next byte goes the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "features/signalling/systab.h"
#include "features/signalling/vdata_frame.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/hw/uart_model.h"
#include "radio_hw/audio_path.h"
#include "runtime/task.h"
#include "serial/sci_frame.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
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

}  // namespace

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
