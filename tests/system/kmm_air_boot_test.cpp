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
#include <random>
#include <sstream>
#include <vector>

#include "callctl/chan_ctx.h"
#include "keys/keystore.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/evlog.h"
#include "tests/support/booted.h"
#include "tests/support/host_text.h"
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
std::string g_sap;  // the SAP the plays go to when not the transport's own (hex)
std::vector<u8> g_kek;  // a key-encryption key the scenario stores first (SLN 0xF001, id 0x1234)

// The test's message key (AES-256, keyset 1, SLN 77, key id 0x0077).
std::vector<u8> message_key() {
    std::vector<u8> bytes(32);
    for (u32 i = 0; i < 32; ++i) {
        bytes[i] = static_cast<u8>(0x5Bu + 0x11u * i);
    }
    return bytes;
}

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
        std::vector<u8> bytes = message_key();
        bool ok = keystore_store_key(&k, 1, KEY_ALG_AES256, 77, 0x77, KEY_KIND_TRAFFIC,
                                     bytes.data(), 32, nullptr, 0);
        if (!g_kek.empty()) {
            ok = ok && keystore_store_key(&k, 0xFF, KEY_ALG_AES256, 0xF001, 0x1234, KEY_KIND_KEK,
                                          g_kek.data(), 32, nullptr, 0);
        }
        if (!g_sap.empty()) {
            keystore_activate_keyset(1);  // the air's decryption takes keys of the active keyset
        }
        std::fill(bytes.begin(), bytes.end(), u8{0});
        return ok ? 1u : 0u;
    });
    for (const std::string &play : g_plays) {
        const std::string sap =
            !g_sap.empty() ? g_sap : g_transport == KMM_TRANSPORT_SAP ? "28" : "04";
        if (!air("play pdu " + sap + "0003E9" + play)) {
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

// The frame header of a clear message: octets 0 and 1 zero, algorithm 0x80, key id 0, a zero
// message indicator.
const std::string kClearFrame = "0000" "80" "0000" "000000000000000000";

// An IPv4/UDP datagram in hex from the facility (192.168.0.2:49165) to the radio's address on
// the conventional bearer (10.78.0.5:49165), its payload the frame header and the message (both
// hex); no UDP checksum.
std::string datagram(const std::string &message, const std::string &frame = kClearFrame) {
    std::vector<u8> d = {0x45, 0, 0, 0, 0, 1, 0, 0, 64, 17, 0, 0, 192, 168, 0, 2, 10, 78, 0, 5,
                         0xC0, 0x0D, 0xC0, 0x0D, 0, 0, 0, 0};
    const std::string payload = frame + message;
    for (size_t i = 0; i + 1 < payload.size(); i += 2) {
        d.push_back(static_cast<u8>(std::stoul(payload.substr(i, 2), nullptr, 16)));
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

namespace {

std::string hex(const std::vector<u8> &bytes) {
    std::string out;
    char b[3];
    for (u8 x : bytes) {
        std::snprintf(b, sizeof b, "%02X", x);
        out += b;
    }
    return out;
}

// Each line of what python3 prints, with the facility's tools: `ofb KEY MI:DATA ...` gives each
// DATA through AES-256 in output-feedback mode under KEY, the 8-octet message indicator twice as
// the IV (one operation both ways); `wrap KEK KEY` gives KEY wrapped under KEK (RFC 3394).
std::vector<std::string> facility(const std::string &args) {
    const std::string script =
        "-W ignore -c \"import sys\n"
        "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
        "from cryptography.hazmat.primitives.keywrap import aes_key_wrap\n"
        "from cryptography.hazmat.primitives import cmac\n"
        "a = sys.argv[1:]\n"
        "def wrap(kek, iv, p):\n"
        "    n = len(p) // 8\n"
        "    r = [p[8 * i:8 * i + 8] for i in range(n)]\n"
        "    for j in range(6):\n"
        "        for i in range(n):\n"
        "            e = Cipher(algorithms.AES(kek), modes.ECB()).encryptor()\n"
        "            b = e.update(iv + r[i]) + e.finalize()\n"
        "            iv = (int.from_bytes(b[:8], 'big') ^ (n * j + i + 1)).to_bytes(8, 'big')\n"
        "            r[i] = b[8:]\n"
        "    return iv + b''.join(r)\n"
        "if a[0] == 'wrap':\n"
        "    print(aes_key_wrap(bytes.fromhex(a[1]), bytes.fromhex(a[2])).hex().upper())\n"
        "elif a[0] == 'mac':\n"
        "    k, m = bytes.fromhex(a[1]), bytes.fromhex(a[2])\n"
        "    c = cmac.CMAC(algorithms.AES(wrap(k, bytes(6) + len(m).to_bytes(2, 'big'), k)[8:]))\n"
        "    c.update(m)\n"
        "    print(c.finalize()[:8].hex().upper())\n"
        "else:\n"
        "    k = bytes.fromhex(a[1])\n"
        "    for x in a[2:]:\n"
        "        mi, d = x.split(':')\n"
        "        e = Cipher(algorithms.AES(k), modes.OFB(bytes.fromhex(mi[:16] * 2))).encryptor()\n"
        "        print((e.update(bytes.fromhex(d)) + e.finalize()).hex().upper())\n\" ";
    std::vector<std::string> lines;
    std::istringstream in(python3_output(script + args));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A numbered message from the facility to the unit that asks for an immediate answer and carries
// the AES MAC under the message key (format 0xA8: a 16-bit number, the 8-byte MAC and its trailer:
// length 8, algorithm 0x84, key id 0x0077, MAC format 0x40). The MAC covers the message with its
// trailer and without the MAC; the length field counts the MAC.
std::string numbered(const char *id, u16 number, const std::string &body) {
    const std::string trailer = "08" "84" "0077" "40";
    char head[32];
    std::snprintf(head, sizeof head, "%s%04X" "A8" "0003E9" "98967F" "%04X", id,
                  static_cast<unsigned>(7 + 2 + body.size() / 2 + 8 + 5), number);
    const std::string covered = head + body + trailer;
    const std::vector<std::string> mac = facility("mac " + hex(message_key()) + " " + covered);
    return std::string(head) + body + (mac.empty() ? "" : mac[0]) + trailer;
}

// The facility's message under the message key (algorithm 0x84, key id 0x0077) with the message
// indicator mi (16 hex digits; the ninth octet is 0), as the datagram to play.
std::string under_message_key(const std::string &message, const std::string &mi) {
    const std::vector<std::string> c = facility("ofb " + hex(message_key()) + " " + mi + ":" + message);
    return datagram(c.empty() ? "" : c[0], "0000" "84" "0077" + mi + "00");
}

// What the radio sent the facility on SAP 4, each IP packet once (an unacknowledged answer goes
// out again), its key-management frame deciphered under the message key: the message, or "clear"
// or "key" and the frame header for a frame under no key or another key.
std::vector<std::string> answers_of(const sim::Board &board) {
    std::vector<std::string> frames;
    for (const std::string &l : air_log_lines_with(board, {" tx ", "PDU packet fmt=16", "sap=04"})) {
        const size_t at = l.find(" data=");
        if (at == std::string::npos) {
            continue;
        }
        std::string data = l.substr(at + 6, l.find(' ', at + 6) - at - 6);
        // The IP header's total length: the blocks' pad octets follow it.
        const size_t ip_length = data.size() >= 8 ? std::stoul(data.substr(4, 4), nullptr, 16) : 0;
        data = data.substr(0, 2 * ip_length);
        if (data.size() > 84 && (frames.empty() || frames.back() != data.substr(56))) {
            frames.push_back(data.substr(56));
        }
    }
    std::string args = "ofb " + hex(message_key());
    std::vector<std::string> out;
    for (const std::string &f : frames) {
        if (f.compare(4, 6, "840077") == 0) {
            args += " " + f.substr(10, 16) + ":" + f.substr(28);
            out.push_back("");
        } else {
            out.push_back((f.compare(4, 2, "80") == 0 ? "clear " : "key ") + f.substr(0, 28));
        }
    }
    const std::vector<std::string> plain = facility(args);
    size_t next = 0;
    for (std::string &o : out) {
        if (o.empty()) {
            o = next < plain.size() ? plain[next++] : "?";
        }
    }
    return out;
}

// True when the message (hex) ends with an 8-byte AES MAC and its trailer under the message key,
// and the MAC is the facility's own over the rest.
bool authenticated(const std::string &message) {
    if (message.size() < 26 || message.substr(message.size() - 10) != "0884007740") {
        return false;
    }
    const std::string mac = message.substr(message.size() - 26, 16);
    const std::string covered = message.substr(0, message.size() - 26) + "0884007740";
    const std::vector<std::string> want = facility("mac " + hex(message_key()) + " " + covered);
    return !want.empty() && want[0] == mac;
}

std::string nv_item(sim::Board &board, const char *item) {
    const std::string image = board.state_dir() + "/flash.img";
    std::vector<const char *> args = {"fsinspect", image.c_str(), "nv", item};
    testing::internal::CaptureStdout();
    EXPECT_EQ(fsinspect::run(static_cast<int>(args.size()), const_cast<char **>(args.data())), 0);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// The facility's IP session over the conventional bearer, its messages under the message key and
// numbered with a MAC: a hello; a modify key and a rekey, each carrying a traffic key wrapped under
// the radio's key-encryption key, both stored (status 0 for their key ids); the inventory lists
// every key; the facility's RSI and message-number window are stored (a new RSI and the window
// kept across a restart); a body cut short before its MAC is refused with status 1, not filled
// from the MAC's trailer.
// Every answer goes back under the message key, the numbered ones with the inbound number and a
// MAC the facility checks; no key byte is in what the facility was told.
TEST(KmmAirBoot, TheFacilitysIpSessionLoadsAndRekeysUnderTheMessageKey) {
    std::memset(shared(), 0, sizeof(Shared));
    std::random_device rd;
    std::vector<u8> first(32);
    std::vector<u8> second(32);
    g_kek.assign(32, 0);
    for (std::vector<u8> *v : {&g_kek, &first, &second}) {
        for (u8 &b : *v) {
            b = static_cast<u8>(rd());
        }
    }
    const std::vector<std::string> w1 = facility("wrap " + hex(g_kek) + " " + hex(first));
    const std::vector<std::string> w2 = facility("wrap " + hex(g_kek) + " " + hex(second));
    ASSERT_TRUE(!w1.empty() && w1[0].size() == 80u && !w2.empty() && w2[0].size() == 80u);
    g_transport = KMM_TRANSPORT_KMF_NET;
    // Modify key: instruction (format 0, AES-256, the key-encryption key's id 0x1234), keyset 1,
    // AES-256, 40-byte wrapped keys, one item (format 0, SLN 0x0011, key id 0x0201). Rekey: the
    // same instruction and one keyset block for SLN 0x0012, key id 0x0202.
    g_plays = {
        under_message_key(kmm("0C", "80", "", ""), "0102030405060708"),
        under_message_key(numbered("13", 1, "00" "84" "1234" "01" "84" "28" "01" "00" "0011" "0201" + w1[0]),
                          "1112131415161718"),
        under_message_key(numbered("1E", 2, "00" "84" "1234" "01" "00" "01" "84" "28" "01" "00" "0012" "0202" + w2[0]),
                          "2122232425262728"),
        under_message_key(numbered("0D", 3, "FD0000000010"), "3132333435363738"),
        under_message_key(numbered("FD", 4, "98967F0690"), "4142434445464748"),
        under_message_key(numbered("FD", 5, "98967F"), "5152535455565758"),
        under_message_key(numbered("FD", 6, "98967E0690"), "6162636465666768"),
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
    g_kek.clear();
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->stored, 1u);

    // Numbered answers: format 0x28 (a 16-bit number, the AES MAC), to the facility from the unit,
    // the inbound number; then the body, the MAC and its trailer.
    const std::string to = "2898967F0003E9";
    const std::vector<std::string> want = {
        "0C" "0008" "00" "98967F0003E9" "00",                        // hello answered
        "1D" "001C" + to + "0001" "13" "01" "84" "0201" "00",         // the wrapped key stored
        "1D" "001C" + to + "0002" "1E" "01" "84" "0202" "00",         // and the rekeyed one
        // The inventory: four keys (keyset, SLN, algorithm, key id): the message key, the
        // key-encryption key and both new ones.
        "0E" "0034" + to + "0003" "FD000000" "0004" "01004D840077" "FFF001841234" "010011840201"
            "010012840202",
        "FC" "001C" + to + "0004" "98967F" "0690" "00",               // RSI and window stored
        "FC" "001C" + to + "0005" "98967F" "0000" "01",               // cut short: status 1
        "FC" "001C" + to + "0006" "98967E" "0690" "00",               // a new facility RSI
    };
    const std::vector<std::string> got = answers_of(board);
    std::string all;
    for (const std::string &g : got) {
        all += g + "\n";
    }
    ASSERT_EQ(got.size(), want.size()) << all;
    EXPECT_EQ(got[0], want[0]);
    for (size_t i = 1; i < want.size(); ++i) {
        EXPECT_EQ(got[i].substr(0, want[i].size()), want[i]) << all;
        EXPECT_EQ(got[i].size(), want[i].size() + 26) << got[i];
        EXPECT_TRUE(authenticated(got[i])) << got[i];
    }
    for (const std::vector<u8> *key : {&first, &second}) {
        EXPECT_EQ(all.find(hex(*key).substr(0, 16)), std::string::npos);
    }

    // The facility's new RSI and the window are kept across the restart (NV items 10 and 11; the
    // configured RSI, the same as the first message's, needs no item of its own).
    const sim::Boot again = board.boot([] { return boot_settled() ? 0 : 1; });
    ASSERT_EQ(again.ended, sim::Ended::RETURNED) << boot_end_name(again.ended);
    EXPECT_NE(nv_item(board, "10").find("00 98 96 7E"), std::string::npos) << nv_item(board, "10");
    EXPECT_NE(nv_item(board, "11").find(": 06 90"), std::string::npos) << nv_item(board, "11");
}

namespace {

// The facility's message on SAP 41 over the air: the packet's encryption header (the message
// indicator mi, 16 hex digits and a zero octet; algorithm 0x84; key id 0x0077; SAP 40) and the
// message under the message key, to the unit.
std::string on_sap41(const std::string &message, const std::string &mi) {
    const std::vector<std::string> c =
        facility("ofb " + hex(message_key()) + " " + mi + ":" + message);
    return mi + "00" "84" "0077" "28" + (c.empty() ? "" : c[0]);
}

}  // namespace

// Over the air the facility's messages come on SAP 41, each packet under the message key (the
// keyset in use), numbered and with a MAC: a modify key carrying a key wrapped under the radio's
// key-encryption key is stored (status 0) and the inventory lists it.
TEST(KmmAirBoot, OverTheAirTheFacilityLoadsAWrappedKeyUnderTheMessageKey) {
    std::memset(shared(), 0, sizeof(Shared));
    std::random_device rd;
    std::vector<u8> key(32);
    g_kek.assign(32, 0);
    for (std::vector<u8> *v : {&g_kek, &key}) {
        for (u8 &b : *v) {
            b = static_cast<u8>(rd());
        }
    }
    const std::vector<std::string> w = facility("wrap " + hex(g_kek) + " " + hex(key));
    ASSERT_TRUE(!w.empty() && w[0].size() == 80u);
    g_transport = KMM_TRANSPORT_SAP;
    g_sap = "01";
    g_plays = {
        on_sap41(numbered("13", 1, "00" "84" "1234" "01" "84" "28" "01" "00" "0011" "0201" + w[0]),
                 "1112131415161718"),
        on_sap41(numbered("0D", 2, "FD0000000010"), "3132333435363738"),
    };
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board(o);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    g_sap = "";
    g_kek.clear();
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->stored, 1u);

    // The answers go back on SAP 40 in confirmed delivery, numbered and authenticated.
    const std::string stored = first_sent(board, "1D");
    EXPECT_EQ(stored.substr(0, 36), "1D001C2898967F0003E90001" "13" "01" "84" "0201" "00") << stored;
    EXPECT_TRUE(authenticated(stored)) << stored;
    const std::string inventory = first_sent(board, "0E");
    EXPECT_EQ(inventory.substr(0, 24), "0E002E2898967F0003E90002") << inventory;
    EXPECT_NE(inventory.find("010011840201"), std::string::npos) << inventory;
    EXPECT_TRUE(authenticated(inventory)) << inventory;
    EXPECT_EQ(stored.find(hex(key).substr(0, 16)), std::string::npos);
}
