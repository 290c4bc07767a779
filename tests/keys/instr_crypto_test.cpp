// tests/keys/instr_crypto_test.cpp: console 740 lines in the CP task against the
// crypto self-test engine and the DSP's model; the replies the command posts are caught on their
// way to the console. Expected hex: python3-cryptography, FIPS-197 and RFC 2202.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/cmdarg.h"
#include "keys/instr_crypto.h"
#include "keys/crypto_test.h"
#include "platform/hw/dsp/dsp_model.h"
#include "storage/evlog.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

struct Posted {
    u32 command;
    u32 code;
    u8 last;
    std::string text;
};
std::vector<Posted> g_posted;

}  // namespace

extern "C" void __wrap__Z14con_post_replyP21ConsoleCommandMessage(ConsoleCommandMessage *m) {
    const CmdArg *arg = &m->body.arg;
    g_posted.push_back({m->reply_to, m->body.code, m->last_part,
                        cmdarg_is_tag(arg, CMDARG_TAG_TEXT) != 0 ? cmdarg_text_get(arg) : ""});
    mem_free(m);
}

namespace {

class InstrCryptoTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        crypto_test_reset_for_tests();
        instr_crypto_reset_for_tests();
        g_posted.clear();
        enter_p25();
    }
    void TearDown() override {
        instr_crypto_reset_for_tests();
        crypto_test_reset_for_tests();
        CpTest::TearDown();
    }
    // One 740 line; its immediate result, then the replies the completion posted: the hex
    // printed and whether a final reply ended it.
    u32 type(const char *line, u32 id = INSTR_CRYPTO_COMMAND, u64 ms = 600) {
        u32 code = 0;
        g_posted.clear();
        in_cp([&] {
            ConsoleCommandMessage command{};
            ConsoleCommandMessage reply{};
            command.body.code = id;
            cmdarg_init(&command.body.arg, CMDARG_TAG_TEXT);
            cmdarg_text_set(&command.body.arg, line);
            cmdarg_reply_init(&reply.body, id);
            reply.body.code = 1;
            id == INSTR_CRYPTO_COMMAND ? instr_crypto_command(&command, &reply)
                                       : instr_crypto_status(&command, &reply);
            code = reply.body.code;
            last = reply.last_part;
        }, ms);
        return code;
    }
    std::string printed() const {
        std::string s;
        for (const Posted &p : g_posted) {
            if (p.last == 0) {
                s += p.text;
            }
        }
        return s;
    }
    bool ended() const { return !g_posted.empty() && g_posted.back().last == 1 && g_posted.back().code == 0; }
    u8 last = 1;
};

}  // namespace

TEST_F(InstrCryptoTest, DataLinesAnswerTheOraclesHex) {
    struct Case {
        const char *what;
        std::vector<const char *> lines;  // the last one starts the test
        const char *hex;
    };
    const Case cases[] = {
        {"AES-128, MODE 2 (code 0, ECB)",
         {"KEY = 000102030405060708090A0B0C0D0E0F", "MODE = 2", "PLAINTEXT = 00112233445566778899aabbccddeeff"},
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"triple DES from KEYs, MODE 0 (code 1, CBC), zero IV",
         {"KEYs = 0123456789abcdef", "KEY2 = 23456789abcdef01", "key3 = 456789abcdef0123", "MODE = 0",
          "IV = 00000000000000000000000000000000",
          "PLAINTEXT = 4e6f77206973207468652074696d6520666f7220616c6c20"},
         "314f8327fa7a09a8fd9b21da8f3732775351c9f385748c81"},
        {"SHA-1 of abc", {"HASHTEST = 1", "Len = 24", "Msg = 616263"},
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"HMAC-SHA-1, RFC 2202 case 1",
         {"HASHTEST = 2", "Key = 0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Klen = 20", "Tlen = 20",
          "Len = 64", "Msg = 4869205468657265"},
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"CAUSEFAIL: the selection answers with no hex", {"CAUSEFAIL = 3"}, ""},
        // Monte Carlo runs: the last output of 1000 AES or 10000 triple-DES rounds (the first
        // is the suite's AES-128 ECB vector of count 0; the others python3-cryptography's).
        {"AES-128 ECB Monte Carlo",
         {"KEY = 139a35422f1d61de3c91787fe0507afd", "MODE = 2", "MonteCarlo = 1",
          "PLAINTEXT = b9145a768b7dc489a096b546f43b231f"},
         "d7c3ffac9031238650901e157364c386"},
        {"AES-128 CBC Monte Carlo, decrypting",
         {"KEY = 000102030405060708090a0b0c0d0e0f", "MODE = 0",
          "IV = 0f0e0d0c0b0a09080706050403020100", "CIPHERTEXT = 00112233445566778899aabbccddeeff"},
         "271ad391c352565c8313d6c748d9a7f5"},
        {"triple-DES OFB Monte Carlo",
         {"KEY = 0123456789abcdef23456789abcdef01456789abcdef0123", "MODE = 1",
          "IV = 1234567890abcdef0000000000000000", "PLAINTEXT = 4e6f772069732074"},
         "89700ea2e4f5fc7c"},
        {"triple-DES CBC Monte Carlo",
         {"MODE = 0", "IV = 1234567890abcdef0000000000000000", "PLAINTEXT = 4e6f772069732074"},
         "cb191f85d1ed8439"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *line : c.lines) {
            ASSERT_EQ(type(line), CMDARG_STATUS_DONE) << line;
        }
        EXPECT_EQ(last, 0) << "the answer follows as the final reply";
        EXPECT_EQ(printed(), c.hex);
        EXPECT_TRUE(ended());
        EXPECT_FALSE(instr_crypto_is_busy());
    }
    // No key byte reached the DSP's trace.
    for (const std::string &line : dsp_model_trace()) {
        EXPECT_EQ(line.find("0B0B0B0B"), std::string::npos) << line;
        EXPECT_EQ(line.find("01234567"), std::string::npos) << line;
    }
}

