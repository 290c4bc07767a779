// tests/callctl/cp_auth_test.cpp: the authentication responder in the CP task against the DSP's
// model. The 4 response bytes equal an independent AES computation (python3-cryptography); the
// network's verdict maps to the result codes; a second demand while a job runs is refused and
// leaves the running exchange alone; no verdict within 15 s gives 10. No key byte reaches the
// DSP trace.
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "callctl/cp_auth.h"
#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/host_text.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 kWacn = 0xBEE00;
constexpr u16 kSystem = 0x3A1;
constexpr u32 kUnit = 0x123456;
constexpr u32 kSequence = 77;

struct Sent {
    u32 unit;
    u32 flag;
    Bytes response;
};
std::vector<Sent> g_sent;
std::vector<u32> g_done_requests;
std::vector<u32> g_results;
Bytes g_key(16);

// Key bytes the responder's two job key records still held when it handed the answer over.
u32 g_job_key_bytes_at_send;
u32 job_key_bytes(void) {
    u32 n = 0;
    for (u32 k = 0; k < KEYSTORE_AUTH_JOB_KEYS; ++k) {
        const KeyRecord *r = keystore_auth_job_record(k);
        n += r->key_length;
        for (u8 b : r->key) {
            n += b != 0 ? 1 : 0;
        }
    }
    return n;
}

u32 send_response(u32 unit, u32 flag, const u8 *response4) {
    g_sent.push_back({unit, flag, Bytes(response4, response4 + 4)});
    g_job_key_bytes_at_send = job_key_bytes();
    return kSequence;
}
void request_done(u32 sequence) { g_done_requests.push_back(sequence); }
void on_result(u32 result) { g_results.push_back(result); }

constexpr const char *kReference = R"(import sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
def block(key, data):
    e = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return e.update(data.ljust(16, b'\0')) + e.finalize()
key, seed, challenge = (bytes.fromhex(a) for a in sys.argv[1:4])
print(block(block(key, seed), challenge)[:4].hex())
)";

std::string to_hex(const Bytes &b) {
    std::string s;
    char t[3];
    for (u8 v : b) {
        std::snprintf(t, sizeof t, "%02x", v);
        s += t;
    }
    return s;
}

Bytes reference(const Bytes &key, const Bytes &seed, const Bytes &challenge) {
    const std::string path = testing::TempDir() + "cp_auth_reference.py";
    std::ofstream(path) << kReference;
    std::string out = python3_output("-W ignore " + path + " " + to_hex(key) + " " + to_hex(seed) +
                                     " " + to_hex(challenge));
    Bytes b;
    for (size_t i = 0; i + 1 < out.size() && out[i] != '\n'; i += 2) {
        b.push_back(static_cast<u8>(std::stoul(out.substr(i, 2), nullptr, 16)));
    }
    return b;
}

class CpAuthTest : public CpTest {
  protected:
    u32 last_result() {
        u32 v = 0;
        in_cp([&v] { v = cp_auth_last_result(); });
        return v;
    }
    void SetUp() override {
        CpTest::SetUp();
        g_sent.clear();
        g_done_requests.clear();
        g_results.clear();
        std::random_device rd;
        for (u8 &b : g_key) {
            b = static_cast<u8>(rd());
        }
        enter_p25();
        in_cp([] {
            keystore_reset_for_tests();
            crypto_reset();
            cp_auth_reset_for_tests();
            cp_auth_set_ops({send_response, request_done});
            cp_auth_set_identity_for_tests(kWacn, kSystem, kUnit);
            u8 suid[SUID_BYTES];
            suid_pack(kWacn, kSystem, kUnit, suid);
            authkey_set(g_key.data(), suid);
        });
    }
    void TearDown() override {
        in_cp([] {
            cp_auth_reset_for_tests();
            cp_auth_set_ops({});
            keystore_reset_for_tests();
        });
        CpTest::TearDown();
    }

