// tests/location/locrep_sentence_test.cpp: sentence reports: the request's text (the sentence type,
// an optional destination), the forward of the next sentence of that type, the data request under
// the report header or the destination once the sentence and the answer delay are both there, a
// second request while one runs, the timeout, and the data request's failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "location/gps_request.h"
#include "location/locrep.h"
#include "location/locrep_sentence.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

struct Submitted {
    std::string header;
    std::string text;
    u32 kind;
    u32 service_kind;
    u16 slot;
};
std::vector<Submitted> g_submitted;
u8 g_take = 1;

u8 submit(const LocrepRequest *request, u32 service_kind, LocrepJobHandle handle) {
    const char *d = reinterpret_cast<const char *>(request->data);
    g_submitted.push_back({std::string(d, LOCREP_HEADER_CHARS),
                           std::string(d + LOCREP_HEADER_CHARS, request->length - LOCREP_HEADER_CHARS),
                           request->kind, service_kind, handle.slot});
    return g_take;
}

constexpr const char *kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

class LocrepSentenceTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        locrep_reset_for_tests();
        locrep_sentence_reset_for_tests([]() -> u8 { return 1; });
        locrep_set_environment({.emergency_active = nullptr,
                                .repetition_running = nullptr,
                                .feature_report_channel = nullptr,
                                .submit = submit,
                                .end_active_on_event = nullptr});
        g_submitted.clear();
        g_take = 1;
    }
    void TearDown() override {
        locrep_sentence_reset_for_tests(nullptr);
        locrep_reset_for_tests();
        UiEngineTest::TearDown();
    }
    void request(const std::string &text) {
        locrep_sentence_on_request(reinterpret_cast<const u8 *>(text.data()), static_cast<u16>(text.size()));
    }
    // Runs the PERS task's messages through the report side; answers the forward requests seen.
    std::vector<Bytes> pump() {
        run();
        std::vector<Bytes> forwards;
        while (!pers_.empty()) {
            std::vector<Bytes> batch;
            batch.swap(pers_);
            for (const Bytes &b : batch) {
                const auto *m = reinterpret_cast<const TaskMessage *>(b.data());
                if (m->id == GPS_MSG_2407 || m->id == GPS_MSG_2408) {
                    forwards.push_back(b);
                } else {
                    locrep_handle_message(m);
                }
            }
            run();
        }
        return forwards;
    }
    static void forward(const char *text, u8 tag) {
        NmeaForwarded f{};
        f.length = static_cast<u16>(std::strlen(text) + 1);
        std::strncpy(f.text, text, sizeof f.text - 1);
        f.tag = tag;
        locrep_sentence_on_forward(&f);
    }
};

TEST_F(LocrepSentenceTest, TheNextSentenceOfTheTypeGoesUnderTheHeaderOrTheDestination) {
    struct Case {
        const char *text;
        const char *header;  // null: the report header
        u8 tag;
    } cases[] = {{"GPGGA", nullptr, 1}, {"GPGGA,12345678", "12345678", 0}, {"GPRMC,AB12cd99", "AB12cd99", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        g_submitted.clear();
        request(c.text);
        const std::vector<Bytes> fw = pump();
        ASSERT_EQ(fw.size(), 1u);
        const Bytes &r = fw[0];
        ASSERT_GE(r.size(), NMEA_FORWARD_REQUEST_BYTES);
        EXPECT_EQ(reinterpret_cast<const TaskMessage *>(r.data())->id, GPS_MSG_2407);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data()) + 8, 7), std::string("$") + std::string(c.text, 5) + "*");
        EXPECT_EQ(r[18], c.tag);
        EXPECT_EQ(locrep_sentence_view().state, LOCREP_SENTENCE_WAITING);
        EXPECT_TRUE(g_submitted.empty());  // the delay has passed (none), the sentence is not there

        forward(kGga, c.tag);
        const std::vector<Bytes> cancel = pump();
        ASSERT_EQ(g_submitted.size(), 1u);
        const Submitted &s = g_submitted[0];
        EXPECT_EQ(s.header, c.header != nullptr ? std::string(c.header)
                                                : std::string(locrep_report_header(), LOCREP_HEADER_CHARS));
        EXPECT_EQ(s.text, kGga);
        EXPECT_EQ(s.kind, u32{'D'});
        EXPECT_EQ(s.slot, LOCREP_SENTENCE_SLOT);
        ASSERT_EQ(cancel.size(), 1u);  // the forward is cancelled once the sentence is taken
        EXPECT_EQ(reinterpret_cast<const TaskMessage *>(cancel[0].data())->id, GPS_MSG_2408);
        EXPECT_EQ(locrep_sentence_view().state, LOCREP_SENTENCE_SUBMITTED);

        forward(kGga, c.tag);  // a late sentence changes nothing
        locrep_job_result(LocrepJobHandle{LOCREP_SENTENCE_SLOT}, LOCREP_EV_TRANSMITTED);
        (void)pump();
        EXPECT_EQ(locrep_sentence_view().state, LOCREP_SENTENCE_SUBMITTED);
        locrep_job_result(LocrepJobHandle{LOCREP_SENTENCE_SLOT}, LOCREP_EV_DELIVERED);
        (void)pump();
        EXPECT_EQ(locrep_sentence_view().state, LOCREP_SENTENCE_IDLE);
        EXPECT_EQ(g_submitted.size(), 1u);
    }
}

