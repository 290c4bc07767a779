// callctl/instr_pattern.cpp
#include "callctl/instr_pattern.h"

#include "callctl/rfctl.h"
#include "console/cmdarg.h"
#include "features/signalling/txpath.h"
#include "features/signalling/vdata.h"
#include "hooks/heap.h"
#include "instrumentation/instr.h"
#include "instrumentation/instr_stream.h"
#include "radio_hw/audio_path.h"

namespace {

using Cmd = ConsoleCommandMessage;

constexpr u16 PREAMBLE_WORD = 0xAAAA;
constexpr u32 REFILL_WORDS = 4;
constexpr u16 TONE_B_VALUE = 16;
constexpr u32 PREFIX_ECHO_FIRST = 4;
constexpr u32 PREFIX_MAX = 6;

struct Generator {
    u32 mode = INSTR_PATTERN_IDLE;
    u16 level = 0;
    u16 size = 0;
    u16 *buffer = nullptr;
    u32 read = 0;
    u32 restart = 0;
    TxPathRxBuffer rx{0, 1, nullptr};
};
Generator g;
// Whether the transmitter is keyed for the RF test (the test commands that send need it).
u8 (*g_rf_test)(void) = rfctl_tx_keyed;

TxPathTable table(void) {
    TxPathTable t{};
    t.tx_more = instr_pattern_refill;
    t.frame = instr_stream_put_word;
    g.rx = TxPathRxBuffer{0, 1, &instr_stream_word};  // each received word is echoed
    t.rx_buffer = &g.rx;
    t.rx_close = [] {
        audio_tone_a_stop();
        return u32{0};
    };
    return t;
}

void release_owner(void) {
    const u32 owner = board_txpath_owner();
    if (owner != TXPATH_OWNER_NONE) {
        board_txpath_release(owner);
    }
}

bool claim(void) {
    static TxPathTable t;
    t = table();
    return board_txpath_claim(TXPATH_OWNER_TEST, &t) != 0;
}

bool read_level(void) {
    g.level = audio_get_tone_level();
    if (g.level == 0) {
        feat_vdata_load_sync_words();
        g.level = audio_get_tone_level();
    }
    return g.level != 0;
}

void free_buffer(void) {
    if (g.buffer != nullptr) {
        mem_free(g.buffer);
        g.buffer = nullptr;
    }
    g.size = 0;
}

void make_buffer(u16 n) {
    if (g.buffer != nullptr && g.size != n) {
        free_buffer();
    }
    if (g.buffer == nullptr) {
        g.buffer = static_cast<u16 *>(mem_alloc(2u * n));
        g.size = n;
    }
    g.read = 0;
    g.restart = 0;
}

void next_words(u16 *out) {
    for (u32 i = 0; i < REFILL_WORDS; ++i) {
        out[i] = g.buffer[g.read];
        g.read = g.read + 1 >= g.size ? g.restart : g.read + 1;
    }
}

// Prefixes 0 and 1: the words over and over, prefix 0 after the preamble pair.
u32 start_pattern(u32 prefix, const CmdArg &a, u32 kind) {
    const u16 n = cmdarg_short_count(&a);
    if (n == 0) {
        return CMDARG_STATUS_BAD_PARAMETERS;
    }
    if (g_rf_test() == 0) {
        return CMDARG_STATUS_FAILED;
    }
    release_owner();
    if (!claim()) {
        return CMDARG_STATUS_BAD_PARAMETERS;
    }
    u32 at = 0;
    if (prefix == 0) {
        make_buffer(static_cast<u16>(n + 2));
        if (!read_level()) {
            free_buffer();
            board_txpath_release(TXPATH_OWNER_TEST);
            return CMDARG_STATUS_BAD_PARAMETERS;
        }
        g.buffer[0] = PREAMBLE_WORD;
        g.buffer[1] = g.level;
        g.restart = 2;
        at = 2;
    } else {
        make_buffer(n);
    }
    for (u32 i = 0; i < n; ++i) {
        g.buffer[at + i] = cmdarg_short_get(&a, i);
    }
    g.mode = INSTR_PATTERN_RUNNING;
    audio_tone_b_set_params(kind, TONE_B_VALUE);
    u16 words[REFILL_WORDS];
    next_words(words);
    audio_tone_b_set_mode(2, REFILL_WORDS, words);
    audio_tone_b_start();
    return CMDARG_STATUS_DONE;
}

// Prefixes 2 and 3: the preamble pair in tone mode 3 or 4.
u32 start_preamble(u32 prefix, u32 kind) {
    if (g_rf_test() == 0) {
        return CMDARG_STATUS_FAILED;
    }
    release_owner();
    if (!read_level()) {
        return CMDARG_STATUS_FAILED;
    }
    if (!claim()) {
        release_owner();
        return CMDARG_STATUS_FAILED;
    }
    g.mode = INSTR_PATTERN_PREAMBLE;
    audio_tone_b_set_params(kind, TONE_B_VALUE);
    const u16 pair[2] = {PREAMBLE_WORD, g.level};
    audio_tone_b_set_mode(prefix == 2 ? 3 : 4, 2, pair);
    audio_tone_b_start();
    return CMDARG_STATUS_DONE;
}

// Prefixes 4 to 6: receive and echo each word in format prefix - 4.
u32 start_echo(u32 kind) {
    if (g_rf_test() != 0) {
        return CMDARG_STATUS_FAILED;
    }
    instr_stream_reset();
    release_owner();
    if (!claim()) {
        release_owner();
        return CMDARG_STATUS_BAD_PARAMETERS;
    }
    if (!read_level()) {
        release_owner();
        return CMDARG_STATUS_BAD_PARAMETERS;
    }
    make_buffer(INSTR_PATTERN_ECHO_WORDS);
    g.mode = INSTR_PATTERN_RUNNING;
    audio_tone_a_set_params(kind, g.level, 0);
    audio_tone_a_start();
    return CMDARG_STATUS_DONE;
}

}  // namespace

