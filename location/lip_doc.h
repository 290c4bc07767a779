// location/lip_doc.h: the location protocol's documents as libxml2 trees: the reading operations
// for the documents the server sends, the builders of the documents the radio sends, and the text
// formats of their values (hexadecimal padded to whole bytes, positions in decimal degrees, speed in
// metres per second, heading in units of 2 degrees, times "%Y-%m-%dT%H:%M:%S").
//
// Calls: the PERS task (task 11). Builders fail only when memory is exhausted, which is fatal.
#pragma once
#include <libxml/tree.h>

#include "location/gps_fix.h"
#include "platform/types.h"

constexpr u64 LIP_APP_REGISTER = 0x524547;        // "REG"
constexpr u64 LIP_APP_DEREGISTER = 0x4445524547;  // "DEREG"
constexpr u32 LIP_REQUEST_ID_MISSING = 0xABCD;    // the identifier of an answer to a request without one

// Result codes the radio answers with.
enum : u16 {
    LIP_RESULT_OK = 0,
    LIP_RESULT_SYNTAX = 10,
    LIP_RESULT_ONESHOT_UNSUPPORTED = 11,
    LIP_RESULT_NO_RESOURCES = 12,
    LIP_RESULT_GPS_OFF = 13,
    LIP_RESULT_NO_POSITION = 512,
};

constexpr u32 LIP_TEXT_MAX = 31;  // texts the reading operations give, without the NUL

// ---- Reading: the first element of a name, depth first, at most five levels below the root -----
xmlNodePtr lip_find_element(xmlDocPtr doc, const char* name);
// Text of at most 31 characters into out[32]; an element without text or with empty text is absent.
bool lip_element_text(xmlDocPtr doc, const char* name, char out[LIP_TEXT_MAX + 1]);
bool lip_element_u16(xmlDocPtr doc, const char* name, u16* out);    // automatic base
bool lip_element_int(xmlDocPtr doc, const char* name, u32* out);    // low 32 bits of 64
bool lip_element_hex16(xmlDocPtr doc, const char* name, u16* out);  // "0x" + text
bool lip_element_hex32(xmlDocPtr doc, const char* name, u32* out);
bool lip_element_hex64(xmlDocPtr doc, const char* name, u64* out);
bool lip_attr_equals(xmlDocPtr doc, const char* element, const char* property, const char* text);
bool lip_attr_u16(xmlDocPtr doc, const char* element, const char* property, u16* out);
void lip_root_name(xmlDocPtr doc, char out[32]);

// The C library's conversion of a text with automatic base (0x hexadecimal, 0 octal), clamped as
// strtoull clamps; *end gets the first character not read.
u64 lip_text_to_u64(const char* text, const char** end);

// ---- Value formats -----------------------------------------------------------------------------
// Lower-case hexadecimal with an even number of digits.
void lip_format_hex(u64 value, char out[20]);
// The fix's UTC time for a valid or stale fix, the real-time clock's otherwise, or
// "2000-01-01T00:00:00" when the clock has no time.
void lip_format_info_time(const GpsFix& fix, char out[32]);
// Hours of a registration answer's application value: 1 to 9, or 0 when it is no lifetime.
u32 lip_registration_hours(u64 application);

// ---- Builders ----------------------------------------------------------------------------------
xmlDocPtr lip_build_protocol_request(u64 application);
xmlDocPtr lip_build_protocol_report(xmlDocPtr request);
// Null when the fix holds no status of its four (the request is dropped).
xmlDocPtr lip_build_immediate_report(xmlDocPtr request);
xmlDocPtr lip_build_triggered_answer(u32 request_id, u16 result);
xmlDocPtr lip_build_stop_answer(u32 request_id);
// "Triggered-Location-Report" or "Unsolicited-Location-Report"; request_id null sends none.
xmlDocPtr lip_build_position_report(const char* root_name, const u32* request_id, const GpsFix& fix,
                                    bool with_time, bool with_speed, bool with_heading);
void lip_add_info_data(xmlNodePtr parent, const GpsFix& fix, bool with_time, bool with_speed, bool with_heading);
