// ui/screens/list_cfg_lookup.cpp: the lists' readers over database 1.
#include "ui/screens/list_cfg_lookup.h"

#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/screens/list_view.h"

namespace {

constexpr u32 DB1 = 1;

ListTemplateCheck g_tx_check = nullptr;
ListTemplateCheck g_rx_check = nullptr;

[[gnu::noinline]] void need_db1() {
    if (!db_is_open(DB1)) {
        fatal(0, 0, __builtin_return_address(0));
    }
}

u32 count_of(u32 field_id) { return db_record_count(nullptr, field_id | 0xFF); }

// A programmed reference to instance of field's record: false, recorded, when it is not held.
bool held(u32 field_id, u16 instance) {
    if (db_has_instance(nullptr, field_id, instance)) {
        return true;
    }
    evlog_record_input(LIST_CFG_EVLOG_ABSENT, __builtin_return_address(0), field_id, instance);
    return false;
}

u32 rd(u32 field_id, u16 instance) {
    return db_read_field(nullptr, field_id, instance, 0, 32, false, false);
}

// The second u16 of an array field; false when the instance holds fewer than two.
bool second_u16(u32 field_id, u16 instance, u16 *out) {
    u16 v[2] = {0, 0};
    if (!db_has_instance(nullptr, field_id, instance) ||
        db_read_array(nullptr, field_id, instance, 2, DB_OUT_16, v, false) < 2) {
        return false;
    }
    *out = v[1];
    return true;
}

// The text of list item into buffer (at most size - 1 characters, terminated); its length.
u8 item_text(u16 item, char *buffer, u32 size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::memset(buffer, 0, size);
    if (!held(LIST_ITEM_TEXT, item)) {
        return 0;
    }
    const u32 room = size - 1 > 0xFFFE ? 0xFFFE : size - 1;
    db_read_string(nullptr, LIST_ITEM_TEXT, item, static_cast<u16>(room), 0, buffer, false);
    buffer[size - 1] = '\0';
    const size_t n = std::strlen(buffer);
    return static_cast<u8>(n > 255 ? 255 : n);
}

// The instance of the sorted table (key field, code field) with key and code.
bool find_code(u32 key_field, u32 code_field, u32 key, u32 code, u16 *instance) {
    u16 first = 0;
    u16 last = static_cast<u16>(count_of(key_field));
    if (last == 0 || !db_find_range(nullptr, key_field, key, &first, &last) ||
        !db_find_range(nullptr, code_field, code, &first, &last)) {
        return false;
    }
    *instance = first;
    return true;
}

void clear_text(char *buffer, u32 size, u8 *length) {
    if (buffer != nullptr && size > 0) {
        buffer[0] = '\0';
    }
    if (length != nullptr) {
        *length = 0;
    }
}

u8 decode_two(u32 field_id, u16 instance) {
    u8 digits[2] = {0, 0};
    if (!held(field_id, instance) ||
        db_read_array(nullptr, field_id, instance, 2, DB_OUT_8, digits, false) < 2) {
        return LIST_CODE_NONE;
    }
    u32 code = LIST_CODE_NONE;
    cfg_decode_code_digits(&code, digits, 2);
    return static_cast<u8>(code);
}

}  // namespace

bool list_name_of_table_item(u16 entry, char *buffer, u32 size, u8 *length) {
    need_db1();
    clear_text(buffer, size, length);
    if (!held(CFG_CODE1_NAME, entry)) {
        return false;
    }
    const u16 item = static_cast<u16>(rd(CFG_CODE1_NAME, entry));
    if (item == 0) {
        return false;
    }
    const u8 n = item_text(item, buffer, size);
    if (length != nullptr) {
        *length = n;
    }
    return true;
}

void list_code_name_first(u16 code, u16 network, char *buffer, u32 size, u8 *length) {
    clear_text(buffer, size, length);
    if (network == CFG_NONE) {
        return;
    }
    need_db1();
    if (!held(CFG_NET_CODE_KEY_FIRST, network)) {
        return;
    }
    u16 instance = 0;
    if (find_code(CFG_CODE1_KEY, CFG_CODE1_CODE, rd(CFG_NET_CODE_KEY_FIRST, network), code,
                  &instance)) {
        list_name_of_table_item(instance, buffer, size, length);
    }
}

