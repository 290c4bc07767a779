// features/feat_persinit.h: the PERS start-up and activity listeners: components that want to hear
// the radio's activity (a channel applied, a location profile armed, the data-service arbiter's
// idle and busy, the packet-data bearer, the PPP clients) register a listener; a notice calls
// every listener with the code.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

using FeatPersinitListener = void (*)(u32 value);

void feat_persinit_add_listener(FeatPersinitListener listener);
void feat_persinit_remove_listener(FeatPersinitListener listener);
// Calls every registered listener with the value.
void feat_persinit_notify(u32 value);

// For tests: no listener.
void feat_persinit_reset_for_tests(void);
