// features/signalling/sig2.cpp
// MINIMAL BODY until class-2 signalling (the engine's instance B) is built: the operations keep
// whether the buffer is held and count the applies and starts; no engine runs, so a class-2
// channel runs without selective signalling.
#include "features/signalling/sig2.h"

namespace {
Sig2State g{false, 0, 0};
}  // namespace

void sig2_apply_class_data(const SystabClassRecord *) { ++g.applied; }

void sig2_alloc_buffer(void) { g.buffer_held = true; }

void sig2_free_buffer(void) { g.buffer_held = false; }

void sig2_start(void) { ++g.starts; }

const Sig2State &sig2_state(void) { return g; }
