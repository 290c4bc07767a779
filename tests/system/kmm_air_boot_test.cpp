// tests/system/kmm_air_boot_test.cpp: key management over the air in the booted radio on its
// conventional P25 channel (the default configuration and air: network 1 rekeys over the air, so
// its packet-data bearer opens the SAP transport). The air plays the facility's messages to the
// unit (LLID 1001) as unconfirmed packets: on SAP 40, or as UDP datagrams on SAP 4 to the
// facility's IP session over the network's bearer. The radio answers in confirmed delivery,
// which nobody acknowledges here (the link sends each answer a few times, then the exchange
// ends), and the air log shows what it sent.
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
u32 g_transport = KMM_TRANSPORT_SAP;  // the key-management transport the scenario opens

int scenario() {
    Shared &s = *shared();
    s.settled = boot_settled() && conventional_data_up() ? 1 : 0;
    if (s.settled == 0) {
        return 1;
    }
    s.network = in_task(TASK_PERS, [] { return u32{chan_get_network_index()}; });
    if (g_transport == KMM_TRANSPORT_KMF_NET) {
        // The facility's IP session over the network's bearer in place of the SAPs the
        // rekeying bearer opened.
        in_task(TASK_PERS, [] {
            kmm_transport_close();
            kmm_transport_open(KMM_TRANSPORT_KMF_NET, static_cast<u16>(shared()->network));
        });
        kthread_delay(2000 / KCLOCK_TICK_MS);
    }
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
        if (!air(std::string(g_transport == KMM_TRANSPORT_SAP ? "play pdu 28" : "play pdu 04") +
                 "0003E9" + play)) {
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

// The user data of the first confirmed packet the radio sent on the SAP (two hex digits) whose
// data holds prefix at offset (hex digits).
std::string first_sent(const sim::Board &board, const std::string &prefix, const char *sap = "28",
                       size_t offset = 0) {
    const std::string on_sap = std::string("sap=") + sap;
    for (const std::string &l :
         air_log_lines_with(board, {" tx ", "PDU packet fmt=16", on_sap.c_str()})) {
        const size_t at = l.find(" data=");
        if (at == std::string::npos) {
            continue;
        }
        const std::string data = l.substr(at + 6, l.find(' ', at + 6) - at - 6);
        if (data.size() >= offset + prefix.size() &&
            data.compare(offset, prefix.size(), prefix) == 0) {
            return data;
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

namespace {

// An IPv4/UDP datagram in hex from the facility (192.168.0.2:49165) to the radio's address on
// the conventional bearer (10.78.0.5:49165), its payload a clear frame (octets 0 and 1 zero,
// algorithm 0x80, key id 0, a zero message indicator) and the message; no UDP checksum.
std::string datagram(const std::string &message) {
    std::vector<u8> d = {0x45, 0, 0, 0, 0, 1, 0, 0, 64, 17, 0, 0, 192, 168, 0, 2, 10, 78, 0, 5,
                         0xC0, 0x0D, 0xC0, 0x0D, 0, 0, 0, 0};
    const std::vector<u8> frame = {0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    d.insert(d.end(), frame.begin(), frame.end());
    for (size_t i = 0; i + 1 < message.size(); i += 2) {
        d.push_back(static_cast<u8>(std::stoul(message.substr(i, 2), nullptr, 16)));
    }
    d[2] = static_cast<u8>(d.size() >> 8);
    d[3] = static_cast<u8>(d.size());
    d[24] = static_cast<u8>((d.size() - 20) >> 8);
    d[25] = static_cast<u8>(d.size() - 20);
    u32 sum = 0;
    for (size_t i = 0; i < 20; i += 2) {
        sum += static_cast<u32>(d[i] << 8 | d[i + 1]);
    }
    while (sum > 0xFFFF) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    d[10] = static_cast<u8>(~sum >> 8);
    d[11] = static_cast<u8>(~sum);
    std::string out;
    char b[3];
    for (u8 x : d) {
        std::snprintf(b, sizeof b, "%02X", x);
        out += b;
    }
    return out;
}

}  // namespace

// The facility's IP session (transport 3) over the conventional network's packet-data bearer
// (address resolution off, so the radio sends to the facility's address without asking the
// air for its link id): the datagrams reach the radio as IP on SAP 4 and its answers leave the
// same way in confirmed delivery. A hello goes back in a clear frame from 10.78.0.5:49165 to
// 192.168.0.2:49165; a modify key in clear is refused and recorded with the session's transport,
// its NAK framed under the radio's message key (algorithm 0x84, key id 0x0077).
TEST(KmmAirBoot, TheFacilitysIpSessionOverTheConventionalBearerAnswersAndRefusesAKeyInClear) {
    std::memset(shared(), 0, sizeof(Shared));
    g_transport = KMM_TRANSPORT_KMF_NET;
    const std::string key(64, 'A');
    g_plays = {
        datagram(kmm("0C", "80", "", "")),
        datagram(kmm("13", "AC", "0001",
                     "0080000001842001" "000011" "0201" + key + "840101" "00000000")),
    };
    std::string text = codeplug::default_text();
    const std::string address = "    44 = 10, 78, 0, 5\n";
    ASSERT_NE(text.find(address), std::string::npos);
    text.insert(text.find(address) + address.size(), "    59 = 1\n");
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board(o);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    g_transport = KMM_TRANSPORT_SAP;
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    EXPECT_EQ(s.kind, u32{KMM_TRANSPORT_KMF_NET});
    ASSERT_EQ(s.stored, 1u);

    // IP header (20 octets), UDP header (8), the frame (14), then the message.
    const std::string hello = first_sent(board, "0C", "04", 84);
    ASSERT_FALSE(hello.empty());
    EXPECT_EQ(hello.substr(24, 16), "0A4E0005C0A80002") << hello;
    EXPECT_EQ(hello.substr(40, 8), "C00DC00D") << hello;
    EXPECT_EQ(hello.substr(56, 28), "0000800000" "000000000000000000") << hello;
    EXPECT_EQ(hello.substr(84), "0C00080098967F0003E900") << hello;
    EXPECT_FALSE(first_sent(board, "0000840077", "04", 56).empty());
    EXPECT_EQ(s.refused_in_clear[0], 0x13u);
    EXPECT_EQ(s.refused_in_clear[1], u32{KMM_TRANSPORT_KMF_NET});
}
