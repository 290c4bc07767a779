// ui/screens/list_cfg_lookup_c.h: the lists' configuration lookups that the option lists use: the
// system of a channel entry or member list, a system's code entries, the text shown for a code and
// whether a code is shown.
//
// Calls: any task (the PERS task for the lists).
#pragma once
#include "platform/types.h"

struct SystemRef {
    u8 has_code_entries;
    u16 system;  // 0xFFFF: none
};

struct CodeEntry {
    u8 code;             // 0 to 100
    u16 text_item;       // the code's own text, 0xFFFF none
    u32 template_class;  // 13 when the scheme has none; 14 above 99
    u8 flag_a;
    u8 flag_b;
    u8 count;
};

// The system of entry or of member list (one of them given, the other 0xFFFF); answers entry.
u16 list_system_of(u16 entry, u16 member_list, SystemRef *out);
void list_code_entry(const SystemRef &system, u8 code, u8 variant, CodeEntry *out);
// The text shown for the code (terminated, at most size - 1 characters).
void list_code_text(const CodeEntry &entry, u32 size, char *buffer);
// Whether the code is shown under the six option bytes.
bool list_code_shown(const SystemRef *system, const CodeEntry &entry, const u8 options[6]);
