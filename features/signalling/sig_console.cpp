// features/signalling/sig_console.cpp
#include "features/signalling/sig_console.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "features/signalling/sibt.h"
#include "features/signalling/sig1_tx.h"
#include "features/signalling/sig_ops.h"
#include "features/signalling/systab.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

using Cmd = ConsoleCommandMessage;

// The edited SIBT configuration (361, 362) until selector 99 applies it.
struct Edit {
    bool editing;
    SibtConfig config;
};
Edit g_edit{};

// The running tone sequence (502).
struct Sequence {
    u32 tone_ms = 0;
    u32 gap_ms = 0;
    char text[CMDARG_PAIR_TEXT_MAX + 1] = {};
    u32 position = 0;
    bool running = false;
    Timer *timer = nullptr;
};
Sequence g_seq;

u32 nargs(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) ? cmdarg_int_count(&c->body.arg) : 0;
}
s32 arg(const Cmd *c, u32 i) { return cmdarg_int_get(&c->body.arg, i); }
bool no_argument(const Cmd *c) {
    return cmdarg_is_tag(&c->body.arg, CMDARG_TAG_EMPTY) ||
           cmdarg_is_tag(&c->body.arg, CMDARG_TAG_NONE) ||
           (cmdarg_is_tag(&c->body.arg, CMDARG_TAG_INT) && nargs(c) == 0);
}

SibtConfig &edited(void) {
    if (!g_edit.editing) {
        g_edit.config = *feat_sibt_get_config();
        g_edit.editing = true;
    }
    return g_edit.config;
}

void apply(void) {
    const SibtConfig c = edited();
    g_edit.editing = false;
    feat_sibt_set_config(&c);
}

void final_text(Cmd *r, const char *text) {
    cmdarg_init(&r->body.arg, CMDARG_TAG_TEXT);
    cmdarg_text_set(&r->body.arg, text);
    r->body.code = CMDARG_STATUS_DONE;
}

// Shows or sets one u16 of the edited record.
void show_or_set(const Cmd *c, Cmd *r, u16 *field, const char *label, u32 scale = 1) {
    if (nargs(c) == 2) {
        *field = static_cast<u16>(static_cast<u32>(arg(c, 1)) * scale);
        r->body.code = CMDARG_STATUS_DONE;
        return;
    }
    char text[50];
    std::snprintf(text, sizeof text, "%s. %hu", label, static_cast<u16>(*field / scale));
    final_text(r, text);
}

// ---- 502: one step of the sequence -----------------------------------------------------------

bool sequence_code(char ch, u16 *code) {
    if (ch >= '0' && ch <= '9') {
        *code = static_cast<u16>(ch - '0');
    } else if (ch >= 'A' && ch <= 'F') {
        *code = static_cast<u16>(ch - 'A' + 10);
    } else if (ch == 'G') {
        *code = 17;
    } else if (ch == 'V') {
        *code = 18;
    } else if (ch == 'Q') {
        *code = 19;
    } else if (ch == 'X') {
        *code = 20;
    } else {
        return false;
    }
    return true;
}

void finish(u32 result) {
    systab_reset_dsp(0);
    if (g_seq.timer != nullptr) {
        (void)tmr_stop(g_seq.timer);
    }
    g_seq.running = false;
    g_seq.position = 0;
    g_seq.text[0] = '\0';
    ConsoleCommandMessage *reply = cmdarg_reply_create(SIG_CONSOLE_ID_502);
    reply->body.code = result;
    con_post_reply(reply);
}

void step(void) {
    if (!g_seq.running) {
        return;
    }
    const char ch = g_seq.text[g_seq.position];
    u16 code = 0;
    if (ch == '\0') {
        finish(CMDARG_STATUS_DONE);
    } else if (ch == '-') {
        if (g_seq.position != 0 && g_seq.text[g_seq.position - 1] != '-') {
            systab_reset_dsp(0);  // ends the tone
        }
        tmr_start(g_seq.timer, g_seq.gap_ms);
        ++g_seq.position;
    } else if (sequence_code(ch, &code)) {
        systab_send_digit(code);
        tmr_start(g_seq.timer, g_seq.tone_ms);
        ++g_seq.position;
    } else {
        finish(CMDARG_STATUS_BAD_PARAMETERS);
    }
}

