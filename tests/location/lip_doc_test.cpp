// tests/location/lip_doc_test.cpp: the location protocol's documents: value formats (hexadecimal
// padded to whole bytes, the own address, positions, speed, heading, info time with and without a
// clock), the reading operations (automatic base, "0x" + text, cut texts, absent empty elements,
// five levels), the registration lifetime, and the documents the radio builds, each checked as it
// encodes through the strict codec (a document the schema does not admit would not encode).
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <cstring>
#include <string>

#include "callctl/cp_chanstate.h"
#include "location/lip_doc.h"
#include "location/lip_exi.h"

namespace {
P25Address g_own{0x000123, 0, 0};
GpsFix g_fix{};
bool g_clock_set;
}  // namespace

extern "C" {
P25Address __wrap__Z20chan_get_own_addressv() { return g_own; }
u32 __wrap__Z19gps_get_current_fixP6GpsFix(GpsFix* out) {
    *out = g_fix;
    return g_fix.status == GPS_STATUS_VALID;
}
time_t __wrap__Z12rtc_get_timeP2tm(struct tm* tm) {
    if (!g_clock_set) return -1;
    *tm = {};
    tm->tm_year = 126;
    tm->tm_mon = 11;
    tm->tm_mday = 17;
    tm->tm_hour = 3;
    tm->tm_min = 4;
    tm->tm_sec = 5;
    return 1;
}
}

namespace {

xmlDocPtr parse(const std::string& xml) {
    return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NOBLANKS);
}

