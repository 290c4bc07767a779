// tests/bluetooth/bt_start_boot_test.cpp: the booted radio brings its Bluetooth controller up on
// serial port 1, with the controller's model at the far side: detection and the first family's
// patch download on the raw path, then the kit's start and the family's post-reset commands; the
// second family's records, one of them refused 8 times; a silent or misbehaving controller ends
// in a start fault with Bluetooth off and the radio running. The capture is read with tshark.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bluetooth/bt_chip.h"
#include "bluetooth/bt_pool.h"
#include "bluetooth/bt_port.h"
#include "bluetooth/bt_start.h"
#include "platform/hw/btctl_model.h"
#include "runtime/identity.h"
#include "runtime/task.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

constexpr u8 kAddress[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

struct Results {
    u32 started;
    u32 fault;
    u32 layer;
    u32 gap_ready;
    u32 gap_value;
    u32 users_after_second_start;
    u32 stop_completions;
    u32 layer_after_stops;
    u32 patch_fc4c;
    u32 patch_fc4e;
    u32 records;
    u32 vendor_checked;
    u32 vendor_mismatches;
    u32 commands;
    u16 opcodes[400];
    char chip[24];
    u32 still_running;
};
Results *const g_results = shared_page<Results>();

AsiRequest g_start[2];
AsiRequest g_stop[2];
volatile u32 g_starts_done;
volatile u32 g_stops_done;
volatile u32 g_gap;
bool g_do_kit = true;
bool g_do_stop = false;

int scenario() {
    Results *r = g_results;
    board_set_bt_address(kAddress);
    in_task(TASK_PERS, [] {
        bt_start(&g_start[0], [](AsiRequest *, u8, const AsiValues *v) {
            g_results->fault = v->u0;
            g_starts_done = g_starts_done + 1;
        });
    });
    r->started = wait_for([] { return g_starts_done == 1; }, 20'000) ? 1 : 0;
    r->layer = bt_layer_state();
    std::snprintf(r->chip, sizeof r->chip, "%s", bt_chip_name());
    if (r->layer == BT_LAYER_RUNNING && g_do_kit) {
        in_task(TASK_BLUETOOTH_MAIN, [] {
            bt_port_install_os();
            bt_pool_install();
            static BtKitParameters p{};
            std::snprintf(p.name, sizeof p.name, "P25");
            static u32 handle;
            (void)bt_kit_start(
                &p,
                [](u32, u32, u32 event, u32 value, const void *) {
                    if (event == BTKIT_EV_GAP_READY) {
                        g_results->gap_value = value;
                        g_gap = 1;
                    }
                    return 1;
                },
                [](u32, u32) {}, [] { return bt_chip_configure(0); }, &handle);
        });
        r->gap_ready = wait_for([] { return g_gap != 0; }, 20'000) ? 1 : 0;
    }
    if (r->layer == BT_LAYER_RUNNING && g_do_stop) {
        in_task(TASK_PERS, [] {
            bt_start(&g_start[1], [](AsiRequest *, u8, const AsiValues *) { g_starts_done = g_starts_done + 1; });
        });
        wait_for([] { return g_starts_done == 2; }, 1000);
        r->users_after_second_start = bt_layer_users();
        for (int i = 0; i < 2; ++i) {
            static int k;
            k = i;
            in_task(TASK_PERS, [] {
                bt_stop(&g_stop[k], [](AsiRequest *, u8, const AsiValues *) { g_stops_done = g_stops_done + 1; });
            });
            wait_for([] { return g_stops_done == static_cast<u32>(k + 1); }, 2000);
            if (i == 0) {
                r->layer_after_stops = bt_layer_state();  // one user left: still running
            }
        }
        r->stop_completions = g_stops_done;
        r->layer_after_stops = r->layer_after_stops * 10 + bt_layer_state();
    }
    const BtCtlStats &s = btctl_model_stats();
    r->patch_fc4c = s.patch_fc4c;
    r->patch_fc4e = s.patch_fc4e;
    r->records = s.records;
    r->vendor_checked = s.vendor_checked;
    r->vendor_mismatches = s.vendor_mismatches;
    r->commands = static_cast<u32>(s.opcodes.size());
    for (size_t i = 0; i < s.opcodes.size() && i < 400; ++i) {
        r->opcodes[i] = s.opcodes[i];
    }
    // The radio runs on: its tasks still answer.
    r->still_running = in_task(TASK_PERS, [] { return 7u; }) == 7u ? 1 : 0;
    return 0;
}

BtCtlFaultKnob g_knob;
void set_knob() { btctl_model_set_fault(g_knob); }

sim::Boot boot(u16 manufacturer, const BtCtlFaultKnob &knob, sim::Board **keep = nullptr) {
    std::memset(g_results, 0, sizeof *g_results);
    g_knob = knob;
    sim::BoardOptions o;
    o.bt_controller = true;
    o.bt_options.manufacturer = manufacturer;
    std::memcpy(o.bt_options.address, kAddress, 6);
    o.models_ready = set_knob;
    static sim::Board *board;
    delete board;
    board = new sim::Board(o);
    if (keep != nullptr) {
        *keep = board;
    }
    return board->boot(scenario);
}

std::vector<u16> opcodes() {
    return std::vector<u16>(g_results->opcodes, g_results->opcodes + g_results->commands);
}

std::string run_text(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

TEST(BtStartBoot, TheFirstFamilyIsPatchedAndConfiguredAndTsharkReadsTheCapture) {
    sim::Board *board = nullptr;
    g_do_stop = true;
    const sim::Boot b = boot(15, {}, &board);
    g_do_stop = false;
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(g_results->started, 1u);
    EXPECT_EQ(g_results->fault, 0u);
    EXPECT_EQ(g_results->layer, BT_LAYER_RUNNING);
    EXPECT_STREQ(g_results->chip, "BCM4329");
    EXPECT_EQ(g_results->gap_ready, 1u);
    EXPECT_EQ(g_results->gap_value, 0u);
    EXPECT_EQ(g_results->patch_fc4c, 99u);
    EXPECT_EQ(g_results->patch_fc4e, 1u);
    EXPECT_EQ(g_results->vendor_mismatches, 0u);
    EXPECT_EQ(g_results->vendor_checked, 3u);  // 0xFC01 (reversed address), 0xFC1C, 0xFC27
    std::vector<u16> want = {0x0C03, 0x1001, 0xFC2E};
    want.insert(want.end(), 99, 0xFC4C);
    want.insert(want.end(), {0xFC4E, 0x0C03, 0x0C03, 0xFC01, 0xFC1C, 0xFC27});  // reset, then the kit's
    EXPECT_EQ(opcodes(), want);
    // Two users: the first stop leaves the layer running, the second stops it.
    EXPECT_EQ(g_results->users_after_second_start, 2u);
    EXPECT_EQ(g_results->stop_completions, 2u);
    EXPECT_EQ(g_results->layer_after_stops, BT_LAYER_RUNNING * 10 + BT_LAYER_STOPPED);

    const std::string path = board->state_dir() + "/hci.btsnoop";
    const std::string fields =
        run_text("tshark -r '" + path + "' -T fields -e bthci_cmd.opcode 2>/dev/null | grep .");
    std::vector<u16> seen;
    for (size_t at = 0; at < fields.size();) {
        const size_t end = fields.find('\n', at);
        seen.push_back(static_cast<u16>(std::stoul(fields.substr(at, end - at), nullptr, 16)));
        at = end == std::string::npos ? fields.size() : end + 1;
    }
    EXPECT_EQ(seen, want);
    const std::string verbose = run_text("tshark -r '" + path + "' -V 2>/dev/null");
    EXPECT_NE(verbose.find("Read Local Version Information"), std::string::npos);
    EXPECT_NE(verbose.find("Command Complete"), std::string::npos);
}

TEST(BtStartBoot, TheSecondFamilyTriesARefusedRecord8TimesAndEndsTheDownloadQuietly) {
    BtCtlFaultKnob k;
    k.fault = BtCtlFault::STATUS;
    k.from_command = 2 + 10;  // from the 11th record on
    k.count = 8;
    const sim::Boot b = boot(13, k);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(g_results->fault, 0u);
    EXPECT_STREQ(g_results->chip, "CC2564");
    EXPECT_EQ(g_results->layer, BT_LAYER_RUNNING);
    // Reset, version, 10 records, the 11th 8 times; no reset after a quiet end; then the kit.
    std::vector<u16> ops = opcodes();
    ASSERT_GE(ops.size(), 20u);
    EXPECT_EQ(g_results->records, 10u + 8u);
    const std::vector<u16> tail(ops.end() - 5, ops.end());
    EXPECT_EQ(tail, (std::vector<u16>{0x0C03, 0xFC06, 0xFE10, 0xFD06, 0xFD5B}));
    EXPECT_EQ(g_results->vendor_checked, 4u);
    EXPECT_EQ(g_results->vendor_mismatches, 0u);
}

TEST(BtStartBoot, TheSecondFamilyLoadsAll48Records) {
    const sim::Boot b = boot(13, {});
    ASSERT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(g_results->records, 48u);
    EXPECT_EQ(g_results->gap_ready, 1u);
    EXPECT_EQ(g_results->vendor_checked, 4u);
}

TEST(BtStartBoot, AMisbehavingControllerEndsInAStartFaultWithBluetoothOff) {
    struct Case {
        const char *what;
        u16 manufacturer;
        BtCtlFault fault;
        u16 opcode;
        u32 expect;
    };
    const Case kCases[] = {
        {"silence", 15, BtCtlFault::SILENCE, 0, BT_FAULT_NO_ANSWER},
        {"wrong event", 15, BtCtlFault::WRONG_EVENT, 0x1001, BT_FAULT_NOT_COMPLETE},
        {"wrong opcode", 15, BtCtlFault::WRONG_OPCODE, 0xFC4C, BT_FAULT_OPCODE},
        {"packets 2", 15, BtCtlFault::PACKETS, 0, BT_FAULT_PACKETS},
        {"short reply", 15, BtCtlFault::SHORT_REPLY, 0x0C03, BT_FAULT_NO_ANSWER},
        {"refused download", 15, BtCtlFault::STATUS, 0xFC2E, BT_FAULT_REFUSED},
        {"unknown maker", 77, BtCtlFault::NONE, 0, BT_FAULT_MANUFACTURER},
    };
    g_do_kit = false;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        BtCtlFaultKnob k;
        k.fault = c.fault;
        k.opcode = c.opcode;
        const sim::Boot b = boot(c.manufacturer, k);
        ASSERT_EQ(b.ended, sim::Ended::RETURNED);
        EXPECT_EQ(g_results->started, 1u);  // completed, with its fault
        EXPECT_EQ(g_results->fault, c.expect);
        EXPECT_EQ(g_results->layer, BT_LAYER_STOPPED);
        EXPECT_EQ(g_results->still_running, 1u);
    }
    g_do_kit = true;
}

}  // namespace
