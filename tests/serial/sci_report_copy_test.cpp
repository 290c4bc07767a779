// tests/serial/sci_report_copy_test.cpp: the report copies as the location side sends them to the
// PERS task (a report's copy 0x2C40, the message store's text 0x2C38) reach the serial command
// interface's text lines and come out as the 'l' frames of the unit, kind, part and text they
// were sent with.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "location/locrep_textroute.h"
#include "serial/sci_ext.h"
#include "serial/sci_report.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/serial/sci_sink.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

std::string g_wire;
std::vector<MessageId> g_ids;

void sink(const u8 *bytes, u32 count) { g_wire.append(reinterpret_cast<const char *>(bytes), count); }

std::string frame(char ident, const std::string &params) {
    char head[4];
    std::snprintf(head, sizeof head, "%c%02X", ident, static_cast<unsigned>(params.size()));
    std::string f = head + params;
    u8 sum = 0;
    for (char ch : f) {
        sum = static_cast<u8>(sum + static_cast<u8>(ch));
    }
    char check[3];
    std::snprintf(check, sizeof check, "%02X", static_cast<u8>(-sum) & 0xFF);
    return f + check + "\r.";
}

// The PERS task hands the copies to the serial interface as its message hook does.
void pers(TaskMessage *m) {
    g_ids.push_back(m->id);
    sci_report_radio_event(sci_get_context(), m);
}

class SciReportCopyTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        task_create(TASK_PERS, pers);
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        in_pers([] {
            db_init(true);  // no configuration: the databases stay closed
            sci_reports_reset_for_tests();
            locrep_text_reset_for_tests();
            sci_sink::open(sink);
            sci_set_monitor(0);
        });
        g_wire.clear();
        g_ids.clear();
    }
    void TearDown() override {
        in_pers([] {
            sci_sink::open(nullptr);
            sci_reports_reset_for_tests();
            locrep_text_reset_for_tests();
        });
        BoardLayerTest::TearDown();
    }
    static void in_pers(std::function<void()> f) {
        post_call_to_task(TASK_PERS, std::move(f));
        run();
    }
};

TEST_F(SciReportCopyTest, ReportCopiesBecomeTextLines) {
    struct Case {
        u32 unit;
        const char *alias;
        u32 type;
        u8 last;
        u8 own;
        const char *text;
        std::string wire;
    };
    const Case cases[] = {
        // The radio's own "A" report: kind digit 3, the unit as eight digits, the last part, one
        // line without its line ends.
        {0x123456, "", 4, 1, 1, "$GPGGA,,,,,,0,,,,,,,,*66\r\n$PP25,123456*2C\r\n",
         frame('l', "3011930463$GPGGA,,,,,,0,,,,,,,,*66$PP25,123456*2C")},
        // Another unit's "V" report with its alias: the alias is not read as the kind.
        {0x4321, "Car 7", 3, 0, 0, "$PP25,4321,0,,V,,01*00\r\n",
         frame('l', "2000171850$PP25,4321,0,,V,,01*00")},
        // An emergency report: kind digit 1.
        {9, "", 0, 1, 1, "$PP25,9*00\r\n", frame('l', "1000000093$PP25,9*00")},
    };
    for (const Case &c : cases) {
        g_wire.clear();
        in_pers([&] {
            LocrepUnitReport unit{};
            unit.identity = c.unit;
            unit.alias_length = static_cast<u8>(std::strlen(c.alias));
            std::memcpy(unit.alias, c.alias, unit.alias_length);
            unit.type = c.type;
            locrep_post_report_copy(unit, c.last, c.own, c.text, static_cast<u32>(std::strlen(c.text)));
        });
        run();
        EXPECT_EQ(g_wire, c.wire) << c.text;
    }
    EXPECT_EQ(g_ids, std::vector<MessageId>(3, LOCREP_MSG_REPORT_COPY));
}

TEST_F(SciReportCopyTest, TheMessageStoresTextBecomesSentenceLines) {
    // Without a readable unit id the copy carries 0 (and an event); the store's text is kind 2:
    // one frame per sentence, part '1'.
    evlog_test_clear();
    in_pers([] { locrep_send_store_copy("$GPGGA,1*00\r\n$GPRMC,2*00\r\n"); });
    run();
    EXPECT_EQ(g_wire, frame('l', "0000000001$GPGGA,1*00") + frame('l', "0000000001$GPRMC,2*00"));
    EXPECT_TRUE(evlog_test_seen(LOCREP_TEXT_EVLOG_STORE_NO_UNIT));
    // No text: one frame whose line is a NUL character.
    g_wire.clear();
    in_pers([] { locrep_send_store_copy(nullptr); });
    run();
    EXPECT_EQ(g_wire, frame('l', std::string("0000000001") + '\0'));
    EXPECT_EQ(g_ids, std::vector<MessageId>(2, LOCREP_MSG_STORE_COPY));
}

}  // namespace