    static CpAuthDemand demand(std::mt19937 &rng) {
        CpAuthDemand d{};
        d.target = P25Address{kUnit, kSystem, kWacn};
        for (u8 &b : d.seed)
            b = static_cast<u8>(rng());
        for (u8 &b : d.challenge)
            b = static_cast<u8>(rng());
        return d;
    }
    u32 respond(const CpAuthDemand &d, u8 context = 1) {
        u32 answer = 99;
        in_cp([&] { answer = cp_auth_respond(d, context, on_result); }, 0);
        kernel_advance_ms(400);  // both cipher jobs on the DSP
        return answer;
    }
    static u32 state() { return cp_auth_responder_state(); }
    static bool key_in_trace() {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X", g_key[0], g_key[1]);
        return trace_has(hex);
    }
};

TEST_F(CpAuthTest, TheResponseEqualsTheReferenceAndTheVerdictMapsToItsCode) {
    struct Case {
        u8 opcode;
        u8 service_type;
        u8 reason;
        u8 response;
        u32 result;
    };
    const Case cases[] = {
        {0x20, 0x38, 0, 0, CP_AUTH_ACCEPTED},        {0x27, 0x38, 0x22, 0, CP_AUTH_DENIED},
        {0x27, 0x38, 0x10, 0, CP_AUTH_DENIED_OTHER}, {0x2C, 0, 0, 0, CP_AUTH_ACCEPTED},
        {0x2C, 0, 0, 3, CP_AUTH_REG_REFUSED},        {0x2C, 0, 0, 1, CP_AUTH_REG_OTHER},
    };
    std::mt19937 rng(std::random_device{}());
    for (const Case &c : cases) {
        g_sent.clear();
        g_results.clear();
        g_done_requests.clear();
        const CpAuthDemand d = demand(rng);
        EXPECT_EQ(respond(d, 1), CP_AUTH_STARTED);
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].unit, kUnit);
        EXPECT_EQ(g_sent[0].flag, 1u);
        EXPECT_EQ(g_sent[0].response, reference(g_key, Bytes(d.seed, d.seed + 10),
                                                Bytes(d.challenge, d.challenge + 5)));
        EXPECT_EQ(g_job_key_bytes_at_send, 0u) << "the key and the session key are wiped once the answer is built";
        u32 st = 99;
        in_cp([&st] { st = state(); });
        EXPECT_EQ(st, CP_AUTH_ST_SENT);
        // An answer for another service leaves the wait alone.
        in_cp([] { cp_auth_on_answer(0x20, 0x2C, 0, 0); });
        EXPECT_TRUE(g_results.empty());
        in_cp([c] { cp_auth_on_answer(c.opcode, c.service_type, c.reason, c.response); });
        ASSERT_EQ(g_results.size(), 1u) << int(c.opcode);
        EXPECT_EQ(g_results[0], c.result) << int(c.opcode) << " " << int(c.reason);
        EXPECT_EQ(g_done_requests, std::vector<u32>{kSequence}) << "the request is released";
        in_cp([&st] { st = state(); });
        EXPECT_EQ(st, CP_AUTH_ST_IDLE);
    }
    EXPECT_FALSE(key_in_trace());
}

