// tests/system/encrypted_call_boot_test.cpp: an encrypted voice call received by the booted radio.
// The radio is programmed with the default configuration and an AES-256 key programmed in it
// (made by the test); it boots with the default air (the channel's repeater). The air plays a
// conventional call whose voice header carries algorithm 0x84 and the key's id: call control
// finds the key and loads it into the DSP (command 105, answered with opcode 32), the receive
// key is the programmed one, and the receive-audio gate opens. The DSP trace shows the block's
// length only: none of the key's bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "callctl/cp_crypto.h"
#include "callctl/cp_task.h"
#include "callctl/feat_rxgate.h"
#include "keys/keystore.h"
#include "platform/hw/dsp/dsp_model.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

constexpr u16 kSln = 12;
constexpr u16 kKeyId = 0x0101;

struct Shared {
    u32 loads_before;
    u32 loads_after;
    u32 loaded_answers;
    u32 rx_sln;
    u32 gate_opened;
    u32 key_in_trace;
    u32 rx_algid;
    u32 gate_closed_before;
    u32 rx_sln_before;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_shared_at_start = shared();

u8 g_key[32];  // made before the boot; the child inherits it

std::string configuration() {
    std::string text = codeplug::default_text();
    const std::string at = "  instance 0\n    6 = 1001\n";
    const size_t pos = text.find(at);
    if (pos == std::string::npos) {
        return {};
    }
    std::string values = at + "    8 = " + std::to_string(kSln) + "\n    9 = " +
                         std::to_string(kKeyId) + "\n    10 = ";
    for (u32 i = 0; i < 32; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s0x%02X", i == 0 ? "" : ", ", g_key[i]);
        values += hex;
    }
    values += "\n    11 = 2\n";
    text.replace(pos, at.size(), values);
    return text;
}

u32 count_in_trace(const std::string &needle) {
    u32 n = 0;
    for (const std::string &l : dsp_model_trace()) {
        n += l.find(needle) != std::string::npos ? 1 : 0;
    }
    return n;
}

int receive_encrypted_call() {
    Shared *s = shared();
    if (!boot_settled()) {
        return 1;
    }
    wait_for([] { return cp_get_state() == CP_STATE_P25; }, 20'000);
    task_sleep_ms(2000);  // the conventional mode settles on the channel
    s->loads_before = dsp_model_count_of(105);
    s->gate_closed_before = feat_rxgate_closed();
    s->rx_sln_before = in_task(TASK_CP, [] { return u32{cp_crypto_view().rx_sln}; });
    if (!air("play call tg=1 src=1234 for 3 s algid=0x84 kid=" + std::to_string(kKeyId))) {
        return 2;
    }
    wait_for([] {
        const u32 sln = in_task(TASK_CP, [] { return u32{cp_crypto_view().rx_sln}; });
        shared()->gate_opened |= feat_rxgate_closed() == 0 ? 1u : 0u;
        return sln == kSln && shared()->gate_opened != 0;
    }, 10'000);
    s->rx_sln = in_task(TASK_CP, [] { return u32{cp_crypto_view().rx_sln}; });
    s->rx_algid = in_task(TASK_CP, [] { return u32{cp_chanstate_get()->rx_algid}; });
    s->loads_after = dsp_model_count_of(105);
    s->loaded_answers = count_in_trace("block done");
    char joined[16];
    char spaced[16];
    std::snprintf(joined, sizeof joined, "%02X%02X%02X%02X", g_key[0], g_key[1], g_key[2], g_key[3]);
    std::snprintf(spaced, sizeof spaced, "%02X %02X %02X %02X", g_key[0], g_key[1], g_key[2],
                  g_key[3]);
    s->key_in_trace = count_in_trace(joined) + count_in_trace(spaced);
    task_sleep_ms(3000);  // the call ends
    return 0;
}

TEST(EncryptedCallBoot, AHeaderWithTheProgrammedKeysIdLoadsItIntoTheDspAndOpensTheGate) {
    // A fixed key, so that a run is repeatable; the trace is searched for its first four bytes
    // (two would turn up by chance in one run of hundreds).
    for (u32 i = 0; i < 32; ++i) {
        g_key[i] = static_cast<u8>(0xA7u + 0x3Du * i);
    }
    const std::string text = configuration();
    ASSERT_FALSE(text.empty());
    sim::BoardOptions options;
    options.air_scenario = sim::air::default_scenario();
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot boot = board.boot(receive_encrypted_call);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED);
    EXPECT_EQ(boot.code, 0u);
    EXPECT_GT(shared()->loads_after, shared()->loads_before) << "command 105 went to the DSP";
    EXPECT_GE(shared()->loaded_answers, 1u) << "opcode 32 answered it";
    EXPECT_EQ(shared()->rx_sln_before, 0u);
    EXPECT_EQ(shared()->rx_sln, kSln) << "the programmed key is the receive key";
    EXPECT_EQ(shared()->rx_algid, 0x84u);
    EXPECT_EQ(shared()->gate_closed_before, 1u) << "no call before the air played one";
    EXPECT_EQ(shared()->gate_opened, 1u) << "the receive-audio gate opened";
    EXPECT_EQ(shared()->key_in_trace, 0u) << "no key byte in the DSP trace";
}

}  // namespace