bool list_code_name_second(u16 code, u16 network, char *buffer, u32 size, u8 *length, u16 *item) {
    clear_text(buffer, size, length);
    if (item != nullptr) {
        *item = 0;
    }
    if (network == CFG_NONE) {
        return false;
    }
    need_db1();
    if (!held(CFG_NET_CODE_KEY_SECOND, network)) {
        return false;
    }
    const u32 key = rd(CFG_NET_CODE_KEY_SECOND, network);
    u16 instance = 0;
    if (key == 0 || !find_code(CFG_CODE2_KEY, CFG_CODE2_CODE, key, code, &instance)) {
        return false;
    }
    const u16 name = static_cast<u16>(rd(CFG_CODE2_NAME, instance));
    if (name != 0) {
        const u8 n = item_text(name, buffer, size);
        if (length != nullptr) {
            *length = n;
        }
        if (item != nullptr) {
            *item = name;
        }
    }
    return true;
}

bool list_code_name_none(u16, u8 *length, u16 *) {
    if (length != nullptr) {
        *length = 0;
    }
    return false;
}

u16 list_system_of(u16 entry, u16 list, SystemRef *out) {
    need_db1();
    *out = {0, CFG_NONE};
    if (entry != CFG_NONE && list != CFG_NONE) {
        evlog_record(LIST_CFG_EVLOG_ENTRY_AND_LIST, SYS_HERE(), entry, list);
    }
    if (list != CFG_NONE) {
        u16 system = CFG_NONE;
        if (second_u16(CFG_MEMBER_LIST_SYSTEM, list, &system) &&
            system < count_of(CFG_SYSTEM_HAS_CODES)) {
            out->system = system;
        }
    } else if (entry != CFG_NONE && cfg_entry_system_kind(entry) == 1) {
        out->system = cfg_entry_system_index(entry);
    }
    u16 flag = 0;
    if (out->system != CFG_NONE && second_u16(CFG_SYSTEM_HAS_CODES, out->system, &flag)) {
        out->has_codes = flag == 1 ? 1 : 0;
    }
    return entry;
}

void list_code_entry(const SystemRef *system, u8 code, u8 variant, CodeEntry *out) {
    need_db1();
    if (system == nullptr) {
        evlog_record(LIST_CFG_EVLOG_NO_SYSTEM, SYS_HERE(), code, 0);
    }
    if (out == nullptr) {
        evlog_record(LIST_CFG_EVLOG_NO_OUTPUT, SYS_HERE(), code, 0);
        return;
    }
    *out = {code, CFG_NONE, LIST_CLASS_DEFAULT, 0, 0, 0};
    if (code > LIST_CODE_NONE) {
        evlog_record(LIST_CFG_EVLOG_BAD_CODE, SYS_HERE(), code, 0);
    }
    if (system == nullptr) {
        return;
    }
    if (system->has_codes != 0) {
        if (code > LIST_CODE_NONE) {
            evlog_record(LIST_CFG_EVLOG_CODE_ABOVE_100, SYS_HERE(), code, 0);
        } else {
            u16 first = 0;
            u16 last = static_cast<u16>(count_of(CFG_CODE_ENTRY_CODE));
            if (last != 0 && db_find_range(nullptr, CFG_CODE_ENTRY_CODE, code, &first, &last)) {
                out->text = static_cast<u16>(rd(CFG_CODE_ENTRY_TEXT, first));
            }
        }
    }
    CfgSchemeEntry scheme{};
    cfg_lookup_scheme_entry(system->system, code, &scheme);
    out->klass = code > 99 ? LIST_CLASS_HIGH_CODE : scheme.value;
    out->flag_a = scheme.flag_a;
    out->flag_b = scheme.flag_b;
    const ListTemplateCheck check = variant == 0 ? g_tx_check : g_rx_check;
    out->count = check != nullptr ? check(system->system) : 0;
}

