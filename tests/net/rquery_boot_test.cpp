// tests/net/rquery_boot_test.cpp: remote queries to the booted radio from the air around it (sim/air,
// the default configuration's home channel through its repeater): a query for the radio's state
// on SAP 49 under the maker's id is answered on the repeater's input to the controller unit (NV
// item 35's default, 666); a query that names a new controller makes the next answer go there; a
// controller-id query from a unit that names itself (extended addressing) is answered to that unit.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "callctl/p25_air.h"
#include "callctl/sess_mode.h"
#include "net/pdnet_sap.h"
#include "net/rquery.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/dsp_p25.h"
#include "sim/air/air.h"
#include "sim/air/air_encode.h"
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
