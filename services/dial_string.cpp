// services/dial_string.cpp: dialling a programmed dial string.
#include "services/dial_string.h"

// MINIMAL BODY until the digit sender is built: nothing is dialled.
void dial_string_send(u16, const char *, u32) {}
