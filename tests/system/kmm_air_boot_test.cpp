// tests/system/kmm_air_boot_test.cpp: key management over the air in the booted radio on its
// conventional P25 channel (the default configuration and air: network 1 rekeys over the air, so
// its packet-data bearer opens the SAP transport). The air plays the facility's messages to the
// unit (LLID 1001) on SAP 40 as unconfirmed packets; the radio answers on SAP 40 in confirmed
// delivery, which nobody acknowledges here (the link sends each answer a few times, then the
// exchange ends), and the air log shows what it sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "callctl/chan_ctx.h"
#include "keys/keystore.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/evlog.h"
#include "tests/support/booted.h"
#include "tests/support/trunk_boot.h"

namespace {

struct Shared {
    u32 settled;
    u32 network;
    u32 kind;
    u32 stored;
    u32 refused_in_clear[2];  // the event's id and arrival, when recorded
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// A key-management message from the facility (RSI 9,999,999) to the unit (1001) in hex: id,
// length, format, destination, source, the number (hex, sized by the format), the body and the
// MAC field.
std::string kmm(const char *id, const char *format, const std::string &number,
                const std::string &body) {
    char length[8];
    std::snprintf(length, sizeof length, "%04X",
                  static_cast<unsigned>(7 + (number.size() + body.size()) / 2));
    return std::string(id) + length + format + "0003E9" "98967F" + number + body;
}

std::vector<std::string> g_plays;

int scenario() {
    Shared &s = *shared();
    s.settled = boot_settled() && conventional_data_up() ? 1 : 0;
    if (s.settled == 0) {
        return 1;
    }
    s.network = in_task(TASK_PERS, [] { return u32{chan_get_network_index()}; });
    s.kind = in_task(TASK_PERS, [] { return u32{kmm_transport_kind()}; });
    // A traffic key of the test's own: the radio authenticates its answers over the air with it.
    s.stored = in_task(TASK_PERS, [] {
        const KeyRecord *k = nullptr;
        u8 bytes[32];
        for (u32 i = 0; i < 32; ++i) {
            bytes[i] = static_cast<u8>(0x5Bu + 0x11u * i);
        }
        const bool ok = keystore_store_key(&k, 1, KEY_ALG_AES256, 77, 0x77, KEY_KIND_TRAFFIC,
                                           bytes, 32, nullptr, 0);
        std::memset(bytes, 0, sizeof bytes);
        return ok ? 1u : 0u;
    });
    for (const std::string &play : g_plays) {
        if (!air("play pdu 280003E9" + play)) {
            return 2;
        }
        kthread_delay(25'000 / KCLOCK_TICK_MS);  // answered, resent unacknowledged, given up
    }
    in_task(TASK_PERS, [] {
        for (u32 i = 0; i < EVLOG_TEST_KEEP; ++i) {
            const EvlogTestRecord *r = evlog_test_last(i);
            if (r != nullptr && r->line == KMM_EVLOG_NO_MESSAGE_KEY) {
                shared()->refused_in_clear[0] = r->aux1;
                shared()->refused_in_clear[1] = r->aux2;
            }
        }
    });
    return 0;
}

// The user data of the first confirmed packet the radio sent on SAP 40 that begins with prefix.
std::string first_sent(const sim::Board &board, const std::string &prefix) {
    for (const std::string &l : air_log_lines_with(board, {" tx ", "PDU packet fmt=16", "sap=28"})) {
        const size_t at = l.find(" data=");
        if (at != std::string::npos && l.compare(at + 6, prefix.size(), prefix) == 0) {
            return l.substr(at + 6, l.find(' ', at + 6) - at - 6);
        }
    }
    return "";
}

}  // namespace

// A hello is answered (id 0x0C, format 0, to the facility from the unit, body 00). A modify key
// carrying its number and a MAC but sent in clear, not under a message key, is refused with a
// NAK (0x16): the refused id 0x13, the inbound number 0000 and status 2 (no key), authenticated
// (format 0x28: a 16-bit number and the AES MAC); the refusal is recorded with the id and the
// SAP transport it arrived on.
TEST(KmmAirBoot, AHelloIsAnsweredAndAKeyLoadInClearIsRefusedWithANak) {
    std::memset(shared(), 0, sizeof(Shared));
    const std::string key(64, 'A');
    g_plays = {
        kmm("0C", "80", "", ""),
        // Modify key: keyset 1, AES-256, one item in clear (SLN 0x11, key id 0x0201); the DES
        // form of the MAC field (algorithm, key id, a 4-byte MAC).
        kmm("13", "AC", "0001",
            "0080000001842001" "000011" "0201" + key + "840101" "00000000"),
    };
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board(o);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    EXPECT_EQ(s.network, 1u);
    EXPECT_EQ(s.kind, u32{KMM_TRANSPORT_SAP});
    ASSERT_EQ(s.stored, 1u);

    EXPECT_EQ(first_sent(board, "0C"), "0C00080098967F0003E900");
    const std::string nak = first_sent(board, "16");
    ASSERT_GE(nak.size(), 32u) << nak;
    EXPECT_EQ(nak.substr(0, 20), "16001A2898967F0003E9") << nak;
    EXPECT_EQ(nak.substr(24, 8), "13000002") << nak;
    EXPECT_EQ(s.refused_in_clear[0], 0x13u);
    EXPECT_EQ(s.refused_in_clear[1], u32{KMM_TRANSPORT_SAP});
}
