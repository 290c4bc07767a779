// ui/screens/scr_text.cpp
#include "ui/screens/scr_text.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "storage/config_read.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 DB_UI = 2;
constexpr u32 FORMAT_TEXT_BYTES = 20;
constexpr u16 TEXT_UNIT_FORMAT = 315;
constexpr u16 TEXT_DATE_SEPARATOR = 491;

struct BuiltIn {
    u16 id;
    bool always;  // replaces whatever the database holds
    const char *text;
};
constexpr BuiltIn kBuiltIn[] = {
    {94, false, "Prog Mode"},
    {125, false, "System Error"},
    {138, false, "Upgrade mode"},
    {181, false, "Test mode"},
    {253, false, "FW mismatch. Pwr off/reload."},
    {277, false, "Duplicate MAC addresses"},
    {291, false, "Keyloading mode"},
    {424, false, "Prog Mode"},
    {516, false, "Indicator Error"},
    {674, false, "Please wait..."},
    {1032, true, "Connectable"},
    {1033, true, "%s\nPair request"},
    {1034, true, "Automatic"},
    {1035, true, "Bluetooth"},
    {1036, true, "Radio"},
    {1037, true, "Emergency not supported on channel"},
    {1042, true, "Contacting server. Please wait..."},
    {1043, true, "Primary head assigned"},
    {1044, true, "Head configuration.\nPress Select on the head you want to be primary"},
};

const BuiltIn *built_in(u16 id) {
    for (const BuiltIn &b : kBuiltIn) {
        if (b.id == id) {
            return &b;
        }
    }
    return nullptr;
}

struct ItemCode {
    u8 code;
    u16 text_id;
};
constexpr ItemCode kItemCodes[] = {
    {1, 187},   {2, 188},   {3, 732},   {4, 189},   {5, 190},   {6, 191},   {7, 733},
    {8, 207},   {9, 477},   {10, 192},  {11, 208},  {12, 193},  {13, 194},  {14, 279},
    {15, 278},  {17, 422},  {18, 416},  {19, 417},  {20, 451},  {21, 452},  {22, 493},
    {23, 494},  {24, 495},  {25, 508},  {26, 509},  {27, 543},  {28, 542},  {32, 590},
    {33, 591},  {34, 592},  {35, 593},  {36, 709},  {37, 710},  {38, 711},  {39, 711},
    {40, 712},  {41, 713},  {42, 713},  {43, 713},  {56, 207},  {57, 757},  {58, 193},
    {59, 759},  {60, 760},  {61, 761},  {62, 788},  {63, 789},  {64, 817},  {65, 710},
    {66, 713},  {71, 841},  {72, 842},  {79, 923},  {80, 924},  {81, 928},  {82, 925},
    {83, 927},  {84, 937},  {85, 938},  {97, 987},  {105, 1032}, {106, 1034}, {107, 1035},
    {108, 1036},
};
constexpr u32 ITEM_CODE_MENU_A = 73;  // the menu text of screen 275
constexpr u32 ITEM_CODE_MENU_B = 74;  // the menu text of screen 385

bool db_ui_open(void) { return db_is_open(DB_UI); }

// A text field of database 2 into out (max characters, terminated): the characters read; 0 when
// the database is closed or the instance absent.
u32 read_text(u32 field, u16 instance, char *out, u32 max, bool strict) {
    out[0] = '\0';
    if (max == 0 || !db_ui_open() || !db_has_instance(nullptr, field, instance)) {
        return 0;
    }
    const u32 n = db_read_string(nullptr, field, instance, static_cast<u16>(max), 0, out, strict);
    out[n <= max ? n : max] = '\0';
    return n;
}

void print_number(u16 format_id, u32 number, char *buffer, u32 size) {
    char format[FORMAT_TEXT_BYTES];
    scr_get_text(format_id, format, sizeof format);
    // The argument's width follows the conversion's own length modifier, never an "l" of the
    // literal text around it.
    bool is_long = false;
    if (!scr_number_format_check(format, &is_long)) {
        evlog_record(SCR_TEXT_EVLOG_BAD_FORMAT, __builtin_return_address(0), format_id, 0);
        std::snprintf(buffer, size, "%u", static_cast<unsigned>(number));
        return;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (is_long) {
        std::snprintf(buffer, size, format, static_cast<unsigned long>(number));
    } else {
        std::snprintf(buffer, size, format, static_cast<unsigned>(number));
    }
#pragma GCC diagnostic pop
}

}  // namespace

