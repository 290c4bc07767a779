// tests/keys/crypto_job_test.cpp: the cipher job service in the CP task, through the DSP link to
// the DSP's model and back through call control's forwarding of the answers.
#include <string>
#include <vector>

#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "platform/hw/dsp/dsp_crypto_model.h"
#include "platform/regs/dsp_crypto.h"
#include "tests/callctl/cp_fixture.h"

namespace {

using Bytes = std::vector<u8>;

Bytes hex(const std::string &h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        b.push_back(static_cast<u8>(std::stoul(h.substr(i, 2), nullptr, 16)));
    }
    return b;
}

// What the completions saw, in order.
struct Done {
    u32 kind;
    u16 status;
    u16 length;
    Bytes result;
};
std::vector<Done> g_done;

void mac_done(const CryptoMacResult *r) {
    g_done.push_back({DSP_CRYPTO_KIND_MAC, r->status, r->length, Bytes(r->result, r->result + 32)});
}
void job_done(const CryptoJobResult *r) { g_done.push_back({0, r->status, r->length, {}}); }
void keystream_done(const CryptoKeystreamResult *r) {
    g_done.push_back({DSP_CRYPTO_KIND_KEYSTREAM, r->status, 0, {}});
}

class CryptoJobTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        keystore_reset_for_tests();
        crypto_reset();
        g_done.clear();
        enter_p25();
    }
    void TearDown() override {
        for (ByteBuffer *b : buffers) {
            bbuf_free(b);
        }
        CpTest::TearDown();
    }

    // A key in a working slot.
    const KeyRecord *key(u16 sln, u8 algid, const Bytes &bytes) {
        const KeyRecord *r = nullptr;
        EXPECT_TRUE(keystore_store_key(&r, 1, algid, sln, 7, 2, bytes.data(),
                                       static_cast<u32>(bytes.size()), nullptr, 0));
        return r;
    }

    ByteBuffer *buffer(const Bytes &content) {
        ByteBuffer *b = bbuf_alloc(static_cast<u16>(content.size()));
        bbuf_write(b, content.data(), static_cast<u16>(content.size()));
        buffers.push_back(b);
        return b;
    }

    static Bytes contents(ByteBuffer *b) {
        Bytes out(bbuf_size(b));
        bbuf_peek(b, 0, out.data(), static_cast<u16>(out.size()));
        return out;
    }

    static std::vector<u16> counts_of(u16 command, u32 word) {
        std::vector<u16> out;
        for (const DspModelRequest &r : dsp_model_requests()) {
            if (r.command == command) {
                out.push_back(be16_get(r.args[0].data.data() + 2 * word));
            }
        }
        return out;
    }

    std::vector<ByteBuffer *> buffers;
};

const Bytes kKek = hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
const Bytes kCmacKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kRfc4493 = hex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

}  // namespace

TEST_F(CryptoJobTest, AKeyUnwrapRunsThroughTheLinkAndItsTraceShowsNoKeyBytes) {
    const Bytes wrapped = hex("28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21");
    ByteBuffer *b = buffer(wrapped);
    const CryptoKeyCipherJob job{key(5004, KEY_ALG_AES256, kKek), b, 0, 40, 1, job_done};
    in_cp([&] { crypto_submit_key_cipher(&job); }, 400);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].status, CRYPTO_ST_OK);
    EXPECT_EQ(g_done[0].length, 40);
    EXPECT_EQ(contents(b), hex("A6A6A6A6A6A6A6A600112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F"))
        << "A || P replaced the wrapped key in place";
    // 105 then 108 out, 32 then 34 back, then the end of the job.
    EXPECT_EQ(dsp_model_count_of(105), 1u);
    EXPECT_EQ(dsp_model_count_of(108), 1u);
    EXPECT_EQ(dsp_model_count_of(106), 1u);
    EXPECT_TRUE(trace_has("request block"));
    EXPECT_TRUE(trace_has("op 32 block done"));
    EXPECT_TRUE(trace_has("key cipher data"));
    EXPECT_TRUE(trace_has("op 34 key cipher answer P=44"));
    // The MAC job's exchange shows in the trace the same way.
    const CryptoMacJob mac{key(5002, KEY_ALG_AES128, kCmacKey), b, 0, 16, mac_done};
    in_cp([&] { crypto_submit_mac(&mac); }, 400);
    EXPECT_TRUE(trace_has("MAC data"));
    EXPECT_TRUE(trace_has("op 36 MAC answer P=36"));
    for (const std::string &line : dsp_model_trace()) {
        EXPECT_EQ(line.find("1C1D1E1F"), std::string::npos) << line;
        EXPECT_EQ(line.find("2B7E1516"), std::string::npos) << line;
    }
    EXPECT_EQ(crypto_machine_state(DSP_CRYPTO_KIND_KEY_CIPHER), 1u);
}

