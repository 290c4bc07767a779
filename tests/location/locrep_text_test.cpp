// tests/location/locrep_text_test.cpp: the sentence routes' report texts: the "$PP25" sentence's
// fields, forms and checksum (fixed texts whose checksums were computed apart), the format-0
// checksum over SAP 48, the reading of other units' texts and the report server's commands.
#include <gtest/gtest.h>

#include <string>

#include "location/locrep_text.h"

namespace {

LocrepSentenceContext own(u32 unit) {
    LocrepSentenceContext c{};
    c.own_unit_id = unit;
    return c;
}

std::string append(const LocrepSentence &s, const LocrepSentenceContext &c) {
    char text[128] = "";
    const u32 n = locrep_sentence_append(s, c, text, 0, sizeof text);
    return std::string(text, n);
}

TEST(LocrepTextBuild, FormsFieldsAndChecksums) {
    struct Case {
        const char *name;
        LocrepSentence sentence;
        LocrepSentenceContext context;
        const char *text;
    };
    LocrepSentenceContext signal = own(0xABC);
    signal.link_ready = 1;
    signal.signal = -1300;
    LocrepSentenceContext data = own(0xABC);
    data.format_digit = 2;
    data.link_ready = 1;
    data.signal = -645;
    data.data_status = 1;
    data.data_value_set = 1;
    data.data_value = 3;
    data.pending_talkgroup = 0xFFF1;
    LocrepSentenceContext data_only = own(0xABC);
    data_only.format_digit = 1;
    data_only.always_long = 1;
    data_only.data_status = 1;
    data_only.data_value_set = 1;
    data_only.data_value = 5;
    const Case cases[] = {
        {"short form of the own unit", {LOCREP_KIND_POSITION, 0, LOCREP_OWN_IDENTITY, 0, nullptr},
         own(0x1234), "$PP25,1234*2F\r\n"},
        {"identity 0 stands for the own unit too", {LOCREP_KIND_POSITION, 0, 0, 0, nullptr},
         own(0x1234), "$PP25,1234*2F\r\n"},
        {"no unit id at all: an empty field", {LOCREP_KIND_AUTO, 0, 0, 0, nullptr}, own(0),
         "$PP25,*2B\r\n"},
        {"a poll is always long", {LOCREP_KIND_POLL, 0, 0xABC, 0, nullptr}, own(1),
         "$PP25,ABC,0,,p,,00*07\r\n"},
        {"mode 1, a name and a strength below -1280",
         {LOCREP_KIND_POSITION, 1, 0, 5, "NAME"}, signal, "$PP25,ABC,0,D,P,NAME,05,80*45\r\n"},
        {"format 2 adds the pending talkgroup", {LOCREP_KIND_AUTO, 3, 0, 7, nullptr}, data,
         "$PP25,ABC,2,D,A,,07,C0,3,FFF1*6C\r\n"},
        {"the data value keeps field 8's place without the link",
         {LOCREP_KIND_POSITION, 0, 0, 0, nullptr}, data_only, "$PP25,ABC,1,,P,,00,,5*13\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(append(c.sentence, c.context), c.text);
    }
    // The empty default sentences carry the checksums the receivers expect.
    EXPECT_EQ(locrep_nmea_xor("$GPGGA,,,,,,0,,,,,,,,*66" + 1, "$GPGGA,,,,,,0,,,,,,,,*66" + 21), 0x66);
    EXPECT_EQ(locrep_nmea_xor("$GPRMC,,V,,,,,,,,,*31" + 1, "$GPRMC,,V,,,,,,,,,*31" + 18), 0x31);
}

TEST(LocrepTextBuild, SignalByteAndSpace) {
    struct Case {
        s32 tenths;
        u8 byte;
    };
    for (const Case c : {Case{-1300, 0x80}, Case{-1281, 0x80}, Case{-1280, 0x80}, Case{-645, 0xC0},
                         Case{-9, 0x00}, Case{1270, 0x7F}, Case{1300, 0x7F}, Case{995, 0x63}}) {
        EXPECT_EQ(static_cast<u8>(locrep_signal_byte(c.tenths)), c.byte) << c.tenths;
    }
    // A sentence that does not fit leaves the text as it was and answers 0; appending goes on
    // behind what is there.
    char text[32] = "$GPGGA,x*00\r\n";
    const u32 had = 13;
    EXPECT_EQ(locrep_sentence_append({LOCREP_KIND_POLL, 0, 0xABC, 0, nullptr}, own(1), text, had,
                                     had + 10),
              0u);
    EXPECT_STREQ(text, "$GPGGA,x*00\r\n");
    EXPECT_EQ(locrep_sentence_append({LOCREP_KIND_POSITION, 0, 0x1234, 0, nullptr}, own(1), text,
                                     had, sizeof text),
              had + 15);
    EXPECT_STREQ(text, "$GPGGA,x*00\r\n$PP25,1234*2F\r\n");
}

TEST(LocrepTextFormat0, SapChecksumLeavesOutTheCharacterBeforeTheStarAndReadingRestoresIt) {
    char text[] = "$GPRMC,,V,,,,,,,,,*31\r\n$PP25,1234,0,D,P,,01*26\r\n$PP25,1234,1,D,P,,01*27\r\n";
    locrep_apply_format0(text);
    EXPECT_STREQ(text,
                 "$GPRMC,,V,,,,,,,,,*31\r\n$PP25,1234,0,D,P,,01*17\r\n$PP25,1234,1,D,P,,01*27\r\n")
        << "only the format-0 sentence changes";
    char received[] = "$GPRMC,,V,,,,,,,,,*31\r\n$PP25,1234,0,D,P,,01*17\r\n";
    const LocrepReadText r = locrep_read_text(received);
    EXPECT_EQ(r.verdict, u32{LOCREP_READ_OK});
    EXPECT_EQ(r.format, 0);
    EXPECT_STREQ(received, "$GPRMC,,V,,,,,,,,,*31\r\n$PP25,1234,0,D,P,,01*26\r\n")
        << "the accepted text carries the full checksum";
    char full[] = "$PP25,1234,0,D,P,,01*26\r\n";
    EXPECT_EQ(locrep_read_text(full).verdict, u32{LOCREP_READ_IGNORED})
        << "format 0 is read with the short checksum only";
}

TEST(LocrepTextRead, ChecksumsSentencesAndFields) {
    struct Case {
        const char *name;
        const char *text;
        u32 verdict;
        const char *rmc_at;  // the start of the RMC sentence found, or null
    };
    const Case cases[] = {
        {"empty", "", LOCREP_READ_IGNORED, nullptr},
        {"a wrong $PP25 checksum drops good NMEA",
         "$GPRMC,,V,,,,,,,,,*31\r\n$PP25,1234,0,D,P,,01*26\r\n", LOCREP_READ_IGNORED, nullptr},
        {"a wrong RMC checksum", "$GPRMC,,V,,,,,,,,,*32\r\n$PP25,1234*2F\r\n",
         LOCREP_READ_IGNORED, nullptr},
        {"an RMC without star", "$GPRMC,,V,,,,,,,,,\r\n", LOCREP_READ_NO_STAR, nullptr},
        {"$PP25 with its star at once", "$PP25*00\r\n", LOCREP_READ_STAR_AT_NAME, nullptr},
        {"none of the sentences", "$GPGSV,1*00\r\n", LOCREP_READ_IGNORED, nullptr},
        {"GL only without GP", "$GLRMC,,V,,,,,,,,,*2D\r\n", LOCREP_READ_OK, "$GLRMC"},
        {"GP before GL", "$GLRMC,,V,,,,,,,,,*2D\r\n$GPRMC,,V,,,,,,,,,*31\r\n", LOCREP_READ_OK,
         "$GPRMC"},
        {"short form alone", "$PP25,1234*2F\r\n", LOCREP_READ_OK, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string copy = c.text;
        const LocrepReadText r = locrep_read_text(copy.data());
        EXPECT_EQ(r.verdict, c.verdict);
        if (c.rmc_at != nullptr) {
            ASSERT_NE(r.rmc, nullptr);
            EXPECT_EQ(std::string(r.rmc, 6), c.rmc_at);
        }
    }
    // The fields of a long sentence; a format character outside 0..2 leaves fields 3 on unread.
    char text[] = "$PP25,ABC,0,D,P,NAMELONGER,05,80*00\r\n";
    LocrepReadText r = locrep_read_text(text);
    EXPECT_EQ(r.identity, 0xABCu);
    EXPECT_EQ(r.mode, 1u);
    EXPECT_EQ(r.kind, u32{LOCREP_KIND_POSITION});
    EXPECT_STREQ(r.name, "NAMELONG");
    EXPECT_EQ(r.sequence, 5);
    char odd[] = "$PP25,ABC,7,D,P,N,05*00\r\n";
    r = locrep_read_text(odd);
    EXPECT_EQ(r.identity, 0xABCu);
    EXPECT_EQ(r.format, 0xFF);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.mode, 0u);
}

TEST(LocrepTextCommand, ServerCommands) {
    struct Case {
        const char *datagram;
        u32 command;
        u8 reply;
    };
    const Case cases[] = {
        {"$PP,XQ", LOCREP_COMMAND_REPORT, 1},   {"$PP,X", LOCREP_COMMAND_REPORT, 0},
        {"$PP,L", LOCREP_COMMAND_LOOKUP, 0},    {"$PP,L\r\n", LOCREP_COMMAND_LOOKUP, 0},
        {"$PP,XQ*1F\r\n", LOCREP_COMMAND_REPORT, 1}, {"$PP,LQX", LOCREP_COMMAND_NONE, 0},
        {"$PP,XA", LOCREP_COMMAND_NONE, 0},     {"$PP,ZQ", LOCREP_COMMAND_NONE, 0},
        {"$PP,", LOCREP_COMMAND_NONE, 0},       {"$PP", LOCREP_COMMAND_NONE, 0},
        {"$PQ,X", LOCREP_COMMAND_NONE, 0},      {"$PP,X*1", LOCREP_COMMAND_NONE, 0},
        {"$PP,X       and more", LOCREP_COMMAND_REPORT, 0},
    };
    for (const Case &c : cases) {
        const std::string d = c.datagram;
        const LocrepCommand r =
            locrep_read_command(reinterpret_cast<const u8 *>(d.data()), static_cast<u32>(d.size()));
        EXPECT_EQ(r.command, c.command) << d;
        EXPECT_EQ(r.reply_asked, c.reply) << d;
    }
    const u8 with_zero[] = {'$', 'P', 'P', ',', 'X', 0, 'Q'};
    EXPECT_EQ(locrep_read_command(with_zero, sizeof with_zero).command, u32{LOCREP_COMMAND_NONE});
}

}  // namespace
