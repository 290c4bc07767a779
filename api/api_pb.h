// api/api_pb.h: what the resources share around the protocol-buffer codec: encoding into an
// exactly sized heap buffer (a sizing run first), the string and list field callbacks, the
// shared bodies (api/proto/api_bodies.proto), the party addresses with their text form
// ("scheme:address"), the addressing schemes and text-encoding names, and the time conversions.
//
// Resources report codec failures with api_respond_error and these texts, the message type's
// name in front: "<type> encoding error (sizing run)", "<type> encoding error" (both 5.00),
// "<type> decoding error".
//
// Calls: PERS task (11). Helpers return false on a codec failure; null structure arguments and
// list counts beyond a record's capacity are fatal.
#pragma once
#include <ctime>

#include <pb.h>
#include <pb_decode.h>
#include <pb_encode.h>

#include "api/proto/api_bodies.pb.h"
#include "platform/types.h"

// A body on the checked heap, owned by the caller (api_pb_buffer_free).
struct PbBuffer {
    u8 *data;      // null when empty
    u32 length;
};

// The argument of the string encode callbacks.
struct PbStringRef {
    const char *text;
    u32 length;
};
// The argument of the string decode callbacks; on success capacity holds the decoded length.
struct PbStringBuffer {
    char *buffer;
    u32 capacity;
};

// Addressing schemes: ids 1..17 (0 = no party) and their kinds.
constexpr u32 API_SCHEMES = 17;
enum : u32 {
    API_SCHEME_KIND_ALL = 1,      // the scheme alone addresses everyone
    API_SCHEME_KIND_NUMBER = 2,   // a numeric address
    API_SCHEME_KIND_DIGITS = 3,   // dialled digits
    API_SCHEME_KIND_DMR_ALL = 4,  // "dmr-all" with a sub-kind
};
enum : u32 {
    API_SCHEME_P25_UNIT = 7,
    API_SCHEME_P25_GROUP = 8,
    API_SCHEME_P25_ALL = 9,
    API_SCHEME_PSTN = 16,
};
constexpr u32 API_DIGITS_MAX = 33;
constexpr u32 API_URI_BUFFER = 48;            // a party's text form is shorter than this

struct ApiPartyAddress {
    u32 scheme;                               // 0 = no party
    union {
        u32 number;                           // kind 2
        char digits[API_DIGITS_MAX + 1];      // kind 3, terminated
        u32 sub_kind;                         // kind 4: 1 plain, 2 "idz", 3 "idl"
    };
};
static_assert(sizeof(ApiPartyAddress) == 40);

constexpr u32 API_DISPLAY_MAX = 100;
struct ApiPartyRecord {
    ApiPartyAddress address;
    char display[API_DISPLAY_MAX];            // terminated
};
static_assert(sizeof(ApiPartyRecord) == 140);

constexpr u32 API_ENCODINGS = 8;              // values 1 "BCD" .. 8 "UTF-16BE"
constexpr u32 API_TEXT_MAX = 160;

struct ApiTextRequest {
    ApiPartyAddress destination;
    char text[API_TEXT_MAX];
    u32 text_length;
    u32 encoding;                             // 0 = not given
};
static_assert(sizeof(ApiTextRequest) == 208);

constexpr u32 API_TEXT_KIND_MAX = 5;
struct ApiTextRecord {
    u32 kind;                                 // 0..5
    char text[API_TEXT_MAX];
    u32 text_length;
    ApiPartyRecord first;
    ApiPartyRecord second;
};

constexpr u32 API_NUMBER_LIST_MAX = 10;
struct ApiNumberList {
    u32 values[API_NUMBER_LIST_MAX];
    u16 count;
};
constexpr u32 API_SCHEME_LIST_MAX = 5;
struct ApiSchemeList {
    u32 schemes[API_SCHEME_LIST_MAX];
    u8 count;
};
struct ApiEncodingEntry {
    u32 encoding;
    u32 number;
};
struct ApiEncodingList {
    ApiEncodingEntry entries[API_ENCODINGS];
    u8 count;
};

// ---------------------------------------------------------------------------------------------
// Buffers and codec entry points.
bool api_pb_encode_alloc(PbBuffer *out, const void *message, const pb_msgdesc_t *fields);
void api_pb_buffer_free(PbBuffer *buffer);
// The value message. Decoding gives the full 32-bit value of field 1 (0 when absent); callers
// range-check it.
bool api_pb_encode_value(PbBuffer *out, u32 value);
bool api_pb_decode_value(u32 *out, const u8 *data, u32 length);
bool api_pb_encode_number_list(PbBuffer *out, const ApiNumberList *list);
bool api_pb_encode_scheme_list(PbBuffer *out, const ApiSchemeList *list);
bool api_pb_encode_encoding_list(PbBuffer *out, const ApiEncodingList *list);
bool api_pb_decode_text_request(ApiTextRequest *out, const u8 *data, u32 length);
bool api_pb_encode_text_message(PbBuffer *out, const ApiTextRecord *record);

// Field callbacks (pb_callback_t functions; arg points at the argument named).
bool api_pb_encode_string_cb(pb_ostream_t *stream, const pb_field_t *field, void *const *arg);
bool api_pb_encode_string_strict_cb(pb_ostream_t *stream, const pb_field_t *field,
                                    void *const *arg);
bool api_pb_encode_cstring_cb(pb_ostream_t *stream, const pb_field_t *field, void *const *arg);
bool api_pb_decode_string_cb(pb_istream_t *stream, const pb_field_t *field, void **arg);
bool api_pb_decode_cstring_cb(pb_istream_t *stream, const pb_field_t *field, void **arg);
bool api_pb_encode_number_list_cb(pb_ostream_t *stream, const pb_field_t *field,
                                  void *const *arg);
bool api_pb_encode_scheme_list_cb(pb_ostream_t *stream, const pb_field_t *field,
                                  void *const *arg);
bool api_pb_encode_encoding_list_cb(pb_ostream_t *stream, const pb_field_t *field,
                                    void *const *arg);
bool api_pb_encode_party_uri_cb(pb_ostream_t *stream, const pb_field_t *field, void *const *arg);

// ---------------------------------------------------------------------------------------------
// Parties, schemes, encodings. text (kept until the encoding is done) holds the display text.
void api_pb_fill_party(ApiPartyPb *out, PbStringRef *text, const ApiPartyRecord *party);
bool api_party_to_uri(char *buffer, u32 size, const ApiPartyAddress *party);
bool api_party_from_uri(ApiPartyAddress *out, const char *text);
bool api_scheme_from_name(u32 *id, const char *name);
bool api_scheme_name(char *buffer, u32 id, u32 size);
u32 api_scheme_kind(u32 id);                   // 1..4, 0 when unknown
u32 api_scheme_party_type(u32 id);             // 1 individual, 2 group, 3 all, 0 none
bool api_encoding_from_name(u32 *value, const char *name);
bool api_encoding_name(char *buffer, u32 size, u32 value);
u32 api_unit_id_kind(u32 unit_id);
u32 api_unit_id_for_kind(u32 kind);
u32 api_item_status(u32 item);

// Time conversions.
void api_time_from_tm(const struct tm *time, pb_Time *out);
// From the radio's packed date and time: bytes 4 hour, 5 minute, 6 second, 7 year - 2000,
// 8 month, 9 day.
void api_time_from_packed(const u8 packed[10], pb_Time *out);
constexpr u32 API_DIGITS_COPY = 138;
bool api_copy_digits(const char *text, char out[API_DIGITS_COPY]);