void step_expired(void) { msg_post_call(TASK_CP, [](void *) { step(); }); }

}  // namespace

void sig_console_361(const Cmd *c, Cmd *r) {
    if (no_argument(c)) {
        cmdarg_reply_text(SIG_CONSOLE_ID_361,
                          "SIBT Encoder Configuration\r361 1 Frequency - Hz*10\r"
                          "361 2 Duration - milliseconds\r361 3 Lead in delay - milliseconds");
        final_text(r, "361 99 Set up SIBT Encoder");
        return;
    }
    if (nargs(c) < 1 || nargs(c) > 2) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    SibtConfig &e = edited();
    switch (arg(c, 0)) {
    case 1: show_or_set(c, r, &e.encoder_freq, "Frequency"); return;
    case 2: show_or_set(c, r, &e.encoder_ms, "Duration"); return;
    case 3: show_or_set(c, r, &e.lead_in_ms, "Lead In Delay"); return;
    case 99:
        apply();  // a value given with it is ignored
        r->body.code = CMDARG_STATUS_DONE;
        return;
    default: r->body.code = CMDARG_STATUS_BAD_PARAMETERS; return;
    }
}

void sig_console_362(const Cmd *c, Cmd *r) {
    if (no_argument(c)) {
        cmdarg_reply_text(SIG_CONSOLE_ID_362,
                          "SIBT Decoder Configuration\r362 1 Mixing Frequency - Hz\r"
                          "362 2 Lower Freq Bounds - Hz*10\r362 3 Upper Freq Bounds - Hz*10");
        final_text(r, "362 4 Bandwidth 0 = Narrow, 1 = Wide\r362 5 Confidence Time - Tone Gap\r"
                      "362 6 Duration - milliseconds\r362 99 Set up SIBT Decoder");
        return;
    }
    const u32 n = nargs(c);
    if (n == 3) {
        if (arg(c, 0) != 5) {
            r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            return;
        }
        SibtConfig &e = edited();
        e.confidence = static_cast<u16>(arg(c, 1));
        e.tone_gap = static_cast<u16>(arg(c, 2));
        r->body.code = CMDARG_STATUS_DONE;
        return;
    }
    if (n < 1 || n > 2) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    SibtConfig &e = edited();
    switch (arg(c, 0)) {
    case 1: show_or_set(c, r, &e.mixing_freq, "Mixing Frequency", 10); return;
    case 2: show_or_set(c, r, &e.lower_bound, "Lower Frequency Bound"); return;
    case 3: show_or_set(c, r, &e.upper_bound, "Upper Frequency Bound"); return;
    case 4: show_or_set(c, r, &e.bandwidth, "Bandwidth"); return;
    case 5:
        if (n != 1) {
            r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            return;
        }
        {
            char text[50];
            std::snprintf(text, sizeof text, "Confidence time tone, gap. %hu %hu", e.confidence,
                          e.tone_gap);
            final_text(r, text);
        }
        return;
    case 6: show_or_set(c, r, &e.decoder_ms, "Duration"); return;
    case 99:
        if (n != 1) {
            r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            return;
        }
        apply();
        r->body.code = CMDARG_STATUS_DONE;
        return;
    default: r->body.code = CMDARG_STATUS_BAD_PARAMETERS; return;
    }
}

