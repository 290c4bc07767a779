// tests/ui/engine/ui_notice_texts_boot_test.cpp: the programmed notice texts 528 and 529 copied
// into NV item 1 on a booted radio: the first start writes them; a second start with the same
// configuration finds them there and writes nothing (the item's writes are counted through a
// wrapped nv_write).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/support/booted.h"
#include "tests/ui/screens/screen_boot.h"

namespace {

struct Shared {
    u32 writes;  // NV item 1 writes in the boot
    char stored[66];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

std::string with_saved_texts() {
    std::string text = codeplug::default_text();
    const size_t record = text.find("record 90 ");
    const size_t at = text.find("  instance 540\n", record);
    text.insert(at, "  instance 528\n    0 = \"Alpha\"\n  instance 529\n    0 = \"Beta\"\n");
    return text;
}

int start_and_read() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    u8 item[66] = {};
    if (nv_read(1, item, sizeof item) != 1) {
        return 2;
    }
    std::memcpy(shared()->stored, item, sizeof item);
    return 0;
}

}  // namespace

extern "C" void __real__Z8nv_writejPKvj(u32 item, const void *data, u32 length);
extern "C" void __wrap__Z8nv_writejPKvj(u32 item, const void *data, u32 length) {
    if (item == 1) {
        ++shared()->writes;
    }
    __real__Z8nv_writejPKvj(item, data, length);
}

namespace {

TEST(UiNoticeTextsBoot, TheSavedTextsAreWrittenOnceNotAtEveryStart) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(with_saved_texts())).ended,
              sim::Ended::RETURNED);
    for (const u32 expected_writes : {1u, 0u}) {
        SCOPED_TRACE(expected_writes == 1 ? "first start" : "second start");
        *shared() = Shared{};
        const sim::Boot b = board.boot(start_and_read);
        ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
        ASSERT_EQ(b.code, 0);
        EXPECT_EQ(shared()->writes, expected_writes);
        EXPECT_STREQ(shared()->stored, "Alpha");
        EXPECT_STREQ(shared()->stored + 33, "Beta");
        board.power_cycle();
    }
}

}  // namespace