// A format text is accepted when it holds literal text, "%%" and exactly one integer conversion:
// flags "-+ 0#", a width and a precision of digits, an optional "l", then d, i, u, x or X.
// *is_long tells whether that conversion carries the "l".
bool scr_number_format_check(const char *f, bool *is_long) {
    u32 conversions = 0;
    *is_long = false;
    for (u32 i = 0; f[i] != '\0'; ++i) {
        if (f[i] != '%') {
            continue;
        }
        ++i;
        if (f[i] == '%') {
            continue;
        }
        while (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '0' || f[i] == '#') {
            ++i;
        }
        while (f[i] >= '0' && f[i] <= '9') {
            ++i;
        }
        if (f[i] == '.') {
            ++i;
            while (f[i] >= '0' && f[i] <= '9') {
                ++i;
            }
        }
        if (f[i] == 'l') {
            *is_long = true;
            ++i;
        }
        if (f[i] != 'd' && f[i] != 'i' && f[i] != 'u' && f[i] != 'x' && f[i] != 'X') {
            return false;
        }
        ++conversions;
    }
    return conversions == 1;
}

bool scr_text_present(u16 text_id) {
    return built_in(text_id) != nullptr ||
           (db_ui_open() && db_has_instance(nullptr, SCR_FIELD_TEXT, text_id));
}

u16 scr_get_text(u16 text_id, char *buffer, u32 size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    char *scratch = static_cast<char *>(mem_alloc(size));
    const u32 read = read_text(SCR_FIELD_TEXT, text_id, scratch, size - 1, false);
    u32 length = str_len(scratch);
    const BuiltIn *b = built_in(text_id);
    if (read != 0 && length != 0) {
        if (b != nullptr && b->always) {
            length = str_utf8_lcpy(scratch, b->text, size);
        }
    } else {
        length = b != nullptr ? str_copy_bounded(scratch, b->text, size) : 0;
        if (length == 0) {
            evlog_record(SCR_TEXT_EVLOG_MISSING, __builtin_return_address(0), text_id, 0);
            length = str_copy_bounded(scratch, "Err3", size);
        }
    }
    if (length >= size) {  // STR_COPY_CUT: the text does not fit
        evlog_record(SCR_TEXT_EVLOG_TOO_LONG, __builtin_return_address(0), size, length);
        buffer[0] = '\0';
        mem_free(scratch);
        return 0;
    }
    u32 out = 0;
    for (u32 i = 0; scratch[i] != '\0' && out + 1 < size; ++i) {
        if (scratch[i] == '\\' && scratch[i + 1] == 'n') {
            buffer[out++] = '\n';
            ++i;
        } else {
            buffer[out++] = scratch[i];
        }
    }
    buffer[out] = '\0';
    mem_free(scratch);
    return static_cast<u16>(out);
}

void scr_get_title_text(u16 title_id, char *buffer, u32 size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (title_id == 0) {
        return;
    }
    read_text(SCR_FIELD_TITLE, title_id, buffer, size - 1, true);
    if (buffer[0] == '\0') {
        evlog_record(SCR_TEXT_EVLOG_NO_TITLE, __builtin_return_address(0), title_id, 0);
        str_copy_bounded(buffer, "Err2 ", size);
    }
}

u32 scr_get_softkey_label(u16 label_id, SoftkeyLabel *label) {
    if (label == nullptr) {
        return 0;
    }
    const u32 read = read_text(SCR_FIELD_SOFTKEY, label_id, label->text, SCR_SOFTKEY_CHARS, true);
    u32 entry = 13;
    switch (label_id) {
    case 5: case 6: case 7: case 8: case 15: case 37: entry = 15; break;
    case 12: case 26: case 27: case 64: entry = 14; break;
    default: break;
    }
    label->layout = uisvc_layout_entry(entry);
    if (read == 0) {
        if (label_id == 0) {
            label->text[0] = '\0';
        } else {
            evlog_record(SCR_TEXT_EVLOG_NO_LABEL, __builtin_return_address(0), label_id, 0);
            str_copy_bounded(label->text, "Err4", sizeof label->text);
        }
    }
    return str_len(label->text);
}

