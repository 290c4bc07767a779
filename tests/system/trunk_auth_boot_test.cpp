// tests/system/trunk_auth_boot_test.cpp: the booted radio on the default configuration's trunked
// network (channel 2, network 2, unit id 1001) among the air's trunked sites, each demanding
// authentication at registration:
// - the radio holds an authentication key for its identity (the test makes one); the site's
//   AUTH_DMD reaches the responder, whose two cipher jobs run on the DSP model, and the radio's
//   AUTH_RSP (ISP 0x38) carries the 4 octets python3-cryptography computes from key, seed and
//   challenge; the site finds them right, accepts the registration and the radio affiliates;
// - a site that withholds its verdict: the response is repeated until the request queue gives
//   it up; the exchange goes on waiting for the verdict and ends unanswered (10) when the
//   verdict's 15 s pass, unauthenticated, and the radio does not register there;
// - no key byte appears in the air log or the DSP trace.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "callctl/cp_auth.h"
#include "keys/keystore.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/supervisor.h"
#include "tests/support/host_text.h"
#include "tests/support/trunk_boot.h"

namespace {

constexpr u32 kUnitId = 1001;
constexpr u16 kSystemId = 0x123;
constexpr u32 kWacn = 0xBEE00;

struct Shared {
    u32 step;
    u8 key[16];
    u32 auth_state;
    u32 waited_ms;  // from the response to the responder's end
    u32 result;     // the exchange's result
    u32 reg_state;
    char reply[120];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

std::string hex(const u8 *p, size_t n) {
    std::string s;
    char t[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(t, sizeof t, "%02X", p[i]);
        s += t;
    }
    return s;
}

// The key goes into the radio's key store for its identity, and to every site (0: done).
int load_key(bool withhold) {
    const bool stored = in_task(TASK_PERS, [] {
        u8 suid[7];
        suid_pack(kWacn, kSystemId, kUnitId, suid);
        return authkey_set(shared()->key, suid) ? 1u : 0u;
    }) != 0;
    std::string reply;
    for (u32 site = 0; site < 3; ++site) {
        const std::string line = "site auth " + std::to_string(site) + " " +
                                 hex(shared()->key, sizeof shared()->key) +
                                 (withhold ? " withhold" : "");
        if (!sim::air::command(line, &reply)) {
            std::snprintf(shared()->reply, sizeof shared()->reply, "%s", reply.c_str());
            return 3;
        }
    }
    return stored ? 0 : 4;
}

int authenticates(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    if (const int e = load_key(false); e != 0) {
        return e;
    }
    s.step = 1;
    if (!affiliate_on_trunked_channel()) {
        s.reg_state = reg_state();
        s.auth_state = in_task(TASK_CP, [] { return cp_auth_get_state(); });
        return 2;
    }
    kthread_delay(100);
    s.auth_state = in_task(TASK_CP, [] { return cp_auth_get_state(); });
    s.step = 2;
    return 0;
}

int verdict_withheld(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    if (const int e = load_key(true); e != 0) {
        return e;
    }
    select_trunked_channel();
    if (!wait_for([] { return in_task(TASK_CP, [] { return cp_auth_responder_state(); }) ==
                              CP_AUTH_ST_SENT; },
                  20'000)) {
        return 2;
    }
    const u64 sent = khw_now_ns();
    s.step = 1;
    if (!wait_for([] { return in_task(TASK_CP, [] { return cp_auth_responder_state(); }) ==
                              CP_AUTH_ST_IDLE; },
                  16'000)) {
        return 4;
    }
    s.waited_ms = static_cast<u32>((khw_now_ns() - sent) / 1000000);
    s.result = in_task(TASK_CP, [] { return cp_auth_last_result(); });
    s.auth_state = in_task(TASK_CP, [] { return cp_auth_get_state(); });
    s.reg_state = reg_state();
    s.step = 2;
    return 0;
}

constexpr const char *kReference = R"(import sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
def block(key, data):
    e = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return e.update(data.ljust(16, b'\0')) + e.finalize()
key, seed, challenge = (bytes.fromhex(a) for a in sys.argv[1:4])
print(block(block(key, seed), challenge)[:4].hex().upper())
)";

// The word after "name=" in line.
std::string word(const std::string &line, const std::string &name) {
    const size_t at = line.find(name + "=");
    if (at == std::string::npos) {
        return "";
    }
    const size_t from = at + name.size() + 1;
    return line.substr(from, line.find(' ', from) - from);
}

std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool affiliated_state(u32 state) { return state == AFFILIATED || state == AFFILIATED_QUIET; }

class TrunkAuthBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;

    void SetUp() override {
        std::memset(shared(), 0, sizeof(Shared));
        std::random_device rd;
        for (u8 &b : shared()->key) {
            b = static_cast<u8>(rd());
        }
        ASSERT_NO_FATAL_FAILURE(trunk_sites_board(board));
    }

    std::vector<std::string> lines_with(std::initializer_list<const char *> words) {
        return air_log_lines_with(*board, words);
    }

    // Neither the key nor any 4 of its octets in a row shows in the air log or the DSP trace.
    void expect_no_key_bytes() {
        const std::string key = hex(shared()->key, sizeof shared()->key);
        for (const char *file : {"/air-log", "/dsp-trace"}) {
            std::string text = file_text(board->state_dir() + file);
            EXPECT_FALSE(text.empty()) << file;
            for (char &c : text) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            for (size_t i = 0; i + 8 <= key.size(); i += 2) {
                EXPECT_EQ(text.find(key.substr(i, 8)), std::string::npos) << file << " at " << i;
            }
        }
    }
};

}  // namespace

TEST_F(TrunkAuthBoot, TheRadioAnswersTheDemandWithTheKeysAnswerAndRegisters) {
    const sim::Boot r = board->boot(authenticates);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "code " << r.code << " " << s.reply << ", registration state " << s.reg_state << ", auth state " << s.auth_state;
    const auto demands = lines_with({"> AUTH_DMD unit=1001 "});
    const auto answers = lines_with({"< AUTH_RSP", "unit=1001"});
    ASSERT_FALSE(demands.empty());
    ASSERT_FALSE(answers.empty());
    // The answer the radio sent against the oracle, for the demand it answered.
    const std::string path = testing::TempDir() + "trunk_auth_reference.py";
    std::ofstream(path) << kReference;
    const std::string want =
        python3_output("-W ignore " + path + " " + hex(s.key, sizeof s.key) + " " +
                       word(demands.back(), "seed") + " " + word(demands.back(), "challenge"));
    EXPECT_EQ(word(answers.back(), "res") + "\n", want);
    EXPECT_FALSE(lines_with({"auth answer right"}).empty());
    EXPECT_TRUE(lines_with({"auth answer wrong"}).empty());
    EXPECT_FALSE(lines_with({"> U_REG_RSP accept unit=1001"}).empty());
    EXPECT_FALSE(lines_with({"> GRP_AFF_RSP accept"}).empty());
    EXPECT_EQ(s.auth_state, 6u);  // authenticated
    expect_no_key_bytes();
}

TEST_F(TrunkAuthBoot, AWithheldVerdictEndsTheExchangeWithoutAuthentication) {
    const sim::Boot r = board->boot(verdict_withheld);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "code " << r.code;
    EXPECT_FALSE(lines_with({"withholds the verdict"}).empty());
    // The response is repeated as the request queue repeats an unanswered request; the
    // repeats run out after a few seconds, but the exchange waits for the verdict's 15 s
    // (counted from the demand) and ends unanswered.
    EXPECT_GT(lines_with({"< AUTH_RSP", "unit=1001"}).size(), 1u);
    EXPECT_EQ(s.result, CP_AUTH_NO_VERDICT);
    EXPECT_LE(s.waited_ms, CP_AUTH_VERDICT_MS);
    EXPECT_GT(s.waited_ms, CP_AUTH_VERDICT_MS - 1'000);
    EXPECT_EQ(s.auth_state, 5u);  // the exchange failed
    EXPECT_TRUE(lines_with({"> U_REG_RSP accept unit=1001"}).empty());
    EXPECT_FALSE(affiliated_state(s.reg_state));
    expect_no_key_bytes();
}
