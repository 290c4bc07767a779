// console/console_tables.h: the console grammar: the command number table (the number a user
// types to the internal command id) and the syntax table (the argument forms of every command,
// tried in table order), with the argument descriptions and keyword tables they point at.
//
// Calls: constant data, any task.
#pragma once
#include "platform/types.h"

constexpr u32 CON_NUMBER_ROWS = 226;  // 225 rows and the end row (id 0)
constexpr u32 CON_SYNTAX_ROWS = 361;  // 360 rows and the end row (id 0)

struct ConNumberRow {
    u16 number;  // the console number
    u32 id;      // the internal command id; 0 ends the table
};

// Argument types of a syntax row (the CmdArg tag the row produces).
enum : u32 {
    CON_ARG_NONE = 1,   // the rest of the line is blank
    CON_ARG_INTS = 2,   // ConIntItem list
    CON_ARG_WORDS = 3,  // never in the table
    CON_ARG_BYTES = 4,  // ConByteDesc
    CON_ARG_TEXT = 5,   // ConTextDesc
    CON_ARG_SHORTS = 6, // ConShortDesc
    CON_ARG_PAIR = 7,   // ConPairDesc
    CON_ARG_LINE = 8,   // the rest of the line, tokenized
};

struct ConSyntaxRow {
    u32 id;            // the command id; 0 ends the table
    u32 type;          // CON_ARG_...
    const void *desc;  // the type's argument description
};

// Kinds of an integer item.
enum : u32 {
    CON_KIND_ANY = 1,      // any number
    CON_KIND_RANGE = 2,    // a number in [minimum, maximum]
    CON_KIND_BIT = 3,      // 0 or 1
    CON_KIND_KEYWORD = 4,  // a keyword of the table, giving its value
};

struct ConKeyword {
    const char *text;  // null ends the table
    u32 value;
};

// count values of one kind; a list ends with count 0.
struct ConIntItem {
    u16 count;
    u32 kind;
    s32 minimum;
    s32 maximum;
    const ConKeyword *keywords;
};

struct ConByteDesc {
    u16 min_count;
    u16 max_count;  // at most 128
};

// Text character classes.
enum : u32 {
    CON_CLASS_ALNUM = 0,    // letters and digits
    CON_CLASS_ALPHA = 1,    // letters
    CON_CLASS_HEX = 2,      // hexadecimal digits
    CON_CLASS_RSC = 3,      // R, S, C in either case and "-"
    CON_CLASS_ANY = 4,      // any character, spaces included, to the end of the line
    CON_CLASS_NAME = 5,     // letters, digits, "_", "." and "~"
};

struct ConTextDesc {
    u32 char_class;
    u16 min_length;
    u16 max_length;  // at most 340
};

// A number in [minimum, maximum], then min_count to max_count words of four hex digits.
struct ConShortDesc {
    u16 minimum;
    u16 maximum;
    u16 min_count;
    u16 max_count;
};

// Two numbers in range, then one word of text of min_length to max_length characters.
struct ConPairDesc {
    u16 minimum1;
    u16 maximum1;
    u16 minimum2;
    u16 maximum2;
    u16 min_length;
    u16 max_length;  // at most 120
};

// The description of the types without arguments of their own (1 and 8).
struct ConNoDesc {
    u32 unused;
};

extern const ConNumberRow kConNumberTable[CON_NUMBER_ROWS];
extern const ConSyntaxRow kConSyntaxTable[CON_SYNTAX_ROWS];
