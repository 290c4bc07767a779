// tests/platform/libc/diag_test.cpp: the diagnostic stream reaches the host's standard error
// stream as written, in order with the C library's own writes to it.
#include "platform/diag.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(Diag, WritesTheTextAsItIsInOrderWithTheStream) {
    const std::string long_text(100'000, 'x');  // more than one write of a pipe takes
    testing::internal::CaptureStderr();
    std::fputs("before ", stderr);
    diag_write("fatal: code=0x1 aux=0x2\n");
    diag_write(nullptr);
    diag_write("");
    diag_write(long_text.c_str());
    std::fputs(" after", stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "before fatal: code=0x1 aux=0x2\n" + long_text + " after");
}
