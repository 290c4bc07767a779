// ui/screens/list_cfg_lookup_c.cpp
#include "ui/screens/list_cfg_lookup_c.h"

#include <cstdio>

#include "storage/config_db.h"
#include "storage/config_get.h"

// MINIMAL BODY until the lists' configuration lookups are built: the system is the channel
// entry's system, without code entries (a list gives none).
u16 list_system_of(u16 entry, u16, SystemRef *out) {
    out->has_code_entries = 0;
    out->system = 0xFFFF;
    if (entry != 0xFFFF && db_is_open(1) && cfg_channel_index_valid(entry, nullptr)) {
        out->system = cfg_channel_system_index(entry);
    }
    return entry;
}

// MINIMAL BODY until the lists' configuration lookups are built: no text item, the default
// template class, no flags.
void list_code_entry(const SystemRef &, u8 code, u8 variant, CodeEntry *out) {
    *out = CodeEntry{};
    out->code = code;
    out->text_item = 0xFFFF;
    out->template_class = code > 99 ? 14 : 13;
    out->count = variant;
}

// MINIMAL BODY until the lists' configuration lookups are built: the code in decimal.
void list_code_text(const CodeEntry &entry, u32 size, char *buffer) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    std::snprintf(buffer, size, "%u", unsigned{entry.code});
}

// MINIMAL BODY until the lists' configuration lookups are built: the rule of the code classes.
bool list_code_shown(const SystemRef *, const CodeEntry &entry, const u8 options[6]) {
    const bool a = entry.code <= 15 || options[1] != 0;
    if (entry.template_class == 13) {
        return options[0] == 0 && a && (options[5] != 0 || entry.text_item != 0xFFFF);
    }
    if (entry.template_class == 14) {
        return options[0] != 0 || options[4] != 0;
    }
    if (options[0] != 0 || !a) {
        return false;
    }
    if (options[2] != 0 && entry.flag_b != 0) {
        return true;
    }
    return options[3] != 0 && entry.flag_b == 0;
}
