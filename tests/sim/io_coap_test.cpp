// tests/sim/io_coap_test.cpp: the I/O group of the whole radio under the supervisor, in real
// time, as an outside program sees it over the host link's relay with coap-client:
//   coap-client -m put '.../io/v0?pin=IOP_GPIO3'    -> 2.04, the line's output GPIO driven
//   coap-client -m delete '.../io/v0?pin=IOP_GPIO3' -> 2.02, the GPIO released
//   coap-client -s 120 '.../io/v0?pin=IOP_GPIO4'    -> an observer, notified again when the
//                                                      line's input GPIO changes (low, then
//                                                      high in the dumped bodies)
// The radio's scenario reports the GPIO model's output latch and raises the input when asked,
// through a page shared with the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "api/api_core.h"
#include "platform/hw/gpio_model.h"
#include "platform/kernel/kernel.h"
#include "tests/sim/hostlink_radio.h"

namespace {

using namespace hostlink;
using namespace std::chrono_literals;

constexpr u32 kOutputGpio = 39;  // IOP_GPIO3: logical line 13's output
constexpr u32 kInputGpio = 40;   // IOP_GPIO4: logical line 14

struct Shared {
    volatile u32 output;  // the radio's latch of kOutputGpio, + 1 once known
    volatile u32 raise;   // the test asks for the input to go high
};
Shared *shared() {
    static Shared *page = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return page;
}
Shared *const g_at_start = shared();  // mapped before the radio's process starts

int lines_scenario() {
    while (!api_is_started()) {
        kthread_delay(10);
    }
    bool raised = false;
    for (;;) {
        shared()->output = gpio_model_output(kOutputGpio) ? 2 : 1;
        if (shared()->raise != 0 && !raised) {
            gpio_model_set_input(kInputGpio, true);
            raised = true;
        }
        kthread_delay(10);
    }
}

bool wait_output(u32 value) {
    for (int i = 0; i < 500; ++i) {
        if (shared()->output == value) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(IoCoap, AnOutsideProgramDrivesAnOutputAndObservesAnInput) {
    const std::string client = "coap-client-notls";
    ASSERT_NE(sh("command -v " + client).find('/'), std::string::npos) << "libcoap3-bin";
    shared()->output = 0;
    shared()->raise = 0;
    RadioOverHostLink radio(sim::net::HostLinkMode::RELAY, lines_scenario);
    ASSERT_TRUE(coap_ping(address_of(INADDR_LOOPBACK, radio.coap_port()), 0x4343, 60s))
        << "the radio never answered a CoAP ping";
    const std::string base = "coap://127.0.0.1:" + std::to_string(radio.coap_port());
    ASSERT_TRUE(wait_output(1)) << "the output starts released";

    std::string put = sh(client + " -v 7 -m put -B 10 '" + base + "/io/v0?pin=IOP_GPIO3'");
    EXPECT_NE(put.find("2.04"), std::string::npos) << put;
    EXPECT_TRUE(wait_output(2)) << "the line's output GPIO is driven";
    std::string del = sh(client + " -v 7 -m delete -B 10 '" + base + "/io/v0?pin=IOP_GPIO3'");
    EXPECT_NE(del.find("2.02"), std::string::npos) << del;
    EXPECT_TRUE(wait_output(1));

    // The observer runs beside the test; the input rises once its first answer is in.
    char dir[] = "/tmp/io-coap-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/observe.txt";
    const std::string pid = sh("(stdbuf -oL " + client + " -v 7 -s 120 -B 125 '" + base +
                               "/io/v0?pin=IOP_GPIO4' > " + log + " 2>&1 & echo $!)");
    const auto observed = [&] { return sh("cat " + log); };
    const auto wait_answers = [&](size_t n) {
        for (int i = 0; i < 600; ++i) {
            if (count(observed(), " c:2.05 ") >= n) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    EXPECT_TRUE(wait_answers(1)) << observed();
    shared()->raise = 1;
    EXPECT_TRUE(wait_answers(2)) << "the change's notice:\n" << observed();
    // The answers' bodies as the client dumps them: IOP_GPIO4 low, then high.
    const std::string seen = observed();
    EXPECT_NE(seen.find("<<080010001a09494f505f4750494f34"), std::string::npos);
    EXPECT_NE(seen.find("<<080110011a09494f505f4750494f34"), std::string::npos);
    sh("kill " + pid);
    sh(std::string("rm -rf ") + dir);
}

}  // namespace
