// ui/screens/counted_list.cpp: the counted list and the keypad letter table.
#include "ui/screens/counted_list.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/screens/list_cfg_lookup.h"

namespace {

constexpr u32 TOD_RECORD = 0x15DFF;  // database 1 record 93: the time-of-day entries
constexpr u32 TOD_NODE = 0x15D00;    // u16: the list item whose text names the entry

CountedList *as_list(void *object) { return static_cast<CountedList *>(object); }

TodSelectionOps g_tod_ops;

bool cl_is_empty(void *object) { return as_list(object)->cursor == 0; }
u32 cl_get(void *object) { return as_list(object)->cursor; }
void cl_set(void *object, u32 position) { as_list(object)->cursor = static_cast<u16>(position); }
void cl_first(void *object) { as_list(object)->cursor = as_list(object)->first; }
void cl_last(void *object) { as_list(object)->cursor = as_list(object)->last; }
bool cl_prev(void *object) {
    CountedList *l = as_list(object);
    if (l->cursor <= l->first) {
        return false;
    }
    --l->cursor;
    return true;
}
bool cl_next(void *object) {
    CountedList *l = as_list(object);
    if (l->cursor >= l->last) {
        return false;
    }
    ++l->cursor;
    return true;
}
bool cl_is_current(void *) { return false; }
void cl_destroy(void *object) { mem_free(object); }

// The empty list has no rows, so its text callback is never asked.
void empty_row_text(u16 row, u32, char *) { fatal(row, 0, SYS_HERE()); }

// Lower half: the letter groups of the telephone keypad; every other code is '1'.
constexpr char lower_digit(u8 c) {
    if (c == ' ' || c == '0')
        return '0';
    if (c >= '2' && c <= '9')
        return static_cast<char>(c);
    const u8 u = (c >= 'a' && c <= 'z') ? static_cast<u8>(c - 32) : c;
    if (u >= 'A' && u <= 'C')
        return '2';
    if (u >= 'D' && u <= 'F')
        return '3';
    if (u >= 'G' && u <= 'I')
        return '4';
    if (u >= 'J' && u <= 'L')
        return '5';
    if (u >= 'M' && u <= 'O')
        return '6';
    if (u >= 'P' && u <= 'S')
        return '7';
    if (u >= 'T' && u <= 'V')
        return '8';
    if (u >= 'W' && u <= 'Z')
        return '9';
    return '1';
}

struct Range {
    u8 lo;
    u8 hi;
    char digit;
};

// Upper halves (0x80-0xFF) by code page; codes not listed are '1'.
constexpr Range CENTRAL[] = {
    // selector 2
    {0xA0, 0xA0, '0'}, {0xA5, 0xA5, '2'}, {0xB9, 0xB9, '2'}, {0xC1, 0xC4, '2'}, {0xC6, 0xC8, '2'},
    {0xE1, 0xE4, '2'}, {0xE6, 0xE8, '2'}, {0xC9, 0xCC, '3'}, {0xCF, 0xD0, '3'}, {0xE9, 0xEC, '3'},
    {0xEF, 0xF0, '3'}, {0xCD, 0xCE, '4'}, {0xED, 0xEE, '4'}, {0xA3, 0xA3, '5'}, {0xB3, 0xB3, '5'},
    {0xBC, 0xBC, '5'}, {0xBE, 0xBE, '5'}, {0xC5, 0xC5, '5'}, {0xE5, 0xE5, '5'}, {0xD1, 0xD6, '6'},
    {0xF1, 0xF6, '6'}, {0x8A, 0x8A, '7'}, {0x8C, 0x8C, '7'}, {0x9A, 0x9A, '7'}, {0x9C, 0x9C, '7'},
    {0xAA, 0xAA, '7'}, {0xBA, 0xBA, '7'}, {0xC0, 0xC0, '7'}, {0xD8, 0xD8, '7'}, {0xDF, 0xE0, '7'},
    {0xF8, 0xF8, '7'}, {0x8D, 0x8D, '8'}, {0x9D, 0x9D, '8'}, {0xD9, 0xDC, '8'}, {0xDE, 0xDE, '8'},
    {0xF9, 0xFC, '8'}, {0xFE, 0xFE, '8'}, {0x8E, 0x8F, '9'}, {0x9E, 0x9F, '9'}, {0xAF, 0xAF, '9'},
    {0xBF, 0xBF, '9'}, {0xDD, 0xDD, '9'}, {0xFD, 0xFD, '9'},
};
constexpr Range CYRILLIC[] = {
    // selector 1: the 32 letters four to a key
    {0xA0, 0xA0, '0'}, {0xA5, 0xA5, '2'}, {0xB4, 0xB4, '2'}, {0xC0, 0xC3, '2'}, {0xE0, 0xE3, '2'},
    {0x80, 0x81, '3'}, {0x83, 0x83, '3'}, {0x90, 0x90, '3'}, {0xA8, 0xA8, '3'}, {0xAA, 0xAA, '3'},
    {0xB8, 0xB8, '3'}, {0xBA, 0xBA, '3'}, {0xBD, 0xBE, '3'}, {0xC4, 0xC7, '3'}, {0xE4, 0xE7, '3'},
    {0x8A, 0x8A, '4'}, {0x9A, 0x9A, '4'}, {0xA3, 0xA3, '4'}, {0xAF, 0xAF, '4'}, {0xB2, 0xB3, '4'},
    {0xBC, 0xBC, '4'}, {0xBF, 0xBF, '4'}, {0xC8, 0xCB, '4'}, {0xE8, 0xEB, '4'}, {0x8C, 0x8C, '5'},
    {0x9C, 0x9C, '5'}, {0xCC, 0xCF, '5'}, {0xEC, 0xEF, '5'}, {0x8D, 0x8E, '6'}, {0x9D, 0x9E, '6'},
    {0xA1, 0xA2, '6'}, {0xD0, 0xD3, '6'}, {0xF0, 0xF3, '6'}, {0x8F, 0x8F, '7'}, {0x9F, 0x9F, '7'},
    {0xD4, 0xD7, '7'}, {0xF4, 0xF7, '7'}, {0xD8, 0xDB, '8'}, {0xF8, 0xFB, '8'}, {0xDC, 0xDF, '9'},
    {0xFC, 0xFF, '9'},
};
constexpr Range WESTERN[] = {
    // any other selector; no code maps to '5'
    {0xA0, 0xA0, '0'}, {0xAA, 0xAA, '2'}, {0xB2, 0xB2, '2'}, {0xBD, 0xBD, '2'}, {0xC0, 0xC7, '2'},
    {0xE0, 0xE7, '2'}, {0xB3, 0xB3, '3'}, {0xBE, 0xBE, '3'}, {0xC8, 0xCB, '3'}, {0xD0, 0xD0, '3'},
    {0xE8, 0xEB, '3'}, {0xBC, 0xBC, '4'}, {0xCC, 0xCF, '4'}, {0xEC, 0xEF, '4'}, {0x8C, 0x8C, '6'},
    {0x9C, 0x9C, '6'}, {0xBA, 0xBA, '6'}, {0xD1, 0xD6, '6'}, {0xD8, 0xD8, '6'}, {0xF0, 0xF6, '6'},
    {0xF8, 0xF8, '6'}, {0x81, 0x82, '7'}, {0x8A, 0x8A, '7'}, {0x9A, 0x9A, '7'}, {0xDF, 0xDF, '7'},
    {0x83, 0x83, '8'}, {0x99, 0x99, '8'}, {0xD9, 0xDC, '8'}, {0xDE, 0xDE, '8'}, {0xF9, 0xFC, '8'},
    {0xFE, 0xFE, '8'}, {0x8E, 0x8E, '9'}, {0x9E, 0x9F, '9'}, {0xDD, 0xDD, '9'}, {0xFD, 0xFD, '9'},
    {0xFF, 0xFF, '9'},
};

template <size_t N>
char upper_digit(const Range (&table)[N], u8 c) {
    for (const Range &r : table) {
        if (c >= r.lo && c <= r.hi) {
            return r.digit;
        }
    }
    return '1';
}

}  // namespace

