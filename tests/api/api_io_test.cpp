// tests/api/api_io_test.cpp: the I/O group through the socket, on the board's line model: the
// list of all pins and the lists filtered by direction (from configuration record 0x137), one
// pin's state with fixed bytes, the error answers of a table of malformed requests, PUT and
// DELETE driving an output line (a change counted only when the output changed, a line that is
// no output refused), and an observer of one pin hearing a change of another line.
#include "api/api_io.h"

#include <string>
#include <vector>

#include "api/api_audio.h"
#include "api/api_emerg.h"
#include "api/api_groups.h"
#include "api/api_location.h"
#include "api/api_statusmsg.h"
#include "api/api_textmsg.h"
#include "api/api_voice.h"
#include "api/api_pb.h"
#include "board/ioline.h"
#include "lines/ioline_func.h"
#include "tests/api/api_group_fixture.h"

namespace {
u32 g_driven[IOLINE_COUNT];    // the output lines' levels; only line kOutputLine is an output
constexpr u32 kOutputLine = 13;  // IOP_GPIO3's logical line
}  // namespace

// The board's output lines, played here: logical line 13 is an output, the others are not.
extern "C" {
u32 __wrap__Z17ioline_set_outputjj(u32 line, u32 level) {
    if (line != kOutputLine) {
        return IOLINE_NOT_OUTPUT;
    }
    g_driven[line] = level;
    return IOLINE_OK;
}
u32 __wrap__Z20ioline_output_activej(u32 line) { return line < IOLINE_COUNT ? g_driven[line] : 0; }
}