TEST_F(InstrCryptoTest, ParameterLinesAndRefusals) {
    struct Case {
        const char *line;
        u32 code;
    };
    const Case cases[] = {
        {"COUNT = 7", 0},
        {"count = 7", 0},       // the second group is compared without case
        {"UNKNOWN = 1", 3},
        {"KEY 0011", 3},        // no " = "
        {"KEY = 00112233445566778899", 3},  // 10 bytes
        {"KEY = 0011223", 3},   // odd
        {"KEY = 00112g", 3},    // not hex
        {"MODE = 3", 3},
        {"MODE = x", 3},
        {"KEYs = 00112233", 3}, // not 8 bytes
        {"DT = 001122334455667788", 3},
        {"PLAINTEXT = ", 3},    // no data
        {"V = 0011", 4},        // not a random-number test
        {"CAUSEFAIL = 8", 3},
        {"Len = 128", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(type(c.line, INSTR_CRYPTO_COMMAND, 10), c.code);
    }
    EXPECT_EQ(instr_crypto_parse_decimal("Len = 128"), 128);
    EXPECT_EQ(instr_crypto_parse_decimal("Len = "), -1);
    EXPECT_EQ(instr_crypto_parse_decimal("Len 128"), -1);

    // 741 answers "0" as an intermediate reply, then result 0.
    EXPECT_EQ(type("", INSTR_CRYPTO_STATUS, 10), CMDARG_STATUS_DONE);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].text, "0");
    EXPECT_EQ(g_posted[0].last, 0);
}

TEST_F(InstrCryptoTest, ALineWhileATestRunsAnswersFour) {
    dsp_model_knobs().withhold_opcode.set(37);  // the test waits for the DSP
    ASSERT_EQ(type("KEY = 000102030405060708090A0B0C0D0E0F"), 0u);
    ASSERT_EQ(type("PLAINTEXT = 00112233445566778899aabbccddeeff"), 0u);
    evlog_test_clear();
    EXPECT_EQ(type("COUNT = 1", INSTR_CRYPTO_COMMAND, 10), CMDARG_STATUS_FAILED);
    EXPECT_TRUE(evlog_test_seen(INSTR_CRYPTO_EVLOG_BUSY));
    dsp_model_knobs().withhold_opcode.reset(37);
}

TEST_F(InstrCryptoTest, VersionPrintsTheDspsTextWithItsFieldsOnLinesOfTheirOwn) {
    dsp_model_diag().ident = "DSP 7.3,R12,ABCDEFGHIJKLMNOPQRS";  // 26 characters are read
    EXPECT_EQ(type("VERSION = 1", INSTR_CRYPTO_COMMAND, 200), CMDARG_STATUS_DONE);
    EXPECT_EQ(last, 1);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].text, "DSP 7.3\rR12\rABCDEFGHIJKLMN");
    EXPECT_EQ(g_posted[0].last, 0);
    dsp_model_diag().ident.clear();
}

// GetSeed prints the DSP generator's values, ten to a part: 25 gives 10, 10 and 5, each part
// made when the one before has gone out; without a count one value.
TEST_F(InstrCryptoTest, GetSeedPrintsTheGeneratorsValuesTenToAPart) {
    const auto seeds = [this](const char *line) {
        std::vector<std::string> parts;
        in_cp([&] {
            ConsoleCommandMessage command{};
            ConsoleCommandMessage reply{};
            command.body.code = INSTR_CRYPTO_COMMAND;
            cmdarg_init(&command.body.arg, CMDARG_TAG_TEXT);
            cmdarg_text_set(&command.body.arg, line);
            cmdarg_reply_init(&reply.body, INSTR_CRYPTO_COMMAND);
            instr_crypto_command(&command, &reply);
            EXPECT_EQ(reply.body.code, CMDARG_STATUS_DONE);
            parts.emplace_back(cmdarg_text_get(&reply.body.arg));
            CmdargContinuation next = reply.cont_function;
            void *context = reply.cont_context;
            while (next != nullptr && parts.size() < 10) {
                ConsoleCommandMessage more{};
                cmdarg_reply_init(&more.body, INSTR_CRYPTO_COMMAND);
                next(&more.body, context);
                parts.emplace_back(cmdarg_text_get(&more.body.arg));
                next = more.cont_function;
                context = more.cont_context;
            }
        }, 3000);
        return parts;
    };
    evlog_test_clear();
    const std::vector<std::string> parts = seeds("GetSeed = 25");
    ASSERT_EQ(parts.size(), 3u);
    std::vector<std::string> values;
    for (size_t p = 0; p < parts.size(); ++p) {
        size_t n = 0;
        for (size_t at = 0; at < parts[p].size(); at += 17, ++n) {
            const std::string v = parts[p].substr(at, 16);
            EXPECT_EQ(parts[p][at + 16], '\r');
            EXPECT_EQ(v.find_first_not_of("0123456789ABCDEF"), std::string::npos) << v;
            values.push_back(v);
        }
        EXPECT_EQ(n, p < 2 ? 10u : 5u);
    }
    std::sort(values.begin(), values.end());
    EXPECT_EQ(std::unique(values.begin(), values.end()), values.end()) << "fresh values " << parts[0];
    EXPECT_TRUE(evlog_test_seen(INSTR_CRYPTO_EVLOG_SEEDS));

    const std::vector<std::string> one = seeds("GetSeed = ");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].size(), 17u);
}
