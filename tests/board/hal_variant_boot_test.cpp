// tests/board/hal_variant_boot_test.cpp: an identity database programmed without the board variant
// is the default board: the radio starts and runs, where reading the absent field stopped it in
// the UI engine's start.
#include <gtest/gtest.h>

#include <string>

#include "board/hal.h"
#include "platform/kernel/kernel.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"

namespace {

int settle(void) {
    kthread_delay(500);  // 5 s: every task has started
    u8 ids[32];
    return hal_input_list(sizeof ids, ids) > 0 ? 0 : 1;
}

TEST(HalVariantBoot, AnIdentityWithoutTheBoardVariantIsTheDefaultBoard) {
    std::string cfg = codeplug::default_text();
    const std::string with = "record 3                        # identity\n  fields 5\n"
                             "  field 0 bits 32               # serial number (0: the factory "
                             "identity's)\n  field 1 bits 8";
    const size_t at = cfg.find(with);
    ASSERT_NE(at, std::string::npos);
    const size_t end = cfg.find("\n\nrecord 4", at);
    ASSERT_NE(end, std::string::npos);
    cfg.replace(at, end - at,
                "record 3                        # identity, without the board variant\n"
                "  fields 1\n  field 0 bits 32\n  instance 0\n    0 = 0");
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot boot = board.boot(settle);
    EXPECT_EQ(boot.ended, sim::Ended::RETURNED) << "code " << boot.code;
    EXPECT_EQ(boot.code, 0u) << "the default board's keys are listed";
}

}  // namespace
