// tests/location/geo_grid_job_test.cpp: the grid job (run here in a bound task without the
// DATABASE task's start-up): the request handed over by pointer, the 0x802F answer to the UI engine with the carried fields at their offsets, the
// request freed, and the defaults taken (and kept) when the database is closed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "location/geo_grid.h"
#include "storage/config_db.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/task_call.h"

namespace {

std::vector<std::vector<u8>> g_results;

void ui_record(TaskMessage *m) {
    if (m->id == GEO_MSG_GRID_RESULT) {
        const u8 *b = reinterpret_cast<const u8 *>(m);
        g_results.emplace_back(b, b + m->length);
    }
}

void ignore(TaskMessage *) {}

u16 u16_at(const std::vector<u8> &b, u32 at) {
    u16 v;
    std::memcpy(&v, &b[at], sizeof v);
    return v;
}
u32 u32_at(const std::vector<u8> &b, u32 at) {
    u32 v;
    std::memcpy(&v, &b[at], sizeof v);
    return v;
}

class GeoGridJob : public TaskTest {
protected:
    void SetUp() override {
        // The board's devices: the UI engine's start-up drives the indicators.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        boot_ladder_up(BootRung::BOARD, true);
        db_init(true);  // no configuration: the databases stay closed
        g_results.clear();
        geo_utm_params_set_for_tests(GEO_UTM_DEFAULTS);  // not loaded
        bind(TASK_PERS, ignore);
        bind(TASK_UIMMI_ENGINE, ui_record);
    }
};

TEST_F(GeoGridJob, AnswersTheUiEngineWithTheCarriedFields) {
    const u32 blocks = live_blocks();
    auto *r = static_cast<GridRequest *>(mem_alloc(sizeof(GridRequest)));
    std::memset(r, 0, sizeof *r);
    r->head.length = sizeof *r;
    r->head.kind = MSG_KIND_BUILT;
    r->lat_degrees = 48;
    r->lat_minutes = 51;
    r->lat_fraction = 4919;
    r->lat_hemisphere = 'N';
    r->lon_degrees = 2;
    r->lon_minutes = 17;
    r->lon_fraction = 6698;
    r->lon_hemisphere = 'E';
    const u8 time[6] = {12, 34, 56, 26, 12, 16};
    std::memcpy(r->time, time, sizeof time);
    r->f30 = 0x3030;
    r->f32 = 0x3232;
    r->f34 = 0x3434;
    r->f36 = 0x3636;
    r->f38 = 0x3838;
    r->f40 = 0x4040;
    r->fix_status = 0x4242;
    r->f44 = 0x4444;
    r->f46 = 0x46;
    r->f47 = 0x47;
    r->f48 = 0x48;
    r->f49 = 0x49;
    r->f52 = 0x52525252;
    r->f56 = 0x5656;
    r->f60 = 0x60606060;
    u8 position[16];
    std::memcpy(position, reinterpret_cast<u8 *>(r) + 8, sizeof position);
    post_call_to_task(TASK_PERS, [r] {
        GridRequest *request = r;
        geo_grid_job(&request);
    });
    run();

    ASSERT_EQ(g_results.size(), 1u);
    const std::vector<u8> &b = g_results[0];
    ASSERT_EQ(b.size(), 92u);
    EXPECT_EQ(u16_at(b, 0), 92);
    EXPECT_EQ(u16_at(b, 2), 0x802F);
    EXPECT_EQ(0, std::memcmp(&b[8], position, 16));
    EXPECT_EQ(0, std::memcmp(&b[24], time, 6));
    EXPECT_EQ(u16_at(b, 30), 0x3030);
    EXPECT_EQ(u16_at(b, 32), 0x3232);
    EXPECT_EQ(u16_at(b, 34), 0x3434);
    EXPECT_EQ(u16_at(b, 36), 0x3636);
    EXPECT_EQ(u16_at(b, 38), 0x4242);
    EXPECT_EQ(u16_at(b, 40), 0x4444);
    EXPECT_EQ(b[42], 0x46);
    EXPECT_EQ(u16_at(b, 44), 31);
    EXPECT_NEAR(u32_at(b, 48), 448251.0, 1.0);
    EXPECT_NEAR(u32_at(b, 52), 5411932.0, 1.0);
    EXPECT_EQ(b[56], 'U');
    EXPECT_EQ(u16_at(b, 58), 0x3838);
    EXPECT_EQ(u16_at(b, 60), 0x4040);
    EXPECT_EQ(b[62], 0x47);
    EXPECT_EQ(b[63], 0x48);
    EXPECT_EQ(b[64], 0x49);
    EXPECT_EQ(u32_at(b, 68), 0x52525252u);
    EXPECT_EQ(u16_at(b, 72), 0x5656);
    EXPECT_EQ(u32_at(b, 76), 0x60606060u);
    EXPECT_EQ(live_blocks(), blocks);  // request and result both freed

    // The closed database gave the defaults, and they are kept.
    const UtmParams p = geo_utm_params();
    EXPECT_EQ(p.loaded, 1);
    EXPECT_EQ(p.semi_major, GEO_UTM_DEFAULTS.semi_major);
    EXPECT_EQ(p.width, GEO_UTM_DEFAULTS.width);
}

}  // namespace
