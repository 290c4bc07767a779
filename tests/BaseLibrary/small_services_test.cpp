// tests/BaseLibrary/small_services_test.cpp: the watchdog kick and the pointer classification.
#include "BaseLibrary/small_services.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/hw/leon2_model.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"

namespace {

int g_initialised = 5;
int g_zeroed;
const char kConstant[] = "constant data";
void some_function() {}

TEST(PointerClass, DataAndCodeAreToldApart) {
    int on_stack = 0;
    auto host_block = std::make_unique<int>(0);
    kernel_init(KConfig{});
    void *heap_block = libc_malloc(32);

    struct Row {
        const char *name;
        const void *p;
        bool data;
        bool code;
    };
    const Row rows[] = {
        {"initialised data", &g_initialised, true, false},
        {"zeroed data", &g_zeroed, true, false},
        {"heap region block", heap_block, true, false},
        {"constant data", kConstant, false, false},
        {"function", reinterpret_cast<const void *>(&some_function), false, true},
        {"stack", &on_stack, false, false},
        {"host allocator", host_block.get(), false, false},
        {"null", nullptr, false, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(sys_is_data_pointer(r.p), r.data) << r.name;
        EXPECT_EQ(sys_is_code_pointer(r.p), r.code) << r.name;
    }
    EXPECT_TRUE(sys_is_code_pointer(&some_function));  // any function pointer type
    libc_free(heap_block);
    kernel_shutdown();
}

class WatchdogTest : public testing::Test {
  protected:
    void SetUp() override {
        kernel_init(KConfig{});
        leon2_model_attach();  // the watchdog counts from power-on: 1.6 s
    }
    void TearDown() override {
        kernel_shutdown();
        regbus_detach_all();
    }
};

TEST_F(WatchdogTest, KicksKeepTheBoardRunningAndTheirLackResetsIt) {
    for (int i = 0; i < 10; ++i) {  // 15 s with a kick every 1.5 s
        kernel_advance_ms(1500);
        wdog_kick();
    }
    constexpr int EXIT_WATCHDOG = 3;  // BootEnd::WATCHDOG
    EXPECT_EXIT(kernel_advance_ms(1700), testing::ExitedWithCode(EXIT_WATCHDOG), "");
}

}  // namespace
