// features/feat_chanconf.h: the channel-configuration module's words that other components read
// or set: its sequence state and the two callbacks it installs.
//
// Calls: any task; the words are plain words, written by the module's set-up and read from call
// control's task without a lock.
#pragma once
#include "platform/types.h"

using ChanconfStepFn = u32 (*)(void);
using ChanconfStateFn = void (*)(u32 state);  // 1 when a sequence starts, 0 when it resets

struct ChanconfWords {
    u32 sequence_state;  // 0 = idle
    ChanconfStepFn step;
    ChanconfStateFn state;
};

ChanconfWords *chanconf_words(void);
// A sequence starts (state 1) or the module resets (state 0); the state callback hears it.
void chanconf_sequence_start(void);
void chanconf_reset(void);
