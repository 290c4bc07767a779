// tests/location/lip_exi_test.cpp: the location documents' EXI codec: streams written by hand
// from the EXI 1.0 grammar and event-code rules pin the bit layout (header, event codes, binary,
// enumeration, unsigned, decimal, date-time and string values); every document kind round-trips;
// the schema's order and required children are enforced; the value and size limits hold; the
// decoder's handlers follow the namespace, date-time, decimal and attribute rules.
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <cstring>
#include <string>
#include <vector>

#include "location/lip_exi.h"

namespace {

// A bit string built field by field, most significant bit first.
struct Bits {
    std::vector<u8> bytes;
    size_t n = 0;
    Bits& put(u64 v, u32 width) {
        for (u32 i = width; i-- > 0;) {
            if (n % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1u) bytes.back() = static_cast<u8>(bytes.back() | (0x80u >> (n % 8)));
            ++n;
        }
        return *this;
    }
    Bits& uint(u64 v) {  // EXI unsigned integer: 7-bit groups, least significant first
        do {
            u64 octet = v & 0x7F;
            v >>= 7;
            put(octet | (v ? 0x80 : 0), 8);
        } while (v);
        return *this;
    }
    // The header every radio stream carries: options present, version 1, then the options
    // document (non-strict options grammar): SE(header) SE(common) SE(schemaId) CH "\0"
    // EE EE SE(strict) EE EE.
    Bits& header() {
        put(0b10, 2).put(1, 1).put(0, 5);
        put(0, 1).put(1, 3).put(2, 3).put(0, 1).uint(3).uint(0).put(0, 1).put(0, 1).put(0, 2);
        return put(0, 1).put(0, 1);
    }
};

xmlDocPtr parse(const std::string& xml) {
    return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NOBLANKS);
}