void instr_pattern_command(const Cmd *command, Cmd *reply) {
    audio_tone_b_stop();
    audio_tone_a_stop();
    const CmdArg &a = command->body.arg;
    const bool none = cmdarg_is_tag(&a, CMDARG_TAG_EMPTY) != 0 ||
                      (cmdarg_is_tag(&a, CMDARG_TAG_INT) != 0 && cmdarg_int_count(&a) == 0);
    u32 result = CMDARG_STATUS_DONE;
    if (none) {
        if (g.mode != INSTR_PATTERN_IDLE) {
            instr_set_gate(nullptr);
        }
        if (board_txpath_owner() == TXPATH_OWNER_TEST) {
            board_txpath_release(TXPATH_OWNER_TEST);
        }
        g.mode = INSTR_PATTERN_IDLE;
        free_buffer();
        reply->body.code = result;
        return;
    }
    const u32 prefix = cmdarg_is_tag(&a, CMDARG_TAG_SHORT) != 0 ? cmdarg_short_key(&a) : 0xFFFF;
    if (prefix > PREFIX_MAX || (prefix > 1 && cmdarg_short_count(&a) != 0) ||
        cmdarg_short_count(&a) > INSTR_PATTERN_WORDS_MAX) {
        result = CMDARG_STATUS_BAD_PARAMETERS;
    } else {
        const u32 kind = feat_vdata_tone_kind() == 1 ? 1 : 0;
        instr_stream_mode = INSTR_STREAM_RAW;
        if (prefix <= 1) {
            result = start_pattern(prefix, a, kind);
        } else if (prefix < PREFIX_ECHO_FIRST) {
            result = start_preamble(prefix, kind);
        } else {
            instr_stream_mode = prefix - PREFIX_ECHO_FIRST;
            result = start_echo(kind);
        }
    }
    if (g.mode != INSTR_PATTERN_IDLE) {
        instr_set_gate(instr_is_one);
    }
    reply->body.code = result;
}

void instr_pattern_refill(void) {
    if (g.mode == INSTR_PATTERN_PREAMBLE || g.buffer == nullptr) {
        return;
    }
    u16 words[REFILL_WORDS];
    next_words(words);
    audio_tone_b_send_update(REFILL_WORDS, words);
}

u32 instr_pattern_mode(void) { return g.mode; }

void instr_pattern_set_rf_test(u8 (*keyed)(void)) {
    g_rf_test = keyed != nullptr ? keyed : rfctl_tx_keyed;
}

void instr_pattern_register(void) { instr_register_handler(INSTR_PATTERN_ID, instr_pattern_command); }
