// features/feat_persinit.h: the PERS start-up and activity listeners: components that want to hear
// the radio's activity (a channel applied, a location profile armed, the data-service arbiter's
// idle and busy, the packet-data bearer, the PPP clients) register a listener; a notice calls
// every listener with the code.
//
// The list holds FEAT_PERSINIT_LISTENERS listeners; feat_persinit_list_init creates it (its lock
// and table) once, at the PERS task's start, before any listener is added.
//
// Calls: the PERS task (a lock guards the table).
#pragma once
#include "platform/types.h"

using FeatPersinitListener = void (*)(u32 value);
constexpr u32 FEAT_PERSINIT_LISTENERS = 8;

void feat_persinit_list_init(void);
// 1 when the listener is in the list (added now or before); 0 when the list is full or the
// listener is null.
u32 feat_persinit_add_listener(FeatPersinitListener listener);
void feat_persinit_remove_listener(FeatPersinitListener listener);
// Calls every registered listener with the value. A listener may add or remove listeners; one
// removed during the notice is not called, one added is called from the next notice on.
void feat_persinit_notify(u32 value);

// For tests: no listener.
void feat_persinit_reset_for_tests(void);
