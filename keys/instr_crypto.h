// keys/instr_crypto.h: console commands 740 (the crypto algorithm test) and
// 741 (the self-test status). A 740 line is one line of a known-answer vector file ("KEYs =
// 0123...", "PLAINTEXT = ...", "Msg = ...", "CAUSEFAIL = 3"): parameter lines only store their
// value in the kept test job; the data lines start a test of the crypto self-test engine
// (keys/crypto_test.h), whose result is printed as lower-case hex in intermediate replies before
// the final reply. While a test runs every further line answers 4. Key bytes are never printed,
// traced or recorded. "VERSION" prints the DSP's version text (commas as line ends); "GetSeed"
// prints values of the DSP's random-number generator (count: the line's third field, 1 when
// absent), ten to a part, each request recorded.
//
// The handlers sit above the instrumentation tables: the wiring registers them
// (instr_crypto_register) for the table-B rows 224 and 225.
//
// Calls: the handlers and the completions in the CP task.
#pragma once
#include "BaseLibrary/bytebuffer.h"
#include "console/console.h"
#include "keys/crypto_test.h"
#include "platform/types.h"

constexpr u32 INSTR_CRYPTO_COMMAND = 224;  // 740
constexpr u32 INSTR_CRYPTO_STATUS = 225;   // 741
constexpr u32 INSTR_CRYPTO_KEY_TABLE = 32;

void instr_crypto_command(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void instr_crypto_status(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);

// The decimal number after " = " (-1 when there is none, nothing follows or a character is not
// a digit; cut to 16 bits).
s16 instr_crypto_parse_decimal(const char *line);
// The hex value after " = " in a new buffer (either case), its byte count in length; null with
// length 0 for an odd count of characters or a pair that is not two hex digits.
ByteBuffer *instr_crypto_parse_hex(const char *line, u16 *length);
// The first 8 bytes of the buffer into key-table slot 0, 1 or 2.
void instr_crypto_slot_copy(u32 slot, ByteBuffer *buffer);
// count bytes as lower-case hex, no separators, in intermediate replies of 224.
void instr_crypto_print_hex(ByteBuffer *buffer, u16 count);
// The answer's text: min(count, 10) values of the DSP's generator, each "%016llX\r", 2 ms apart;
// above 10 the rest follows in further parts (the answer's continuation).
void instr_crypto_print_seeds(ConsoleCommandBody *answer, u32 count);
constexpr u32 INSTR_CRYPTO_SEEDS_PER_PART = 10;
constexpr u32 INSTR_CRYPTO_SEED_GAP_US = 2000;
constexpr u32 INSTR_CRYPTO_VERSION_BYTES = 32;

void instr_crypto_cipher_done(const CryptoTestResult *result);
void instr_crypto_rng_done(const CryptoTestResult *result);
void instr_crypto_hash_done(const CryptoTestResult *result);
void instr_crypto_selftest_done(const CryptoTestResult *result);

void instr_crypto_register(void);
bool instr_crypto_is_busy(void);
void instr_crypto_reset_for_tests(void);

enum : s32 {
    INSTR_CRYPTO_EVLOG_BUSY = 8325,    // a line while a test runs (0, 0)
    INSTR_CRYPTO_EVLOG_FAILED = 8326,  // a test completed with a failure (kind, status)
    INSTR_CRYPTO_EVLOG_SEEDS = 8327,   // generator output printed on the console (count, 0)
};
