// platform/hw/dsp/dsp_crypto_model.h: the DSP's cipher jobs (platform/regs/dsp_crypto.h), run on
// the host's nettle library inside the DSP's model. The model hands it the commands 105 to 110
// and sends the answers it gives back as unsolicited messages; it keeps one key and one job
// state per job kind 2 to 5 (kinds 0 and 1, the traffic keys, are confirmed; the transmit key's algorithm and
// indicator give command 111's answer).
//
// The algorithms are the contract header's: RFC 3394 key wrap (written here over nettle's AES
// block cipher), DES-ECB, DES-OFB and AES-OFB keystreams, DES CBC-MAC and AES CMAC, one AES or
// DES block for the encrypt job.
//
// Calls: from the DSP's model (the processor's context) and from tests; not thread-safe.
#pragma once
#include <utility>
#include <vector>

#include "platform/types.h"

// Fault knobs: the next answer of an opcode (32 to 36) carries a status in place of its result;
// 0 in a slot means none.
struct DspCryptoKnobs {
    u16 next_status[5] = {};  // by opcode - 32
};
DspCryptoKnobs &dsp_crypto_knobs(void);

using DspCryptoAnswers = std::vector<std::pair<u16, std::vector<u8>>>;

// Forgets every key and job (the model's attach).
void dsp_crypto_reset(void);
// One command (105 to 110) with its single argument; answers are appended to out. false for a
// command that is not a cipher command.
bool dsp_crypto_command(u16 command, const std::vector<u8> &arg, DspCryptoAnswers &out);
// Command 111, the transmit message indicator (8 bytes into out): all zeros unless a transmit
// traffic key (kind 1) of an algorithm other than clear is loaded; then the indicator loaded with
// it at the first request and the generator's next one at each request after (one a superframe;
// the sequence runs on across transmissions until the next key load).
void dsp_crypto_tx_indicator(u8 *out);
// Whether a key of the kind is loaded (for tests).
bool dsp_crypto_loaded(u16 kind);

// The algorithms, for the known-answer tests. Each returns false when the length or key does
// not fit the algorithm.
bool dsp_crypto_wrap(const u8 *kek, u32 kek_len, const u8 *in, u32 len, u8 *out);    // IV||P -> C
bool dsp_crypto_unwrap(const u8 *kek, u32 kek_len, const u8 *in, u32 len, u8 *out);  // C -> A||P

// The crypto self-test exchange (platform/regs/dsp_crypto_test.h): commands 112 to 118, 125 and
// 126; the synchronous answers are written into the request's out arguments, the others
// appended to out. Cipher mode codes: 0 ECB, 1 CBC, 2 OFB, over AES (16- or 32-byte key) or
// triple DES (24 bytes); a Monte Carlo run takes one block and answers the last output of the
// known-answer suites' inner loop (1000 rounds of AES, 10000 of triple DES). The random-number
// test is
// I = E(DT), R = E(I xor V); the hash test SHA-1 or, keyed, HMAC-SHA-1 (tlen bytes of it), done
// once len bytes of message came. false for another command.
struct DspModelRequest;
bool dsp_crypto_test_command(DspModelRequest &req, DspCryptoAnswers &out);
void dsp_crypto_test_reset(void);