// The document's text, after checking it encodes through the strict codec.
std::string text_of(xmlDocPtr doc) {
    u8 out[LIP_EXI_STREAM_BYTES];
    EXPECT_GT(lip_exi_encode(doc, out), 0);
    xmlChar* mem = nullptr;
    int len = 0;
    xmlDocDumpMemory(doc, &mem, &len);
    std::string s(reinterpret_cast<char*>(mem), static_cast<size_t>(len));
    xmlFree(mem);
    lip_doc_free(doc);
    s = s.substr(s.find("?>\n") + 3);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

GpsFix fix(u32 status) {
    GpsFix f{};
    f.status = status;
    f.year = 24;
    f.month = 2;
    f.day = 29;
    f.hour = 23;
    f.minute = 59;
    f.second = 7;
    f.lat_degrees = 45;
    f.lat_minutes = 30;
    f.lat_hemisphere = GPS_NORTH;
    f.lon_degrees = 9;
    f.lon_minutes = 12;
    f.lon_hemisphere = GPS_EAST;
    f.speed = {12, 3};
    f.course = {270, 0};
    return f;
}

TEST(LipDoc, ValueFormats) {
    struct Hex {
        u64 value;
        const char* text;
    } const hex[] = {{0x0ABC, "0abc"}, {0, "00"}, {0x123, "0123"}, {0xBEE003A1000123ull, "bee003a1000123"},
                     {0x524547, "524547"}};
    char text[32];
    for (const Hex& h : hex) {
        lip_format_hex(h.value, text);
        EXPECT_STREQ(text, h.text);
    }

    GpsFix f = fix(GPS_STATUS_VALID);
    f.lat_degrees = 0;
    f.lat_minutes = 12;
    f.lat_fraction = 3456;
    f.lat_hemisphere = GPS_SOUTH;
    f.lon_hemisphere = GPS_WEST;
    const u32 id = 0x0ABC;
    EXPECT_EQ(text_of(lip_build_position_report("Triggered-Location-Report", &id, f, true, true, true)),
              "<Triggered-Location-Report><request-id>0abc</request-id><suaddr suaddr-type=\"APCO\">0123</suaddr>"
              "<info-data><info-time>2024-02-29T23:59:07</info-time><shape><point-2d><lat>-0.20576000</lat>"
              "<long>-9.20000000</long></point-2d></shape><speed-hor>6.3</speed-hor><heading-hor>135.0</heading-hor>"
              "</info-data></Triggered-Location-Report>");

    // The own address with WACN and system; negative knots take their tenths negative.
    g_own = P25Address{0x000123, 0x3A1, 0xBEE00};
    f = fix(GPS_STATUS_STALE);
    f.speed = {-1, 5};
    EXPECT_EQ(text_of(lip_build_position_report("Unsolicited-Location-Report", nullptr, f, false, true, false)),
              "<Unsolicited-Location-Report><suaddr suaddr-type=\"APCO\">bee003a1000123</suaddr><info-data><shape>"
              "<point-2d><lat>45.50000000</lat><long>9.20000000</long></point-2d></shape><speed-hor>-0.8</speed-hor>"
              "</info-data></Unsolicited-Location-Report>");
    g_own = P25Address{0x000123, 0, 0};

    // Info time: the fix's for valid and stale fixes, the clock's otherwise, a fixed text without one.
    g_clock_set = false;
    lip_format_info_time(fix(GPS_STATUS_NO_FIX), text);
    EXPECT_STREQ(text, "2000-01-01T00:00:00");
    g_clock_set = true;
    lip_format_info_time(fix(GPS_STATUS_UNDETERMINED), text);
    EXPECT_STREQ(text, "2026-12-17T03:04:05");
    lip_format_info_time(fix(GPS_STATUS_STALE), text);
    EXPECT_STREQ(text, "2024-02-29T23:59:07");
    g_clock_set = false;
}

TEST(LipDoc, ReadingOperations) {
    xmlDocPtr doc = parse(
        "<Triggered-Location-Request><request-id>0abc</request-id><query-info><ret-info ret-info-time=\"YES\" "
        "ret-info-accuracy=\"yes\"/></query-info><periodic-trigger><trg-condition>0x2</trg-condition>"
        "<impl-spec-tdata impl-spec-tag=\"010\">1</impl-spec-tdata><interval>010</interval>"
        "<trg-distance>0x1FFFFFFFF</trg-distance></periodic-trigger>"
        "<recipient-addr>0123456789012345678901234567890123456789</recipient-addr>"
        "<a><b><c><d><e><deep>1</deep></e></d></c></b></a><empty></empty></Triggered-Location-Request>");
    u16 v16 = 0;
    u32 v32 = 0;
    u64 v64 = 0;
    char text[32];
    EXPECT_TRUE(lip_element_hex32(doc, "request-id", &v32));
    EXPECT_EQ(v32, 0x0ABCu);
    EXPECT_TRUE(lip_element_u16(doc, "interval", &v16));
    EXPECT_EQ(v16, 8);  // octal
    EXPECT_TRUE(lip_element_u16(doc, "trg-condition", &v16));
    EXPECT_EQ(v16, 2);
    EXPECT_TRUE(lip_element_int(doc, "trg-distance", &v32));
    EXPECT_EQ(v32, 0xFFFFFFFFu);  // the low 32 bits
    EXPECT_TRUE(lip_element_hex16(doc, "impl-spec-tdata", &v16));
    EXPECT_EQ(v16, 1);
    EXPECT_TRUE(lip_attr_u16(doc, "impl-spec-tdata", "impl-spec-tag", &v16));
    EXPECT_EQ(v16, 8);
    EXPECT_TRUE(lip_attr_equals(doc, "ret-info", "ret-info-time", "YES"));
    EXPECT_FALSE(lip_attr_equals(doc, "ret-info", "ret-info-accuracy", "YES"));  // bytes compared
    EXPECT_TRUE(lip_element_text(doc, "recipient-addr", text));
    EXPECT_EQ(std::string(text), "0123456789012345678901234567890");  // 31 characters
    EXPECT_FALSE(lip_element_text(doc, "empty", text));
    EXPECT_FALSE(lip_element_hex64(doc, "missing", &v64));
    EXPECT_NE(lip_find_element(doc, "e"), nullptr);       // five levels below the root
    EXPECT_EQ(lip_find_element(doc, "deep"), nullptr);    // six
    lip_root_name(doc, text);
    EXPECT_STREQ(text, "Triggered-Location-Request");
    lip_doc_free(doc);

    struct Hours {
        u64 application;
        u32 hours;
    } const hours[] = {{0x32484F555253ull, 2}, {0x3132484F555253ull, 2}, {0x30484F555253ull, 0},
                       {0x39484F555253ull, 9}, {0x32484F555254ull, 0}, {0, 0}};
    for (const Hours& h : hours) EXPECT_EQ(lip_registration_hours(h.application), h.hours) << std::hex << h.application;
}

TEST(LipDoc, DocumentsTheRadioBuilds) {
    EXPECT_EQ(text_of(lip_build_protocol_request(LIP_APP_REGISTER)),
              "<Location-Protocol-Request><application application-id=\"41\">524547</application>"
              "<suaddr suaddr-type=\"APCO\">0123</suaddr><request-protocol-version>1</request-protocol-version>"
              "</Location-Protocol-Request>");
    EXPECT_EQ(text_of(lip_build_protocol_request(0)),
              "<Location-Protocol-Request><suaddr suaddr-type=\"APCO\">0123</suaddr>"
              "<request-protocol-version>1</request-protocol-version></Location-Protocol-Request>");
    xmlDocPtr req = parse("<Location-Protocol-Request><request-id>00</request-id></Location-Protocol-Request>");
    EXPECT_EQ(text_of(lip_build_protocol_report(req)),
              "<Location-Protocol-Report><suaddr suaddr-type=\"APCO\">0123</suaddr>"
              "<protocol-version>1</protocol-version></Location-Protocol-Report>");
    lip_doc_free(req);
    EXPECT_EQ(text_of(lip_build_triggered_answer(LIP_REQUEST_ID_MISSING, LIP_RESULT_SYNTAX)),
              "<Triggered-Location-Answer><request-id>abcd</request-id><suaddr suaddr-type=\"APCO\">0123</suaddr>"
              "<result result-code=\"10\"/></Triggered-Location-Answer>");
    EXPECT_EQ(text_of(lip_build_stop_answer(0x2A)),
              "<Triggered-Location-Stop-Answer><request-id>2a</request-id><result result-code=\"0\"/>"
              "</Triggered-Location-Stop-Answer>");

    // Immediate reports: what the request asks for, with the identifier 0 kept; no identifier, no
    // position: the operation error with the clock's time.
    g_fix = fix(GPS_STATUS_VALID);
    req = parse("<Immediate-Location-Request><request-id>00</request-id><query-info><ret-info ret-info-time=\"YES\"/>"
                "<request-heading-hor/></query-info></Immediate-Location-Request>");
    EXPECT_EQ(text_of(lip_build_immediate_report(req)),
              "<Immediate-Location-Report><request-id>00</request-id><suaddr suaddr-type=\"APCO\">0123</suaddr>"
              "<info-data><info-time>2024-02-29T23:59:07</info-time><shape><point-2d><lat>45.50000000</lat>"
              "<long>9.20000000</long></point-2d></shape><heading-hor>135.0</heading-hor></info-data>"
              "</Immediate-Location-Report>");
    lip_doc_free(req);
    g_fix = fix(GPS_STATUS_NO_FIX);
    req = parse("<Immediate-Location-Request/>");
    EXPECT_EQ(text_of(lip_build_immediate_report(req)),
              "<Immediate-Location-Report><operation-error><result result-code=\"512\"/>"
              "<current-time>2000-01-01T00:00:00</current-time></operation-error></Immediate-Location-Report>");
    lip_doc_free(req);
}

}  // namespace
