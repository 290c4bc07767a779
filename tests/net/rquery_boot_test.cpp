// tests/net/rquery_boot_test.cpp: remote queries to the booted radio from the air around it (sim/air,
// the default configuration's home channel through its repeater): a query for the radio's state
// on SAP 49 under the maker's id is answered on the repeater's input to the controller unit (NV
// item 35's default, 666); a query that names a new controller makes the next answer go there; a
// controller-id query from a unit that names itself (extended addressing) is answered to that unit.
// The terminal on the serial command interface (serial port 1, its far side a test buffer) types
// 'b' with a query for another unit: the query goes on the air to that unit, and the unit's answer
// comes back to the terminal as a 'b' frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "callctl/p25_air.h"
#include "callctl/sess_mode.h"
#include "net/pdnet_sap.h"
#include "net/rquery.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/dsp_p25.h"
#include "sim/air/air.h"
#include "sim/air/air_encode.h"
#include "serial/sci_frame.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

constexpr u32 kRepeaterOut = 851'025'000;
constexpr u16 kNac = 0x293;
constexpr u32 kUnit = 1001;  // the default configuration's unit id
constexpr u32 kAsker = 4321;

struct Shared {
    u32 step;
    u32 answers;
    u32 to[3];      // the first header's LLID: the destination
    u8 first[3];    // its format octet
    u8 mfid[3];
    u8 data[3][7];  // the data block's first octets
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

u32 llid_of(const std::vector<u8> &o) { return u32{o[3]} << 16 | u32{o[4]} << 8 | o[5]; }

// The radio's SAP 49 answers on the air so far: the header addresses the destination with
// extended addressing (SAP 31), the second header names SAP 49 and the radio, then the data.
u32 count_answers(void) {
    Shared &s = *shared();
    const std::vector<sim::air::AirCapture> &c = sim::air::captures();
    u32 n = 0;
    for (size_t i = 0; i + 2 < c.size(); ++i) {
        const std::vector<u8> &h = c[i].octets;
        const std::vector<u8> &x = c[i + 1].octets;
        if (c[i].duid != DSP_DUID_PDU || h.size() != 12 || (h[1] & 0x3F) != 0x1F ||
            x.size() != 12 || (x[1] & 0x3F) != RQUERY_SAP || llid_of(x) != kUnit ||
            c[i + 2].octets.size() < 7) {
            continue;
        }
        if (n < 3) {
            s.to[n] = llid_of(h);
            s.first[n] = h[0];
            s.mfid[n] = h[2];
            std::memcpy(s.data[n], c[i + 2].octets.data(), 7);
        }
        ++n;
    }
    s.answers = n;
    return n;
}

void query(const std::vector<u8> &unit, u32 from = 0) {
    sim::air::AirDataHeader h;
    h.sap = RQUERY_SAP;
    h.mfid = MAKER_MFID;
    h.llid = kUnit;
    h.source = from;
    sim::air::play(kRepeaterOut, {sim::air::air_pdu(kNac, h, unit)});
}

int scenario(void) {
    Shared &s = *shared();
    if (!boot_settled() || !wait_for([] { return sess_get_active_mode() == 1; }, 5'000) ||
        !wait_for([] { return dsp_model_count_of(96) > 0; }, 5'000)) {
        return 1;
    }
    s.step = 1;
    if (!wait_for([] { return pdnet_sap_find(RQUERY_SAP, MAKER_MFID, nullptr) != 0; }, 5'000)) {
        return 4;
    }
    query({0, 0, 0});
    if (!wait_for([] { return count_answers() >= 1; }, 5'000)) {
        return 2;
    }
    s.step = 2;
    query({0, 1, 4, 0, 0, 0x04, 0xD2});  // a new controller (the asker, unnamed here, hears nothing)
    kthread_delay(1000);
    query({1, 5, 0});  // any group-1 query: 0x81/0 with 0, to the controller
    if (!wait_for([] { return count_answers() >= 2; }, 5'000)) {
        return 3;
    }
    s.step = 3;
    query({0, 1, 0}, kAsker);  // the controller id, asked by a unit that names itself
    if (!wait_for([] { return count_answers() >= 3; }, 5'000)) {
        return 5;
    }
    s.step = 4;
    return 0;
}

}  // namespace

TEST(RqueryBoot, QueriesFromTheAirAreAnsweredUnconfirmedUnderTheMakersId) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::BoardOptions o;
    o.air_scenario = sim::air::scenario_dir() + "/default.air";
    std::optional<sim::Board> board;
    board.emplace(o);
    ASSERT_EQ(codeplug::program(*board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board->boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 4u) << "1: no answer to the first query; 2: none to the second; 3: none to "
                             "the asking unit";
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(s.first[i] & 0x1F, 0x15) << "unconfirmed";
        EXPECT_EQ(s.mfid[i], MAKER_MFID);
    }
    // To the controller (NV item 35's default, 666): 0x80/0 with the value 1.
    EXPECT_EQ(s.to[0], 666u);
    EXPECT_EQ(std::vector<u8>(s.data[0], s.data[0] + 7), (std::vector<u8>{0x80, 0, 4, 0, 0, 0, 1}));
    // The next answer goes to the controller the query named.
    EXPECT_EQ(s.to[1], 1234u);
    EXPECT_EQ(std::vector<u8>(s.data[1], s.data[1] + 4), (std::vector<u8>{0x81, 0, 1, 0}));
    // The controller-id answer goes to the unit that asked: 0x80/1 with the id (1234).
    EXPECT_EQ(s.to[2], kAsker);
    EXPECT_EQ(std::vector<u8>(s.data[2], s.data[2] + 7), (std::vector<u8>{0x80, 1, 4, 0, 0, 0x04, 0xD2}));
}

namespace {

constexpr unsigned kSciUnit = 0;  // serial port 1 is UART unit 0
constexpr u32 kPeer = 1234;
constexpr u32 kPeersController = 777;

struct Terminal {
    u32 step;
    u32 query_to;  // the destination of the query the terminal typed
    u8 query[3];   // its first data octets
    char got[160];  // what the terminal received after its 'b'
};
Terminal *terminal() { return shared_page<Terminal>(); }
Terminal *const g_terminal_at_start = terminal();

std::string with_sum(const std::string &text) {
    unsigned sum = 0;
    for (unsigned char c : text) {
        sum += c;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return text + hex;
}

// The 'b' frame of a text: its length in two hex digits, the text and the checksum, then CR.
std::string b_frame(const std::string &text) {
    char length[3];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(text.size()));
    return with_sum("b" + std::string(length) + text) + "\r";
}

// The default configuration with the serial command interface record switched on.
std::string sci_configuration() {
    std::string text = codeplug::default_text();
    text.replace(text.find("    34 = 0 "), 11, "    34 = 1 ");
    return text;
}

// The first SAP 49 data unit the radio sent to the peer (extended addressing, as the answers).
bool query_to_the_peer(void) {
    const std::vector<sim::air::AirCapture> &c = sim::air::captures();
    for (size_t i = 0; i + 2 < c.size(); ++i) {
        const std::vector<u8> &h = c[i].octets;
        const std::vector<u8> &x = c[i + 1].octets;
        if (c[i].duid == DSP_DUID_PDU && h.size() == 12 && (h[1] & 0x3F) == 0x1F &&
            llid_of(h) == kPeer && x.size() == 12 && (x[1] & 0x3F) == RQUERY_SAP &&
            c[i + 2].octets.size() >= 3) {
            terminal()->query_to = llid_of(h);
            std::memcpy(terminal()->query, c[i + 2].octets.data(), 3);
            return true;
        }
    }
    return false;
}

int terminal_round_trip(void) {
    Terminal &t = *terminal();
    if (!boot_settled() || !wait_for([] { return sess_get_active_mode() == 1; }, 5'000) ||
        !wait_for([] { return pdnet_sap_find(RQUERY_SAP, MAKER_MFID, nullptr) != 0; }, 5'000) ||
        !wait_for([] { return sci_started() != 0; }, 20'000)) {
        return 1;
    }
    t.step = 1;
    std::string got;
    // The query for the peer's controller id; the interface answers the frame with its prompt.
    const std::string line = b_frame("1234,0,1,0,");
    uart_model_test_inject(kSciUnit, line.data(), line.size());
    if (!wait_for([] { return query_to_the_peer(); }, 5'000)) {
        return 2;
    }
    t.step = 2;
    sim::air::AirDataHeader h;
    h.sap = RQUERY_SAP;
    h.mfid = MAKER_MFID;
    h.llid = kUnit;
    h.source = kPeer;
    const std::vector<u8> unit = {0x80, 1, 4, 0, 0, kPeersController >> 8, kPeersController & 0xFF};
    sim::air::play(kRepeaterOut, {sim::air::air_pdu(kNac, h, unit)});
    const std::string answer = b_frame("1234,0,1,3a,777");
    wait_for([&] {
        got += uart_model_test_take_sent(kSciUnit);
        return got.find(answer) != std::string::npos;
    }, 5'000);
    std::snprintf(t.got, sizeof t.got, "%s", got.c_str());
    t.step = 3;
    return 0;
}

TEST(RqueryBoot, TheTerminalsQueryGoesOnTheAirAndItsAnswerComesBackAsABLine) {
    std::memset(terminal(), 0, sizeof(Terminal));
    sim::BoardOptions o;
    o.uarts[kSciUnit] = {UartFarKind::TEST};
    o.air_scenario = sim::air::scenario_dir() + "/default.air";
    std::optional<sim::Board> board;
    board.emplace(o);
    ASSERT_EQ(codeplug::program(*board, codeplug::images_of(sci_configuration())).ended,
              sim::Ended::RETURNED);
    const sim::Boot r = board->boot(terminal_round_trip);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Terminal &t = *terminal();
    ASSERT_EQ(t.step, 3u) << "1: the query never reached the air";
    EXPECT_EQ(t.query_to, kPeer);
    EXPECT_EQ(std::vector<u8>(t.query, t.query + 3), (std::vector<u8>{0, 1, 0}));
    // The typed frame is answered by the prompt; the peer's answer follows as a 'b' frame with
    // the peer, group, kind, the text's length and the text, and the prompt again.
    const std::string got = t.got;
    EXPECT_EQ(got.substr(got.size() >= 2 ? got.size() - 2 : 0), "\r.") << got;
    EXPECT_NE(got.find(b_frame("1234,0,1,3a,777") + "."), std::string::npos) << got;
}

}  // namespace
