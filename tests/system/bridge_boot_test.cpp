// tests/system/bridge_boot_test.cpp: the serial data bridge in the booted radio on its digital
// home channel. Call control gives it serial port 1 and a copy area (0x1817) and opens it
// (0x1816); a transmission request (0x180A) carrying three bytes, with three more typed on the
// port, leaves as one data unit on the programmed access point (the air simulator takes it):
// the PERS task hears the bridge opened (0x0C4D), the transmission started (0x0C0B), the unit
// confirmed (0x0C09) and the transmission over (0x0C24).
// A unit of 80 bytes the air simulator sends back on the access point reaches serial port 1
// cut to the bridge's copy area (64 bytes), the PERS task told of its arrival (0x0C26).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callctl/cp_vdata.h"
#include "features/signalling/vdata.h"
#include "instrumentation/instr_bridge.h"
#include "platform/hw/uart_model.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/p25app_reg.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/handled.h"
#include "tests/support/trunk_boot.h"

namespace {

struct Shared {
    u32 settled;
    u32 count;
    handled::Seen seen[32];
    u32 active;
    u32 back_length;  // bytes the port wrote of the unit sent back
    char back[96];
    u32 back_received;  // the PERS task heard the unit's arrival
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void send_to_cp(std::vector<u8> m, MessageId id) {
    const TaskMessage head{static_cast<u16>(m.size()), id, MSG_KIND_INLINE};
    std::memcpy(m.data(), &head, sizeof head);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m.data()));
}

int bridge() {
    Shared &s = *shared();
    s.settled = boot_settled() && conventional_data_up() ? 1 : 0;
    if (s.settled == 0) {
        return 1;
    }
    handled::History h({{TASK_PERS, 0x0C09, 0x0C4E}});
    h.mark();
    std::vector<u8> port(20, 0);
    const u16 size = 32;
    const u32 number = portmgr_port_of_id(1);
    std::memcpy(port.data() + 12, &size, 2);
    std::memcpy(port.data() + 16, &number, 4);
    send_to_cp(port, VDATA_MSG_BUFFER);
    send_to_cp({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 0x1816);
    h.watch(200);
    s.active = instr_bridge_active();

    // Bytes typed on serial port 1 wait there; the request's own bytes go first.
    uart_model_test_inject(0, "xyz", 3);
    wait_for([number] { return port_rx_available(portmgr_port_handle(number)) == 3; }, 1000);
    std::vector<u8> request(CP_VDATA_REQUEST_BYTES + 3, 0);
    request[8] = 1;
    const u32 word = cp_vdata_word(5, 0);  // the request's tag
    std::memcpy(request.data() + CP_VDATA_WORD_AT, &word, 4);
    const u16 count = 3;
    std::memcpy(request.data() + 36, &count, 2);
    std::memcpy(request.data() + CP_VDATA_REQUEST_BYTES, "abc", 3);
    send_to_cp(request, CP_VDATA_MSG_REQUEST);
    h.watch(5000);
    s.count = h.publish(s.seen);

    // A unit of 80 bytes sent back to the radio on the bridge's access point: the port writes
    // the first 64 (its copy area: the 32 words of 0x1817), never more.
    const u32 sap = instr_bridge_sap();
    const u32 unit = in_task(TASK_PERS, [] { return p25app_get_working_unit_id(); });
    (void)uart_model_test_take_sent(0);
    char head[16];
    std::snprintf(head, sizeof head, "%02X%06X", sap & 0x3F, unit & 0xFFFFFF);
    std::string data;
    for (u32 i = 0; i < 80; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", 'A' + i % 26);
        data += b;
    }
    handled::History back({{TASK_PERS, INSTR_BRIDGE_MSG_RECEIVED, INSTR_BRIDGE_MSG_RECEIVED}});
    back.mark();
    static std::string written;
    written.clear();
    if (!air("play pdu " + std::string(head) + data)) {
        return 2;
    }
    wait_for(
        [] {
            written += uart_model_test_take_sent(0);
            return written.size() >= 64;
        },
        3000);
    back.watch(300);
    written += uart_model_test_take_sent(0);
    handled::Seen seen[4];
    s.back_received = back.publish(seen);
    s.back_length = static_cast<u32>(written.size());
    std::memcpy(s.back, written.data(),
                written.size() < sizeof s.back ? written.size() : sizeof s.back);
    return 0;
}

}  // namespace

TEST(BridgeBoot, ARequestLeavesAsOneUnitAndIsConfirmed) {
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(codeplug::default_text())).ended,
              sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot r = board.boot(bridge);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    EXPECT_EQ(s.active, 1u);
    std::vector<u16> ids;
    for (u16 id : handled::ids_of(s.seen, s.count, TASK_PERS)) {
        if (id == INSTR_BRIDGE_MSG_OPENED || id == INSTR_BRIDGE_MSG_STARTED ||
            id == INSTR_BRIDGE_MSG_CONFIRMED || id == INSTR_BRIDGE_MSG_OVER ||
            id == INSTR_BRIDGE_MSG_CLOSED_REQUEST) {
            ids.push_back(id);
        }
    }
    std::string text;
    for (u16 id : ids) {
        text += std::to_string(id) + " ";
    }
    EXPECT_EQ(ids, (std::vector<u16>{INSTR_BRIDGE_MSG_OPENED, INSTR_BRIDGE_MSG_STARTED,
                                     INSTR_BRIDGE_MSG_CONFIRMED, INSTR_BRIDGE_MSG_OVER}))
        << text;
    // The air simulator took the unit: the request's bytes, then the port's, as its user data.
    const std::vector<std::string> packets = air_log_lines_with(board, {"PDU packet"});
    std::string all;
    for (const std::string &line : packets) {
        all += line + "\n";
    }
    EXPECT_EQ(air_log_lines_with(board, {"PDU packet", "data=61626378797A"}).size(), 1u) << all;
}

TEST(BridgeBoot, AUnitSentBackReachesThePortNoLongerThanItsCopyArea) {
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(codeplug::default_text())).ended,
              sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot r = board.boot(bridge);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    EXPECT_EQ(s.back_received, 1u) << "the PERS task hears the unit's arrival";
    ASSERT_EQ(s.back_length, 64u) << std::string(s.back, s.back_length < 96 ? s.back_length : 96);
    std::string expected;
    for (u32 i = 0; i < 64; ++i) {
        expected += static_cast<char>('A' + i % 26);
    }
    EXPECT_EQ(std::string(s.back, 64), expected);
}
