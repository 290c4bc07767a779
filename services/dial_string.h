// services/dial_string.h: dialling a programmed dial string: '0'-'9' are digits, '*' 10, '#' 11,
// 'P' or 'p' the pause code 14, anything else 255; at most 33 digit codes are taken. The digits
// go out as tones through the tone-request machine (services/dtmf_req.h) on the entry's channel.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u32 DIAL_CODES_MAX = 33;
constexpr u8 DIAL_CODE_STAR = 10;
constexpr u8 DIAL_CODE_HASH = 11;
constexpr u8 DIAL_CODE_PAUSE = 14;
constexpr u8 DIAL_CODE_INVALID = 255;

// Converts at most length characters of text (up to its end) into codes; answers their count
// (at most DIAL_CODES_MAX; characters beyond are not taken).
u32 dial_string_codes(const char *text, u32 length, u8 codes[DIAL_CODES_MAX]);
// Dials the string on the channel entry: its valid codes as one tone-digit text (a code 255 is
// left out). Refused by the tone-request machine while another request runs or when longer than
// it takes (it records that).
void dial_string_send(u16 entry, const char *text, u32 length);
