// ui/screens/scr_settings.cpp
#include "ui/screens/scr_settings.h"

#include "storage/config_read.h"

// MINIMAL BODY until the screens' settings are built: the keys are never swapped.
u32 scr_key_swap(void) { return 0; }

u32 scr_item_numbers_enabled(void) {
    if (!db_is_open(2) || !db_has_instance(nullptr, SCR_FIELD_ITEM_NUMBERS, 0)) {
        return 0;
    }
    return db_read_field(nullptr, SCR_FIELD_ITEM_NUMBERS, 0, 0, 8, false, false) != 0 ? 1 : 0;
}

u32 scr_text_has_no_letters(const char *text) {
    for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80) {
            return 0;
        }
    }
    return 1;
}
