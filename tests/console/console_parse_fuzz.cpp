// tests/console/console_parse_fuzz.cpp: the console's line parser on any byte string (up to its
// first NUL, at most one line of 360 characters, as the line editor hands it over). The parser
// answers or refuses; what it accepts must hold together: a known id with a number in the
// table (or the star command), and arguments of a tag and size that a syntax row can produce.
#include <cstdint>
#include <cstring>

#include "console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char line[CON_LINE_MAX + 1];
    const size_t n = size < CON_LINE_MAX ? size : CON_LINE_MAX;
    std::memcpy(line, data, n);
    line[n] = '\0';
    ParsedCommand command;
    std::memset(&command, 0xA5, sizeof(command));
    const int result = con_parse_line(line, &command);
    if (result == CON_PARSE_NOT_COMMAND) {
        if (command.id != 0) {
            __builtin_trap();
        }
        return 0;
    }
    if (result == CON_PARSE_NO_SYNTAX) {
        return 0;
    }
    if (result != CON_PARSE_OK) {
        __builtin_trap();
    }
    if (con_number_of_id(command.id) == 0 && command.id != CON_STAR_COMMAND) {
        __builtin_trap();
    }
    const CmdArg &arg = command.arg;
    switch (arg.tag) {
    case CMDARG_TAG_EMPTY:
        break;
    case CMDARG_TAG_INT:
        if (arg.u.ints.count > CMDARG_LIST_MAX) {
            __builtin_trap();
        }
        break;
    case CMDARG_TAG_BYTE:
        if (arg.u.bytes.count > CMDARG_BYTES_MAX) {
            __builtin_trap();
        }
        break;
    case CMDARG_TAG_TEXT:
        if (strnlen(arg.u.text, CMDARG_TEXT_MAX + 1) > CMDARG_TEXT_MAX) {
            __builtin_trap();
        }
        break;
    case CMDARG_TAG_SHORT:
        if (arg.u.shorts.count > CMDARG_LIST_MAX) {
            __builtin_trap();
        }
        break;
    case CMDARG_TAG_PAIR:
        if (strnlen(arg.u.pair.text, CMDARG_PAIR_TEXT_MAX + 1) > CMDARG_PAIR_TEXT_MAX) {
            __builtin_trap();
        }
        break;
    case CMDARG_TAG_LINE:
        if (arg.u.line.count > CMDARG_TOKENS_MAX) {
            __builtin_trap();
        }
        break;
    default:
        __builtin_trap();
    }
    return 0;
}
