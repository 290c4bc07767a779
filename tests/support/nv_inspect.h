// tests/support/nv_inspect.h: an NV item as the host flash inspector reads it out of a board's
// flash image after a boot, for the booted tests that check what reached the flash.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/types.h"
#include "sim/supervisor.h"
#include "sim/fsinspect.h"

// The bytes of NV item `item` (its number as text) that `fsinspect IMAGE nv ITEM` prints.
inline std::vector<u8> inspector_nv(sim::Board &board, const char *item) {
    const std::string image = board.state_dir() + "/flash.img";
    std::vector<const char *> args = {"fsinspect", image.c_str(), "nv", item};
    testing::internal::CaptureStdout();
    EXPECT_EQ(fsinspect::run(static_cast<int>(args.size()), const_cast<char **>(args.data())), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    std::vector<u8> bytes;
    const size_t colon = printed.find("): ");
    if (colon == std::string::npos) {
        ADD_FAILURE() << printed;
        return bytes;
    }
    std::istringstream in(printed.substr(colon + 3));
    std::string word;
    while (in >> word) {
        bytes.push_back(static_cast<u8>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}
