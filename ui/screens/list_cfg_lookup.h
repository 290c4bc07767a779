// ui/screens/list_cfg_lookup.h: readers over the programmed configuration (database 1) shared by
// the list providers and the radio services: names of the coded entries of a network's two code
// tables, the system of a channel entry or member list, a system's code entries (codes 0 to 100:
// text, text template, flags), the text shown for a code and whether a code is shown, two-digit
// codes stored with records, and two list options.
//
// Plain functions without state; they run in the caller's task. Every read needs database 1 open:
// a closed database is fatal(0) unless noted. What the configuration holds never stops the radio:
// a record or field it lacks reads as absent (the configuration readers record it), and the
// readers below record their own events for arguments they cannot use.
#pragma once
#include "platform/types.h"

// Configuration fields read here (database 1).
constexpr u32 CFG_NET_CODE_KEY_FIRST = 0x1154D;   // a network's key into the first code table
constexpr u32 CFG_NET_CODE_KEY_SECOND = 0x11551;  // ... into the second code table (0 none)
constexpr u32 CFG_CODE1_CODE = 0x1D000;           // first code table: code
constexpr u32 CFG_CODE1_KEY = 0x1D001;            // network key (sorted by key, then code)
constexpr u32 CFG_CODE1_NAME = 0x1D002;           // name item (a list item)
constexpr u32 CFG_CODE2_CODE = 0x1CC02;           // second code table: code
constexpr u32 CFG_CODE2_KEY = 0x1CC03;            // network key
constexpr u32 CFG_CODE2_NAME = 0x1CC04;           // name item
constexpr u32 CFG_MEMBER_LIST_SYSTEM = 0x1101E;   // a member list's system (second u16)
constexpr u32 CFG_SYSTEM_HAS_CODES = 0x11D10;     // a system's flag (second u16): 1 = code entries
constexpr u32 CFG_SYSTEM_COUNT = 0x11DFF;         // the number of systems (record 0x1D)
constexpr u32 CFG_CODE_ENTRY_CODE = 0x14D00;      // code entries: code, sorted
constexpr u32 CFG_CODE_ENTRY_TEXT = 0x14D01;      // code entries: text item
constexpr u32 CFG_TEMPLATE_ITEM = 0x14E00;        // template class: text template item (second u16)
constexpr u32 CFG_CODE_REF = 0x14C03;             // record 0x4C: the record-0x1E instance
constexpr u32 CFG_CODE_DIGITS_1E = 0x11E02;       // two code digits of record 0x1E
constexpr u32 CFG_CODE_DIGITS_31 = 0x1310A;       // two code digits of record 0x31
constexpr u32 CFG_ZONE_WRAP = 0x12600;            // instance 0, first byte
constexpr u32 CFG_LIST_OPTION = 0x1260D;          // u8, 1 = on

constexpr u8 LIST_CODE_NONE = 100;        // no code
constexpr u32 LIST_CLASS_DEFAULT = 13;    // the template class of a scheme without the code
constexpr u32 LIST_CLASS_HIGH_CODE = 14;  // the class of codes above 99

struct SystemRef {
    u8 has_codes;  // the system has code entries
    u16 system;    // 0xFFFF none
};

struct CodeEntry {
    u8 code;      // 0 to 100
    u16 text;     // the code's own text item, 0xFFFF none
    u32 klass;    // template class
    u8 flag_a;
    u8 flag_b;
    u8 count;
};

// The six option bytes of list_code_shown.
struct CodeShownOptions {
    u8 o[6];
};

enum : s32 {
    LIST_CFG_EVLOG_CODE_ABOVE_100 = 81,   // a code above 100 looked up in the code entries (code)
    LIST_CFG_EVLOG_TEXT_NO_SIZE = 109,    // list_code_text without room (code, 0)
    LIST_CFG_EVLOG_TEXT_NO_BUFFER = 110,  // list_code_text without a buffer (code, 0)
    LIST_CFG_EVLOG_ENTRY_AND_LIST = 145,  // list_system_of given both (entry, list): the list holds
    LIST_CFG_EVLOG_NO_SYSTEM = 225,       // list_code_entry without a system reference (code)
    LIST_CFG_EVLOG_BAD_CODE = 226,        // list_code_entry of a code above 100 (code)
    LIST_CFG_EVLOG_NO_OUTPUT = 227,       // list_code_entry without an output (code)
    LIST_CFG_EVLOG_NO_TEMPLATE = 314,     // a template class without a readable item (class)
    LIST_CFG_EVLOG_ABSENT = 1280,         // a programmed reference that names nothing (field, idx)
};

// The name of entry (first code table) into buffer: at most size - 1 characters, terminated;
// false with an empty text when the entry has no name item.
bool list_name_of_table_item(u16 entry, char *buffer, u32 size, u8 *length);
// The name of code in the first code table of network (0xFFFF: none, empty).
void list_code_name_first(u16 code, u16 network, char *buffer, u32 size, u8 *length);
// The name of code in the second code table of network; every output may be null. True when the
// table holds the code; *item the name item (0 none).
bool list_code_name_second(u16 code, u16 network, char *buffer, u32 size, u8 *length, u16 *item);
// The variant that never finds a name.
bool list_code_name_none(u16 code, u8 *length, u16 *item);

// The system of a channel entry (system kind 1) or of a member list; exactly one is given (the
// other 0xFFFF). Both given: the list holds (event). Answers entry.
u16 list_system_of(u16 entry, u16 list, SystemRef *out);
// The code entry of code on system. Its count comes from the system tables' template checks:
// variant 0 the transmit template's, any other the receive template's (0 while none is set).
void list_code_entry(const SystemRef *system, u8 code, u8 variant, CodeEntry *out);
// The system tables' template checks (the signalling side's; system/ sets them at start): the
// length of the last run of optional entries of a system's transmit or receive template.
using ListTemplateCheck = u8 (*)(u16 system);
void list_cfg_set_template_checks(ListTemplateCheck tx, ListTemplateCheck rx);
// The text shown for a code, terminated, at most size - 1 characters.
void list_code_text(const CodeEntry *entry, u32 size, char *buffer);
bool list_code_shown(const CodeEntry *entry, const CodeShownOptions &options);
// The code stored with a record-0x4C instance (LIST_CODE_NONE when it names no record).
void list_code_of_item(u16 instance, u8 *code);
// The code stored with a record-0x31 instance (LIST_CODE_NONE for instance 0).
void list_code_of_record31(u16 instance, u8 *code);
// Reads field_id of instance into *value: false, with an event (LIST_CFG_EVLOG_ABSENT), when the
// configuration does not hold the instance (*value 0).
bool list_cfg_read(u32 field_id, u16 instance, u32 *value);
// One element (width bits) of field_id at instance, for fields a list may find absent: false,
// without an event, when database 1 is closed or the instance does not hold exactly one value.
bool list_cfg_read_one(u32 field_id, u16 instance, u8 width, u32 *value);
// One u16 read as list_cfg_read_one, or fallback.
u16 list_cfg_u16_or(u32 field_id, u16 instance, u16 fallback);
bool list_zone_wrap_option(void);  // false when it cannot be read (also with the database closed)
bool list_option_1260d(void);
