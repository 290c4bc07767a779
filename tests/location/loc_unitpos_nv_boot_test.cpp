// tests/location/loc_unitpos_nv_boot_test.cpp: the last accepted unit position on the booted
// radio's flash. A first position from the air goes to NV item 60 at once; a second one within
// the minute is held, and the power-down's flush of the deferred writers (in the CP task, as call
// control's power-down runs it) writes it. The host flash inspector reads the item back.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "location/loc_unitpos.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "tests/support/nv_inspect.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/storage/nv_session.h"
#include "tests/support/booted.h"

namespace {

constexpr const char *kFirst = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
constexpr const char *kSecond =
    "$GPRMC,123520,A,4807.100,N,01131.100,E,010.0,090.0,230394,003.1,W*6A"
    "$GPGGA,123520,4807.100,N,01131.100,E,1,08,0.9,545.4,M,46.9,M,,*47";

struct Shared {
    u32 step;
    u32 first_unit;   // NV 60's unit once the first position is in
    u32 held_unit;    // NV 60's unit after the second position, before the flush
    u32 writers;      // deferred writers the flush called
    u8 nv[LOC_UNITPOS_NV_BYTES];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

u32 nv_unit(void) {
    u8 b[LOC_UNITPOS_NV_BYTES];
    return nv_read(LOC_UNITPOS_NV_ITEM, b, sizeof b) == 1 ? be32_get(b) : 0;
}

void accept(u32 unit_id, const char *alias, const char *text) {
    UnitRecord unit{};
    unit.unit_id = unit_id;
    unit.alias_length = static_cast<u8>(std::strlen(alias));
    std::memcpy(unit.alias, alias, unit.alias_length);
    gps_accept_unit_position(&unit, text, 1);
}

int scenario(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    in_task(TASK_PERS, [] { accept(4711, "Alpha", kFirst); });
    if (!wait_for([] { return nv_unit() == 4711; }, 2'000)) {
        return 2;
    }
    s.first_unit = nv_unit();
    s.step = 1;
    in_task(TASK_PERS, [] { accept(4712, "Bravo", kSecond); });
    s.held_unit = nv_unit();
    s.writers = in_task(TASK_CP, [] { return nvdefer_flush_all(); });
    if (!wait_for([] { return nv_unit() == 4712; }, 2'000)) {
        return 3;
    }
    (void)nv_read(LOC_UNITPOS_NV_ITEM, s.nv, sizeof s.nv);
    // A session of our own after the flush's: once its save is on flash, so is the flush's.
    nvsession::session_when_loaded();
    nvsession::end_and_wait_for_flash();
    s.step = 2;
    return 0;
}

}  // namespace

TEST(LocUnitposNvBoot, TheHeldPositionReachesFlashWithThePowerDownFlush) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended) << " " << b.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u);
    EXPECT_EQ(s.first_unit, 4711u);
    EXPECT_EQ(s.held_unit, 4711u) << "the second position within the minute is held";
    EXPECT_GE(s.writers, 1u);

    const std::vector<u8> nv = inspector_nv(board, "60");
    ASSERT_EQ(nv.size(), LOC_UNITPOS_NV_BYTES);
    EXPECT_EQ(nv, std::vector<u8>(s.nv, s.nv + sizeof s.nv));
    EXPECT_EQ(be32_get(nv.data() + unitpos_nv::UNIT), 4712u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(nv.data() + unitpos_nv::ALIAS)), "Bravo");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(nv.data() + unitpos_nv::TEXT)), kSecond);
}
