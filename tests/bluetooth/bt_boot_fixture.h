// tests/bluetooth/bt_boot_fixture.h: booting the radio with the Bluetooth controller's model on
// serial port 1 and the kit's virtual peers, and bringing the Bluetooth layer and the service
// interface up from a scenario (the application's part, done by hand).
#pragma once
#include <cstring>
#include <functional>

#include "bluetooth/asi_core.h"
#include "bluetooth/asi_gap.h"
#include "bluetooth/bt_start.h"
#include "bluetooth/btapp_mgr.h"
#include "bluetooth/btlist.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "platform/btkit/btkit_peers.h"
#include "platform/hw/btctl_model.h"
#include "runtime/identity.h"
#include "runtime/task.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace btboot {

constexpr u8 kAddress[6] = {0x00, 0x1B, 0xDC, 0x0F, 0x10, 0x20};

// The peers of the tests.
constexpr u64 kHeadset = 0x0000A0B0C0D00001ULL;
constexpr u64 kHfpOnly = 0x0000A0B0C0D00002ULL;
constexpr u64 kHfpHsp = 0x0000A0B0C0D00003ULL;
constexpr u64 kData = 0x0000A0B0C0D00004ULL;
constexpr u64 kPinPeer = 0x0000A0B0C0D00005ULL;
constexpr u64 kFailing = 0x0000A0B0C0D00006ULL;

// The PIN the PIN-asking peer wants (made by the test).
inline const char *test_pin() { return "4821"; }

inline void add_peers() {
    btkit_peers_reset();
    auto add = [](u64 a, const char *name, bool hsp, bool hfp, bool spp, const char *pin,
                  u8 fail) {
        BtKitPeer p;
        p.address = a;
        std::snprintf(p.name, sizeof p.name, "%s", name);
        p.hsp = hsp;
        p.hfp = hfp;
        p.spp = spp;
        p.pin = pin;
        p.pair_fail = fail;
        btkit_peer_add(p);
    };
    add(kHeadset, "Headset A", true, false, false, nullptr, 0);
    add(kHfpOnly, "Handsfree B", false, true, false, nullptr, 0);
    add(kHfpHsp, "Handsfree C", true, true, false, nullptr, 0);
    add(kData, "Terminal D", false, false, true, nullptr, 0);
    add(kPinPeer, "Pin E", true, false, false, test_pin(), 0);
    add(kFailing, "Failing F", true, false, false, nullptr, 7);
}

inline BtCtlFaultKnob &knob() {
    static BtCtlFaultKnob k;
    return k;
}

inline void models_ready() {
    add_peers();
    btctl_model_set_fault(knob());
}

inline sim::BoardOptions options(u16 manufacturer = 15) {
    sim::BoardOptions o;
    o.bt_controller = true;
    o.bt_options.manufacturer = manufacturer;
    std::memcpy(o.bt_options.address, kAddress, 6);
    o.models_ready = models_ready;
    return o;
}

// Runs in a scenario: starts the layer and registers a client; the local address, 0 on failure.
inline u64 bring_up(const char *name = "P25") {
    static AsiRequest start, reg;
    static volatile u32 done;
    static volatile u64 address;
    static const char *n;
    n = name;
    done = 0;
    address = 0;
    board_set_bt_address(kAddress);
    in_task(TASK_PERS, [] {
        bt_start(&start, [](AsiRequest *, u8, const AsiValues *v) {
            if (v->u0 != 0) {
                done = 2;
                return;
            }
            bt_register_client(&reg, [](AsiRequest *, u8, const AsiValues *rv) {
                address = rv->address;
                done = 1;
            }, n);
        });
    });
    wait_for([] { return done != 0; }, 30'000);
    return address;
}

// Runs body in the PERS task and waits until *flag is set (by a completion) or ms pass.
inline bool in_pers_until(std::function<void()> body, volatile u32 *flag, u32 ms) {
    static std::function<void()> *b;
    b = &body;
    *flag = 0;
    in_task(TASK_PERS, [] { (*b)(); });
    return wait_for([&] { return *flag != 0; }, ms);
}


// A request of the UI to the Bluetooth application (0x1D23): code, argument and an optional
// text, as the panel sends it; then a few ms for the PERS task to take it.
inline void ui_request(u32 code, u8 arg, const char *text = nullptr) {
    alignas(8) static u8 m[64];
    std::memset(m, 0, sizeof m);
    const u32 length = 18 + (text != nullptr ? static_cast<u32>(std::strlen(text)) + 1 : 0);
    const TaskMessage head{static_cast<u16>(length), BTAPP_MSG_UI_REQUEST, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    be32_put(m + 12, code);
    m[16] = arg;
    if (text != nullptr) {
        std::memcpy(m + 18, text, std::strlen(text) + 1);
    }
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
    kthread_delay(5);
}

// The user picks the visible device of that name (in the PERS task).
inline void select_named(const char *name) {
    static const char *n;
    n = name;
    in_task(TASK_PERS, [] {
        for (u32 i = 0; i < btlist_count_available(); ++i) {
            if (std::strcmp(btlist_nth_available(i)->name, n) == 0) {
                btapp_select_visible(i);
                return;
            }
        }
    });
    kthread_delay(10);
}

}  // namespace btboot