const ListProvider COUNTED_LIST_EMPTY_OPS = {nullptr,       cl_is_empty, cl_get,
                                             cl_set,        cl_first,    cl_last,
                                             cl_prev,       cl_next,     counted_list_item_text,
                                             cl_is_current, nullptr,     cl_destroy};
const ListProvider COUNTED_LIST_TOD_OPS = {nullptr,       cl_is_empty, cl_get,
                                           cl_set,        cl_first,    cl_last,
                                           cl_prev,       cl_next,     counted_list_item_text,
                                           cl_is_current, nullptr,     cl_destroy};

CountedList *counted_list_alloc(void) {
    auto *l = static_cast<CountedList *>(mem_alloc(sizeof(CountedList)));
    std::memset(l, 0, sizeof *l);
    return l;
}

void counted_list_init(CountedList *list, u16 count, CountedListText text, u16 start) {
    list->text = text;
    if (count == 0) {
        list->cursor = 0;
        list->first = 0;
        list->last = 0;
        return;
    }
    list->first = 1;
    list->last = count;
    list->cursor = (start >= 1 && start <= count) ? start : 1;
}

bool counted_list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                            u8 *is_first, u8 *is_last, u32 *entry_id) {
    const CountedList *l = as_list(object);
    if (size > 0) {
        text[0] = '\0';
    }
    *length = 0;
    *item_type = 0;
    *is_first = 0;
    *is_last = 0;
    *entry_id = 0;
    if (l->cursor == 0 || l->text == nullptr || size == 0) {
        return false;
    }
    l->text(static_cast<u16>(l->cursor - 1), size, text);
    text[size - 1] = '\0';
    const size_t n = std::strlen(text);
    *length = static_cast<u8>(n > 0xFF ? 0xFF : n);
    *is_first = l->cursor == l->first ? 1 : 0;
    *is_last = l->cursor == l->last ? 1 : 0;
    return true;
}

