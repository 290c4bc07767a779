// tests/location/locrep_textroute_test.cpp: the sentence route to the report server on the socket
// layer's in-process links: an automatic report with the GGA and RMC sentences in front of
// "$PP25" leaves as one datagram whose every checksum an independent check accepts; the server's
// "$PP," commands ("L" answered, "XQ" moving the next position reply only when it comes from the
// configured server); other units' texts (a poll answered, mode-d sentences and the reply
// counter). The configuration by wrapped readers.
#include "location/locrep_textroute.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "board/platform_table.h"
#include "location/locrep_route.h"
#include "location/locrep_sched.h"
#include "net/pdnet_gate.h"
#include "location/locrep_udp.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "tests/board/board_layer_fixture.h"

namespace {

constexpr u32 LINK = 0x0A0C0001;
constexpr u32 SERVER = 0x0A0C0002;
constexpr u32 STRANGER = 0x0A0C0009;
constexpr u16 SERVER_PORT = 5030;
constexpr u16 LOCAL_PORT = 5031;
constexpr u32 OWN = 0x1234;

bool g_wrapped;
u32 address_sink;
u16 port_sink;
bool g_long;  // 0x1451D: the long form always
std::vector<std::string> g_sap_sent;  // texts handed to the SAP 48 gate
std::vector<MessageId> g_pers_ids;
std::vector<u8> g_copy;  // the last report copy (0x2C40) the PERS task took
std::vector<std::string> g_handed;

// Every "$...*hh" sentence of the text checks: the exclusive-or of the characters between "$"
// and "*" is the two hex digits after "*", and each sentence ends in "\r\n".
bool every_checksum_holds(const std::string &text, u32 *sentences) {
    *sentences = 0;
    size_t at = 0;
    while ((at = text.find('$', at)) != std::string::npos) {
        const size_t star = text.find('*', at);
        if (star == std::string::npos || star + 5 > text.size()) {
            return false;
        }
        unsigned x = 0;
        for (size_t i = at + 1; i < star; ++i) {
            x ^= static_cast<unsigned char>(text[i]);
        }
        if (std::stoul(text.substr(star + 1, 2), nullptr, 16) != x ||
            text.substr(star + 3, 2) != "\r\n") {
            return false;
        }
        ++*sentences;
        at = star;
    }
    return *sentences > 0;
}

std::function<void()> g_body;
void call_body(void *) { g_body(); }

void udp_done(u32 result) { locrep_queue_complete(result); }
void on_report(const LocrepUnitReport *r, const char *, u8 flag) {
    g_handed.push_back(std::to_string(r->type) + " " + std::to_string(r->identity) + " " +
                       std::to_string(flag));
}

class LocrepTextRouteTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        bind(TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {});
        bind(TASK_PERS, [](TaskMessage *m) {
            g_pers_ids.push_back(m->id);
            if (m->id == LOCREP_MSG_REPORT_COPY) {
                const auto *b = reinterpret_cast<const u8 *>(m);
                g_copy.assign(b, b + m->length);
            }
        });
        if (net_test_clients() == 0) {
            in_pers([] { net_service_init(1, 1); });
        }
        net_test_add_address(LINK);
        g_wrapped = true;
        g_pers_ids.clear();
        g_handed.clear();
        in_pers([] {
            locrep_udp_reset_for_tests();
            locrep_text_reset_for_tests();
            LocrepTextServices s{};
            s.own_unit_id = [] { return OWN; };
            s.unit_report = on_report;
            locrep_text_set_services(s);
            ASSERT_EQ(locrep_udp_open(TASK_PERS, nullptr, udp_done, locrep_receive_command), 1u);
            locrep_text_route_up(1);
            locrep_text_commands_enable(1);
        });
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
    void TearDown() override {
        in_pers([] {
            locrep_text_route_down();
            locrep_udp_close();
            locrep_udp_reset_for_tests();
            locrep_text_reset_for_tests();
        });
        g_wrapped = false;
        BoardLayerTest::TearDown();
    }
    static void bind(u32 task, void (*handler)(TaskMessage *)) {
        task_create(task, handler);
        task_resume(task);
        run();
        task_release(task);
        run();
    }
    static void in_pers(std::function<void()> body) {
        g_body = std::move(body);
        msg_post_call(TASK_PERS, call_body);
        run();
    }
    static std::string take(u32 *address, u16 *port) {
        NetTestDatagram d{};
        std::vector<u8> data(2048, 0);
        if (!net_test_take_datagram(&d, data.data(), static_cast<u16>(data.size()))) {
            return "";
        }
        *address = d.address;
        *port = d.port;
        return std::string(data.begin(), data.begin() + d.length);
    }
    static void link_sent() {
        in_pers([] {
            const NetReportSentRequest r{LOCAL_PORT, NET_OK};
            net_socket_report_sent(&r);
        });
    }
    static void server_says(const std::string &d, u32 from = SERVER, u16 port = 7000) {
        ASSERT_TRUE(net_test_datagram(LOCAL_PORT, from, port, d.data(),
                                      static_cast<u16>(d.size())));
        run();
    }
};

