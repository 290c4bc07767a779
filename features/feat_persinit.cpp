// features/feat_persinit.cpp
// MINIMAL BODY until the PERS start-up listener list is built (its lock, its table, the adding
// and removing of listeners): no listener is registered yet, so a notice reaches no one.
#include "features/feat_persinit.h"

void feat_persinit_notify(u32 value) { (void)value; }
