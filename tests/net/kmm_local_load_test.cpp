// tests/net/kmm_local_load_test.cpp: local key loading on the whole radio in real time. The radio
// enters local key loading (port 0 to the data-port service), a terminal's PPP peer
// (tests/net/ppp_peer.py) brings the link up on port 0's pseudo-terminal and takes the local
// key-management peer's address 192.168.0.2 on its TUN interface, and a key management facility
// (tests/net/kmf_peer.py) in the test's network namespace speaks clear key-management messages
// to the radio over UDP port 49165: hello, inventory, a key loaded in the clear and listed after,
// the configuration load and a short one refused; an inhibit the network does not allow refused.
//
// Needs root for the namespace (skips otherwise; CI runs as root).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "keys/kmm_inhibit.h"
#include "p25sig/services/svc_extfn.h"
#include "tests/net/ppp_radio.h"

#ifndef PPP_TOOLS_DIR
#error "PPP_TOOLS_DIR names tests/net"
#endif

namespace {

using namespace pppradio;

std::string tool(const char *name) { return std::string(PPP_TOOLS_DIR) + "/" + name; }

std::string hex(const std::vector<u8> &bytes) {
    std::string out;
    char b[3];
    for (u8 x : bytes) {
        std::snprintf(b, sizeof b, "%02X", x);
        out += b;
    }
    return out;
}

// The facility's lines "answer ID FORMAT DEST SOURCE NUMBER BODY" in order.
std::vector<std::string> answers(const std::string &out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("answer ", 0) == 0) {
            lines.push_back(line.substr(7));
        }
    }
    return lines;
}

TEST(KmmLocalLoad, AFacilityOnThePppLinkLoadsAKeyInTheClearAndReadsItBack) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    RadioOnPty radio(true, "", "", false, true);
    ASSERT_TRUE(radio.programmed());
    ASSERT_TRUE(RadioOnPty::until([](const Shared &s) {
        return s.keyload_entered != 0 && s.port0_service == KMM_DATA_PORT_SERVICE &&
               s.state0 == DCLIENT_OPENING;
    })) << shared()->keyload_entered << " " << shared()->port0_service << " " << shared()->state0;

    netns::Tool peer;
    ASSERT_TRUE(peer.start(peer_command(PPP_TOOLS_DIR, shared()->tty0, "")));
    ASSERT_TRUE(peer.wait_line("ipcp opened local 192.168.0.2 remote 10.77.0.2")) << peer.text();
    ASSERT_TRUE(peer.wait_line("tun pppt0 up")) << peer.text();
    ASSERT_TRUE(RadioOnPty::until([](const Shared &s) { return s.state0 == DCLIENT_UP; }));

    // A fresh AES-256 key of the test's own.
    std::random_device rd;
    std::vector<u8> key(32);
    for (u8 &b : key) {
        b = static_cast<u8>(rd());
    }
    // Modify key in the clear: decryption instruction (format 0, algorithm clear, key id 0),
    // keyset 1, AES-256, 32-byte keys, one item (format 0, storage location 0x0011, key id 0x0201).
    const std::string load = std::string("13:80:") + "00" "80" "0000" "01" "84" "20" "01" +
                             "00" "0011" "0201" + hex(key);
    const std::string cmd = netns::python() + " " + tool("kmf_peer.py") +
                            " --radio 10.77.0.2 --unit 1001 0C:80: 0D:80:FD0000000010 " +
                            load +
                            " 0D:80:FD0000000010 FD:80:98967F0690 FD:80:98967F 2>&1";
    const std::string out = netns::sh(cmd);
    const std::vector<std::string> a = answers(out);
    ASSERT_EQ(a.size(), 6u) << out;
    // Answers go to the facility from the unit (its configured RSI, field 0x1DF06) and ask for
    // no answer themselves.
    const std::string h = "00 9999999 1001 0 ";
    const std::vector<std::string> want = {
        "0C " + h + "00",                            // hello answered
        "0E " + h + "FD000000" "0000",               // no key item yet
        "1D " + h + "13" "01" "84" "0201" "00",      // the key stored: status 0 for key id 0x0201
        "0E " + h + "FD000000" "0001" "01" "0011" "84" "0201",  // and listed: keyset 1, SLN 0x11
        "FC " + h + "98967F" "0690" "00",            // the facility's RSI and window stored
        "FC " + h + "98967F" "0000" "01",            // a body cut short: refused with status 1
    };
    EXPECT_EQ(a, want) << out;
    // No key byte in what the facility was told.
    EXPECT_EQ(out.find(hex(key).substr(0, 16)), std::string::npos);
    EXPECT_FALSE(radio.ended());
}