TEST_F(LocrepTextRouteTest, AnAutomaticReportCarriesCheckedSentencesToTheServer) {
    in_pers([] {
        const LocationReportRequest request{0x01, 0};
        GpsFix none{};
        none.status = GPS_STATUS_UNDETERMINED;
        locrep_queue_event_report(&request, &none);
    });
    u32 address = 0;
    u16 port = 0;
    const std::string text = take(&address, &port);
    EXPECT_EQ(address, SERVER);
    EXPECT_EQ(port, SERVER_PORT);
    EXPECT_EQ(text.rfind("$GPGGA,,,,,,0,,,,,,,,*66\r\n$GPRMC,,V,,,,,,,,,*31\r\n$PP25,1234,0,D,A,,01",
                         0),
              0u)
        << text;
    u32 sentences = 0;
    EXPECT_TRUE(every_checksum_holds(text, &sentences)) << text;
    EXPECT_EQ(sentences, 3u);
    EXPECT_EQ(locrep_queue_length(), 1u) << "the report waits for the link";
    link_sent();
    EXPECT_EQ(locrep_queue_length(), 0u);
}

// The unit list: at most ten items, up to the first empty name, each an "l" sentence with its
// identity and name followed by its text; texts beyond 511 characters are split, and every text
// but the last says in its first sentence's field 6 that more follow. The producer hears one
// answer, after the last text.
TEST_F(LocrepTextRouteTest, AUnitListIsSentInTextsOfAtMost511Characters) {
    struct Case {
        const char *name;
        u32 items;
        u32 empty_at;  // the item whose name is empty; items when none
        u32 extra;     // characters of each item's text
        std::vector<u32> sentences;  // "$PP25" sentences of each text sent
    };
    const Case cases[] = {
        {"eleven items: ten are sent", 11, 11, 0, {10}},
        {"an empty name ends the list", 5, 3, 0, {3}},
        {"beyond 511 characters: split", 3, 3, 200, {2, 1}},
        {"no item", 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        static std::vector<std::string> names;
        static std::string extra;
        static std::vector<LocrepUnitItem> items;
        static std::vector<u32> answers;
        names.clear();
        items.clear();
        answers.clear();
        extra.assign(c.extra, 'x');
        for (u32 i = 0; i < c.items; ++i) {
            names.push_back(i == c.empty_at ? "" : "U" + std::to_string(i + 1));
        }
        for (u32 i = 0; i < c.items; ++i) {
            items.push_back({0x100 + i, names[i].c_str(), c.extra != 0 ? extra.c_str() : nullptr});
        }
        in_pers([] {
            locrep_send_unit_list(items.data(), static_cast<u32>(items.size()),
                                  [](const u8 *record, u8 sub) { answers.push_back(record[0] * 100u + sub); });
        });
        for (size_t t = 0; t < c.sentences.size(); ++t) {
            u32 address = 0;
            u16 port = 0;
            const std::string text = take(&address, &port);
            u32 sentences = 0;
            EXPECT_TRUE(every_checksum_holds(text, &sentences)) << text;
            EXPECT_EQ(sentences, c.sentences[t]) << text;
            EXPECT_LE(text.size(), LOCREP_UNIT_LIST_BYTES);
            EXPECT_EQ(text.rfind("$PP25,100,0,,l,U1,0", 0), t == 0 ? 0u : std::string::npos) << text;
            const bool more = t + 1 < c.sentences.size();
            const size_t star = text.find('*');
            ASSERT_NE(star, std::string::npos);
            EXPECT_EQ(text.substr(star - 2, 2), more ? "01" : "00") << text;
            EXPECT_TRUE(answers.empty()) << "answered after the last text only";
            link_sent();
        }
        EXPECT_EQ(take(&address_sink, &port_sink), "");
        const u32 sub = board_local_sub_id();
        EXPECT_EQ(answers, (std::vector<u32>{(c.sentences.empty() ? 0u : 100u) + sub}));
        EXPECT_EQ(locrep_queue_length(), 0u);
    }
}

// Marking a text as followed by more: only its first sentence, with a corrected checksum; a
// sentence without field 6 is left as it was and recorded.
TEST_F(LocrepTextRouteTest, TheMoreMarkTakesTheFirstSentenceAndItsChecksum) {
    std::string text = "$PP25,100,0,,l,U1,00*00\r\n$PP25,101,0,,l,U2,00*00\r\n";
    ASSERT_TRUE(locrep_mark_more_follows(text.data()));
    EXPECT_EQ(text.substr(0, 25), "$PP25,100,0,,l,U1,01*" +
                                       [] {
                                           char hex[3];
                                           const std::string body = "PP25,100,0,,l,U1,01";
                                           unsigned x = 0;
                                           for (char ch : body) x ^= static_cast<unsigned char>(ch);
                                           std::snprintf(hex, sizeof hex, "%02X", x);
                                           return std::string(hex);
                                       }() + "\r\n");
    EXPECT_EQ(text.substr(25), "$PP25,101,0,,l,U2,00*00\r\n") << "the second sentence stays";
    std::string short_form = "$PP25,100*1D\r\n";
    EXPECT_FALSE(locrep_mark_more_follows(short_form.data()));
    EXPECT_EQ(short_form, "$PP25,100*1D\r\n");
    EXPECT_FALSE(locrep_mark_more_follows(nullptr));
}

TEST_F(LocrepTextRouteTest, ServerCommandsAndTheReplyAddress) {
    // "$PP,L" asks the user interface for the lookup.
    server_says("$PP,L\r\n");
    EXPECT_NE(std::find(g_pers_ids.begin(), g_pers_ids.end(), LOCREP_MSG_UI_REQUEST),
              g_pers_ids.end());

    // "XQ" from a stranger moves nothing: the next position reply goes to the configured server.
    server_says("$PP,XQ", STRANGER, 4000);
    EXPECT_TRUE(recorded(LOCREP_TEXT_EVLOG_FOREIGN_REPLY));
    in_pers([] { locrep_queue_position_reply(0x77, 0, nullptr); });
    u32 address = 0;
    u16 port = 0;
    EXPECT_NE(take(&address, &port), "");
    EXPECT_EQ(address, SERVER);
    EXPECT_EQ(port, SERVER_PORT);
    link_sent();

    // "XQ" from the server sends the next position reply to the port it asked from, once.
    server_says("$PP,XQ", SERVER, 4000);
    in_pers([] { locrep_queue_position_reply(0x77, 0, nullptr); });
    EXPECT_NE(take(&address, &port), "");
    EXPECT_EQ(address, SERVER);
    EXPECT_EQ(port, 4000);
    link_sent();
    in_pers([] { locrep_queue_poll(0x77, 0); });
    EXPECT_NE(take(&address, &port), "");
    EXPECT_EQ(port, SERVER_PORT);
    link_sent();
}

TEST_F(LocrepTextRouteTest, OtherUnitsTexts) {
    // A poll from 0x55 is answered with a position report to it and handed on to nobody.
    in_pers([] {
        char poll[] = "$PP25,55,0,,p,,00*37\r\n";  // format 0: the short checksum
        locrep_receive_text(poll, 0x55);
    });
    EXPECT_TRUE(g_handed.empty());
    u32 address = 0;
    u16 port = 0;
    const std::string answer = take(&address, &port);
    EXPECT_EQ(answer.find("$PP25,1234,0,,P,,00*"), answer.rfind("$PP25")) << answer;
    link_sent();

    // A position from 0x55 is handed on as type 1; our own unit's texts are ignored.
    in_pers([] {
        char text[] = "$PP25,55,1,,P,,00*00\r\n";
        char *star = std::strchr(text, '*');
        unsigned x = 0;
        for (char *p = text + 1; p < star; ++p) {
            x ^= static_cast<unsigned char>(*p);
        }
        std::snprintf(star + 1, 3, "%02X", x);
        star[3] = '\r';
        std::string copy = text;
        locrep_receive_text(copy.data(), 0x55);
        copy = text;
        locrep_receive_text(copy.data(), OWN);
    });
    EXPECT_EQ(g_handed, (std::vector<std::string>{"1 85 1"}));

    // Mode-d sentences advance the reply counter from 255 to 1, with or without a listener.
    in_pers([] {
        for (u32 i = 0; i < 255; ++i) {
            LocrepSentenceContext c{};
            c.own_unit_id = 0x55;
            char text[64] = "";
            locrep_sentence_append({LOCREP_KIND_POSITION, 2, 0x55, static_cast<u8>(i), nullptr}, c,
                                   text, 0, sizeof text);
            locrep_apply_format0(text);  // as it comes over SAP 48
            locrep_receive_text(text, 0x55);
        }
    });
    EXPECT_EQ(locrep_reply_counter(), 1) << "255 steps from 1 come back to 1, never 0";
    EXPECT_EQ(locrep_reply_target().sequence, 254);
    EXPECT_EQ(locrep_reply_target().identity, 0x55u);
    EXPECT_TRUE(recorded(LOCREP_TEXT_EVLOG_NO_LISTENER));
}

TEST_F(LocrepTextRouteTest, TearDownEndsEveryQueuedReportWithoutSendingMore) {
    static std::vector<u32> s_ended;
    s_ended.clear();
    const LocrepUnitAnswerFn done = [](const u8 *record, u8 argument) {
        s_ended.push_back(record[0] * 100u + argument);
    };
    in_pers([done] {
        locrep_queue_position_reply(0x71, 1, done);
        locrep_queue_position_reply(0x72, 2, done);
        locrep_queue_position_reply(0x73, 3, done);
    });
    u32 address = 0;
    u16 port = 0;
    EXPECT_NE(take(&address, &port), "");
    EXPECT_EQ(locrep_queue_length(), 3u) << "one report in flight, two waiting";
    in_pers([] { locrep_text_route_down(); });
    EXPECT_EQ(s_ended, (std::vector<u32>{1, 2, 3})) << "each told: not delivered";
    run();
    EXPECT_EQ(take(&address, &port), "") << "nothing more went out";
    link_sent();
    EXPECT_EQ(s_ended.size(), 3u) << "a late report of the link completes nothing";
}

TEST_F(LocrepTextRouteTest, OverSap48TheFormat0ChecksumAndAMissingKey) {
    g_sap_sent.clear();
    std::vector<u32> answers;
    static std::vector<u32> *s_answers;
    s_answers = &answers;
    in_pers([] {
        locrep_text_route_down();
        locrep_text_route_up(0);
        locrep_queue_poll(0x77, 0);
    });
    ASSERT_EQ(g_sap_sent.size(), 1u);
    EXPECT_EQ(g_sap_sent[0], "$PP25,1234,0,,p,,00*73\r\n")
        << "over SAP 48 the checksum leaves out the character before the star";
    std::string copy = g_sap_sent[0];
    EXPECT_EQ(locrep_read_text(copy.data()).verdict, u32{LOCREP_READ_OK});
    in_pers([] { locrep_sap48_event(nullptr, 0); });
    EXPECT_EQ(locrep_queue_length(), 0u);

    // The location key's group has no key: the report ends with 5 and its answer hears "not
    // delivered"; nothing goes on the air.
    in_pers([] {
        locrep_route_set_services(
            {[] { return u16{9}; }, [](u16) -> const KeyRecord * { return nullptr; }});
        locrep_queue_position_reply(0x77, 3, [](const u8 *record, u8 argument) {
            s_answers->push_back(record[0] * 100u + argument);
        });
    });
    run();
    EXPECT_EQ(answers, (std::vector<u32>{3}));
    EXPECT_EQ(g_sap_sent.size(), 1u);
    in_pers([] { locrep_route_set_services({}); });
}

// The packet-data services' reports carry the letter and mode each asks for, and tell their
// outcome once to the sender's record: sent, or failed with bit 16 when the location key is
// missing; a unit's report is an "A" of mode 1 answered to its producer.
TEST_F(LocrepTextRouteTest, ServiceAndUnitReportsCarryTheirLetterAndTellTheirSender) {
    static std::vector<std::string> told;
    told.clear();
    const LocrepSenderRecord record{
        nullptr, [](void *) { told.push_back("sent"); },
        [](void *, u32 status) { told.push_back("failed " + std::to_string(status)); }};
    static const LocrepSenderRecord *s_record;
    s_record = &record;
    g_long = true;
    in_pers([] {
        locrep_text_route_down();
        locrep_text_route_up(1);
    });
    struct Case {
        u8 flag, confirmed;
        const char *sentence;
    };
    const Case cases[] = {
        {0, 1, "$PP25,1234,0,,V,"},
        {1, 1, "$PP25,1234,0,D,V,"},
        {1, 0, "$PP25,1234,0,,A,"},
        {0, 0, "$PP25,1234,0,,P,"},
    };
    u32 address = 0;
    u16 port = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sentence);
        told.clear();
        static const Case *s_case;
        s_case = &c;
        in_pers([] { locrep_queue_service_report(s_record, s_case->flag, s_case->confirmed); });
        const std::string text = take(&address, &port);
        EXPECT_NE(text.find(c.sentence), std::string::npos) << text;
        link_sent();
        EXPECT_EQ(told, (std::vector<std::string>{"sent"}));
    }

    told.clear();
    in_pers([] {
        locrep_route_set_services(
            {[] { return u16{9}; }, [](u16) -> const KeyRecord * { return nullptr; }});
        locrep_queue_service_report(s_record, 0, 0);
    });
    run();
    EXPECT_EQ(told, (std::vector<std::string>{"failed 65536"}));
    EXPECT_EQ(take(&address, &port), "") << "nothing went out without the key";
    in_pers([] { locrep_route_set_services({}); });

    static std::vector<u32> answered;
    answered.clear();
    in_pers([] {
        locrep_queue_unit_report(0x55, [](const u8 *r, u8) { answered.push_back(r[0]); });
    });
    const std::string unit = take(&address, &port);
    EXPECT_NE(unit.find("$PP25,1234,0,D,A,"), std::string::npos) << unit;
    link_sent();
    EXPECT_EQ(answered, (std::vector<u32>{1}));
    g_long = false;
}