void sig_console_510(const Cmd *c, Cmd *r) {
    if (nargs(c) != 2 || cmdarg_int_in_range(&c->body.arg, 0, 20, 100) == 0 ||
        cmdarg_int_in_range(&c->body.arg, 1, 20, 150) == 0) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    g_seq.tone_ms = static_cast<u32>(arg(c, 0));
    g_seq.gap_ms = static_cast<u32>(arg(c, 1));
    if (systab_get_channel_mode() != SYSTAB_MODE_SEQ_CALL) {
        r->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    systab_set_tone_timing(static_cast<u16>(g_seq.tone_ms), static_cast<u16>(g_seq.gap_ms));
    r->body.code = CMDARG_STATUS_DONE;
}

void sig_console_502(const Cmd *c, Cmd *r) {
    if (!cmdarg_is_tag(&c->body.arg, CMDARG_TAG_PAIR)) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    if (systab_get_channel_mode() != SYSTAB_MODE_SEQ_CALL) {
        r->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    const u16 tone = cmdarg_pair_first(&c->body.arg);
    const u16 gap = cmdarg_pair_second(&c->body.arg);
    if (tone < 20 || gap < 20 || tone > 150 || gap > 150) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    // A new sequence starts from its own text: nothing of a running one carries over.
    if (g_seq.running) {
        systab_reset_dsp(0);
    }
    g_seq.tone_ms = tone;
    g_seq.gap_ms = gap;
    std::snprintf(g_seq.text, sizeof g_seq.text, "%s", cmdarg_pair_text(&c->body.arg));
    g_seq.position = 0;
    g_seq.running = true;
    if (g_seq.timer == nullptr) {
        g_seq.timer = tmr_create_callback(step_expired);
    }
    step();
    // The final reply follows when the sequence ends.
    r->last_part = 0;
    r->body.code = CMDARG_STATUS_DONE;
}

void sig_console_360(const Cmd *c, Cmd *r) {
    if (!no_argument(c)) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    const SigCallOps &ops = sig_call_ops();
    if (ops.submit_request == nullptr || ops.register_client == nullptr) {
        r->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    const u8 slot = static_cast<u8>(ops.register_client(SIG_CONSOLE_CLIENT_KIND));
    ops.submit_request(0, slot, 2, SIBT_MODE_CLASS, feat_sibt_get_config()->lead_in_ms, 0, 0, 0, 0,
                       [](u32 result) {
                           // A refused transmission ends the command too: a console waiting for
                           // a final reply that never comes takes no other command.
                           ConsoleCommandMessage *reply = cmdarg_reply_create(SIG_CONSOLE_ID_360);
                           reply->body.code =
                               result != 0 ? CMDARG_STATUS_DONE : CMDARG_STATUS_FAILED;
                           con_post_reply(reply);
                       });
    // The final reply follows when the transmission is granted.
    r->last_part = 0;
    r->body.code = CMDARG_STATUS_DONE;
}

void sig_console_357(const Cmd *c, Cmd *r) {
    if (nargs(c) != 1 || cmdarg_int_in_range(&c->body.arg, 0, 0, 13) == 0) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    systab_set_test_mode(static_cast<u32>(arg(c, 0)));
    r->body.code = CMDARG_STATUS_DONE;
}

void sig_console_504(const Cmd *c, Cmd *r) {
    if (!cmdarg_is_tag(&c->body.arg, CMDARG_TAG_TEXT)) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    const char *text = cmdarg_text_get(&c->body.arg);
    const size_t n = text != nullptr ? strnlen(text, SYSTAB_PATTERN_MAX + 1) : 0;
    if (n > SYSTAB_PATTERN_MAX) {
        r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    u32 codes[SYSTAB_PATTERN_MAX];
    for (size_t i = 0; i < n; ++i) {
        switch (text[i]) {
        case 'R': case 'r': codes[i] = 0; break;
        case 'C': case 'c': codes[i] = 1; break;
        case 'S': case 's': codes[i] = 2; break;
        case '-': codes[i] = 3; break;
        default:
            r->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            return;
        }
    }
    sigpat_load(codes, static_cast<u32>(n));
    r->body.code = CMDARG_STATUS_DONE;
}

void sig_console_register(void) {
    instr_register_handler(SIG_CONSOLE_ID_357, sig_console_357);
    instr_register_handler(SIG_CONSOLE_ID_504, sig_console_504);
    instr_register_handler(SIG_CONSOLE_ID_360, sig_console_360);
    instr_register_handler(SIG_CONSOLE_ID_361, sig_console_361);
    instr_register_handler(SIG_CONSOLE_ID_362, sig_console_362);
    instr_register_handler(SIG_CONSOLE_ID_502, sig_console_502);
    instr_register_handler(SIG_CONSOLE_ID_510, sig_console_510);
}

void sig_console_reset_for_tests(void) {
    if (g_seq.timer != nullptr) {
        tmr_delete(&g_seq.timer);
    }
    g_seq = Sequence{};
    g_edit = Edit{};
}
