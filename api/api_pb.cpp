// api/api_pb.cpp: exactly sized encoding, the field callbacks, the shared bodies, party
// addresses, schemes, text encodings and time conversions.
#include "api/api_pb.h"

#include <cstdio>
#include <cstring>

#include "hooks/fatal.h"
#include "hooks/heap.h"

namespace {

struct SchemeRow {
    u32 kind;
    const char *name;
};
// Index = scheme id - 1.
constexpr SchemeRow kSchemes[API_SCHEMES] = {
    {2, "dmr-unit"},  {2, "dmr-group"},   {4, "dmr-all"},    {2, "mpt-unit"},
    {2, "mpt-group"}, {1, "mpt-all"},     {2, "p25-unit"},   {2, "p25-group"},
    {1, "p25-all"},   {2, "analog-unit"}, {1, "analog-all"}, {2, "mpt-1327"},
    {2, "mpt-1343"},  {2, "nokia-ann"},   {2, "dmr-tier3"},  {3, "pstn"},
    {3, "pabx"},
};

constexpr const char *kEncodings[API_ENCODINGS] = {"BCD",     "TELEX",   "ASCII", "WIN1252",
                                                   "WIN1251", "WIN1250", "UTF-8", "UTF-16BE"};

constexpr const char *kDmrAllSubKinds[] = {nullptr, "", "idz", "idl"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum_or_star(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*';
}

// The next ':'-delimited token of text at *at (leading and repeated ':' skipped): null when none.
const char *next_token(char *text, size_t *at) {
    while (text[*at] == ':') {
        ++*at;
    }
    if (text[*at] == '\0') {
        return nullptr;
    }
    char *start = text + *at;
    while (text[*at] != '\0' && text[*at] != ':') {
        ++*at;
    }
    if (text[*at] == ':') {
        text[*at] = '\0';
        ++*at;
    }
    return start;
}

bool encode_string(pb_ostream_t *stream, const pb_field_t *field, const char *text, size_t n) {
    return pb_encode_tag_for_field(stream, field) &&
           pb_encode_string(stream, reinterpret_cast<const pb_byte_t *>(text), n);
}

bool read_string(pb_istream_t *stream, PbStringBuffer *out, bool terminate) {
    const size_t n = stream->bytes_left;
    if (n > out->capacity) {
        out->capacity = 0;
        return false;
    }
    if (!terminate) {
        std::memset(out->buffer, 0, out->capacity);
    }
    if (!pb_read(stream, reinterpret_cast<pb_byte_t *>(out->buffer), n)) {
        return false;
    }
    if (terminate) {
        out->buffer[n] = '\0';
    }
    out->capacity = static_cast<u32>(n);
    return true;
}

bool encode_encoding_entry(pb_ostream_t *stream, const pb_field_t *field, void *const *arg) {
    return api_pb_encode_cstring_cb(stream, field, arg);
}

}  // namespace

// ---- buffers ------------------------------------------------------------------------------------

bool api_pb_encode_alloc(PbBuffer *out, const void *message, const pb_msgdesc_t *fields) {
    if (out == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    out->data = nullptr;
    out->length = 0;
    size_t size = 0;
    if (!pb_get_encoded_size(&size, fields, message)) {
        return false;
    }
    out->data = static_cast<u8 *>(mem_alloc(size > 0 ? size : 1));
    pb_ostream_t stream = pb_ostream_from_buffer(out->data, size);
    if (!pb_encode(&stream, fields, message) || stream.bytes_written != size) {
        api_pb_buffer_free(out);
        return false;
    }
    out->length = static_cast<u32>(size);
    return true;
}

void api_pb_buffer_free(PbBuffer *buffer) {
    if (buffer == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    mem_free(buffer->data);
    buffer->data = nullptr;
    buffer->length = 0;
}

bool api_pb_encode_value(PbBuffer *out, u32 value) {
    pb_Value m = pb_Value_init_zero;
    m.has_value = true;
    m.value = value;
    return api_pb_encode_alloc(out, &m, pb_Value_fields);
}

bool api_pb_decode_value(u32 *out, const u8 *data, u32 length) {
    *out = 0;
    pb_Value m = pb_Value_init_zero;
    pb_istream_t stream = pb_istream_from_buffer(data, length);
    if (!pb_decode(&stream, pb_Value_fields, &m)) {
        return false;
    }
    if (m.has_value) {
        *out = m.value;
    }
    return true;
}

bool api_pb_encode_number_list(PbBuffer *out, const ApiNumberList *list) {
    pb_NumberList m = pb_NumberList_init_zero;
    m.values.funcs.encode = api_pb_encode_number_list_cb;
    m.values.arg = const_cast<ApiNumberList *>(list);
    return api_pb_encode_alloc(out, &m, pb_NumberList_fields);
}

bool api_pb_encode_scheme_list(PbBuffer *out, const ApiSchemeList *list) {
    pb_SchemeList m = pb_SchemeList_init_zero;
    m.schemes.funcs.encode = api_pb_encode_scheme_list_cb;
    m.schemes.arg = const_cast<ApiSchemeList *>(list);
    return api_pb_encode_alloc(out, &m, pb_SchemeList_fields);
}

bool api_pb_encode_encoding_list(PbBuffer *out, const ApiEncodingList *list) {
    pb_EncodingList m = pb_EncodingList_init_zero;
    m.encodings.funcs.encode = api_pb_encode_encoding_list_cb;
    m.encodings.arg = const_cast<ApiEncodingList *>(list);
    return api_pb_encode_alloc(out, &m, pb_EncodingList_fields);
}

bool api_pb_decode_text_request(ApiTextRequest *out, const u8 *data, u32 length) {
    std::memset(out, 0, sizeof *out);
    if (data == nullptr || length == 0) {
        return true;
    }
    char destination[API_URI_BUFFER] = {};
    char encoding[11] = {};
    PbStringBuffer dest_arg = {destination, API_URI_BUFFER - 1};
    PbStringBuffer text_arg = {out->text, API_TEXT_MAX};
    PbStringBuffer enc_arg = {encoding, sizeof encoding - 1};
    pb_TextSendRequest m = pb_TextSendRequest_init_zero;
    m.destination.funcs.decode = api_pb_decode_string_cb;
    m.destination.arg = &dest_arg;
    m.text.funcs.decode = api_pb_decode_string_cb;
    m.text.arg = &text_arg;
    m.encoding.funcs.decode = api_pb_decode_string_cb;
    m.encoding.arg = &enc_arg;
    pb_istream_t stream = pb_istream_from_buffer(data, length);
    if (!pb_decode(&stream, pb_TextSendRequest_fields, &m)) {
        return false;
    }
    // A field that was not present keeps its argument's capacity: the texts were zero-filled, so
    // their lengths are taken from the buffers.
    out->text_length = static_cast<u32>(strnlen(out->text, API_TEXT_MAX));
    if (text_arg.capacity != API_TEXT_MAX) {
        out->text_length = text_arg.capacity;
    }
    if (!api_party_from_uri(&out->destination, destination)) {
        return false;
    }
    if (encoding[0] != '\0' && !api_encoding_from_name(&out->encoding, encoding)) {
        return false;
    }
    return true;
}

bool api_pb_encode_text_message(PbBuffer *out, const ApiTextRecord *record) {
    if (record->kind > API_TEXT_KIND_MAX) {
        fatal(record->kind, API_TEXT_KIND_MAX, SYS_HERE());
    }
    pb_TextMessage m = pb_TextMessage_init_zero;
    m.has_kind = true;
    m.kind = record->kind;
    PbStringRef text = {record->text, record->text_length};
    m.text.funcs.encode = api_pb_encode_string_strict_cb;
    m.text.arg = &text;
    PbStringRef first_display = {};
    PbStringRef second_display = {};
    m.has_first = true;
    api_pb_fill_party(&m.first, &first_display, &record->first);
    m.has_second = true;
    api_pb_fill_party(&m.second, &second_display, &record->second);
    return api_pb_encode_alloc(out, &m, pb_TextMessage_fields);
}

// ---- field callbacks ----------------------------------------------------------------------------

bool api_pb_encode_string_cb(pb_ostream_t *stream, const pb_field_t *field, void *const *arg) {
    if (arg == nullptr || *arg == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const auto *ref = static_cast<const PbStringRef *>(*arg);
    if (ref->text == nullptr || ref->length == 0) {
        return true;
    }
    return encode_string(stream, field, ref->text, ref->length);
}

bool api_pb_encode_string_strict_cb(pb_ostream_t *stream, const pb_field_t *field,
                                    void *const *arg) {
    if (arg == nullptr || *arg == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const auto *ref = static_cast<const PbStringRef *>(*arg);
    if (ref->text == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return encode_string(stream, field, ref->text, ref->length);
}

bool api_pb_encode_cstring_cb(pb_ostream_t *stream, const pb_field_t *field, void *const *arg) {
    if (arg == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const auto *text = static_cast<const char *>(*arg);
    if (text == nullptr) {
        return true;
    }
    return encode_string(stream, field, text, std::strlen(text));
}

bool api_pb_decode_string_cb(pb_istream_t *stream, const pb_field_t *, void **arg) {
    if (arg == nullptr || *arg == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return read_string(stream, static_cast<PbStringBuffer *>(*arg), false);
}

bool api_pb_decode_cstring_cb(pb_istream_t *stream, const pb_field_t *, void **arg) {
    if (arg == nullptr || *arg == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return read_string(stream, static_cast<PbStringBuffer *>(*arg), true);
}

bool api_pb_encode_number_list_cb(pb_ostream_t *stream, const pb_field_t *field,
                                  void *const *arg) {
    const auto *list = static_cast<const ApiNumberList *>(*arg);
    if (list->count > API_NUMBER_LIST_MAX) {
        fatal(list->count, API_NUMBER_LIST_MAX, SYS_HERE());
    }
    for (u32 i = 0; i < list->count; ++i) {
        if (!pb_encode_tag_for_field(stream, field) || !pb_encode_varint(stream, list->values[i])) {
            return false;
        }
    }
    return true;
}

bool api_pb_encode_scheme_list_cb(pb_ostream_t *stream, const pb_field_t *field,
                                  void *const *arg) {
    const auto *list = static_cast<const ApiSchemeList *>(*arg);
    if (list->count > API_SCHEME_LIST_MAX) {
        fatal(list->count, API_SCHEME_LIST_MAX, SYS_HERE());
    }
    for (u32 i = 0; i < list->count; ++i) {
        char name[16];
        if (!api_scheme_name(name, list->schemes[i], sizeof name)) {
            continue;  // an unknown id is left out
        }
        if (!encode_string(stream, field, name, std::strlen(name))) {
            return false;
        }
    }
    return true;
}

bool api_pb_encode_encoding_list_cb(pb_ostream_t *stream, const pb_field_t *field,
                                    void *const *arg) {
    const auto *list = static_cast<const ApiEncodingList *>(*arg);
    if (list->count > API_ENCODINGS) {
        fatal(list->count, API_ENCODINGS, SYS_HERE());
    }
    for (u32 i = 0; i < list->count; ++i) {
        const ApiEncodingEntry &e = list->entries[i];
        if (e.encoding == 0 || e.encoding > API_ENCODINGS) {
            return false;
        }
        pb_Encoding entry = pb_Encoding_init_zero;
        entry.name.funcs.encode = encode_encoding_entry;
        entry.name.arg = const_cast<char *>(kEncodings[e.encoding - 1]);
        entry.has_number = true;
        entry.number = e.number;
        if (!pb_encode_tag_for_field(stream, field) ||
            !pb_encode_submessage(stream, pb_Encoding_fields, &entry)) {
            return false;
        }
    }
    return true;
}

bool api_pb_encode_party_uri_cb(pb_ostream_t *stream, const pb_field_t *field, void *const *arg) {
    const auto *party = static_cast<const ApiPartyAddress *>(*arg);
    if (party == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    if (party->scheme == 0) {
        return true;
    }
    char text[API_URI_BUFFER];
    if (!api_party_to_uri(text, sizeof text, party)) {
        return false;
    }
    return encode_string(stream, field, text, std::strlen(text));
}

// ---- parties, schemes, encodings ------------------------------------------------------------------

void api_pb_fill_party(ApiPartyPb *out, PbStringRef *text, const ApiPartyRecord *party) {
    if (out == nullptr || text == nullptr || party == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    *out = ApiPartyPb_init_zero;
    const u32 type = api_scheme_party_type(party->address.scheme);
    out->has_party_type = type != 0;
    out->party_type = type;
    text->text = party->display;
    text->length = static_cast<u32>(strnlen(party->display, API_DISPLAY_MAX));
    out->display.funcs.encode = api_pb_encode_string_cb;
    out->display.arg = text;
    out->uri.funcs.encode = api_pb_encode_party_uri_cb;
    out->uri.arg = const_cast<ApiPartyAddress *>(&party->address);
}

bool api_party_to_uri(char *buffer, u32 size, const ApiPartyAddress *party) {
    if (size == 0) {
        return false;
    }
    std::memset(buffer, 0, size);
    const u32 kind = api_scheme_kind(party->scheme);
    if (kind == 0) {
        return false;
    }
    const char *name = kSchemes[party->scheme - 1].name;
    int n = -1;
    switch (kind) {
    case API_SCHEME_KIND_ALL:
        n = std::snprintf(buffer, size, "%s", name);
        break;
    case API_SCHEME_KIND_NUMBER:
        n = std::snprintf(buffer, size, "%s:%lu", name, static_cast<unsigned long>(party->number));
        break;
    case API_SCHEME_KIND_DIGITS:
        n = std::snprintf(buffer, size, "%s:%.*s", name, static_cast<int>(API_DIGITS_MAX),
                          party->digits);
        break;
    default:
        if (party->sub_kind == 1) {
            n = std::snprintf(buffer, size, "%s", name);
        } else if (party->sub_kind == 2 || party->sub_kind == 3) {
            n = std::snprintf(buffer, size, "%s:%s", name, kDmrAllSubKinds[party->sub_kind]);
        }
        break;
    }
    return n >= 0 && static_cast<u32>(n) < size;
}

bool api_party_from_uri(ApiPartyAddress *out, const char *text) {
    std::memset(out, 0, sizeof *out);
    if (text == nullptr) {
        return false;
    }
    char work[API_URI_BUFFER];
    const size_t length = strnlen(text, sizeof work);
    if (length >= sizeof work) {
        return false;
    }
    std::memcpy(work, text, length + 1);
    size_t at = 0;
    const char *name = next_token(work, &at);
    u32 scheme = 0;
    if (name == nullptr || !api_scheme_from_name(&scheme, name)) {
        return false;
    }
    const char *arg = next_token(work, &at);
    const size_t arg_length = arg != nullptr ? std::strlen(arg) : 0;
    switch (api_scheme_kind(scheme)) {
    case API_SCHEME_KIND_ALL:
        break;
    case API_SCHEME_KIND_NUMBER: {
        if (arg_length > API_DIGITS_MAX) {
            return false;
        }
        u64 v = 0;
        for (size_t i = 0; i < arg_length; ++i) {
            if (!is_digit(arg[i])) {
                return false;
            }
            v = v * 10 + static_cast<u32>(arg[i] - '0');
            if (v > 0xFFFFFFFFu) {
                return false;  // a number beyond 32 bits is not an address
            }
        }
        out->number = static_cast<u32>(v);
        break;
    }
    case API_SCHEME_KIND_DIGITS:
        if (arg_length > API_DIGITS_MAX) {
            return false;
        }
        for (size_t i = 0; i < arg_length; ++i) {
            if (!is_alnum_or_star(arg[i])) {
                return false;
            }
        }
        std::memcpy(out->digits, arg != nullptr ? arg : "", arg_length);
        out->digits[arg_length] = '\0';
        break;
    default:
        if (arg == nullptr) {
            out->sub_kind = 1;
        } else if (std::strcmp(arg, "idz") == 0) {
            out->sub_kind = 2;
        } else if (std::strcmp(arg, "idl") == 0) {
            out->sub_kind = 3;
        } else {
            return false;
        }
        break;
    }
    out->scheme = scheme;
    return true;
}

bool api_scheme_from_name(u32 *id, const char *name) {
    for (u32 i = 0; i < API_SCHEMES; ++i) {
        if (std::strcmp(kSchemes[i].name, name) == 0) {
            *id = i + 1;
            return true;
        }
    }
    return false;
}

bool api_scheme_name(char *buffer, u32 id, u32 size) {
    if (id == 0 || id > API_SCHEMES) {
        return false;
    }
    const int n = std::snprintf(buffer, size, "%s", kSchemes[id - 1].name);
    return n >= 0 && static_cast<u32>(n) < size;
}

u32 api_scheme_kind(u32 id) { return id == 0 || id > API_SCHEMES ? 0 : kSchemes[id - 1].kind; }

u32 api_scheme_party_type(u32 id) {
    switch (id) {
    case 1: case 4: case 7: case 10: case 12: case 13: case 14: case 15:
        return 1;
    case 2: case 5: case 8:
        return 2;
    case 3: case 6: case 9: case 11:
        return 3;
    default:
        return 0;
    }
}

bool api_encoding_from_name(u32 *value, const char *name) {
    for (u32 i = 0; i < API_ENCODINGS; ++i) {
        if (std::strcmp(kEncodings[i], name) == 0) {
            *value = i + 1;
            return true;
        }
    }
    return false;
}

bool api_encoding_name(char *buffer, u32 size, u32 value) {
    if (value == 0 || value > API_ENCODINGS) {
        return false;
    }
    const int n = std::snprintf(buffer, size, "%s", kEncodings[value - 1]);
    return n >= 0 && static_cast<u32>(n) < size;
}

u32 api_unit_id_kind(u32 unit_id) {
    if (unit_id == 0xFFFFFD) {
        return 3;
    }
    return unit_id == 0xFFFFFE ? 2 : 1;
}

u32 api_unit_id_for_kind(u32 kind) {
    if (kind == 2) {
        return 0xFFFFFE;
    }
    return kind == 3 ? 0xFFFFFD : 0xFFFFFF;
}

u32 api_item_status(u32) { return 0; }

// ---- time -----------------------------------------------------------------------------------------

void api_time_from_tm(const struct tm *time, pb_Time *out) {
    *out = pb_Time_init_zero;
    out->has_year = out->has_month = out->has_day = true;
    out->has_hour = out->has_minute = out->has_second = true;
    out->year = time->tm_year + 1900;
    out->month = static_cast<u32>(time->tm_mon + 1);
    out->day = static_cast<u32>(time->tm_mday);
    out->hour = static_cast<u32>(time->tm_hour);
    out->minute = static_cast<u32>(time->tm_min);
    out->second = static_cast<u32>(time->tm_sec);
}

void api_time_from_packed(const u8 packed[10], pb_Time *out) {
    *out = pb_Time_init_zero;
    out->has_year = out->has_month = out->has_day = true;
    out->has_hour = out->has_minute = out->has_second = true;
    out->hour = packed[4];
    out->minute = packed[5];
    out->second = packed[6];
    out->year = 2000 + packed[7];
    out->month = packed[8];
    out->day = packed[9];
}

bool api_copy_digits(const char *text, char out[API_DIGITS_COPY]) {
    const size_t n = strnlen(text, API_DIGITS_COPY);
    if (n >= API_DIGITS_COPY) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!is_digit(text[i])) {
            return false;
        }
    }
    std::memcpy(out, text, n + 1);
    return true;
}