TEST_F(CryptoJobTest, MacJobsSendPiecesOfThirtyTwoAndOnlyTheLastResultCounts) {
    struct Case {
        u16 length;
        std::vector<u16> pieces;
        const char *tag;
    };
    const Case cases[] = {
        {0, {0}, "bb1d6929e9593728"},
        {40, {32, 8}, "dfa66747de9ae630"},
        {64, {32, 32}, "51f0bebf7e3b9d92"},
    };
    const KeyRecord *k = key(5002, KEY_ALG_AES128, kCmacKey);
    for (const Case &c : cases) {
        g_done.clear();
        dsp_model_clear_trace();
        const u32 before = dsp_model_count_of(110);
        // The data sits at offset 3 of its buffer.
        Bytes content = {9, 9, 9};
        content.insert(content.end(), kRfc4493.begin(), kRfc4493.begin() + c.length);
        ByteBuffer *b = buffer(content);
        const CryptoMacJob job{k, b, 3, c.length, mac_done};
        in_cp([&] { crypto_submit_mac(&job); }, 500);
        ASSERT_EQ(g_done.size(), 1u) << c.length;
        EXPECT_EQ(g_done[0].status, 0);
        ASSERT_EQ(g_done[0].length, DSP_CRYPTO_MAC_AES_BYTES);
        EXPECT_EQ(Bytes(g_done[0].result.begin(), g_done[0].result.begin() + 8), hex(c.tag)) << c.length;
        const std::vector<u16> counts = counts_of(110, 0);
        EXPECT_EQ(std::vector<u16>(counts.begin() + before, counts.end()), c.pieces) << c.length;
        EXPECT_EQ(contents(b), content) << "a MAC job leaves its buffer alone";
    }
}

TEST_F(CryptoJobTest, CipherJobsWriteInPlaceAtTheOffsetAndRefuseMoreThanFortyBytes) {
    const Bytes fips = hex("3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
    Bytes text(std::begin("xxNow is the time for all 0123456789abcdefyy"),
               std::end("xxNow is the time for all 0123456789abcdefyy") - 1);  // 40 at offset 2
    ByteBuffer *b = buffer(text);
    const KeyRecord *k = key(5004, KEY_ALG_DES_OFB, hex("0123456789abcdef"));
    const CryptoKeyCipherJob job{k, b, 2, 40, 0, job_done};
    in_cp([&] { crypto_submit_key_cipher(&job); }, 400);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].status, 0);
    EXPECT_EQ(g_done[0].length, 40);
    const Bytes out = contents(b);
    EXPECT_EQ(Bytes(out.begin() + 2, out.begin() + 26), fips);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), Bytes({'x', 'x'}));
    EXPECT_EQ(Bytes(out.end() - 2, out.end()), Bytes({'y', 'y'}));
    EXPECT_EQ(dsp_model_count_of(108), 1u) << "one exchange";

    // Too long, or more than the buffer holds: status 20 without any data command.
    for (const auto &[start, length] : {std::pair<u16, u16>{0, 41}, std::pair<u16, u16>{10, 40}}) {
        g_done.clear();
        const CryptoEncryptJob enc{k, b, start, length, 0, job_done};
        in_cp([&] { crypto_submit_encrypt(&enc); }, 400);
        ASSERT_EQ(g_done.size(), 1u);
        EXPECT_EQ(g_done[0].status, CRYPTO_ST_DATA) << start << "+" << length;
        EXPECT_EQ(g_done[0].length, 0);
        EXPECT_EQ(dsp_model_count_of(107), 0u);
    }
    EXPECT_EQ(dsp_model_count_of(106), 3u) << "every job ends on the DSP side";
}

TEST_F(CryptoJobTest, AKeystreamOfEightyBytesTakesThreeRequestsAndTwoRunsGiveTheDataBack) {
    const Bytes plain = hex(std::string(160, 'c'));
    ByteBuffer *b = buffer(plain);
    const KeyRecord *k = key(5001, KEY_ALG_AES256, kKek);
    const CryptoKeystreamJob job{k, b, 0, 80, {1, 2, 3, 4, 5, 6, 7, 8}, keystream_done};
    in_cp([&] { crypto_submit_keystream(&job); }, 500);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].status, 0);
    EXPECT_EQ(counts_of(109, 1), (std::vector<u16>{40, 40, 0}));
    EXPECT_NE(contents(b), plain);
    in_cp([&] { crypto_submit_keystream(&job); }, 500);
    ASSERT_EQ(g_done.size(), 2u);
    EXPECT_EQ(contents(b), plain) << "the same key and IV give the same stream";
}