void list_cfg_set_template_checks(ListTemplateCheck tx, ListTemplateCheck rx) {
    g_tx_check = tx;
    g_rx_check = rx;
}

void list_code_text(const CodeEntry *entry, u32 size, char *buffer) {
    const u32 code = entry != nullptr ? entry->code : 0;
    if (size == 0) {
        evlog_record(LIST_CFG_EVLOG_TEXT_NO_SIZE, SYS_HERE(), code, 0);
        return;
    }
    if (buffer == nullptr) {
        evlog_record(LIST_CFG_EVLOG_TEXT_NO_BUFFER, SYS_HERE(), code, 0);
        return;
    }
    buffer[0] = '\0';
    if (entry == nullptr) {
        return;
    }
    need_db1();
    if (entry->text != CFG_NONE && entry->text != 0) {
        cfg_item_text_substitute(entry->text, 0, nullptr, size, buffer);
        return;
    }
    u16 item = 0;
    if (!second_u16(CFG_TEMPLATE_ITEM, static_cast<u16>(entry->klass), &item)) {
        evlog_record_input(LIST_CFG_EVLOG_NO_TEMPLATE, SYS_HERE(), entry->klass, 0);
        item = 0;
    }
    char digits[4] = {};
    std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(entry->code % 1000u));
    const char *args[1] = {digits};
    cfg_item_text_substitute(item, 1, args, size, buffer);
}

bool list_code_shown(const CodeEntry *entry, const CodeShownOptions &options) {
    const u8 *o = options.o;
    const bool a = entry->code <= 15 ? true : o[1] != 0;
    if (entry->klass == 13) {
        return o[0] == 0 && a && (o[5] != 0 || entry->text != CFG_NONE);
    }
    if (entry->klass == 14) {
        return o[0] != 0 || o[4] != 0;
    }
    if (o[0] != 0 || !a) {
        return false;
    }
    if (o[2] != 0 && entry->flag_b != 0) {
        return true;
    }
    return o[3] != 0 && entry->flag_b == 0;
}

void list_code_of_item(u16 instance, u8 *code) {
    need_db1();
    *code = LIST_CODE_NONE;
    if (!held(CFG_CODE_REF, instance)) {
        return;
    }
    const u16 record = static_cast<u16>(rd(CFG_CODE_REF, instance));
    if (record != 0) {
        *code = decode_two(CFG_CODE_DIGITS_1E, record);
    }
}

void list_code_of_record31(u16 instance, u8 *code) {
    need_db1();
    *code = instance == 0 ? LIST_CODE_NONE : decode_two(CFG_CODE_DIGITS_31, instance);
}

bool list_cfg_read(u32 field_id, u16 instance, u32 *value) {
    *value = 0;
    if (!db_has_instance(nullptr, field_id, instance)) {
        evlog_record_input(LIST_CFG_EVLOG_ABSENT, __builtin_return_address(0), field_id, instance);
        return false;
    }
    *value = rd(field_id, instance);
    return true;
}

bool list_cfg_read_one(u32 field_id, u16 instance, u8 width, u32 *value) {
    if (!db_is_open(DB1) || !db_has_instance(nullptr, field_id, instance) ||
        db_field_element_count(nullptr, field_id, instance) != 1) {
        return false;
    }
    *value = db_read_field(nullptr, field_id, instance, 0, width, false, false);
    return true;
}

u16 list_cfg_u16_or(u32 field_id, u16 instance, u16 fallback) {
    u32 v = 0;
    return list_cfg_read_one(field_id, instance, 16, &v) ? static_cast<u16>(v) : fallback;
}

bool list_zone_wrap_option(void) {
    if (!db_is_open(DB1) || !db_has_instance(nullptr, CFG_ZONE_WRAP, 0)) {
        return false;
    }
    u8 first = 0;
    return db_read_array(nullptr, CFG_ZONE_WRAP, 0, 1, DB_OUT_8, &first, false) == 1 && first != 0;
}

bool list_option_1260d(void) {
    need_db1();
    return db_has_instance(nullptr, CFG_LIST_OPTION, 0) && rd(CFG_LIST_OPTION, 0) == 1;
}
