// tests/api/api_audio_test.cpp: the audio group through the socket: the volume's PUT sets the
// HAL's level by the percent scale and refuses what is not a percentage with its text, GET reads
// it back with fixed bytes, observers hear a volume change at once and at most every 500 ms
// after, and the output's claim is announced to its observers as soon as it is active. The
// output's lease is played by wrapped lease calls: a claim starts at once with the type asked
// for, the owner's release ends it.
#include "api/api_audio.h"

#include <string>
#include <vector>

#include "board/hal.h"
#include "radio_hw/audio_mode.h"
#include "tests/api/api_group_fixture.h"

namespace {
AudioLeaseOwner g_lease_owner = nullptr;
u32 g_lease_type = 0;
}  // namespace

extern "C" {
void __wrap__Z26audio_lease_y_post_requestjhPFvjE(u32 type, u8, AudioLeaseOwner owner) {
    g_lease_type = type;
    if (g_lease_owner == nullptr) {
        g_lease_owner = owner;
        owner(AUDIO_LEASE_STARTED);
    }
}
void __wrap__Z26audio_lease_y_post_releasePFvjE(AudioLeaseOwner owner) {
    if (owner == g_lease_owner) {
        g_lease_owner = nullptr;
        owner(AUDIO_LEASE_ENDED);
    }
}
}  // extern "C"

namespace {

using coaptest::Reply;
using coaptest::Wire;

class ApiAudioTest : public apitest::ApiGroupTest {
  protected:
    void SetUp() override {
        ApiGroupTest::SetUp();
        bind(TASK_HAL, [](TaskMessage *) {});
        g_lease_owner = nullptr;
        g_lease_type = 0;
    }
    // A PUT of the volume with the body; the answer.
    static Reply put_volume(const std::string &body) {
        Wire w;
        w.code = COAP_PUT;
        w.mid = next_mid();
        w.options = coaptest::path("audio/v0/volume");
        w.payload.assign(body.begin(), body.end());
        send(w);
        for (const Reply &r : take()) {
            if (r.mid == w.mid) return r;
        }
        ADD_FAILURE() << "no answer";
        return Reply{};
    }
    static std::string percent(u8 p) { return std::string("\x08", 1) + static_cast<char>(p); }
    // The level moves (the knob or a PUT) and the radio reports it.
    static void level_report(u8 level) {
        hal_volume_override(level, 10);
        run();
        ui_message(0x1D12, 20, {u32{level} << 24});
    }
    static std::vector<std::string> notifications() {
        std::vector<std::string> out;
        for (const Reply &r : take()) {
            out.push_back(r.payload);
            ack(r);
        }
        return out;
    }
};

TEST_F(ApiAudioTest, VolumePutSetsTheHalLevelAndRefusesWhatIsNotAPercentage) {
    const struct {
        u8 percent, level;
    } cases[] = {{100, 255}, {50, 128}, {1, 3}, {0, 0}};
    for (const auto &c : cases) {
        const Reply r = put_volume(percent(c.percent));
        EXPECT_EQ(r.code, COAP_CHANGED) << int(c.percent);
        run();
        EXPECT_EQ(hal_volume_level(), c.level) << int(c.percent);
    }
    const struct {
        std::string body;
        const char *text;
    } refused[] = {{"", "Empty payload"},
                   {"\x08", "pb_Volume decoding error"},
                   {percent(101), "pb_Volume not a valid percentage"},
                   {"\x08\xAC\x02", "pb_Volume not a valid percentage"}};  // 300
    for (const auto &c : refused) {
        const Reply r = put_volume(c.body);
        EXPECT_EQ(r.code, COAP_BAD_REQUEST) << c.text;
        EXPECT_NE(r.payload.find(c.text), std::string::npos) << r.payload;
    }
    EXPECT_EQ(hal_volume_level(), 0) << "a refused PUT changes nothing";
    EXPECT_EQ(api_audio_level_to_percent(255), 100);
    EXPECT_EQ(api_audio_level_to_percent(128), 50);
    EXPECT_EQ(api_audio_level_to_percent(1), 0);
}

TEST_F(ApiAudioTest, VolumeObserversHearAChangeAtOnceThenAtMostEvery500ms) {
    level_report(128);
    advance_ms(API_AUDIO_HOLDOFF_MS + 10);  // the hold-off of that first change ends
    EXPECT_EQ(request(COAP_GET, "audio/v0/volume", true), COAP_CONTENT);
    take();
    level_report(130);  // 51 %: within 1 point of the 50 % last reported
    EXPECT_TRUE(notifications().empty());
    for (u8 level = 140; level < 240; level = static_cast<u8>(level + 10)) {
        level_report(level);
    }
    EXPECT_EQ(notifications(), (std::vector<std::string>{percent(55)})) << "the first at once";
    advance_ms(API_AUDIO_HOLDOFF_MS + 10);
    EXPECT_EQ(notifications(), (std::vector<std::string>{percent(90)})) << "the last at the end";
    advance_ms(API_AUDIO_HOLDOFF_MS + 10);
    EXPECT_TRUE(notifications().empty());
}

TEST_F(ApiAudioTest, OutputClaimIsAnnouncedToObserversAtOnce) {
    EXPECT_EQ(request(COAP_GET, "audio/v0/output", true), COAP_CONTENT);
    take();
    EXPECT_EQ(request(COAP_PUT, "audio/v0/output"), COAP_CREATED);
    run();
    EXPECT_EQ(api_audio_output_active(), 1);
    EXPECT_EQ(g_lease_type, API_AUDIO_OUTPUT_TYPE);
    EXPECT_EQ(notifications(), (std::vector<std::string>{std::string("\x08\x01", 2)}));
    EXPECT_EQ(request(COAP_PUT, "audio/v0/output"), COAP_CHANGED);
    run();
    EXPECT_TRUE(notifications().empty()) << "no change";
    EXPECT_EQ(request(COAP_DELETE, "audio/v0/output"), COAP_DELETED);
    run();
    EXPECT_EQ(notifications(), (std::vector<std::string>{std::string("\x08\x00", 2)}));
}

}  // namespace