// The report copy for the PERS task: the unit record, the type word, the last-part and own-copy
// bytes and the text, at their offsets; a text longer than the copy takes is cut.
TEST_F(LocrepTextRouteTest, AReportCopyCarriesTheUnitTypeFlagsAndText) {
    g_copy.clear();
    in_pers([] {
        LocrepUnitReport unit{};
        unit.identity = 0x123456;
        std::memcpy(unit.alias, "Car 7", 5);
        unit.alias_length = 5;
        unit.type = 4;
        locrep_post_report_copy(unit, 1, 0, "$PP25,1234*2C\r\n", 15);
    });
    run();
    // The bytes as the serial interface and the unit reports read them (host order: the
    // message stays in memory).
    static_assert(std::endian::native == std::endian::little);
    ASSERT_EQ(g_copy.size(), 15u + 89u);
    std::vector<u8> want(15 + 89, 0);
    const u8 head[] = {15 + 89, 0, 0x40, 0x2C, 0, 0, 0, 0,  // length, id (the kind is the mailbox's)
                       0x56, 0x34, 0x12, 0,                // unit id
                       5, 'C', 'a', 'r', ' ', '7'};        // alias
    std::memcpy(want.data(), head, sizeof head);
    std::memcpy(&want[4], &g_copy[4], 4);
    want[0x50] = 4;     // type word
    want[0x54] = 1;     // last part
    want[0x55] = 0;     // not the radio's own
    std::memcpy(&want[0x56], "$PP25,1234*2C\r\n", 15);
    EXPECT_EQ(g_copy, want);

    in_pers([] {
        static std::string s_long(LOCREP_COPY_TEXT_MAX + 10, 'x');
        LocrepUnitReport own{};
        locrep_post_report_copy(own, 1, 1, s_long.data(), static_cast<u32>(s_long.size()));
    });
    run();
    EXPECT_EQ(g_copy.size(), LOCREP_COPY_TEXT_MAX + 89u);
    EXPECT_EQ(g_copy[0x55], 1);
}

}  // namespace

