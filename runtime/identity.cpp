// runtime/identity.cpp
#include "runtime/identity.h"

#include "BaseLibrary/text_strings.h"

namespace {

constexpr char BUILD_SEPARATOR[] = "_";

char g_product_code[BOARD_PRODUCT_CODE_BYTES] = "VRXL4";
u32 g_serial_number;
char g_build_date[BOARD_BUILD_DATE_BYTES];
u8 g_bt_address[BOARD_BT_ADDRESS_BYTES];

// Until the image label is read: the base name is the first letter of the part-number code
// "HXR4F" that heads the event log's version text, the build name that letter and "Unknown",
// and the version part the build name's tail after the letter.
char g_build_base[SYS_BUILD_NAME_BYTES] = "H";
char g_build_name[SYS_BUILD_NAME_BYTES] = "HUnknown";
const char *g_build_version = g_build_name + 1;

}  // namespace

const char *board_product_code(void) { return g_product_code; }

u32 board_serial_number(void) { return g_serial_number; }

int board_build_date(char *buffer) {
    str_lcpy(buffer, g_build_date, BOARD_BUILD_DATE_BYTES);
    return g_build_date[0] != 0 ? 1 : 0;
}

void board_bt_address(u8 *buffer) {
    for (u32 i = 0; i < BOARD_BT_ADDRESS_BYTES; ++i) {
        buffer[i] = g_bt_address[i];
    }
}

void board_set_product_code(const char *text) {
    str_lcpy(g_product_code, text, BOARD_PRODUCT_CODE_BYTES);
}

void board_set_serial_number(u32 serial) { g_serial_number = serial; }

void board_set_build_date(const char *text) {
    str_lcpy(g_build_date, text, BOARD_BUILD_DATE_BYTES);
}

void board_set_bt_address(const u8 *bytes) {
    for (u32 i = 0; i < BOARD_BT_ADDRESS_BYTES; ++i) {
        g_bt_address[i] = bytes[i];
    }
}

const char *sys_get_build_name(void) { return g_build_name; }

const char *sys_get_build_version(void) { return g_build_version; }

const char *sys_get_build_base(void) { return g_build_base; }

void sys_set_build_name(const char *base, const char *version) {
    str_lcpy(g_build_base, base, SYS_BUILD_NAME_BYTES);
    str_lcpy(g_build_name, g_build_base, SYS_BUILD_NAME_BYTES);
    str_lcat(g_build_name, BUILD_SEPARATOR, SYS_BUILD_NAME_BYTES);
    // The version part starts right after the "_"; when the base fills the field there is no
    // "_" and the version part is the empty text at the field's end.
    g_build_version = g_build_name + str_len(g_build_name);
    str_lcat(g_build_name, version, SYS_BUILD_NAME_BYTES);
}