u16 counted_list_index(const CountedList *list) {
    return list->cursor == 0 ? 0 : static_cast<u16>(list->cursor - 1);
}

CountedList *empty_list_create(void) {
    CountedList *l = counted_list_alloc();
    counted_list_init(l, 0, empty_row_text, 0);
    return l;
}

CountedList *tod_list_create(void) {
    const u16 count = db_is_open(1) ? db_record_count(nullptr, TOD_RECORD) : 0;
    const s16 stored = g_tod_ops.get != nullptr ? g_tod_ops.get() : -1;
    const u16 start = stored >= 0 && stored <= 0x7FFE ? static_cast<u16>(stored + 1) : 1;
    CountedList *l = counted_list_alloc();
    counted_list_init(l, count, tod_list_row_text, start);
    return l;
}

void tod_list_row_text(u16 row, u32 size, char *text) {
    if (size == 0) {
        return;
    }
    text[0] = '\0';
    if (!db_is_open(1)) {
        fatal(TOD_NODE, row, SYS_HERE());
    }
    u32 node = 0;
    if (!list_cfg_read(TOD_NODE, row, &node) || !db_has_instance(nullptr, LIST_ITEM_TEXT, node)) {
        return;  // a row naming nothing shows an empty text (the missing record is recorded)
    }
    db_read_string(nullptr, LIST_ITEM_TEXT, static_cast<u16>(node),
                   static_cast<u16>(size > 0xFFFF ? 0xFFFE : size - 1), 0, text, false);
    text[size - 1] = '\0';
}

u8 tod_list_select(void *object) {
    if (g_tod_ops.set != nullptr) {
        g_tod_ops.set(static_cast<s16>(counted_list_index(as_list(object))));
    }
    return 0;
}

void tod_list_set_selection_ops(const TodSelectionOps &ops) { g_tod_ops = ops; }

char keypad_digit_of(u8 character) {
    if (character < 0x80) {
        return lower_digit(character);
    }
    switch (str_cp_current()) {
    case 2:
        return upper_digit(CENTRAL, character);
    case 1:
        return upper_digit(CYRILLIC, character);
    default:
        return upper_digit(WESTERN, character);
    }
}
