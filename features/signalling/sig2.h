// features/signalling/sig2.h: class-2 signalling (the two-instance engine's instance B): the
// class data the channel mode applies and the buffer it holds while the mode lasts.
#pragma once

#include "platform/types.h"

struct SystabClassRecord;

void sig2_apply_class_data(const SystabClassRecord *record);
void sig2_alloc_buffer(void);
void sig2_free_buffer(void);
void sig2_start(void);

// What the class-2 side holds now.
struct Sig2State {
    bool buffer_held;
    u32 applied;  // class-data applies since start
    u32 starts;   // engine starts since start
};
const Sig2State &sig2_state(void);
