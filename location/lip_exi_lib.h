// location/lip_exi_lib.h: the radio's EXI processor: strict, schema-informed EXI 1.0 streams in
// bit-packed alignment, for the location protocol's one schema only (location/schema/lip.xsd,
// compiled into constant tables at build time by scripts/gen_lip_grammar.py).
//
// The parser reads a stream event by event (parseNext) and hands each event to a table of
// content handlers; the serializer is a table of functions the caller drives event by event. Both
// keep all their state in the caller's parser or stream object, so conversions never share state.
//
// What it does not do: other schemas, schema-less or non-strict streams, xsi:type and xsi:nil,
// byte alignment and compression, lists and qualified-name values. A stream that needs one of
// them fails to parse (EXI_NOT_IMPLEMENTED or EXI_UNEXPECTED_ERROR).
//
// Calls: any task, one parser or stream per caller.
#pragma once
#include <cstddef>

#include "platform/types.h"

// Statuses. A handler answers EXI_OK to go on; any other answer ends the parse with that status.
enum ExiStatus : int {
    EXI_OK = 0,
    EXI_NOT_IMPLEMENTED = 1,
    EXI_UNEXPECTED_ERROR = 2,
    EXI_BUFFER_END_REACHED = 3,
    EXI_OUT_OF_BOUND = 4,
    EXI_INCONSISTENT_STATE = 5,
    EXI_INVALID_HEADER = 6,
    EXI_PARSING_COMPLETE = 11,
    EXI_HANDLER_STOP = 16,
};

// Value kinds of the compiled schema (the generator writes the same numbers).
enum ExiValueKind : u8 {
    EXI_VALUE_NONE = 0,
    EXI_VALUE_STRING = 1,
    EXI_VALUE_BINARY = 2,
    EXI_VALUE_UINT = 3,
    EXI_VALUE_INT = 4,
    EXI_VALUE_NBIT = 5,  // a bounded integer: value − min in `bits` bits
    EXI_VALUE_BOOL = 6,
    EXI_VALUE_DECIMAL = 7,
    EXI_VALUE_FLOAT = 8,
    EXI_VALUE_DATETIME = 9,
    EXI_VALUE_ENUM = 10,  // an index of `bits` bits into the enumeration's values
};

// ---- Compiled schema tables (see scripts/gen_lip_grammar.py) -----------------------------------
struct ExiValueType {
    u8 kind;
    u8 bits;
    s16 min;
    u16 range;  // largest value − min of a bounded integer or an enumeration
    u16 enum_first;
    u8 enum_count;
};
struct ExiGrammar {
    u16 first_state;
    u16 content_value;  // value type of the content, 0xFFFF for element or empty content
};
struct ExiGrammarState {
    u16 first;   // first production
    u8 count;    // productions with a first-level code
    u8 escape;   // 1: a second-level code (xsi:type) exists, which this processor does not take
};
enum : u8 { EXI_PROD_AT = 1, EXI_PROD_SE = 2, EXI_PROD_EE = 3, EXI_PROD_CH = 4 };
struct ExiProduction {
    u8 kind;
    u16 name;  // index into the names, 0xFFFF for EE and CH
    u16 arg;   // SE: grammar of the element's type; AT, CH: value type
    u16 next;  // state after the event, 0xFFFF after EE
};
struct ExiGlobalElement {
    u16 name;
    u16 grammar;
};
struct ExiSchema {
    const char* const* names;
    u16 name_count;
    const char* const* enum_values;
    const ExiValueType* value_types;
    u16 value_type_count;
    const ExiGrammar* grammars;
    const ExiGrammarState* states;
    const ExiProduction* productions;
    const ExiGlobalElement* documents;
    u16 document_count;
};

// The location protocol's compiled schema.
extern const ExiSchema lip_schema;

// ---- Values ------------------------------------------------------------------------------------
struct ExiString {
    const char* str;
    size_t length;
};
struct ExiQName {
    const ExiString* uri;
    const ExiString* local_name;
    const ExiString* prefix;  // null: none
};
struct ExiDateTime {
    int year;   // years since 1900
    int month;  // 0 to 11
    int day;
    int hour;
    int minute;
    int second;
    bool has_fraction;
    u32 fraction_value;   // the fraction's digits without its leading zeros
    u32 fraction_offset;  // digits of the fraction − 1
    bool has_zone;
    int zone;  // hours × 64 + minutes, both negative west of UTC
};
struct ExiDecimal {
    bool negative;
    u64 integral;
    u32 leading_zeros;  // zeros at the start of the fraction's digits
    u64 fraction;       // the fraction's digits as a number
};

// Names the caller builds for the serializer: asciiToString points `out` at `text` (clone false)
// or at a copy kept in `list` until the list is freed.
struct ExiAllocList {
    char store[4096];
    size_t used;
};
int asciiToString(const char* text, ExiString* out, ExiAllocList* list, bool clone);

