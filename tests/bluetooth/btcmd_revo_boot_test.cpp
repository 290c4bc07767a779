// tests/bluetooth/btcmd_revo_boot_test.cpp: the Bluetooth test commands' REVO path in the booted
// radio: 52-byte command records posted as the serial command interface posts them, answered in
// the short hexadecimal forms through the reply handler the record names: a command before the
// start, the start, the scan with its results and its end, a pairing, an index beyond the list,
// the local address and the help. A record with an unknown handler or an argument without its
// terminator is recorded and dropped, and the radio runs on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bluetooth/btcmd.h"
#include "platform/byteorder.h"
#include "tests/bluetooth/bt_boot_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using namespace btboot;

struct Results {
    char text[8192];
    u32 length;
    u32 replies;
    u32 dropped_recorded;
    u32 still_running;
};
Results *const g_r = shared_page<Results>();

void on_revo(const char *text) {
    const std::string t = std::string(text) + "\n";
    const u32 n = static_cast<u32>(std::min<size_t>(t.size(), sizeof g_r->text - g_r->length - 1));
    std::memcpy(g_r->text + g_r->length, t.data(), n);
    g_r->length += n;
    ++g_r->replies;
}

u32 g_handler;

void post(u32 code, u8 count, const char *a1 = "", const char *a2 = "", u32 handler = 0) {
    u8 r[BTCMD_REVO_RECORD_BYTES] = {};
    be32_put(r, code);
    r[4] = count;
    std::memcpy(r + BTCMD_REVO_ARG1_AT, a1, std::strlen(a1));
    std::memcpy(r + BTCMD_REVO_ARG2_AT, a2, std::strlen(a2));
    be32_put(r + BTCMD_REVO_REPLY_AT, handler != 0 ? handler : g_handler);
    btcmd_revo_post(r);
}

// Posts a record and waits until the answers hold n more replies.
void post_and_wait(u32 n, u32 code, u8 count, const char *a1 = "", const char *a2 = "") {
    const u32 before = g_r->replies;
    post(code, count, a1, a2);
    wait_for([&] { return g_r->replies >= before + n; }, 40'000);
}

int scenario() {
    board_set_bt_address(kAddress);
    g_handler = in_task(TASK_PERS, [] { return btcmd_revo_register(on_revo); });
    post_and_wait(1, 99, 0);    // no such command: the help
    post_and_wait(1, 4, 0);     // scan before the start
    post_and_wait(2, 1, 0);     // start: the immediate reply, then the completion
    post_and_wait(1, 1, 0);     // start again
    post_and_wait(9, 4, 0);     // scan: started, six devices found, the end
    post_and_wait(2, 6, 1, "0");  // pair the headset
    post_and_wait(1, 6, 1, "25");  // beyond the list
    post_and_wait(1, 14, 0);    // the local address
    // Dropped: an unknown handler; an argument that runs into the next.
    post(3, 0, "", "", 9);
    u8 bad[BTCMD_REVO_RECORD_BYTES] = {};
    be32_put(bad, 6);
    bad[4] = 1;
    std::memset(bad + BTCMD_REVO_ARG1_AT, 'x', BTCMD_REVO_REPLY_AT - BTCMD_REVO_ARG1_AT);
    be32_put(bad + BTCMD_REVO_REPLY_AT, g_handler);
    btcmd_revo_post(bad);
    kthread_delay(50);
    g_r->dropped_recorded = evlog_test_seen(BTCMD_EVLOG_REVO_RECORD) ? 1 : 0;
    g_r->still_running = in_task(TASK_PERS, [] { return 7u; }) == 7u ? 1 : 0;
    return 0;
}

bool has(const std::string &text, const std::string &needle) {
    return text.find(needle) != std::string::npos;
}

TEST(BtcmdRevoBoot, RecordsAreAnsweredInTheShortFormsThroughTheirHandler) {
    std::memset(g_r, 0, sizeof *g_r);
    sim::Board board(options());
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    const std::string t(g_r->text, g_r->length);
    EXPECT_EQ(t.rfind("00FF02,31e\n040100\n010000\n010001\n010000\n040000\n", 0), 0u) << t;
    EXPECT_TRUE(has(t, "040002,00,A0:B0:C0:D0:00:01,Headset A\n")) << t;
    EXPECT_TRUE(has(t, "040002,05,A0:B0:C0:D0:00:06,Failing F\n")) << t;
    EXPECT_TRUE(has(t, "040003\n060000\n060001\n060001\n0e0000,00:1B:DC:0F:10:20\n")) << t;
    EXPECT_EQ(g_r->dropped_recorded, 1u);
    EXPECT_EQ(g_r->still_running, 1u);
}

}  // namespace
