// services/dial_string.h: dialling a programmed dial string: '0'-'9' are digits, '*' 10, '#' 11,
// 'P' or 'p' the pause code 14, anything else 255; at most 33 digit codes go to the digit sender.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

void dial_string_send(u16 entry, const char *text, u32 length);