// ---- Parser ------------------------------------------------------------------------------------
// Every handler gets the parser's application data; a null handler skips its event.
struct ExiContentHandler {
    int (*startDocument)(void* app);
    int (*endDocument)(void* app);
    int (*startElement)(ExiQName qname, void* app);
    int (*endElement)(void* app);
    int (*attribute)(ExiQName qname, void* app);
    int (*intData)(s64 value, void* app);
    int (*booleanData)(bool value, void* app);
    int (*stringData)(ExiString value, void* app);
    int (*floatData)(s64 mantissa, s32 exponent, void* app);
    int (*binaryData)(const u8* data, size_t length, void* app);
    int (*dateTimeData)(ExiDateTime value, void* app);
    int (*decimalData)(ExiDecimal value, void* app);
    int (*listData)(void* app);
    int (*qnameData)(ExiQName qname, void* app);
    int (*error)(int status, const char* message, void* app);
    int (*fatalError)(int status, const char* message, void* app);
};

// The input: a buffer the read callback fills; it answers the number of bytes it put there.
struct ExiInput {
    u8* buf;
    size_t size;
    size_t (*read)(u8* buf, size_t size, void* stream);
    void* stream;
};

enum : u16 { EXI_MAX_DEPTH = 16, EXI_MAX_STRINGS = 256, EXI_STRING_STORE = 2048 };

// The value string table: every string value met, global and per name (element or attribute).
struct ExiStringTable {
    char store[EXI_STRING_STORE];
    size_t used;
    u16 count;
    u16 offset[EXI_MAX_STRINGS];
    u16 length[EXI_MAX_STRINGS];
    u16 name[EXI_MAX_STRINGS];
};

struct ExiParser {
    ExiContentHandler handler;
    void* app;
    ExiInput input;
    size_t bytes;    // bytes in the buffer
    size_t bitpos;   // next bit to read
    const ExiSchema* schema;
    int phase;       // 0 before the document, 1 document content, 2 in elements, 3 document end, 4 done
    u16 depth;
    u16 state[EXI_MAX_DEPTH];
    u16 element[EXI_MAX_DEPTH];
    ExiStringTable strings;
    char text[1408];  // the current string value, terminated
};

int initParser(ExiParser* parser, ExiInput input, void* app);
// Reads the stream's header. Out-of-band options are not taken: the header must carry its options,
// and they must be strict with bit-packed alignment.
int parseHeader(ExiParser* parser, bool out_of_band);
int setSchema(ExiParser* parser, const ExiSchema* schema);
// Reads one event and calls its handler: EXI_OK to go on, EXI_PARSING_COMPLETE after the end of
// the document, any other status on an error or a handler's refusal.
int parseNext(ExiParser* parser);
void destroyParser(ExiParser* parser);

// ---- Serializer --------------------------------------------------------------------------------
// The output: the stream is written into `buf`; when it is full, or when the stream is closed, the
// flush callback takes its bytes and answers whether it could keep them.
struct ExiOutput {
    u8* buf;
    size_t size;
    bool (*flush)(const u8* data, size_t length, void* stream);
    void* stream;
};

struct ExiHeaderOptions {
    bool has_options;
    bool has_cookie;
    bool strict;
    bool schema_id_set;
    char schema_id;  // the identifier's one character
};

struct ExiStream {
    ExiHeaderOptions header;
    ExiOutput output;
    size_t bitpos;  // bits written into the buffer
    bool failed;
    const ExiSchema* schema;
    int phase;
    u16 depth;
    u16 state[EXI_MAX_DEPTH];
    u16 element[EXI_MAX_DEPTH];
    u16 pending_value;  // value type a value event must write, 0xFFFF none
    u16 pending_name;   // the name whose string table the value uses
    bool pending_attribute;
    ExiStringTable strings;
};

struct ExiSerializer {
    void (*initHeader)(ExiStream* stream);
    int (*initStream)(ExiStream* stream, ExiOutput output, const ExiSchema* schema);
    int (*exiHeader)(ExiStream* stream);
    int (*startDocument)(ExiStream* stream);
    int (*endDocument)(ExiStream* stream);
    // Gives the value type the element's content needs, EXI_VALUE_NONE for element content.
    int (*startElement)(ExiStream* stream, ExiQName qname, ExiValueKind* value_type);
    int (*endElement)(ExiStream* stream);
    int (*attribute)(ExiStream* stream, ExiQName qname, bool typed, ExiValueKind* value_type);
    int (*intData)(ExiStream* stream, s64 value);
    int (*booleanData)(ExiStream* stream, bool value);
    int (*stringData)(ExiStream* stream, ExiString value);
    int (*floatData)(ExiStream* stream, s64 mantissa, s32 exponent);
    int (*binaryData)(ExiStream* stream, const u8* data, size_t length);
    int (*dateTimeData)(ExiStream* stream, ExiDateTime value);
    int (*decimalData)(ExiStream* stream, ExiDecimal value);
    int (*closeEXIStream)(ExiStream* stream);
};

extern const ExiSerializer serialize;
