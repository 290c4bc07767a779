// otap/imgbank.cpp
#include "otap/imgbank.h"

// MINIMAL BODY until otap/ is built: there is no bank controller yet.
void imgbank_init(void) {}

// MINIMAL BODY until otap/ is built: there is no bank state to read.
void imgbank_read_state(void) {}