TEST_F(LocrepSentenceTest, MalformedRequestsAndASecondRequestAreIgnored) {
    for (const char *text : {"GPGG", "GPG1A", "GPGGA;12345678", "GPGGA,1234567!", "GP GA,12345678"}) {
        SCOPED_TRACE(text);
        request(text);
        EXPECT_TRUE(pump().empty());
        EXPECT_EQ(locrep_sentence_view().state, LOCREP_SENTENCE_IDLE);
    }
    request("GPGGA,12345678");
    EXPECT_EQ(pump().size(), 1u);
    request("GPRMC");
    EXPECT_TRUE(pump().empty());  // the first request goes on
    EXPECT_STREQ(locrep_sentence_view().type, "GPGGA");
    EXPECT_STREQ(locrep_sentence_view().destination, "12345678");

    locrep_sentence_reset_for_tests([]() -> u8 { return 0; });  // the service or the GPS off
    request("GPGGA");
    EXPECT_TRUE(pump().empty());
}

TEST_F(LocrepSentenceTest, NoSentenceWithinTheTimeoutOrAFailedRequestEndsTheReport) {
    request("GPGGA");
    (void)pump();
    advance_ms(LOCREP_SENTENCE_TIMEOUT_MS - 100);
    EXPECT_TRUE(pump().empty());
    EXPECT_EQ(locrep_sentence_view().state, LOCREP_SENTENCE_WAITING);
    advance_ms(200);
    const std::vector<Bytes> fw = pump();
    ASSERT_EQ(fw.size(), 1u);  // the forward is cancelled
    EXPECT_EQ(reinterpret_cast<const TaskMessage *>(fw[0].data())->id, GPS_MSG_2408);
    EXPECT_EQ(locrep_sentence_view().state, LOCREP_SENTENCE_IDLE);
    forward(kGga, 1);  // too late
    (void)pump();
    EXPECT_TRUE(g_submitted.empty());

    // The data request fails: the next request is taken.
    request("GPGGA");
    (void)pump();
    forward(kGga, 1);
    (void)pump();
    ASSERT_EQ(g_submitted.size(), 1u);
    locrep_job_result(LocrepJobHandle{LOCREP_SENTENCE_SLOT}, LOCREP_EV_FAILED);
    (void)pump();
    EXPECT_EQ(locrep_sentence_view().state, LOCREP_SENTENCE_IDLE);

    // Refused at once.
    g_take = 0;
    request("GPGGA");
    (void)pump();
    forward(kGga, 1);
    (void)pump();
    EXPECT_EQ(g_submitted.size(), 2u);
    EXPECT_EQ(locrep_sentence_view().state, LOCREP_SENTENCE_IDLE);
    g_take = 1;
    request("GPGGA");
    EXPECT_EQ(pump().size(), 1u);
}

}  // namespace
