// tests/location/geo_grid_boot_test.cpp: the grid job in the booted radio, in virtual time: the
// position display's request posted to the DATABASE task loads the programmed projection (here
// the International 1924 ellipsoid with scale 0.9999), and the answer agrees with it.
#include <sys/mman.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hooks/heap.h"
#include "location/geo_grid.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    UtmParams params;
    u32 loaded;
    u32 easting;
    u32 northing;
    u32 zone;
};
Shared *const g_at_start = shared_page<Shared>();

int scenario() {
    if (!boot_settled()) {
        return 1;
    }
    // Paris: zone 31, band U.
    in_task(TASK_PERS, [] {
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
        (void)geo_post_grid_request(r);
    });
    if (!wait_for([] { return geo_utm_params().loaded != 0; }, 2000)) {
        return 2;
    }
    Shared *s = shared_page<Shared>();
    s->params = geo_utm_params();
    s->loaded = 1;
    in_task(TASK_PERS, [s] {
        u32 zone = 0;
        char band = 0;
        geo_latlon_to_utm(&s->northing, &s->easting, &zone, &band, 48, 51, 4919, 2, 17, 6698, 0, 0);
        s->zone = zone;
    });
    return 0;
}

TEST(GeoGridBoot, TheProgrammedProjectionIsUsed) {
    std::string text = codeplug::default_text();
    const std::string grs80 = "    0 = \"6378137.0\"\n    1 = \"298.257222101\"\n    2 = \"0.9996\"\n";
    const size_t at = text.find(grs80);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, grs80.size(), "    0 = \"6378388\"\n    1 = \"297\"\n    2 = \"0.9999\"\n");
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
    std::memset(g_at_start, 0, sizeof(Shared));

    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << b.code;
    ASSERT_EQ(b.code, 0u);
    const Shared *s = g_at_start;
    EXPECT_EQ(s->params.semi_major, 6378388.0);
    EXPECT_EQ(s->params.inverse_flattening, 297.0);
    EXPECT_EQ(s->params.scale, 0.9999);
    EXPECT_EQ(s->params.false_easting, 500000u);
    EXPECT_EQ(s->params.false_northing, 10000000u);
    EXPECT_EQ(s->params.cm1, -177);
    EXPECT_EQ(s->params.width, 6);
    EXPECT_EQ(s->zone, 31u);
    // proj +proj=tmerc +lon_0=3 +k_0=0.9999 +x_0=500000 +a=6378388 +rf=297 gives 448233.52
    // 5413663.90 (GRS80 and 0.9996 give 448251, 5411932).
    EXPECT_NEAR(s->easting, 448233.0, 1.0);
    EXPECT_NEAR(s->northing, 5413663.0, 1.0);
}

}  // namespace