extern "C" {
void __wrap__Z19pdnet_post_sap_sendPK13PdnetSendItem(const PdnetSendItem *item) {
    std::string text(bbuf_unread(item->unit), '\0');
    bbuf_read(item->unit, text.data(), static_cast<u16>(text.size()));
    bbuf_free(item->unit);
    g_sap_sent.push_back(text);
}
bool __real__Z10db_is_openj(u32 n);
u32 __real__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *, u32, u16, u16, u8, bool, bool);
u16 __real__Z13db_read_arrayP10LbmVersionjtthPvb(DbHandle *, u32, u16, u16, u8, void *, bool);

bool __wrap__Z10db_is_openj(u32 n) { return g_wrapped ? true : __real__Z10db_is_openj(n); }
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *h, u32 id, u16 instance, u16 element,
                                                 u8 bits, bool is_signed, bool strict) {
    if (!g_wrapped) {
        return __real__Z13db_read_fieldP10LbmVersionjtthbb(h, id, instance, element, bits,
                                                           is_signed, strict);
    }
    switch (id) {
    case LOCREP_FIELD_UDP_ON:
    case LOCREP_FIELD_TEXT_GGA:
    case LOCREP_FIELD_TEXT_RMC:
        return 1;
    case LOCREP_FIELD_TEXT_LONG:
        return g_long ? 1 : 0;
    case LOCREP_FIELD_UDP_PORT:
        return SERVER_PORT;
    case LOCREP_FIELD_UDP_LOCAL_PORT:
        return LOCAL_PORT;
    default:
        return 0;
    }
}
u16 __wrap__Z13db_read_arrayP10LbmVersionjtthPvb(DbHandle *h, u32 id, u16 instance, u16 max,
                                                 u8 format, void *out, bool strict) {
    if (!g_wrapped) {
        return __real__Z13db_read_arrayP10LbmVersionjtthPvb(h, id, instance, max, format, out,
                                                            strict);
    }
    if (id == LOCREP_FIELD_UDP_ADDRESS && max >= 4) {
        const u8 a[4] = {10, 12, 0, 2};
        std::memcpy(out, a, 4);
        return 4;
    }
    return 0;
}
}
