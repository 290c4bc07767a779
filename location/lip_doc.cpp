// location/lip_doc.cpp: the location protocol's documents (see the header).
#include "location/lip_doc.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "board/rtc.h"
#include "callctl/chan_ctx.h"
#include "hooks/fatal.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

constexpr u32 kFatalNoMemory = 0x4C49;  // an element or property of a document being built

xmlNodePtr find_below(xmlNodePtr node, const char* name, int depth) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (strcmp(reinterpret_cast<const char*>(node->name), name) == 0) return node;
        if (depth < 5) {
            xmlNodePtr hit = find_below(node->children, name, depth + 1);
            if (hit != nullptr) return hit;
        }
    }
    return nullptr;
}

// Copies at most 31 characters of a libxml2 text and frees it; false for none or empty.
bool take_text(xmlChar* text, char out[LIP_TEXT_MAX + 1]) {
    if (text == nullptr) return false;
    const size_t n = strnlen(reinterpret_cast<const char*>(text), LIP_TEXT_MAX);
    memcpy(out, text, n);
    out[n] = '\0';
    xmlFree(text);
    return n > 0;
}

u64 hex_of(const char* text) {
    char buf[LIP_TEXT_MAX + 3] = "0x";
    const size_t n = strnlen(text, LIP_TEXT_MAX);
    memcpy(buf + 2, text, n);
    buf[2 + n] = '\0';
    return lip_text_to_u64(buf, nullptr);
}

xmlNodePtr child(xmlNodePtr parent, const char* name, const char* text) {
    xmlNodePtr node = xmlNewChild(parent, nullptr, X(name), text ? X(text) : nullptr);
    if (node == nullptr) fatal(kFatalNoMemory, 0, SYS_HERE());
    return node;
}

void prop(xmlNodePtr node, const char* name, const char* value) {
    if (xmlNewProp(node, X(name), X(value)) == nullptr) fatal(kFatalNoMemory, 1, SYS_HERE());
}

xmlNodePtr new_document(const char* root_name, xmlDocPtr* doc) {
    xmlCheckVersion(20904);
    *doc = xmlNewDoc(X("1.0"));
    if (*doc == nullptr) fatal(kFatalNoMemory, 2, SYS_HERE());
    xmlNodePtr root = xmlNewNode(nullptr, X(root_name));
    if (root == nullptr) fatal(kFatalNoMemory, 3, SYS_HERE());
    xmlDocSetRootElement(*doc, root);
    return root;
}

void add_hex(xmlNodePtr parent, const char* name, u64 value) {
    char text[20];
    lip_format_hex(value, text);
    child(parent, name, text);
}

void add_suaddr(xmlNodePtr parent) {
    const P25Address own = chan_get_own_address();
    const u64 value = (static_cast<u64>(own.wacn) << 36) + (static_cast<u64>(own.system_id) << 24) + own.unit_id;
    char text[20];
    lip_format_hex(value, text);
    prop(child(parent, "suaddr", text), "suaddr-type", "APCO");
}

void add_result(xmlNodePtr parent, u16 code) {
    char text[8];
    snprintf(text, sizeof(text), "%d", code);
    prop(child(parent, "result", nullptr), "result-code", text);
}

double degrees(u16 whole, u16 minutes, u16 fraction) {
    return whole + minutes / 60.0 + fraction / 600000.0;
}

// Tenths of a knot or of a degree, scaled: whole × 10 + tenths (negative with the whole part).
float scaled(GpsTenths v, double factor) {
    const float sum = static_cast<float>(v.whole) * 10.0f + (v.whole < 0 ? -static_cast<float>(v.tenths)
                                                                          : static_cast<float>(v.tenths));
    return static_cast<float>(static_cast<double>(sum) * factor);
}

}  // namespace

u64 lip_text_to_u64(const char* text, const char** end) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    u32 base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        ((p[2] >= '0' && p[2] <= '9') || ((p[2] | 0x20) >= 'a' && (p[2] | 0x20) <= 'f'))) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    u64 v = 0;
    bool overflow = false;
    const char* start = p;
    for (;; ++p) {
        u32 d = 0;
        if (*p >= '0' && *p <= '9') d = static_cast<u32>(*p - '0');
        else if ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'z') d = static_cast<u32>((*p | 0x20) - 'a' + 10);
        else break;
        if (d >= base) break;
        if (v > (~u64{0} - d) / base) overflow = true;
        v = v * base + d;
    }
    if (end) *end = p == start ? text : p;
    if (overflow) return ~u64{0};
    return negative ? ~v + 1 : v;
}