TEST_F(CryptoJobTest, ASecondJobOfAKindIsRefusedAtOnceAndTheFirstGoesOn) {
    const KeyRecord *k = key(5002, KEY_ALG_AES128, kCmacKey);
    ByteBuffer *b = buffer(kRfc4493);
    const CryptoMacJob job{k, b, 0, 64, mac_done};
    in_cp([&] {
        crypto_submit_mac(&job);
        crypto_submit_mac(&job);
    }, 500);
    ASSERT_EQ(g_done.size(), 2u);
    EXPECT_EQ(g_done[0].status, CRYPTO_ST_BUSY);
    EXPECT_EQ(g_done[0].length, 0);
    EXPECT_EQ(g_done[0].result, Bytes(32, 0));
    EXPECT_EQ(g_done[1].status, 0);
    EXPECT_EQ(Bytes(g_done[1].result.begin(), g_done[1].result.begin() + 8), hex("51f0bebf7e3b9d92"));
}

TEST_F(CryptoJobTest, ADspErrorStatusCompletesTheJobWithItAndEndsTheJob) {
    const KeyRecord *k = key(5002, KEY_ALG_AES128, kCmacKey);
    ByteBuffer *b = buffer(kRfc4493);
    for (u16 status : {u16{2}, u16{10}, u16{20}}) {
        g_done.clear();
        const u32 ends = dsp_model_count_of(106);
        dsp_crypto_knobs().next_status[DSP_CRYPTO_OP_MAC - DSP_CRYPTO_OP_KEY_LOADED] = status;
        const CryptoMacJob job{k, b, 0, 64, mac_done};
        in_cp([&] { crypto_submit_mac(&job); }, 500);
        ASSERT_EQ(g_done.size(), 1u);
        EXPECT_EQ(g_done[0].status, status);
        EXPECT_EQ(g_done[0].result, Bytes(32, 0));
        EXPECT_EQ(dsp_model_count_of(106), ends + 1);
    }
}

TEST_F(CryptoJobTest, AnUnansweredExchangeTimesOutAndTheMachineServesTheNextJob) {
    const KeyRecord *k = key(5002, KEY_ALG_AES128, kCmacKey);
    ByteBuffer *b = buffer(kRfc4493);
    const CryptoMacJob job{k, b, 0, 16, mac_done};
    for (u16 lost : {u16{36}, u16{32}}) {  // the data answer, then the key load's answer
        g_done.clear();
        dsp_model_knobs().withhold_opcode.set(lost);
        in_cp([&] { crypto_submit_mac(&job); }, CRYPTO_ANSWER_TIMEOUT_MS - 100);
        EXPECT_TRUE(g_done.empty()) << lost;
        kernel_advance_ms(200);
        ASSERT_EQ(g_done.size(), 1u) << lost;
        EXPECT_EQ(g_done[0].status, CRYPTO_ST_TIMEOUT);
        EXPECT_EQ(crypto_machine_state(DSP_CRYPTO_KIND_MAC), 1u);
        dsp_model_knobs().withhold_opcode.reset(lost);
        in_cp([&] { crypto_submit_mac(&job); }, 400);
        ASSERT_EQ(g_done.size(), 2u);
        EXPECT_EQ(g_done[1].status, 0) << "after " << lost;
        EXPECT_EQ(Bytes(g_done[1].result.begin(), g_done[1].result.begin() + 8), hex("070a16b46b4d4144"));
    }
}