std::string dump(xmlDocPtr doc) {
    xmlChar* text = nullptr;
    int len = 0;
    xmlDocDumpMemoryEnc(doc, &text, &len, "UTF-8");
    std::string s(reinterpret_cast<char*>(text), static_cast<size_t>(len));
    xmlFree(text);
    const size_t body = s.find("?>\n");
    s = s.substr(body + 3);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::vector<u8> encode(const std::string& xml) {
    xmlDocPtr doc = parse(xml);
    EXPECT_NE(doc, nullptr) << xml;
    std::vector<u8> out(LIP_EXI_STREAM_BYTES);
    const int n = lip_exi_encode(doc, out.data());
    lip_doc_free(doc);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

std::string decode(const std::vector<u8>& stream) {
    xmlDocPtr doc = lip_exi_decode(stream.data(), stream.size());
    if (doc == nullptr) return "(none)";
    std::string s = dump(doc);
    lip_doc_free(doc);
    return s;
}

TEST(LipExi, HandEncodedStreamsPinTheBitLayout) {
    // A stop answer: document 7 of the ten sorted global elements (4 bits); request-id (code 0 of
    // 3, 2 bits); its hexBinary content (CH, 1 bit beside the xsi:type escape) of 2 bytes; result
    // (code 1 of 2); result-code, the one attribute (0 bits), unsigned 0; the empty byte string.
    Bits stop;
    stop.header().put(7, 4).put(0, 2).put(0, 1).uint(2).put(0x0A, 8).put(0xBC, 8).put(1, 1).uint(0).uint(0);
    const std::string stop_xml =
        "<Triggered-Location-Stop-Answer><request-id>0abc</request-id>"
        "<result result-code=\"0\"/></Triggered-Location-Stop-Answer>";
    EXPECT_EQ(encode(stop_xml), stop.bytes);
    EXPECT_EQ(decode(stop.bytes),
              "<Triggered-Location-Stop-Answer><request-id>0ABC</request-id>"
              "<result result-code=\"0\"/></Triggered-Location-Stop-Answer>");

    // An unsolicited report: document 9; suaddr (code 3 of 6, 3 bits) with the enumeration APCO
    // (index 0 of 7, 3 bits) and 2 bytes; info-data (code 0 of 2); info-time (code 0 of 12, 4
    // bits): year 24 as a signed integer, month-day 2×32+29 in 9 bits, (23×64+59)×64+7 in 17 bits,
    // no fraction, no zone; shape (0 of 11, 4 bits), point-2d (0 of 7, 3 bits), lat 45.5 (sign,
    // integral, reversed fraction digits), long -9.25 (fraction 25 travels as 52); speed-hor (0 of
    // 10, 4 bits), a union: CH (1 bit) and the new string "6.3" (length + 2, code points); EE of
    // info-data (9 of 10, 4 bits).
    Bits rep;
    rep.header().put(9, 4).put(3, 3).put(0, 3).uint(2).put(0x01, 8).put(0x23, 8).put(0, 1);
    rep.put(0, 4).put(0, 1).uint(24).put(2 * 32 + 29, 9).put((23 * 64 + 59) * 64 + 7, 17).put(0, 1).put(0, 1);
    rep.put(0, 4).put(0, 3).put(0, 1).uint(45).uint(5).put(1, 1).uint(9).uint(52);
    rep.put(0, 4).put(0, 1).uint(5).uint('6').uint('.').uint('3').put(9, 4);
    const std::string rep_xml =
        "<Unsolicited-Location-Report><suaddr suaddr-type=\"APCO\">0123</suaddr><info-data>"
        "<info-time>2024-02-29T23:59:07</info-time><shape><point-2d><lat>45.5</lat><long>-9.25</long>"
        "</point-2d></shape><speed-hor>6.3</speed-hor></info-data></Unsolicited-Location-Report>";
    EXPECT_EQ(encode(rep_xml), rep.bytes);
    EXPECT_EQ(decode(rep.bytes),
              "<Unsolicited-Location-Report><suaddr suaddr-type=\"APCO\">0123</suaddr><info-data>"
              "<info-time>2024-02-29T23:59:07</info-time><shape><point-2d><lat>45.5</lat><long>-9.25</long>"
              "</point-2d></shape><speed-hor>6.3</speed-hor></info-data></Unsolicited-Location-Report>");

    // A string met before comes from the table: the second "6.3" of another element is a global
    // hit (1, then its id in 0 bits of a one-entry table).
    Bits again;
    again.header().put(9, 4).put(4, 3).put(1, 4).put(0, 3).put(0, 1).uint(1).uint(2).put(0, 1).uint(1).uint(0);
    again.put(0, 4).put(0, 1).uint(5).uint('6').uint('.').uint('3').put(3, 4).put(0, 1).uint(1).put(5, 3);
    EXPECT_EQ(encode("<Unsolicited-Location-Report><info-data><shape><point-2d><lat>1.2</lat><long>1.0</long>"
                     "</point-2d></shape><speed-hor>6.3</speed-hor><heading-hor>6.3</heading-hor></info-data>"
                     "</Unsolicited-Location-Report>"),
              again.bytes);
}

TEST(LipExi, EveryDocumentRoundTrips) {
    const char* const docs[] = {
        "<Location-Protocol-Request><application application-id=\"41\">524547</application>"
        "<suaddr suaddr-type=\"APCO\">BEE003A1000123</suaddr><request-protocol-version>1</request-protocol-version>"
        "</Location-Protocol-Request>",
        "<Location-Protocol-Report><request-id>01</request-id><application>32484F555253</application>"
        "<result result-code=\"0\"></result></Location-Protocol-Report>",
        "<Location-Protocol-Report><request-id>0ABC</request-id><unit-id>291</unit-id>"
        "<protocol-version>1</protocol-version></Location-Protocol-Report>",
        "<Immediate-Location-Request><request-id>12345678</request-id><query-info>"
        "<request-prio request-prio-type=\"HIGH\"></request-prio>"
        "<ret-info ret-info-accuracy=\"NO\" ret-info-time=\"YES\"></ret-info><request-speed-hor></request-speed-hor>"
        "<request-heading-hor></request-heading-hor><request-lev-conf>100</request-lev-conf></query-info>"
        "</Immediate-Location-Request>",
        "<Immediate-Location-Report><request-id>00</request-id><operation-error>"
        "<result result-code=\"512\"></result><current-time>2000-01-01T00:00:00</current-time>"
        "</operation-error></Immediate-Location-Report>",
        "<Triggered-Location-Request><request-id>2A</request-id><query-info><ret-info ret-info-time=\"YES\">"
        "</ret-info><request-direction-hor></request-direction-hor></query-info><periodic-trigger>"
        "<trg-condition>2</trg-condition><impl-spec-tdata impl-spec-tag=\"0\">01</impl-spec-tdata>"
        "<trg-condition>4</trg-condition><interval>5</interval><trg-distance>100.5</trg-distance>"
        "</periodic-trigger><recipient-addr>10.0.0.1:4001</recipient-addr></Triggered-Location-Request>",
        "<Triggered-Location-Answer><request-id>ABCD</request-id><suaddr suaddr-type=\"TETRA\">0123</suaddr>"
        "<result result-code=\"12\"></result></Triggered-Location-Answer>",
        "<Triggered-Location-Report><request-id>2A</request-id><info-data><shape><circle-3d><lat>-0.20576</lat>"
        "<long>179.99999999</long><radius>3</radius><altitude>-0.5</altitude></circle-3d></shape>"
        "<speed-hor>0.0</speed-hor><speed-hor-acc>1</speed-hor-acc><heading-hor>135.0</heading-hor>"
        "<impl-spec-data>FF</impl-spec-data><impl-spec-data>00</impl-spec-data><lev-conf>0</lev-conf>"
        "</info-data></Triggered-Location-Report>",
        "<Triggered-Location-Stop-Request><request-id>2A</request-id></Triggered-Location-Stop-Request>",
        "<Triggered-Location-Stop-Answer><application>4445524547</application><result result-code=\"0\">"
        "</result></Triggered-Location-Stop-Answer>",
        "<Unsolicited-Location-Report><request-id>0F</request-id><info-data><info-time>1999-12-31T23:59:59"
        "</info-time><shape><point-2d><lat>-90.0</lat><long>-180.0</long></point-2d></shape></info-data>"
        "</Unsolicited-Location-Report>",
    };
    for (const char* xml : docs) {
        const std::vector<u8> stream = encode(xml);
        ASSERT_FALSE(stream.empty()) << xml;
        xmlDocPtr doc = parse(xml);
        EXPECT_EQ(decode(stream), dump(doc));
        lip_doc_free(doc);
    }
}

TEST(LipExi, TheStrictGrammarRefusesWhatTheSchemaDoesNot) {
    struct Case {
        const char* what;
        const char* xml;
    } const cases[] = {
        {"heading before speed",
         "<Immediate-Location-Report><info-data><heading-hor>1</heading-hor><speed-hor>1</speed-hor></info-data>"
         "</Immediate-Location-Report>"},
        {"answer without result", "<Triggered-Location-Answer><request-id>01</request-id></Triggered-Location-Answer>"},
        {"odd hex digits", "<Triggered-Location-Stop-Request><request-id>abc</request-id></Triggered-Location-Stop-Request>"},
        {"unknown root", "<Location-Request/>"},
        {"unknown attribute", "<Triggered-Location-Stop-Request><request-id x=\"1\">01</request-id>"
                              "</Triggered-Location-Stop-Request>"},
        {"enumeration value", "<Triggered-Location-Answer><suaddr suaddr-type=\"apco\">01</suaddr>"
                              "<result result-code=\"0\"/></Triggered-Location-Answer>"},
        {"required attribute missing", "<Triggered-Location-Answer><result>01</result></Triggered-Location-Answer>"},
        {"level out of range", "<Unsolicited-Location-Report><info-data><lev-conf>101</lev-conf></info-data>"
                               "</Unsolicited-Location-Report>"},
        {"empty hexBinary element", "<Triggered-Location-Stop-Request><request-id/></Triggered-Location-Stop-Request>"},
        {"text that is no date", "<Immediate-Location-Report><operation-error><result result-code=\"1\"/>"
                                 "<current-time>2000-01-01</current-time></operation-error></Immediate-Location-Report>"},
    };
    for (const Case& c : cases) EXPECT_TRUE(encode(c.xml).empty()) << c.what;

    u8 out[LIP_EXI_STREAM_BYTES];
    EXPECT_EQ(lip_exi_encode(nullptr, out), -1);
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

TEST(LipExi, LimitsOfValuesAndStreams) {
    // 255 characters of string and 127 bytes of byte string decode; one more refuses the stream.
    const auto addr = [](size_t n) {
        return "<Triggered-Location-Request><request-id>01</request-id><periodic-trigger><interval>5</interval>"
               "</periodic-trigger><recipient-addr>" +
               repeat('a', n) + "</recipient-addr></Triggered-Location-Request>";
    };
    EXPECT_EQ(decode(encode(addr(255))), addr(255));
    EXPECT_EQ(decode(encode(addr(256))), "(none)");
    const auto id = [](size_t bytes) {
        return "<Triggered-Location-Stop-Request><request-id>" + repeat('A', 2 * bytes) +
               "</request-id></Triggered-Location-Stop-Request>";
    };
    EXPECT_EQ(decode(encode(id(127))), id(127));
    EXPECT_EQ(decode(encode(id(128))), "(none)");

    // A stream over 1,400 bytes fails as a whole instead of leaving its last chunk in the output.
    std::string big = "<Unsolicited-Location-Report><info-data>";
    for (int i = 0; i < 12; ++i) big += "<impl-spec-data>" + repeat('5', 254) + "</impl-spec-data>";
    big += "</info-data></Unsolicited-Location-Report>";
    EXPECT_TRUE(encode(big).empty());
    std::string fits = "<Unsolicited-Location-Report><info-data>";
    for (int i = 0; i < 10; ++i) fits += "<impl-spec-data>" + repeat('5', 254) + "</impl-spec-data>";
    fits += "</info-data></Unsolicited-Location-Report>";
    EXPECT_GT(encode(fits).size(), 1200u);

    // A one-shot trigger is refused wherever it stands; a datagram over 1,024 bytes is not read.
    EXPECT_EQ(decode(encode("<Triggered-Location-Request><request-id>01</request-id><oneshot-trigger>"
                            "<trg-condition>4</trg-condition></oneshot-trigger></Triggered-Location-Request>")),
              "(none)");
    std::vector<u8> stream = encode(id(4));
    ASSERT_FALSE(stream.empty());
    stream.resize(1025, 0);
    EXPECT_EQ(lip_exi_decode(stream.data(), stream.size()), nullptr);

    // A truncated stream and a stream without the strict options fail.
    std::vector<u8> cut = encode(id(4));
    cut.resize(cut.size() - 2);
    EXPECT_EQ(decode(cut), "(none)");
    Bits lax;
    lax.put(0b10, 2).put(0, 1).put(0, 5).put(8, 4);
    EXPECT_EQ(decode(lax.bytes), "(none)");
}

// Runs the decoder's handlers on a document built from a sequence of calls.
struct Handlers {
    LipDecodeContext ctx{};
    const ExiContentHandler& h = lip_exi_decode_handlers();
    Handlers() { EXPECT_EQ(h.startDocument(&ctx), EXI_OK); }
    ~Handlers() { lip_doc_free(ctx.doc); }
    int element(const char* name, const char* uri = "") {
        ExiString u{uri, strlen(uri)};
        ExiString l{name, strlen(name)};
        return h.startElement(ExiQName{&u, &l, nullptr}, &ctx);
    }
    std::string text() { return dump(ctx.doc); }
};

TEST(LipExi, DecoderHandlersFollowTheirRules) {
    {  // An attribute before any element is ignored, and its value goes nowhere.
        Handlers d;
        ExiString l{"result-code", 11};
        ExiString u{"", 0};
        EXPECT_EQ(d.h.attribute(ExiQName{&u, &l, nullptr}, &d.ctx), EXI_OK);
        EXPECT_EQ(d.h.intData(3, &d.ctx), EXI_OK);
        EXPECT_FALSE(d.ctx.attr_pending);
        EXPECT_EQ(d.element("result"), EXI_OK);
        EXPECT_EQ(d.text(), "<result/>");
    }
    {  // Two elements of one namespace share p0; ten namespaces fit, the eleventh fails.
        Handlers d;
        ASSERT_EQ(d.element("a", "urn:x"), EXI_OK);
        ASSERT_EQ(d.element("b", "urn:x"), EXI_OK);
        EXPECT_EQ(d.ctx.ns_count, 1u);
        EXPECT_EQ(d.text(), "<p0:a xmlns:p0=\"urn:x\"><p0:b/></p0:a>");
        for (int i = 1; i < 10; ++i) EXPECT_EQ(d.element("c", ("urn:" + std::to_string(i)).c_str()), EXI_OK);
        EXPECT_EQ(d.element("c", "urn:10"), EXI_HANDLER_STOP);
        Handlers e;
        ASSERT_EQ(e.element("a"), EXI_OK);
        EXPECT_EQ(e.element("b", repeat('u', 199).c_str()), EXI_OK);
        EXPECT_EQ(e.element("b", repeat('v', 200).c_str()), EXI_HANDLER_STOP);
    }
    {  // Date-time text: fraction 5 at offset 2, zones east and west; decimals keep their sign.
        struct Case {
            ExiDateTime v;
            const char* text;
        } const cases[] = {
            {{124, 1, 29, 23, 59, 7, true, 5, 2, true, 1 * 64 + 30}, "2024-02-29T23:59:07.005+01:30"},
            {{124, 1, 29, 23, 59, 7, true, 5, 2, true, -(5 * 64 + 30)}, "2024-02-29T23:59:07.005-05:30"},
            {{100, 0, 1, 0, 0, 0, false, 0, 0, true, 0}, "2000-01-01T00:00:00+00:00"},
        };
        for (const Case& c : cases) {
            Handlers d;
            ASSERT_EQ(d.element("t"), EXI_OK);
            EXPECT_EQ(d.h.dateTimeData(c.v, &d.ctx), EXI_OK);
            EXPECT_EQ(d.text(), std::string("<t>") + c.text + "</t>");
        }
        Handlers d;
        ASSERT_EQ(d.element("t"), EXI_OK);
        EXPECT_EQ(d.h.decimalData(ExiDecimal{true, 0, 0, 25}, &d.ctx), EXI_OK);
        EXPECT_EQ(d.text(), "<t>-0.25</t>");
        EXPECT_EQ(d.h.decimalData(ExiDecimal{false, 12, 2, 45}, &d.ctx), EXI_OK);
        EXPECT_EQ(d.text(), "<t>12.0045</t>");
        EXPECT_EQ(d.h.floatData(15, -1, &d.ctx), EXI_OK);
        EXPECT_EQ(d.text(), "<t>15E-1</t>");
        EXPECT_EQ(d.h.qnameData(ExiQName{}, &d.ctx), EXI_HANDLER_STOP);
    }
}

TEST(LipExi, DateTimesAndDecimalsThroughTheStream) {
    // The serializer takes fractions and zones the radio's documents never write; the stream
    // carries them to the same text.
    ExiStream s{};
    std::vector<u8> out;
    auto flush = [](const u8* data, size_t length, void* stream) {
        auto* v = static_cast<std::vector<u8>*>(stream);
        v->insert(v->end(), data, data + length);
        return true;
    };
    u8 buf[64];
    serialize.initHeader(&s);
    s.header.has_options = true;
    s.header.strict = true;
    ASSERT_EQ(serialize.initStream(&s, ExiOutput{buf, sizeof(buf), flush, &out}, &lip_schema), EXI_OK);
    ASSERT_EQ(serialize.exiHeader(&s), EXI_OK);
    ASSERT_EQ(serialize.startDocument(&s), EXI_OK);
    ExiString e{"", 0};
    ExiValueKind kind{};
    const auto start = [&](const char* name) {
        ExiString l{name, strlen(name)};
        return serialize.startElement(&s, ExiQName{&e, &l, nullptr}, &kind);
    };
    ASSERT_EQ(start("Unsolicited-Location-Report"), EXI_OK);
    ASSERT_EQ(start("info-data"), EXI_OK);
    ASSERT_EQ(start("info-time"), EXI_OK);
    EXPECT_EQ(kind, EXI_VALUE_DATETIME);
    ASSERT_EQ(serialize.dateTimeData(&s, ExiDateTime{124, 1, 29, 23, 59, 7, true, 5, 2, true, -(5 * 64 + 30)}), EXI_OK);
    ASSERT_EQ(serialize.endElement(&s), EXI_OK);
    ASSERT_EQ(start("shape"), EXI_OK);
    ASSERT_EQ(start("point-2d"), EXI_OK);
    ASSERT_EQ(start("lat"), EXI_OK);
    ASSERT_EQ(serialize.decimalData(&s, ExiDecimal{true, 0, 0, 25}), EXI_OK);
    ASSERT_EQ(serialize.endElement(&s), EXI_OK);
    ASSERT_EQ(start("long"), EXI_OK);
    ASSERT_EQ(serialize.decimalData(&s, ExiDecimal{false, 12, 2, 45}), EXI_OK);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(serialize.endElement(&s), EXI_OK);
    ASSERT_EQ(serialize.endDocument(&s), EXI_OK);
    ASSERT_EQ(serialize.closeEXIStream(&s), EXI_OK);
    EXPECT_EQ(decode(out),
              "<Unsolicited-Location-Report><info-data><info-time>2024-02-29T23:59:07.005-05:30</info-time>"
              "<shape><point-2d><lat>-0.25</lat><long>12.0045</long></point-2d></shape></info-data>"
              "</Unsolicited-Location-Report>");
}

}  // namespace