bool event_seen(s32 line) {
    for (u32 i = 0; i < 16; ++i) {
        if (shared()->events[0][i] == line) {
            return true;
        }
    }
    return false;
}

// The radio with its PPP link up on port 0 and local key loading entered; no_kmm_inhibit: its
// network (network 1, conventional P25) takes no inhibit from key management.
struct LinkedRadio {
    explicit LinkedRadio(bool no_kmm_inhibit) : radio(true, "", "", false, true, no_kmm_inhibit) {}
    bool up() {
        if (!radio.programmed() || !RadioOnPty::until([](const Shared &s) {
                return s.keyload_entered != 0 && s.state0 == DCLIENT_OPENING;
            })) {
            return false;
        }
        return peer.start(peer_command(PPP_TOOLS_DIR, shared()->tty0, "")) &&
               peer.wait_line("tun pppt0 up") &&
               RadioOnPty::until([](const Shared &s) { return s.state0 == DCLIENT_UP; });
    }
    RadioOnPty radio;
    netns::Tool peer;
};

const std::string kHead = "00 9999999 1001 0 ";
// Message 160 from the facility: block 11 22 33, the operand, argument 0, target unit 1001.
std::string inhibit_step(const char *operand) {
    return std::string("A0:80:112233") + operand + "000000" "0003E9" "0000";
}

std::vector<u8> random_bytes(size_t n) {
    std::random_device rd;
    std::vector<u8> out(n);
    for (u8 &b : out) {
        b = static_cast<u8>(rd());
    }
    return out;
}

// key wrapped under kek (RFC 3394, python3-cryptography): the 8-byte check block, then the key.
std::string wrapped_hex(const std::vector<u8> &kek, const std::vector<u8> &key) {
    const std::string out = netns::sh(
        netns::python() +
        " -c \"import sys; from cryptography.hazmat.primitives.keywrap import aes_key_wrap; "
        "print(aes_key_wrap(bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2])).hex().upper())\" " +
        hex(kek) + " " + hex(key));
    return out.substr(0, out.find('\n'));
}

// A facility rekeys the radio on the local link: a key-encryption key goes in the clear (modify
// key, keyset 0xFF, SLN 0xF001, key id 0x1234, the item marked as a key-encryption key), then
// rekey (message 0x1E) brings a traffic key wrapped under it for keyset 1 (SLN 0x11, key id
// 0x0201). Each is answered by message 0x1D with status 0 for its key, and the inventory lists
// both places. A wrap under another key-encryption key fails its check (status 4) and stores
// nothing.
TEST(KmmLocalLoad, AFacilityRekeysTheRadioWithAKeyWrappedUnderItsKeyEncryptionKey) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    LinkedRadio r(false);
    ASSERT_TRUE(r.up()) << r.peer.text();

    const std::vector<u8> kek = random_bytes(32);
    const std::vector<u8> key = random_bytes(32);
    const std::string wrapped = wrapped_hex(kek, key);
    const std::string misfit = wrapped_hex(random_bytes(32), key);
    ASSERT_EQ(wrapped.size(), 80u) << wrapped;
    ASSERT_EQ(misfit.size(), 80u) << misfit;
    // Modify key in clear: instruction (format 0, clear, key id 0), keyset 0xFF, AES-256,
    // 32-byte keys, one item (format 0x80: a key-encryption key, SLN 0xF001, key id 0x1234).
    const std::string load_kek =
        std::string("13:80:") + "00" "80" "0000" "FF" "84" "20" "01" + "80" "F001" "1234" + hex(kek);
    // Rekey under the key-encryption key (instruction: format 0, AES-256, key id 0x1234), one
    // keyset block (instruction byte 0, keyset 1, AES-256, 40-byte wrapped keys, one item:
    // format 0, SLN 0x0011, key id 0x0201).
    const auto rekey = [](const std::string &item) {
        return std::string("1E:80:") + "00" "84" "1234" "01" + "00" "01" "84" "28" "01" +
               "00" "0011" "0201" + item;
    };
    const std::string cmd = netns::python() + " " + tool("kmf_peer.py") +
                            " --radio 10.77.0.2 --unit 1001 " + load_kek + " " + rekey(misfit) +
                            " 0D:80:FD0000000010 " + rekey(wrapped) +
                            " 0D:80:FD0000000010 2>&1";
    const std::string out = netns::sh(cmd);
    const std::vector<std::string> want = {
        "1D " + kHead + "13" "01" "84" "1234" "00",      // the key-encryption key stored
        "1D " + kHead + "1E" "01" "84" "0201" "04",      // a wrap that does not check
        "0E " + kHead + "FD000000" "0001" "FF" "F001" "84" "1234",  // the key-encryption key only
        "1D " + kHead + "1E" "01" "84" "0201" "00",      // unwrapped and stored
        "0E " + kHead + "FD000000" "0002" "FF" "F001" "84" "1234" "01" "0011" "84" "0201",
    };
    EXPECT_EQ(answers(out), want) << out;
    // No key byte in what the facility was told.
    EXPECT_EQ(out.find(hex(key).substr(0, 16)), std::string::npos);
    EXPECT_EQ(out.find(hex(kek).substr(0, 16)), std::string::npos);
    EXPECT_FALSE(r.radio.ended());
}

