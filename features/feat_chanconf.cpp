// features/feat_chanconf.cpp
#include "features/feat_chanconf.h"

namespace {
ChanconfWords g_words;
}  // namespace

// The module's words; call control reads the sequence state through chanconf_flag_clear.
ChanconfWords *chanconf_words(void) { return &g_words; }

// A sequence starts: its state leaves idle and the state callback hears 1.
void chanconf_sequence_start(void) {
    g_words.sequence_state = 1;
    if (g_words.state != nullptr) {
        g_words.state(1);
    }
}

// The module resets: idle again, and the state callback hears 0.
void chanconf_reset(void) {
    g_words.sequence_state = 0;
    if (g_words.state != nullptr) {
        g_words.state(0);
    }
}
