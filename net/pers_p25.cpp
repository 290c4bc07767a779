// net/pers_p25.cpp
#include "net/pers_p25.h"

// MINIMAL BODIES until the P25 personality is built: nothing is handled.
void pers_p25_handle_message(TaskMessage *) {}
bool pers_p25_enter(void) { return false; }
void pers_p25_start(void) {}
bool pers_p25_capability_reported(void) { return false; }
void pers_p25_test_reset(void) {}
