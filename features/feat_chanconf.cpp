// features/feat_chanconf.cpp
#include "features/feat_chanconf.h"

namespace {
ChanconfWords g_words;
}  // namespace

// MINIMAL BODY until features/ is built: the words without the module's sequence.
ChanconfWords *chanconf_words(void) { return &g_words; }

// MINIMAL BODY until features/ is built: the sequence has one step state and no steps.
void chanconf_sequence_start(void) {
    g_words.sequence_state = 1;
    if (g_words.state != nullptr) {
        g_words.state(1);
    }
}

// MINIMAL BODY until features/ is built: back to idle.
void chanconf_reset(void) {
    g_words.sequence_state = 0;
    if (g_words.state != nullptr) {
        g_words.state(0);
    }
}
