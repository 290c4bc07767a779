// callctl/chan_seq.h: the channel measurement sequencer as call control's other parts ask it:
// whether a measurement sequence runs (it holds the channel while it does) and its state word.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

u32 chan_is_change_active(void);
// 1 while running and not stopping.
u32 chan_seq_is_running(void);
u32 chan_seq_state_word(void);
