// tests/serial/sci_transparent_test.cpp: who reads the port's bytes in transparent mode. A burst
// too long to watch for the escape, and the bytes that wait behind a block, go to the data path:
// where the path was given the port it reads them itself (a block of count 0); where the link was
// only enabled (a class-4 network, or no network current) the interface reads them into its
// buffer and hands them over as counted blocks, as much as the buffer takes at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/port.h"
#include "serial/sci_frame.h"
#include "serial/sci_internal.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/support/task_call.h"

namespace {

struct RxPort {
    PortHandle handle;  // first: the operations get the handle's address
    std::string rx;
};
RxPort g_port;

u16 available(PortHandle *) { return static_cast<u16>(g_port.rx.size()); }
u16 read(PortHandle *, void *buf, u16 len) {
    const u16 n = len < g_port.rx.size() ? len : static_cast<u16>(g_port.rx.size());
    g_port.rx.copy(static_cast<char *>(buf), n);
    g_port.rx.erase(0, n);
    return n;
}
void discard(PortHandle *) { g_port.rx.clear(); }
void notify_rx(PortHandle *, u16, u16, PortNotifyFn) {}
u16 space(PortHandle *) { return 2000; }
u16 write(PortHandle *, const void *, u16 len) { return len; }
const PortOps kOps = {.rx_available = available,
                      .tx_space = space,
                      .discard_rx = discard,
                      .read = read,
                      .write = write,
                      .notify_rx = notify_rx};

u32 g_kind;
u8 g_buffer[SCI_SHARED_BYTES];
std::vector<u16> g_lengths;  // the buffer length of each block handed over
std::string g_handed;        // the bytes the interface handed over, in order
u32 g_posted;                // 0x2836 messages the PERS task received
SciPortContext g_context;

class SciTransparentTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        task_create(TASK_PERS, [](TaskMessage *m) {
            g_posted += m->id == SCI_MSG_TRANSPARENT_BLOCK ? 1 : 0;
        });
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        g_lengths.clear();
        g_handed.clear();
        g_posted = 0;
        port_handle_init(&g_port.handle, 1, &kOps);
        g_port.rx.clear();
        in_pers([] {
            sci_set_context_for_tests(nullptr);
            sci_test_reset();
            sci_set_ops({.rx_record = [] { return g_buffer; },
                         .set_buffer_length =
                             [](u16 length) {
                                 g_lengths.push_back(length);
                                 g_handed.append(reinterpret_cast<const char *>(g_buffer), length);
                             },
                         .network_system_kind = [] { return g_kind; }});
            g_context = SciPortContext{};
            g_context.escape_count = SCI_ESCAPE_COUNT;
            g_context.transparent_allowed = 1;
            g_context.port = &g_port.handle;
            g_context.port_id = 1;
            sci_set_context_for_tests(&g_context);
            sci_enter_transparent(&g_context);
        });
    }
    void TearDown() override {
        in_pers([] {
            sci_set_context_for_tests(nullptr);
            sci_test_reset();
            sci_set_ops({});
        });
        BoardLayerTest::TearDown();
    }
    static void in_pers(std::function<void()> f) {
        post_call_to_task(TASK_PERS, std::move(f));
        run();
    }
};

std::string bytes(u32 n) {
    std::string s;
    for (u32 i = 0; i < n; ++i) {
        s.push_back(static_cast<char>('a' + i % 26));
    }
    return s;
}

// A burst of 200 bytes, then two blocks' ends: where the link has no port the interface hands
// over 142 and then 58 counted bytes, in order, and watches the port again; where the path has
// the port, each block is of count 0 and the bytes stay in the port for the path.
TEST_F(SciTransparentTest, BurstAndBytesBehindABlockGoToWhoeverReadsThePort) {
    struct Case {
        u32 kind;
        std::vector<u16> lengths;
        size_t left_in_port;
    };
    const Case cases[] = {
        {4, {142, 58}, 0},   // class 4: the link is only enabled
        {7, {142, 58}, 0},   // no network current: the same
        {1, {0, 0, 0}, 200}, // the path was given the port
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        TearDown();
        g_kind = c.kind;
        SetUp();
        g_port.rx = bytes(200);
        in_pers([] { sci_receive_transparent(&g_context); });
        in_pers([] { sci_block_ops.done(); });
        in_pers([] { sci_block_ops.done(); });
        EXPECT_EQ(g_lengths, c.lengths);
        EXPECT_EQ(g_posted, c.lengths.size());
        EXPECT_EQ(g_port.rx.size(), c.left_in_port);
        if (c.left_in_port == 0) {
            EXPECT_EQ(g_handed, bytes(200));
            in_pers([] { sci_block_ops.done(); });  // the port is empty: nothing more to hand over
            EXPECT_EQ(g_lengths.size(), 2u);
            EXPECT_EQ(sci_transparent_mode_word(), 2u) << "the interface watches the port again";
        }
    }
}

// Bytes held while looking for the escape lead the burst that follows them.
TEST_F(SciTransparentTest, HeldBytesLeadTheBurstWhereTheLinkHasNoPort) {
    TearDown();
    g_kind = 4;
    SetUp();
    g_port.rx = "++";
    in_pers([] { sci_escape_timer_expired(); });  // the guard time of silence passed
    in_pers([] { sci_receive_transparent(&g_context); });
    EXPECT_TRUE(g_lengths.empty()) << "two escape characters are held";
    g_port.rx = bytes(10);
    in_pers([] { sci_receive_transparent(&g_context); });
    EXPECT_EQ(g_lengths, std::vector<u16>{12});
    EXPECT_EQ(g_handed, "++" + bytes(10));
}

}  // namespace
