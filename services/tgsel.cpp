// services/tgsel.cpp: the busy state of the talkgroup selection as the emergency's start asks it.
// The selection (services/ids_secure.cpp) does its work inside each call of the PERS task and
// keeps nothing in flight across calls, so it is never busy and a caller waiting for it runs at
// once.
#include "services/tgsel.h"

u8 tgsel_is_busy(void) { return 0; }

void tgsel_call_when_idle(void (*fn)(void)) {
    if (fn != nullptr) {
        fn();
    }
}
