// tests/net/llc_rx_boot_test.cpp: packet data received by the booted radio from the air around
// it (sim/air, the default configuration's home channel through its repeater): a confirmed PDU
// addressed to the radio's unit id reaches the client registered for its SAP with its data, and
// the radio answers it on the repeater's input with a response PDU carrying ACK and the PDU's
// N(S), addressed with its own unit id. The same PDU again (a repeat whose ACK the peer missed)
// is answered again and not delivered twice.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/sess_mode.h"
#include "net/pdnet_sap.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/regs/dsp_p25.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/air/air_encode.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

constexpr u32 kRepeaterOut = 851'025'000;
constexpr u16 kNac = 0x293;
constexpr u32 kUnit = 1001;   // the default configuration's unit id
constexpr u32 kSap = 12;      // a SAP no client of the radio uses
constexpr u8 kNs = 5;

struct Shared {
    u32 step;
    u32 delivered;
    u32 length;
    u8 data[64];
    u32 responses;
    u8 response[2][12];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void on_receive(ByteBuffer *unit, u32, u32, const KeyRecord *) {
    Shared &s = *shared();
    ++s.delivered;
    s.length = bbuf_peek(unit, 0, s.data, sizeof s.data);
    pdnet_post_rx_release(unit, 0);
}
void on_event(ByteBuffer *unit, u32) { bbuf_free(unit); }

std::vector<u8> payload() {
    std::vector<u8> d(40);
    for (u32 i = 0; i < d.size(); ++i) {
        d[i] = static_cast<u8>(0x50 + i);
    }
    return d;
}

// The response PDUs the radio sent so far.
u32 count_responses(void) {
    Shared &s = *shared();
    u32 n = 0;
    for (const sim::air::AirCapture &c : sim::air::captures()) {
        if (c.duid == DSP_DUID_PDU && c.octets.size() >= 12 && (c.octets[0] & 0x1F) == 0x03) {
            if (n < 2) {
                std::memcpy(s.response[n], c.octets.data(), 12);
            }
            ++n;
        }
    }
    s.responses = n;
    return n;
}

int scenario(void) {
    Shared &s = *shared();
    if (!boot_settled() || !wait_for([] { return sess_get_active_mode() == 1; }, 5'000) ||
        !wait_for([] { return dsp_model_count_of(96) > 0; }, 5'000)) {
        return 1;
    }
    s.step = 1;
    if (pdnet_sap_open(kSap, 0, TASK_CP, on_event, on_receive) != 1) {
        return 2;
    }
    sim::air::AirDataHeader h;
    h.confirmed = true;
    h.sap = kSap;
    h.llid = kUnit;
    h.ns = kNs;
    const std::vector<u8> data = payload();
    sim::air::play(kRepeaterOut, {sim::air::air_pdu(kNac, h, data)});
    if (!wait_for([] { return shared()->delivered == 1; }, 3'000)) {
        return 3;
    }
    s.step = 2;
    if (!wait_for([] { return count_responses() >= 1; }, 3'000)) {
        return 4;
    }
    s.step = 3;
    sim::air::play(kRepeaterOut, {sim::air::air_pdu(kNac, h, data)});
    wait_for([] { return count_responses() >= 2; }, 3'000);
    kthread_delay(50);
    s.step = 4;
    return 0;
}

}  // namespace

TEST(LlcRxBoot, AConfirmedPduFromTheAirReachesItsSapAndIsAcknowledged) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::BoardOptions o;
    o.air_scenario = sim::air::scenario_dir() + "/default.air";
    std::optional<sim::Board> board;
    board.emplace(o);
    ASSERT_EQ(codeplug::program(*board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board->boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 4u) << "1: no delivery; 2: no response; 3: no second response";
    const std::vector<u8> data = payload();
    ASSERT_EQ(s.length, data.size());
    EXPECT_EQ(std::memcmp(s.data, data.data(), data.size()), 0);
    EXPECT_EQ(s.delivered, 1u) << "the repeat is answered, not delivered again";
    ASSERT_EQ(s.responses, 2u);
    for (const auto &resp : s.response) {
        EXPECT_EQ(resp[1], 0x08 | kNs) << "ACK with the PDU's N(S)";
        EXPECT_EQ(u32{resp[3]} << 16 | u32{resp[4]} << 8 | resp[5], kUnit);
        EXPECT_EQ(resp[6] & 0x7F, 0) << "no blocks";
    }
}