// Radio inhibit from the facility on the local link while the radio's network gives key
// management no inhibit (fields 0x1C830 and 0x1C831 cleared there): a block cut short is refused
// with the single byte 01 (recorded as short), a whole block naming this unit (RSI 1001) with
// operand 0x7F is refused with 01 too (recorded with its operand), and NV item 32 stays clear.
TEST(KmmLocalLoad, AnInhibitTheNetworkDoesNotAllowIsRefusedAndRecorded) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    LinkedRadio r(true);
    ASSERT_TRUE(r.up()) << r.peer.text();
    EXPECT_EQ(shared()->inhibit_nv, 0u);

    const std::string cmd = netns::python() + " " + tool("kmf_peer.py") +
                            " --radio 10.77.0.2 --unit 1001 A0:80:1122337F00 " +
                            inhibit_step("7F") + " 2>&1";
    const std::string out = netns::sh(cmd);
    EXPECT_EQ(answers(out), (std::vector<std::string>{"A1 " + kHead + "01", "A1 " + kHead + "01"}))
        << out;
    EXPECT_TRUE(RadioOnPty::until([](const Shared &) {
        return event_seen(KMM_INHIBIT_EVLOG_SHORT) && event_seen(KMM_INHIBIT_EVLOG_REFUSED);
    }, 10s));
    EXPECT_FALSE(event_seen(KMM_INHIBIT_EVLOG_ACCEPTED));
    EXPECT_EQ(shared()->network, 1u);
    EXPECT_EQ(shared()->inhibit_nv, 0u);
    EXPECT_FALSE(r.radio.ended());
}

// The radio's conventional network takes inhibit and uninhibit from key management (the
// default configuration), loaded when its channel was: message 160 with operand 0x7F is
// accepted (00, the block's first bytes, FF, the unit, the argument), the extended-function
// service obeys it (recorded) and NV item 32 holds the permanent inhibit (2). Ending a permanent
// inhibit through key management is for a test bench only: the uninhibit (0x7E) is refused with
// 01 (recorded), never acknowledged, and the radio stays inhibited.
TEST(KmmLocalLoad, AnInhibitTheNetworkAllowsInhibitsTheRadioPermanently) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    LinkedRadio r(false);
    ASSERT_TRUE(r.up()) << r.peer.text();
    EXPECT_EQ(shared()->inhibit_nv, 0u);

    std::string cmd = netns::python() + " " + tool("kmf_peer.py") +
                      " --radio 10.77.0.2 --unit 1001 " + inhibit_step("7F") + " 2>&1";
    std::string out = netns::sh(cmd);
    EXPECT_EQ(answers(out), (std::vector<std::string>{"A1 " + kHead + "00112233FF0003E90000000000"}))
        << out;
    EXPECT_TRUE(RadioOnPty::until([](const Shared &s) {
        return s.inhibit_nv == 2 && event_seen(KMM_INHIBIT_EVLOG_ACCEPTED) &&
               event_seen(SVC_EVLOG_EXTFN_ACCEPTED);
    }, 10s)) << shared()->inhibit_nv;

    cmd = netns::python() + " " + tool("kmf_peer.py") + " --radio 10.77.0.2 --unit 1001 " +
          inhibit_step("7E") + " 2>&1";
    out = netns::sh(cmd);
    EXPECT_EQ(answers(out), (std::vector<std::string>{"A1 " + kHead + "01"})) << out;
    EXPECT_TRUE(RadioOnPty::until([](const Shared &) { return event_seen(KMM_INHIBIT_EVLOG_REFUSED); },
                                  10s));
    EXPECT_EQ(shared()->inhibit_nv, 2u);
    EXPECT_FALSE(r.radio.ended());
}

}  // namespace