void scr_softkey_label_fill(ScrSoftKeyLabel *label, u32 label_id) {
    std::memset(label->bytes, 0, sizeof label->bytes);
    if (label_id == 0) {
        return;
    }
    SoftkeyLabel s{};
    scr_get_softkey_label(static_cast<u16>(label_id), &s);
    label->bytes[0] = 13;
    str_utf8_lcpy(reinterpret_cast<char *>(label->bytes + 1), s.text, SCR_SOFTKEY_CHARS + 1);
}

u32 scr_softkey_label_equals(u16 label_id, const SoftkeyLabel *label) {
    if (label == nullptr) {
        return 0;
    }
    SoftkeyLabel fresh{};
    scr_get_softkey_label(label_id, &fresh);
    return str_cmp(fresh.text, label->text) == 0 ? 1 : 0;
}

void scr_get_date_separator(char *buffer, u32 size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    buffer[0] = '\0';
    scr_get_text(TEXT_DATE_SEPARATOR, buffer, size);
}

void scr_get_menu_node_text(u16 node, char *buffer, u32 size) {
    if (buffer == nullptr) {
        return;
    }
    buffer[0] = '\0';
    if (!db_ui_open()) {
        return;
    }
    // The node comes from programmed data: a node the tree does not hold has no label.
    if (!db_has_instance(nullptr, SCR_FIELD_MENU_TAG, node)) {
        evlog_record(SCR_TEXT_EVLOG_NO_NODE, __builtin_return_address(0), node, 0);
        return;
    }
    read_text(SCR_FIELD_MENU_LABEL, node, buffer, size, false);
}

void scr_get_screen_menu_text(u32 screen_id, char *buffer, u32 size) {
    if (size == 0 || buffer == nullptr) {
        evlog_record(SCR_TEXT_EVLOG_MENU_SIZE, __builtin_return_address(0), screen_id, 0);
        return;
    }
    buffer[0] = '\0';
    const u16 node = scr_menu_node_of_screen(screen_id);
    if (node == 0) {
        return;
    }
    // The label reader writes size characters and a terminator: leave room for it.
    scr_get_menu_node_text(node, buffer, size - 1);
}

u16 scr_get_item_code_text(u32 item_code, char *buffer, u32 size) {
    if (item_code == ITEM_CODE_MENU_A || item_code == ITEM_CODE_MENU_B) {
        scr_get_screen_menu_text(item_code == ITEM_CODE_MENU_A ? 275 : 385, buffer, size);
        return buffer != nullptr ? static_cast<u16>(str_len(buffer)) : 0;
    }
    for (const ItemCode &c : kItemCodes) {
        if (c.code == item_code) {
            return scr_get_text(c.text_id, buffer, size);
        }
    }
    evlog_record(SCR_TEXT_EVLOG_ITEM_CODE, __builtin_return_address(0), item_code, 0);
    return 0;
}

const char *scr_format_name_or_number(const char *name, u32 number, u16 format_id, char *buffer,
                                      u32 size) {
    if (buffer == nullptr || size == 0) {
        return name;
    }
    if (name == nullptr || name[0] == '\0') {
        print_number(format_id, number, buffer, size);
    } else if (name != buffer) {
        str_utf8_lcpy(buffer, name, size);
    }
    return buffer;
}

void scr_format_unit_name(const char *name, u32 number, char *buffer, u32 size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    for (u32 i = 0; i < size; ++i) {
        buffer[i] = '\0';
    }
    const bool no_name = name == nullptr || name[0] == '\0';
    if (scr_marker_get() != 0) {
        if (!(no_name && number == 0)) {
            scr_format_name_or_number(name, number, TEXT_UNIT_FORMAT, buffer, size);
        }
    } else if (number != 0) {
        print_number(TEXT_UNIT_FORMAT, number, buffer, size);
    }
}
