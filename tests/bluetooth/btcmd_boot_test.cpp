// tests/bluetooth/btcmd_boot_test.cpp: the Bluetooth console (553) in the booted radio with the
// controller's model and the kit's virtual peers: start, available, scan, list, pairing with the
// configured PIN table (a right PIN, a wrong one, none), service discovery, a headset connected,
// the local address. No answer carries a PIN. While a pair runs, another pair, an unpair, an
// unpair_all and a discovery are refused as busy and the pair ends with its own one answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bluetooth/btcmd.h"
#include "console/console.h"
#include "hooks/heap.h"
#include "instrumentation/instr.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "tests/bluetooth/bt_boot_fixture.h"

namespace {

using namespace btboot;

struct Results {
    char text[16384];
    u32 length;
    u32 ended;
};
Results *const g_r = shared_page<Results>();

void on_reply(ConsoleCommandMessage *reply) {
    std::string t;
    if (reply->body.arg.tag == CMDARG_TAG_TEXT) {
        t = cmdarg_text_get(&reply->body.arg);
    }
    char status[24];
    std::snprintf(status, sizeof status, "[%u%s]", static_cast<unsigned>(reply->body.code),
                  reply->last_part != 0 ? "." : "");
    t = t + status + "\n";
    const u32 n = static_cast<u32>(std::min<size_t>(t.size(), sizeof g_r->text - g_r->length - 1));
    std::memcpy(g_r->text + g_r->length, t.data(), n);
    g_r->length += n;
    if (reply->last_part != 0) {
        ++g_r->ended;
    }
    // More lines follow by continuation, as the console's writer would ask for them.
    if (reply->cont_function != nullptr) {
        ConsoleCommandMessage *next = cmdarg_reply_create(reply->reply_to);
        reply->cont_function(&next->body, reply->cont_context);
        on_reply(next);
        mem_free(next);
    }
}

// Types a console line and waits until its answer has ended.
bool type(const char *line) {
    static ParsedCommand c;
    if (con_parse_line(line, &c) != CON_PARSE_OK) {
        return false;
    }
    const u32 before = g_r->ended;
    in_task(TASK_PERS, [] { instr_sys_dispatch(&c); });
    return wait_for([&] { return g_r->ended > before; }, 40'000);
}

int scenario() {
    board_set_bt_address(kAddress);
    in_task(TASK_PERS, [] { con_set_reply_hook(on_reply); });
    type("553 start");
    type("553 available 1");
    type("553 scan");
    type("553 list");
    type("553 pair 4");  // the PIN-asking peer
    type("553 pair 0");  // the headset, no PIN
    type("553 discover 0");
    type("553 connect 0 1");
    type("553 list paired");
    type("553 bdaddr");
    type("553 pincode 9999");
    return 0;
}

codeplug::Images images(const char *pin) {
    codeplug::Description d;
    std::string error;
    EXPECT_TRUE(codeplug::parse_file(codeplug::default_path(), &d, &error)) << error;
    if (pin != nullptr) {
        codeplug::Description extra;
        const std::string text = std::string("database 1\nrecord 247\n  field 0 bits 8 count 32 length 1\n"
                                             "  field 1 bits 8 count 15 length 1\n  instance 0\n"
                                             "    0 = \"Pin E\"\n    1 = \"") + pin + "\"\n";
        EXPECT_TRUE(codeplug::parse(text, &extra, &error)) << error;
        for (const codeplug::Record &r : extra[1].records) {
            auto &records = d[1].records;
            records.erase(std::remove_if(records.begin(), records.end(),
                                         [&](const codeplug::Record &o) { return o.number == r.number; }),
                          records.end());
            records.insert(std::find_if(records.begin(), records.end(),
                                        [&](const codeplug::Record &o) { return o.number > r.number; }),
                           r);
        }
    }
    codeplug::Images out;
    EXPECT_TRUE(codeplug::build_all(d, &out, &error)) << error;
    return out;
}

std::string boot_with_pin(const char *pin) {
    std::memset(g_r, 0, sizeof *g_r);
    sim::Board board(options());
    EXPECT_EQ(codeplug::program(board, images(pin)).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    EXPECT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    return std::string(g_r->text, g_r->length);
}

bool has(const std::string &text, const std::string &needle) {
    return text.find(needle) != std::string::npos;
}

TEST(BtcmdBoot, TheConsoleScansPairsWithTheConfiguredPinDiscoversAndConnects) {
    const std::string t = boot_with_pin(test_pin());
    EXPECT_TRUE(has(t, "BLUETOOTH ACTIVATED SUCCESSFULLY\n[0.]")) << t;
    EXPECT_TRUE(has(t, "BLUETOOTH AVAILABLE: BCM4329")) << t;
    EXPECT_TRUE(has(t, "BLUETOOTH: SCAN STARTED")) << t;
    EXPECT_TRUE(has(t, "\nBLUETOOTH DEVICE FOUND: Headset A DEVADDR: A0:B0:C0:D0:00:01  DEVICE_ID: 0\r\n"))
        << t;
    EXPECT_TRUE(has(t, "BLUETOOTH SCAN: Number of Devices Found: 6")) << t;
    EXPECT_TRUE(has(t, "0 : Headset A : unpaired : unconnected")) << t;
    EXPECT_TRUE(has(t, "5 : Failing F : unpaired : unconnected")) << t;
    EXPECT_TRUE(has(t, "BLUETOOTH PAIRING COMPLETED SUCCESSFULLY")) << t;
    EXPECT_TRUE(has(t, "Headset Profile (HSP) available")) << t;
    EXPECT_TRUE(has(t, "BLUETOOTH CONNECTED SUCCESSFULLY")) << t;
    EXPECT_TRUE(has(t, "LOCAL BLUETOOTH DEVICE ADDRESS: 00:1B:DC:0F:10:20")) << t;
    EXPECT_FALSE(has(t, test_pin())) << "no answer carries the PIN";
    EXPECT_FALSE(has(t, "LinkKey")) << "no answer carries the kit's settings";
}

// Types console lines one after the other without waiting for their answers' end.
bool type_at_once(std::initializer_list<const char *> lines) {
    static ParsedCommand commands[8];
    static u32 n;
    n = 0;
    for (const char *line : lines) {
        if (n == 8 || con_parse_line(line, &commands[n]) != CON_PARSE_OK) {
            return false;
        }
        ++n;
    }
    in_task(TASK_PERS, [] {
        for (u32 i = 0; i < n; ++i) {
            instr_sys_dispatch(&commands[i]);
        }
    });
    return true;
}

int requests_while_a_pair_runs() {
    board_set_bt_address(kAddress);
    in_task(TASK_PERS, [] { con_set_reply_hook(on_reply); });
    type("553 start");
    type("553 scan");
    const u32 before = g_r->ended;
    if (!type_at_once({"553 pair 0", "553 pair 1", "553 discover 0", "553 unpair 0",
                       "553 unpair_all"})) {
        return __LINE__;
    }
    // The four refusals end at once; the pair's answer ends last.
    wait_for([&] { return g_r->ended >= before + 5; }, 40'000);
    kthread_delay(2000);
    type("553 discover 0");  // free again
    return 0;
}

TEST(BtcmdBoot, WhileAPairRunsTheOtherDeviceRequestsAreBusy) {
    std::memset(g_r, 0, sizeof *g_r);
    sim::Board board(options());
    ASSERT_EQ(codeplug::program(board, images(test_pin())).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(requests_while_a_pair_runs);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    ASSERT_EQ(b.code, 0);
    const std::string t(g_r->text, g_r->length);
    size_t busy = 0;
    for (size_t at = t.find("BLUETOOTH BUSY\n[3.]"); at != std::string::npos;
         at = t.find("BLUETOOTH BUSY\n[3.]", at + 1)) {
        ++busy;
    }
    EXPECT_EQ(busy, 4u) << t;
    size_t paired = 0;
    for (size_t at = t.find("BLUETOOTH PAIRING"); at != std::string::npos;
         at = t.find("BLUETOOTH PAIRING", at + 1)) {
        ++paired;
    }
    EXPECT_EQ(paired, 1u) << "one answer for the one pair\n" << t;
    EXPECT_TRUE(has(t, "BLUETOOTH PAIRING COMPLETED SUCCESSFULLY")) << t;
    EXPECT_TRUE(has(t, "Headset Profile (HSP) available")) << "the discovery after the pair\n" << t;
}

TEST(BtcmdBoot, AWrongPinFailsAndNoPinGivesPincodeRequested) {
    std::string t = boot_with_pin("0000");
    EXPECT_TRUE(has(t, "BLUETOOTH PAIRING FAILED\n")) << t;
    t = boot_with_pin(nullptr);
    EXPECT_TRUE(has(t, "BLUETOOTH PAIRING FAILED: Pincode requested")) << t;
}

}  // namespace