xmlNodePtr lip_find_element(xmlDocPtr doc, const char* name) {
    if (doc == nullptr || name == nullptr) return nullptr;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root == nullptr) return nullptr;
    if (strcmp(reinterpret_cast<const char*>(root->name), name) == 0) return root;
    return find_below(root->children, name, 1);
}

bool lip_element_text(xmlDocPtr doc, const char* name, char out[LIP_TEXT_MAX + 1]) {
    out[0] = '\0';
    xmlNodePtr node = lip_find_element(doc, name);
    return node != nullptr && take_text(xmlNodeGetContent(node), out);
}

bool lip_element_u16(xmlDocPtr doc, const char* name, u16* out) {
    char text[LIP_TEXT_MAX + 1];
    if (!lip_element_text(doc, name, text)) return false;
    *out = static_cast<u16>(lip_text_to_u64(text, nullptr));
    return true;
}

bool lip_element_int(xmlDocPtr doc, const char* name, u32* out) {
    char text[LIP_TEXT_MAX + 1];
    if (!lip_element_text(doc, name, text)) return false;
    *out = static_cast<u32>(lip_text_to_u64(text, nullptr));
    return true;
}

bool lip_element_hex16(xmlDocPtr doc, const char* name, u16* out) {
    char text[LIP_TEXT_MAX + 1];
    if (!lip_element_text(doc, name, text)) return false;
    *out = static_cast<u16>(hex_of(text));
    return true;
}

bool lip_element_hex32(xmlDocPtr doc, const char* name, u32* out) {
    char text[LIP_TEXT_MAX + 1];
    if (!lip_element_text(doc, name, text)) return false;
    *out = static_cast<u32>(hex_of(text));
    return true;
}

bool lip_element_hex64(xmlDocPtr doc, const char* name, u64* out) {
    char text[LIP_TEXT_MAX + 1];
    if (!lip_element_text(doc, name, text)) return false;
    *out = hex_of(text);
    return true;
}

bool lip_attr_equals(xmlDocPtr doc, const char* element, const char* property, const char* text) {
    xmlNodePtr node = lip_find_element(doc, element);
    if (node == nullptr) return false;
    xmlChar* value = xmlGetProp(node, X(property));
    if (value == nullptr) return false;
    const bool same = strcmp(reinterpret_cast<const char*>(value), text) == 0;
    xmlFree(value);
    return same;
}

bool lip_attr_u16(xmlDocPtr doc, const char* element, const char* property, u16* out) {
    xmlNodePtr node = lip_find_element(doc, element);
    if (node == nullptr) return false;
    char text[LIP_TEXT_MAX + 1];
    if (!take_text(xmlGetProp(node, X(property)), text)) return false;
    *out = static_cast<u16>(lip_text_to_u64(text, nullptr));
    return true;
}

void lip_root_name(xmlDocPtr doc, char out[32]) {
    out[0] = '\0';
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (root == nullptr) return;
    const size_t n = strnlen(reinterpret_cast<const char*>(root->name), 31);
    memcpy(out, root->name, n);
    out[n] = '\0';
}

void lip_format_hex(u64 value, char out[20]) {
    char tmp[20];
    const int n = snprintf(tmp, sizeof(tmp), "%02llx", static_cast<unsigned long long>(value));
    if (n % 2 != 0) {
        out[0] = '0';
        memcpy(out + 1, tmp, static_cast<size_t>(n) + 1);
    } else {
        memcpy(out, tmp, static_cast<size_t>(n) + 1);
    }
}

void lip_format_info_time(const GpsFix& fix, char out[32]) {
    if (fix.status == GPS_STATUS_VALID || fix.status == GPS_STATUS_STALE) {
        snprintf(out, 32, "%04d-%02d-%02dT%02d:%02d:%02d", 2000 + fix.year, fix.month, fix.day, fix.hour,
                 fix.minute, fix.second);
        return;
    }
    struct tm tm {};
    if (rtc_get_time(&tm) == static_cast<time_t>(-1)) {
        snprintf(out, 32, "2000-01-01T00:00:00");
        return;
    }
    char text[96];
    snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    memcpy(out, text, 31);
    out[31] = '\0';
}

u32 lip_registration_hours(u64 application) {
    const u8 b2 = static_cast<u8>(application >> 40);
    if (b2 < 0x31 || b2 > 0x39) return 0;
    if ((application & 0xFFFFFFFFFFull) != 0x484F555253ull) return 0;  // H O U R S
    return static_cast<u32>(b2 - 0x30);
}

