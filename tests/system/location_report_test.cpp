// tests/system/location_report_test.cpp: a location report leaves the booted radio on its
// conventional P25 channel. The radio is programmed with the default configuration (short alias
// "00002718": unit 2718 in the report), boots under the supervisor with the default air (the
// channel's repeater), takes the fix 12:34:56 48°07.0380'N 11°31.5210'E, day 9, 12.5 kn from an
// RMC and a GGA, and a report job sends it: a service request of kind 5, the link control, call
// control's transmitter. The air log decodes the unconfirmed data packet it captured; python3's
// crcmod checks the header's CRC-16 and the packet CRC-32 from the logged octets.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "callctl/cp_task.h"
#include "location/gps_fix.h"
#include "location/locrep.h"
#include "platform/kernel/kernel.h"
#include "platform/hw/uart_model.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/home_sel.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"
#include "tests/support/free_port.h"
#include "tests/support/host_text.h"
#include "tests/support/task_call.h"

namespace {

constexpr unsigned GPS_PORT_UNIT = 1;  // serial port 2
constexpr const char *kHeader = "LOCTEST1";
constexpr const char *kRmc =
    "$GPRMC,123456,A,4807.0380,N,01131.5210,E,012.5,084.4,090324,003.1,W*67";
constexpr const char *kGga = "$GPGGA,123456,4807.0380,N,01131.5210,E,1,08,0.9,545.4,M,46.9,M,,*4B";

struct Shared {
    u32 started;
    u32 completions;
    u32 success;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_shared_at_start = shared();

int report_once() {
    for (u32 i = 0; i < 200 && cp_get_state() != CP_STATE_P25; ++i) {
        task_sleep_ms(100);
    }
    task_sleep_ms(2000);  // the conventional mode settles on the channel
    post_call_to_task(TASK_PERS, [] {
        sreq_set_selected_entry(1);  // the user's selection: the P25 channel's entry
        gps_process_sentence(GPS_KIND_RMC, kRmc);
        gps_process_sentence(GPS_KIND_GGA, kGga);
        shared()->started = locrep_request_report(
            [](u32 success) {
                ++shared()->completions;
                shared()->success = success;
            },
            2, 0, 1, kHeader);
    });
    for (u32 i = 0; i < 100 && shared()->completions == 0; ++i) {
        task_sleep_ms(100);
    }
    task_sleep_ms(500);
    return 0;
}

// Runs the crcmod check over the air log's packet lines: prints "ok DATA" for each packet whose
// header CRC-16 and packet CRC-32 hold, "bad ..." otherwise.
std::string crcmod_check(const std::string &air_log) {
    const std::string script = testing::TempDir() + std::to_string(getpid()) + "_pdu_check.py";
    {
        std::ofstream out(script);
        out << R"(import re, sys
import crcmod
crc16 = crcmod.mkCrcFun(0x11021, initCrc=0xFFFF, rev=False, xorOut=0xFFFF)
crc32 = crcmod.mkCrcFun(0x104C11DB7, initCrc=0xFFFFFFFF, rev=False, xorOut=0xFFFFFFFF)
for line in open(sys.argv[1]):
    m = re.search(r'PDU packet fmt=15 .* hdr=([0-9A-F]{24}) raw=([0-9A-F]*)', line)
    if not m:
        continue
    hdr = bytes.fromhex(m.group(1)); raw = bytes.fromhex(m.group(2))
    pad = hdr[7] & 0x1F
    ok = crc16(hdr[:10]) == int.from_bytes(hdr[10:12], 'big') and \
         crc32(raw[:-4]) == int.from_bytes(raw[-4:], 'big')
    print(('ok ' if ok else 'bad ') + raw[:len(raw) - 4 - pad].hex().upper())
)";
    }
    const std::string out = python3_output("" + script + " " + air_log);
    std::remove(script.c_str());
    return out;
}

TEST(LocationReport, AReportLeavesTheRadioInAnUnconfirmedDataPacketThatTheAirLogDecodes) {
    std::string cfg = codeplug::default_text();
    const size_t at = cfg.find("4 = \"RADIO1\"");
    ASSERT_NE(at, std::string::npos);
    cfg.replace(at, 12, "4 = \"00002718\"");
    // The home network (1) reports in mode 1 (report PDUs on SAP 30), the reporting function on.
    const std::string net1 = "    75 = 1                      # short messages\n";
    const size_t n = cfg.find(net1);
    ASSERT_NE(n, std::string::npos);
    cfg.insert(n + net1.size(), "    84 = 1\n");
    const std::string off = "    17 = 0\n    24 = 0\n    25 = 0xFFFFFF\n";
    const size_t f = cfg.find(off);
    ASSERT_NE(f, std::string::npos);
    cfg.replace(f, off.size(), "    17 = 1\n    24 = 0\n    25 = 0xFFFFFF\n");
    sim::BoardOptions options;
    options.air_scenario = sim::air::default_scenario();
    options.uarts[GPS_PORT_UNIT] = {UartFarKind::TCP, free_tcp_port()};
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot boot = board.boot(report_once);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED);
    EXPECT_EQ(shared()->started, 1u);
    EXPECT_EQ(shared()->completions, 1u);
    EXPECT_EQ(shared()->success, 1u) << "the job hears that its report went out";

    const std::string log_path = board.state_dir() + "/air-log";
    const std::string log = fsclient::get_host_file(log_path);
    EXPECT_NE(log.find("PDU packet fmt=15 an=0 io=0 sap=1E mfid=7E llid=1001 blocks=3 pad=7 hdr crc ok "
                       "packet crc32 ok"),
              std::string::npos)
        << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    const std::string expected = hex_of(kHeader) + "80271892B4D684887038A11B1521890125";
    EXPECT_EQ(crcmod_check(log_path), "ok " + expected + "\n");
}

}  // namespace
