// callctl/chanconf.cpp
#include "callctl/chanconf.h"

u32 chanconf_flag_clear(void) { return chanconf_words()->sequence_state == 0 ? 1 : 0; }

void chanconf_set_callbacks(ChanconfStepFn step, ChanconfStateFn state) {
    ChanconfWords *w = chanconf_words();
    w->step = step;
    w->state = state;
}