xmlDocPtr lip_build_protocol_request(u64 application) {
    xmlDocPtr doc = nullptr;
    xmlNodePtr root = new_document("Location-Protocol-Request", &doc);
    if (application != 0) {
        char text[20];
        lip_format_hex(application, text);
        prop(child(root, "application", text), "application-id", "41");
    }
    add_suaddr(root);
    child(root, "request-protocol-version", "1");
    return doc;
}

xmlDocPtr lip_build_protocol_report(xmlDocPtr request) {
    u32 id = 0;
    const bool has_id = lip_element_hex32(request, "request-id", &id);
    xmlDocPtr doc = nullptr;
    xmlNodePtr root = new_document("Location-Protocol-Report", &doc);
    if (has_id && id != 0) add_hex(root, "request-id", id);
    add_suaddr(root);
    child(root, "protocol-version", "1");
    return doc;
}

void lip_add_info_data(xmlNodePtr parent, const GpsFix& fix, bool with_time, bool with_speed, bool with_heading) {
    xmlNodePtr info = child(parent, "info-data", nullptr);
    char text[48];
    if (with_time) {
        lip_format_info_time(fix, text);
        child(info, "info-time", text);
    }
    xmlNodePtr point = child(child(info, "shape", nullptr), "point-2d", nullptr);
    double lat = degrees(fix.lat_degrees, fix.lat_minutes, fix.lat_fraction);
    if (fix.lat_hemisphere == GPS_SOUTH) lat = -lat;
    double lon = degrees(fix.lon_degrees, fix.lon_minutes, fix.lon_fraction);
    if (fix.lon_hemisphere == GPS_WEST) lon = -lon;
    snprintf(text, sizeof(text), "%.8lf", lat);
    child(point, "lat", text);
    snprintf(text, sizeof(text), "%.8lf", lon);
    child(point, "long", text);
    if (with_speed) {
        snprintf(text, sizeof(text), "%.1f", static_cast<double>(scaled(fix.speed, 0.0514444)));
        child(info, "speed-hor", text);
    }
    if (with_heading) {
        snprintf(text, sizeof(text), "%.1f", static_cast<double>(scaled(fix.course, 0.05)));
        child(info, "heading-hor", text);
    }
}

xmlDocPtr lip_build_immediate_report(xmlDocPtr request) {
    GpsFix fix{};
    gps_get_current_fix(&fix);
    const bool position = fix.status == GPS_STATUS_VALID || fix.status == GPS_STATUS_STALE;
    if (!position && fix.status != GPS_STATUS_NO_FIX && fix.status != GPS_STATUS_UNDETERMINED) return nullptr;
    u32 id = 0;
    const bool has_id = lip_element_hex32(request, "request-id", &id);
    xmlDocPtr doc = nullptr;
    xmlNodePtr root = new_document("Immediate-Location-Report", &doc);
    if (has_id) add_hex(root, "request-id", id);
    if (position) {
        const bool speed = lip_find_element(request, "request-speed-hor") != nullptr;
        const bool heading = lip_find_element(request, "request-heading-hor") != nullptr;
        const bool time = lip_attr_equals(request, "ret-info", "ret-info-time", "YES");
        add_suaddr(root);
        lip_add_info_data(root, fix, time, speed, heading);
    } else {
        xmlNodePtr error = child(root, "operation-error", nullptr);
        add_result(error, LIP_RESULT_NO_POSITION);
        char text[32];
        lip_format_info_time(fix, text);
        child(error, "current-time", text);
    }
    return doc;
}

xmlDocPtr lip_build_triggered_answer(u32 request_id, u16 result) {
    xmlDocPtr doc = nullptr;
    xmlNodePtr root = new_document("Triggered-Location-Answer", &doc);
    add_hex(root, "request-id", request_id);
    add_suaddr(root);
    add_result(root, result);
    return doc;
}

xmlDocPtr lip_build_stop_answer(u32 request_id) {
    xmlDocPtr doc = nullptr;
    xmlNodePtr root = new_document("Triggered-Location-Stop-Answer", &doc);
    add_hex(root, "request-id", request_id);
    add_result(root, LIP_RESULT_OK);
    return doc;
}

xmlDocPtr lip_build_position_report(const char* root_name, const u32* request_id, const GpsFix& fix,
                                    bool with_time, bool with_speed, bool with_heading) {
    xmlDocPtr doc = nullptr;
    xmlNodePtr root = new_document(root_name, &doc);
    if (request_id != nullptr) add_hex(root, "request-id", *request_id);
    add_suaddr(root);
    lip_add_info_data(root, fix, with_time, with_speed, with_heading);
    return doc;
}