TEST_F(CpAuthTest, ASecondDemandWhileAJobRunsIsRefusedAndNoVerdictGivesTenAfterFifteenSeconds) {
    std::mt19937 rng(5);
    const CpAuthDemand first = demand(rng);
    const CpAuthDemand second = demand(rng);
    u32 a = 0;
    u32 b = 0;
    u32 held = 0;
    in_cp([&] {
        a = cp_auth_respond(first, 0, on_result);
        b = cp_auth_respond(second, 1, on_result);
        held = job_key_bytes();
    });
    EXPECT_EQ(a, CP_AUTH_STARTED);
    EXPECT_EQ(b, CP_AUTH_STARTED) << "busy: the running exchange goes on";
    EXPECT_GT(held, 0u) << "the first job runs under the unit's key";
    kernel_advance_ms(400);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].flag, 0u) << "the first demand's context";
    EXPECT_EQ(g_sent[0].response, reference(g_key, Bytes(first.seed, first.seed + 10),
                                            Bytes(first.challenge, first.challenge + 5)));
    kernel_advance_ms(CP_AUTH_VERDICT_MS - 1'000);
    EXPECT_TRUE(g_results.empty());
    kernel_advance_ms(1'000);
    EXPECT_EQ(g_results, std::vector<u32>{CP_AUTH_NO_VERDICT});
    EXPECT_EQ(g_done_requests, std::vector<u32>{kSequence});

    // A demand while a response waits for its verdict starts a new exchange.
    g_sent.clear();
    g_results.clear();
    EXPECT_EQ(respond(first), CP_AUTH_STARTED);
    EXPECT_EQ(respond(second), CP_AUTH_STARTED);
    EXPECT_EQ(g_sent.size(), 2u);
    EXPECT_TRUE(g_results.empty()) << "the replaced wait reports nothing";
    in_cp([] { cp_auth_on_answer(0x20, 0x38, 0, 0); });
    EXPECT_EQ(g_results, std::vector<u32>{CP_AUTH_ACCEPTED});
}

TEST_F(CpAuthTest, WithoutAKeyOrWithAnUndeliveredResponseTheExchangeEnds) {
    std::mt19937 rng(9);
    in_cp([] { cp_auth_set_identity_for_tests(kWacn, kSystem, kUnit + 1); });
    EXPECT_EQ(respond(demand(rng)), CP_AUTH_NO_KEY);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(dsp_model_count_of(107), 0u);

    in_cp([] { cp_auth_set_identity_for_tests(kWacn, kSystem, kUnit); });
    EXPECT_EQ(respond(demand(rng)), CP_AUTH_STARTED);
    ASSERT_EQ(g_sent.size(), 1u);
    // The queue reports another sequence (ignored), then this one as refused: not delivered.
    in_cp([] { cp_auth_post_request_done(kSequence + 1, 2); });
    EXPECT_TRUE(g_results.empty());
    in_cp([] { cp_auth_post_request_done(kSequence, 2); });
    EXPECT_EQ(g_results, std::vector<u32>{CP_AUTH_NOT_DELIVERED});
    EXPECT_EQ(last_result(), CP_AUTH_NOT_DELIVERED);
    // The verdict wait is over: a late answer changes nothing.
    in_cp([] { cp_auth_on_answer(0x20, 0x38, 0, 0); });
    EXPECT_EQ(g_results.size(), 1u);

    // The queue gives up repeating a transmitted response: the exchange still waits for the
    // verdict, which may come late; without one, its timer ends the exchange with 10.
    g_results.clear();
    for (const bool late_verdict : {true, false}) {
        SCOPED_TRACE(late_verdict);
        g_sent.clear();
        ASSERT_EQ(respond(demand(rng)), CP_AUTH_STARTED);
        kernel_advance_ms(400);
        ASSERT_EQ(g_sent.size(), 1u);
        in_cp([] { cp_auth_post_request_done(kSequence, CP_AUTH_QUEUE_GAVE_UP); });
        EXPECT_TRUE(g_results.empty());
        if (late_verdict) {
            in_cp([] { cp_auth_on_answer(0x20, 0x38, 0, 0); });
            EXPECT_EQ(g_results, std::vector<u32>{CP_AUTH_ACCEPTED});
        } else {
            kernel_advance_ms(CP_AUTH_VERDICT_MS);
            EXPECT_EQ(g_results, std::vector<u32>{CP_AUTH_NO_VERDICT});
            EXPECT_EQ(last_result(), CP_AUTH_NO_VERDICT);
        }
        g_results.clear();
    }
}

TEST_F(CpAuthTest, TheReportCarriesTheIdentityAndTheState) {
    in_cp([] { cp_auth_set_state(6); });
    send(CP_MSG_AUTH_REPORT, {});
    ASSERT_EQ(pers_count(PERS_MSG_AUTH_REPORT), 1u);
    for (const auto &m : pers()) {
        u16 id;
        std::memcpy(&id, m.data() + 2, 2);
        if (id != PERS_MSG_AUTH_REPORT)
            continue;
        ASSERT_EQ(m.size(), 40u);
        CpAuthReportMsg r;
        std::memcpy(&r, m.data(), sizeof r);
        EXPECT_EQ(r.node[0], r.node[2]);
        EXPECT_EQ(r.node[1], r.node[3]);
        EXPECT_EQ(r.kind, 28u);
        EXPECT_EQ(r.unit_id, kUnit);
        EXPECT_EQ(r.network, (kWacn << 12) + kSystem);
        EXPECT_EQ(r.state, 6u);
    }
}

}  // namespace