namespace {

using coaptest::Opt;
using coaptest::Reply;
using coaptest::Wire;

constexpr u32 kGpio3 = 31;  // IOP_GPIO3's system line id
constexpr u32 kAux1 = 22;   // AUX_GPI1's

std::vector<std::string> names(const std::string &payload) {
    std::vector<std::string> out;
    pb_IOList list = pb_IOList_init_zero;
    list.pin_names.funcs.decode = [](pb_istream_t *s, const pb_field_t *, void **arg) {
        std::string v(s->bytes_left, '\0');
        if (!pb_read(s, reinterpret_cast<pb_byte_t *>(v.data()), v.size())) {
            return false;
        }
        static_cast<std::vector<std::string> *>(*arg)->push_back(v);
        return true;
    };
    list.pin_names.arg = &out;
    pb_istream_t in =
        pb_istream_from_buffer(reinterpret_cast<const pb_byte_t *>(payload.data()), payload.size());
    EXPECT_TRUE(pb_decode(&in, pb_IOList_fields, &list));
    return out;
}

class ApiIoTest : public apitest::ApiGroupTest {
  protected:
    void SetUp() override {
        api_io_test_reset();
        ApiGroupTest::SetUp();
    }
    // Every group api_start created is forgotten, so the tests can share one process.
    void TearDown() override {
        api_core_test_reset();
        api_audio_test_reset();
        api_emerg_test_reset();
        api_io_test_reset();
        api_location_test_reset();
        api_statusmsg_test_reset();
        api_textmsg_test_reset();
        api_voice_test_reset();
        api_voice_talk_test_reset();
        ApiGroupTest::TearDown();
    }
    static Reply call(u32 code, const std::vector<std::string> &queries, bool observe = false) {
        Wire w;
        w.code = code;
        w.mid = next_mid();
        if (observe) {
            w.options.push_back(Opt{COAP_OPT_OBSERVE, {}});
        }
        for (const Opt &o : coaptest::path("io/v0")) {
            w.options.push_back(o);
        }
        for (const std::string &q : queries) {
            w.options.push_back(Opt{COAP_OPT_URI_QUERY, {q.begin(), q.end()}});
        }
        send(w);
        advance_ms(API_TICK_MS);  // the pump gives way after a few steps; the tick goes on
        run();
        Reply answer;
        for (const Reply &r : take()) {
            if (r.mid == w.mid) {
                answer = r;
            } else {
                held().push_back(r);
            }
        }
        return answer;
    }
    // The error text behind the site id.
    static std::string text(const Reply &r) {
        const size_t colon = r.payload.find(':');
        return colon == std::string::npos ? r.payload : r.payload.substr(colon + 1);
    }
};

TEST_F(ApiIoTest, ListsAllPinsInTableOrder) {
    const Reply r = call(COAP_GET, {});
    ASSERT_EQ(r.code, COAP_CONTENT);
    const std::vector<std::string> want = {
        "AUX_GPI1",  "AUX_GPI2",  "AUX_GPI3",  "AUX_GPIO4", "AUX_GPIO5", "AUX_GPIO6", "AUX_GPIO7",
        "IOP_GPIO1", "IOP_GPIO2", "IOP_GPIO3", "IOP_GPIO4", "IOP_GPIO5", "IOP_GPIO6", "IOP_GPIO7"};
    EXPECT_EQ(names(r.payload), want);
}

// The malformed and unknown requests, each with its answer and text.
TEST_F(ApiIoTest, RefusesWhatItCannotServe) {
    struct Case {
        u32 method;
        std::vector<std::string> queries;
        bool observe;
        u32 code;
        const char *text;
    };
    const Case cases[] = {
        {COAP_GET, {"pin=AUX_GPI"}, false, COAP_NOT_FOUND, "No line Map for this sysLineId"},
        {COAP_GET, {"pin=AUX_GPI11"}, false, COAP_NOT_FOUND, "No line Map for this sysLineId"},
        {COAP_GET, {"pin="}, false, COAP_NOT_FOUND, "No line Map for this sysLineId"},
        {COAP_GET, {}, true, COAP_BAD_REQUEST, "Observing GPIO lines are not supported"},
        {COAP_GET, {"type=X"}, false, COAP_BAD_REQUEST, "Undef direction in query"},
        {COAP_GET, {"type=OUTPUTS"}, false, COAP_BAD_REQUEST, "Undef direction in query"},
        {COAP_GET, {"name=x"}, false, COAP_BAD_REQUEST, "Req should not contain URI queries"},
        {COAP_PUT, {}, false, COAP_BAD_REQUEST, "No pin supplied"},
        {COAP_PUT, {"pin="}, false, COAP_BAD_REQUEST, "No pin supplied"},
        {COAP_DELETE, {}, false, COAP_BAD_REQUEST, "No pin supplied"},
        {COAP_PUT, {"pin=IOP_GPIO"}, false, COAP_NOT_FOUND, "Line to set not found from ID"},
        {COAP_DELETE, {"pin=X"}, false, COAP_NOT_FOUND, "Line to clear not found from ID"},
        // AUX_GPI1 is no output.
        {COAP_PUT, {"pin=AUX_GPI1"}, false, COAP_SERVICE_UNAVAILABLE, "Setting IO state Error"},
        {COAP_DELETE, {"pin=AUX_GPI1"}, false, COAP_SERVICE_UNAVAILABLE,
         "Clearing IO state Error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << (c.queries.empty() ? "" : c.queries[0]));
        const Reply r = call(c.method, c.queries, c.observe);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(text(r), c.text);
    }
}

// PUT drives the output active and counts one change; a second PUT changes nothing; DELETE
// drives it inactive. The state reads back with fixed bytes.
TEST_F(ApiIoTest, PutAndDeleteDriveAnOutput) {
    const u32 line = ioline_from_sys_line_id(kGpio3);
    ASSERT_EQ(line, kOutputLine);
    g_driven[line] = 0;
    const u32 before = ioline_change_count(kGpio3);

    EXPECT_EQ(call(COAP_PUT, {"pin=IOP_GPIO3"}).code, COAP_CHANGED);
    EXPECT_EQ(ioline_output_active(line), 1u);
    EXPECT_EQ(ioline_change_count(kGpio3), before + 1);
    EXPECT_EQ(call(COAP_PUT, {"pin=IOP_GPIO3"}).code, COAP_CHANGED);
    EXPECT_EQ(ioline_change_count(kGpio3), before + 1);

    const Reply r = call(COAP_GET, {"pin=IOP_GPIO3"});
    ASSERT_EQ(r.code, COAP_CONTENT);
    // active (1: read from the line), change_count, pin_name, direction 1 (not configured).
    const std::string want = std::string("\x08") + static_cast<char>(ioline_read(line)) + "\x10" +
                             static_cast<char>(before + 1) + "\x1A\x09IOP_GPIO3" + "\x20\x01";
    EXPECT_EQ(r.payload, want);

    EXPECT_EQ(call(COAP_DELETE, {"pin=IOP_GPIO3"}).code, COAP_DELETED);
    EXPECT_EQ(ioline_output_active(line), 0u);
    EXPECT_EQ(ioline_change_count(kGpio3), before + 2);
}

// An observer of IOP_GPIO3 hears that pin's state after a change of another line.
TEST_F(ApiIoTest, ObserverHearsEveryLineChange) {
    const Reply first = call(COAP_GET, {"pin=IOP_GPIO3"}, true);
    ASSERT_EQ(first.code, COAP_CONTENT);
    ASSERT_TRUE(first.has(COAP_OPT_OBSERVE));
    held().clear();
    msg_post_call(TASK_PERS, [](void *) { ioline_note_change(kAux1); });
    run();
    const std::vector<Reply> notes = take();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, COAP_CONTENT);
    EXPECT_NE(notes[0].payload.find("IOP_GPIO3"), std::string::npos);
    for (const Reply &n : notes) {
        ack(n);
    }
}

}  // namespace