TEST_F(CryptoJobTest, FourKindsAtOnceShareTheKeyLoadSlotInTurn) {
    const KeyRecord *aes = key(5002, KEY_ALG_AES128, kCmacKey);
    const KeyRecord *kek = key(5004, KEY_ALG_AES256, kKek);
    ByteBuffer *m = buffer(kRfc4493);
    ByteBuffer *e = buffer(hex("6bc1bee22e409f96e93d7e117393172a"));
    ByteBuffer *w = buffer(hex("28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"));
    ByteBuffer *s = buffer(Bytes(50, 0));
    const CryptoMacJob mac{aes, m, 0, 64, mac_done};
    const CryptoEncryptJob enc{aes, e, 0, 16, 0, job_done};
    const CryptoKeyCipherJob unwrap{kek, w, 0, 40, 1, job_done};
    const CryptoKeystreamJob ks{kek, s, 0, 50, {}, keystream_done};
    in_cp([&] {
        crypto_submit_mac(&mac);
        crypto_submit_encrypt(&enc);
        crypto_submit_key_cipher(&unwrap);
        crypto_submit_keystream(&ks);
    }, 1'000);
    ASSERT_EQ(g_done.size(), 4u);
    for (const Done &d : g_done) {
        EXPECT_EQ(d.status, 0);
    }
    EXPECT_EQ(dsp_model_count_of(105), 4u);
    EXPECT_EQ(contents(e), hex("3ad77bb40d7a3660a89ecaf32466ef97"));
    const Bytes unwrapped = contents(w);
    EXPECT_EQ(Bytes(unwrapped.begin(), unwrapped.begin() + 8), hex("A6A6A6A6A6A6A6A6"));
    for (u32 kind = 2; kind <= 5; ++kind) {
        EXPECT_EQ(crypto_machine_state(kind), 1u);
    }
}

TEST_F(CryptoJobTest, AnswersOutsideTheP25StateAreDroppedUnlessKeyLoadingAsksForThem) {
    const KeyRecord *k = key(5002, KEY_ALG_AES128, kCmacKey);
    ByteBuffer *b = buffer(kRfc4493);
    const CryptoMacJob job{k, b, 0, 16, mac_done};
    cp_task_reset();  // call control back in its start-up state
    in_cp([&] { crypto_submit_mac(&job); }, CRYPTO_ANSWER_TIMEOUT_MS + 200);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].status, CRYPTO_ST_TIMEOUT) << "the key load's answer was dropped";
    cp_dsp_rx_crypto_in_any_state(true);
    in_cp([&] { crypto_submit_mac(&job); }, 400);
    ASSERT_EQ(g_done.size(), 2u);
    EXPECT_EQ(g_done[1].status, 0);
}

TEST_F(CryptoJobTest, LateAnswersAfterATimeOutAreDroppedAndTheNextJobGetsItsOwn) {
    const KeyRecord *k = key(5002, KEY_ALG_AES128, kCmacKey);
    ByteBuffer *b = buffer(kRfc4493);
    const CryptoMacJob job{k, b, 0, 16, mac_done};
    dsp_model_knobs().late_ns = 1'500'000'000;  // beyond the time-out
    for (u16 late : {u16{36}, u16{32}}) {
        g_done.clear();
        dsp_model_knobs().late_opcode.reset();
        dsp_model_knobs().late_opcode.set(late);
        in_cp([&] { crypto_submit_mac(&job); }, CRYPTO_ANSWER_TIMEOUT_MS + 200);
        ASSERT_EQ(g_done.size(), 1u) << late;
        EXPECT_EQ(g_done[0].status, CRYPTO_ST_TIMEOUT);
        kernel_advance_ms(1'000);  // the late answer arrives at a ready machine
        EXPECT_EQ(g_done.size(), 1u) << "a stray answer completes nothing";
        dsp_model_knobs().late_opcode.reset();
        in_cp([&] { crypto_submit_mac(&job); }, 400);
        ASSERT_EQ(g_done.size(), 2u) << late;
        EXPECT_EQ(g_done[1].status, 0);
        EXPECT_EQ(Bytes(g_done[1].result.begin(), g_done[1].result.begin() + 8), hex("070a16b46b4d4144"));
    }
    EXPECT_EQ(dsp_req_stale_answers(), 1u) << "the late key-load answer found no load waiting";
}

TEST_F(CryptoJobTest, AKeyErasedBeforeItsJobRunsEndsTheJobWithoutLoadingAnEmptyKey) {
    const KeyRecord *k = key(5001, KEY_ALG_AES256, kKek);
    ByteBuffer *b = buffer(kRfc4493);
    const CryptoKeystreamJob job{k, b, 0, 16, {1, 2, 3, 4, 5, 6, 7, 8}, keystream_done};
    in_cp([&] {
        keystore_erase_record(k);
        crypto_submit_keystream(&job);
    });
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].status, CRYPTO_ST_DATA);
    EXPECT_EQ(dsp_model_count_of(105), 0u);
    EXPECT_EQ(contents(b), kRfc4493) << "the data is left alone";
    EXPECT_EQ(crypto_machine_state(DSP_CRYPTO_KIND_KEYSTREAM), 1u) << "ready for the next job";
}
