// tests/system/encrypted_data_test.cpp: encrypted packet data leaves the booted radio on its
// conventional P25 channel. The radio is programmed with the default configuration and boots
// under the supervisor with the default air (the channel's repeater). A packet-data client in the
// PERS task stores an AES-256 traffic key and sends a unit with it: the link control asks the DSP
// for a message indicator, the cipher jobs run the keystream through the DSP's model, and call
// control's transmitter puts the packet on the air. The air log shows the packet with its
// encryption header; python3-cryptography decrypts it with the key. Then the key is erased and a
// second unit is sent with the same record: it ends failed and nothing of it reaches the air.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/cp_task.h"
#include "keys/keystore.h"
#include "net/pdnet_sap.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"
#include "tests/support/host_text.h"
#include "tests/support/task_call.h"

namespace {

constexpr u32 SAP = 34;  // a SAP nothing else opens (the IP bearer holds 4 since the boot)
constexpr u32 MFID = 0;
constexpr u16 KEY_ID = 0x0101;
constexpr u16 KEY_SLN = 12;
constexpr const char *kKeyHex = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF";
constexpr const char *kFirst = "the first unit goes out encrypted";
constexpr const char *kSecond = "the second unit must never be seen";

struct Shared {
    u32 stored;
    u32 opened;
    u32 results[2];
    u32 result_count;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_shared_at_start = shared();

const KeyRecord *g_key;  // the radio's own copy (PERS task)

void on_event(ByteBuffer *unit, u32 result) {
    Shared *s = shared();
    if (s->result_count < 2) {
        s->results[s->result_count] = result;
    }
    ++s->result_count;
    bbuf_free(unit);
}

void send_text(const char *text) {
    const u16 n = static_cast<u16>(std::strlen(text));
    ByteBuffer *unit = bbuf_alloc(n);
    bbuf_write(unit, reinterpret_cast<const u8 *>(text), n);
    pdnet_sap_send(SAP, MFID, unit, PDNET_MODE_UNCONFIRMED, 0, g_key);
}

void wait_results(u32 n) {
    for (u32 i = 0; i < 100 && shared()->result_count < n; ++i) {
        task_sleep_ms(100);
    }
}

int send_both() {
    for (u32 i = 0; i < 200 && cp_get_state() != CP_STATE_P25; ++i) {
        task_sleep_ms(100);
    }
    task_sleep_ms(2000);  // the conventional mode settles on the channel
    post_call_to_task(TASK_PERS, [] {
        u8 key[32];
        for (u32 i = 0; i < 32; ++i) {
            key[i] = static_cast<u8>(0xA0 + i);
        }
        shared()->stored = keystore_store_key(&g_key, 1, KEY_ALG_AES256, KEY_SLN, KEY_ID,
                                              KEY_LOOKUP_TRAFFIC, key, sizeof key, nullptr, 0)
                               ? 1
                               : 0;
        shared()->opened = pdnet_sap_open(SAP, MFID, TASK_PERS, on_event, nullptr);
        send_text(kFirst);
    });
    wait_results(1);
    post_call_to_task(TASK_PERS, [] {
        keystore_erase_record(g_key);
        send_text(kSecond);
    });
    wait_results(2);
    task_sleep_ms(500);
    return 0;
}

// For each encrypted packet of the air log: "MI ALGID KID CSAP PLAIN", the data after the
// encryption header decrypted with AES-256-OFB (IV: the indicator's octets 1-8 twice).
std::string decrypt_air_log(const std::string &air_log) {
    const std::string script = testing::TempDir() + std::to_string(getpid()) + "_decrypt.py";
    {
        std::ofstream out(script);
        out << "import re, sys\n"
               "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
               "key = bytes.fromhex('" << kKeyHex << "')\n" << R"(
for line in open(sys.argv[1]):
    m = re.search(r'PDU packet fmt=15 .* sap=01 .* enc mi=([0-9A-F]{18}) algid=([0-9A-F]{2}) '
                  r'kid=([0-9A-F]{4}) csap=([0-9A-F]{2}) data=([0-9A-F]*) ', line)
    if not m:
        continue
    mi = bytes.fromhex(m.group(1)); data = bytes.fromhex(m.group(5))[13:]
    d = Cipher(algorithms.AES(key), modes.OFB(mi[:8] + mi[:8])).decryptor()
    plain = d.update(data) + d.finalize()
    print(m.group(1), m.group(2), m.group(3), m.group(4), plain.hex().upper())
)";
    }
    const std::string out = python3_output("-W ignore " + script + " " + air_log);
    std::remove(script.c_str());
    return out;
}

TEST(EncryptedData, AUnitLeavesEncryptedAndOneWhoseKeyIsGoneNeverLeaves) {
    sim::BoardOptions options;
    options.air_scenario = sim::air::default_scenario();
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot boot = board.boot(send_both);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED);
    EXPECT_EQ(shared()->stored, 1u);
    EXPECT_EQ(shared()->opened, 1u);
    ASSERT_EQ(shared()->result_count, 2u);
    EXPECT_EQ(shared()->results[0], u32{PDNET_SENT});
    EXPECT_EQ(shared()->results[1], u32{PDNET_FAILED}) << "the erased key ends the request";

    const std::string log_path = board.state_dir() + "/air-log";
    const std::string log = fsclient::get_host_file(log_path);
    const std::string decrypted = decrypt_air_log(log_path);
    // One encrypted packet: a 9-octet indicator ending in 00, AES-256, the key's id, SAP 34.
    ASSERT_EQ(decrypted.size(), 18 + 1 + 2 + 1 + 4 + 1 + 2 + 1 + hex_of(kFirst).size() + 1)
        << decrypted << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_EQ(decrypted.substr(16, 2), "00");
    EXPECT_EQ(decrypted.substr(19), "84 0101 22 " + hex_of(kFirst) + "\n");
    EXPECT_EQ(log.find(hex_of(kFirst)), std::string::npos) << "the first unit never in clear";
    EXPECT_EQ(log.find(hex_of(kSecond)), std::string::npos) << "the second unit never on the air";
}

}  // namespace
