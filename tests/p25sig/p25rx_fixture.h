// tests/p25sig/p25rx_fixture.h: the data-unit dispatcher in the CP task, wired to call control as
// the system wires it, against the DSP's model. The model's own answers to the receive requests
// are withheld: the test plays the DSP, confirming each start with a network identifier and each
// block request with a block, and reads back what the dispatcher asked the DSP for and which
// receive-result events it raised.
#pragma once
#include <vector>

#include "BaseLibrary/crc.h"
#include "callctl/p25sig_ops.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/trunk_link.h"
#include "platform/byteorder.h"
#include "system/wiring.h"
#include "tests/callctl/cp_fixture.h"

struct RxEvent {
    u32 event;
    uintptr_t argument;
    SignallingMessage message;  // event 5
    u8 log_count;               // event 6
};

// What the dispatcher asked the DSP: a start (command 96) or a block (97).
struct RxAsk {
    u16 command;
    u16 block_class;  // 97
    u16 deliver;      // 97
    u16 last;         // 97
    u16 value;        // 96: the parameter
    u8 trunked;       // 96
    bool operator==(const RxAsk &) const = default;
};

class P25RxTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        sys_wire_p25();
        enter_p25();
        in_cp([] {
            p25rx_reset_for_tests();
            p25rx_reset_unit_state();
            sess_set_mode_event_hook(capture);
            // A conventional channel whose receive NAC is 0x293.
            P25ChannelState *s = cp_chanstate_modify();
            s->receive_nac = 0x293;
            s->nac_override = P25_NAC_NONE;
        });
        dsp_model_knobs().withhold_opcode.set(23);
        dsp_model_knobs().withhold_opcode.set(24);
        events().clear();
        asked_from = dsp_model_requests().size();
        in_cp([] { p25rx_start_unit(); });
    }

    static std::vector<RxEvent> &events() {
        static std::vector<RxEvent> e;
        return e;
    }
    static void capture(u32 mode, u32 event, uintptr_t argument) {
        if (mode != P25RX_MODE) {
            return;
        }
        RxEvent e{event, argument, {}, 0};
        if (event == P25RX_EV_MESSAGE) {
            e.message = *reinterpret_cast<const SignallingMessage *>(argument);
        } else if (event == P25RX_EV_AIR_LOG) {
            e.log_count = reinterpret_cast<const P25UnitReport *>(argument)->count;
        }
        events().push_back(e);
    }
    static std::vector<u32> event_numbers() {
        std::vector<u32> n;
        for (const RxEvent &e : events()) {
            if (e.event != P25RX_EV_AIR_LOG) {
                n.push_back(e.event);
            }
        }
        return n;
    }
    static std::vector<SignallingMessage> messages() {
        std::vector<SignallingMessage> m;
        for (const RxEvent &e : events()) {
            if (e.event == P25RX_EV_MESSAGE) {
                m.push_back(e.message);
            }
        }
        return m;
    }

    // The DSP's side.
    void nid(u16 nac, u16 duid) {
        in_cp([nac, duid] {
            u8 rec[8];
            be16_put(rec, 1);
            be16_put(rec + 2, 0);
            be16_put(rec + 4, nac);
            be16_put(rec + 6, duid);
            dsp_rx_on_start_cnf(rec);
        });
    }
    void block(std::vector<u8> octets, u16 result = 0) {
        octets.resize(18, 0);
        in_cp([octets, result] {
            u8 rec[20];
            be16_put(rec, result);
            std::memcpy(rec + 2, octets.data(), 18);
            dsp_rx_on_block_cnf(rec);
        });
    }

    // Every start and block request since the last call.
    std::vector<RxAsk> asked() {
        std::vector<RxAsk> out;
        const auto &all = dsp_model_requests();
        for (size_t i = asked_from; i < all.size(); ++i) {
            const DspModelRequest &r = all[i];
            if (r.args.empty()) {
                continue;
            }
            const std::vector<u8> &a = r.args[0].data;
            if (r.command == 96 && a.size() >= 5) {
                out.push_back({96, 0, 0, 0, be16_get(&a[2]), a[4]});
            } else if (r.command == 97 && a.size() >= 8) {
                out.push_back({97, be16_get(&a[2]), static_cast<u16>(be16_get(&a[4]) ^ 1),
                               be16_get(&a[6]), 0, 0});
            }
        }
        asked_from = all.size();
        return out;
    }
    static RxAsk start_ask(u16 value = 0, u8 trunked = 0) { return {96, 0, 0, 0, value, trunked}; }
    static RxAsk block_ask(u16 cls, u16 deliver = 1, u16 last = 1) {
        return {97, cls, deliver, last, 0, 0};
    }

    void set_state(std::function<void(P25ChannelState &)> f) {
        in_cp([f] { f(*cp_chanstate_modify()); });
    }
    P25ChannelState chanstate() {
        P25ChannelState copy{};
        in_cp([&copy] { copy = *cp_chanstate_get(); }, 0);
        return copy;
    }

    template <typename R>
    R in_cp_value(R (*f)(void)) {
        R r{};
        in_cp([&r, f] { r = f(); }, 0);
        return r;
    }

    size_t asked_from = 0;
};

// A TSBK: octets 0 to 9 and their CRC-16.
inline std::vector<u8> tsbk(std::vector<u8> o) {
    o.resize(10, 0);
    const u16 crc = crc_crc16_ccitt(o.data(), 10);
    o.push_back(static_cast<u8>(crc >> 8));
    o.push_back(static_cast<u8>(crc));
    return o;
}
