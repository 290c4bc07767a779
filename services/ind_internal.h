// services/ind_internal.h: what the indication state word and the indication queue share inside
// services/ (configuration reads and the tone levels).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u16 IND_NO_RECORD = 0xFFFF;

// A database 1 value; 0 when the database is closed or the record, instance or field is absent.
u32 ind_cfg(u32 field, u16 instance, u16 element = 0);
// The tone record (record 4) of a code; IND_NO_RECORD when none, while the queue is suspended
// or when the database is closed.
u16 ind_find_tone_record(u32 code);
// The indication record (record 0xF4) of a type-2 kind 1..12; IND_NO_RECORD for other kinds.
u16 ind_kind_record(u32 kind);
// Re-applies the tone levels to the sounding indication (mode4: the mode-4 levels).
void ind_reapply_levels(bool mode4);
void ind_word_reset_for_tests(void);
