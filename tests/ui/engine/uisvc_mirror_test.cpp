// tests/ui/engine/uisvc_mirror_test.cpp: display mirroring by compressed frames with fixed bytes:
// the code of five zero bytes; a changed screen sent as its difference and an unchanged one not at
// all; a full frame after the refresh tick, but not of a blank screen; the remote head's copy
// rebuilt from the frames, a lost difference repaired by the next full frame; frames that claim
// more data than a message carries or buffer A holds are cut, frame parts are dropped.
#include <gtest/gtest.h>

#include <vector>

#include "BaseLibrary/rle.h"
#include "hooks/heap.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uisvc_display.h"
#include "ui/engine/uisvc_mirror.h"
#include "ui/screens/scr_display.h"

namespace {

class UisvcMirrorTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        uisvc_mirror_alloc();
        size_ = uisvc_mirror_frame_size();
        ASSERT_GT(size_, 0u);
        uisvc_display_geometry(nullptr, &width_, nullptr, &pages_, nullptr);
    }
    // The screen as the screens' flush hands it over.
    void capture(const Bytes &frame) {
        Bytes copy = frame;
        DisplayGeometry g{};
        g.width = width_;
        g.pages = pages_;
        g.framebuffer = copy.data();
        uisvc_mirror_capture(&g);
    }
    static Bytes take(TaskMessage *m) {
        if (m == nullptr) {
            return {};
        }
        Bytes b = copy(m);
        mem_free(m);
        return b;
    }
    Bytes pattern(u8 seed) const {
        Bytes f(size_);
        for (u32 i = 0; i < size_; ++i) {
            f[i] = static_cast<u8>(i % 7 == 0 ? seed + i / 7 : 0);
        }
        return f;
    }
    static void deliver(const Bytes &m) {
        uisvc_mirror_on_frame(reinterpret_cast<const TaskMessage *>(m.data()));
    }
    Bytes shown() const {
        const u8 *c = uisvc_mirror_current();
        return Bytes(c, c + size_);
    }
    u32 size_ = 0;
    u16 width_ = 0;
    u16 pages_ = 0;
};

TEST(MirrorCode, FiveZeroBytesAreTheMarkerAndOneRunToken) {
    const u8 zeros[5] = {};
    u8 out[8] = {};
    ASSERT_EQ(rle_encode(zeros, out, 5), 4u);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0x01, 0x01, 0x04, 0x00}));
}

TEST_F(UisvcMirrorTest, FramesCarryTheDifferenceAndTheRemoteCopyFollowsThem) {
    EXPECT_EQ(size_, static_cast<u32>(width_) * pages_);
    const Bytes f1 = pattern(1);
    const Bytes f2 = pattern(9);

    capture(f1);
    const Bytes m1 = take(uisvc_mirror_build_frame());
    ASSERT_EQ(m1.size(), UISVC_MIRROR_FRAME_BYTES);
    EXPECT_EQ(host_u16(m1, 2), UIMSG_MIRROR_FRAME);
    EXPECT_EQ(m1[12], 0) << "a difference";
    EXPECT_EQ(m1[13], 1);
    EXPECT_EQ(m1[14], 1);
    const u32 n1 = be16(m1, 16);
    ASSERT_LE(n1, UISVC_MIRROR_DATA_MAX);
    Bytes decoded(size_);
    u32 produced = size_;
    EXPECT_EQ(rle_decode(m1.data() + 18, decoded.data(), n1, &produced), n1);
    EXPECT_EQ(produced, size_);
    EXPECT_EQ(decoded, f1) << "the difference against an empty frame";

    capture(f1);
    EXPECT_TRUE(take(uisvc_mirror_build_frame()).empty()) << "nothing changed, nothing sent";

    capture(f2);
    const Bytes m2 = take(uisvc_mirror_build_frame());
    ASSERT_FALSE(m2.empty());
    EXPECT_EQ(m2[12], 0);

    uisvc_mirror_tick();
    EXPECT_EQ(uisvc_mirror_refresh_due(), 1u);
    capture(f2);
    const Bytes m3 = take(uisvc_mirror_build_frame());
    ASSERT_FALSE(m3.empty()) << "the refresh sends a full frame of an unchanged screen";
    EXPECT_EQ(m3[12], 1);
    EXPECT_EQ(uisvc_mirror_refresh_due(), 0u);

    // The remote head: the first difference, the second lost, then the full frame.
    uisvc_mirror_reset_view();
    deliver(m1);
    EXPECT_EQ(shown(), f1);
    EXPECT_EQ(uisvc_mirror_first_frame_received(), 1u);
    deliver(m3);
    EXPECT_EQ(shown(), f2) << "the full frame repairs the lost difference";

    uisvc_mirror_tick();
    capture(Bytes(size_, 0));
    EXPECT_TRUE(take(uisvc_mirror_build_frame()).empty()) << "a blank screen's full frame is empty";
}

TEST_F(UisvcMirrorTest, ReceivedFramesAreBoundedByTheMessageAndTheWorkBuffer) {
    struct Case {
        const char *what;
        u16 claimed;
        u16 length;
        u8 part;
        s32 line;
    };
    const Case cases[] = {
        {"more than a frame message carries", 0xFFFF, UISVC_MIRROR_FRAME_BYTES, 1,
         UISVC_MIRROR_EVLOG_TOO_LONG},
        {"more than the message holds", 1200, 100, 1, UISVC_MIRROR_EVLOG_TOO_LONG},
        {"a frame part", 10, UISVC_MIRROR_FRAME_BYTES, 2, UISVC_MIRROR_EVLOG_SPLIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        evlog_test_clear();
        Bytes m(c.length, 0xA5);
        const u16 len = c.length;
        std::memcpy(m.data(), &len, 2);
        const u16 id = UIMSG_MIRROR_FRAME;
        std::memcpy(m.data() + 2, &id, 2);
        m[12] = 1;
        m[13] = 1;
        m[14] = c.part;
        be16_put(m.data() + 16, c.claimed);
        deliver(m);
        EXPECT_TRUE(evlog_test_seen(c.line));
    }
    // A garbled full frame still leaves a frame of the display's size.
    EXPECT_NE(uisvc_mirror_current(), nullptr);
}

}  // namespace
