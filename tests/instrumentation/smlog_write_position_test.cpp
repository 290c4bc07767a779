// tests/instrumentation/smlog_write_position_test.cpp: the start's search for a log file's write
// position. A file image is built record by record the way the file writer lays records out (each
// with its end marker, the lap's last one without it and the next at offset 0 in the other lap);
// after every record, through three laps, the search must resume exactly where the writer would
// write next, and never at an offset whose record would pass the size limit.
#include <gtest/gtest.h>

#include <vector>

#include "instrumentation/smlog.h"

namespace {

struct Image {
    u32 L;
    u32 S;
    std::vector<u8> bytes;
    u32 offset = 0;  // the writer's next offset
    u8 lap = 0;

    void write_record() {
        const u32 end = offset + L;
        const bool last = end + L >= S;
        const u32 to = last ? end : end + 1;
        if (bytes.size() < to) {
            bytes.resize(to, 0xFF);
        }
        bytes[offset] = lap != 0 ? 0x3F : 0x1F;
        for (u32 i = offset + 1; i < end; ++i) {
            bytes[i] = 0;
        }
        if (last) {
            offset = 0;
            lap ^= 1;
        } else {
            bytes[end] = 0xFF;
            offset = end;
        }
    }
};

u8 image_flags(void *ctx, u32 L, u32 k) {
    const auto *bytes = static_cast<const std::vector<u8> *>(ctx);
    return k * L < bytes->size() ? (*bytes)[k * L] : 0xFF;
}

struct Dimensions {
    const char *name;
    u32 L;
    u32 S;
};
const Dimensions kFiles[] = {
    {"small file", 14, 600},  // 42 records a lap
    {"P25_TRUNK_QOS", 75, 150016},
    {"TEST", 23, 46080},
    {"PACKET_DATA", 14, 28160},
};

TEST(SmlogWritePosition, ARestartAfterEveryRecordResumesWhereTheWriterWouldWrite) {
    for (const Dimensions &d : kFiles) {
        Image image{d.L, d.S, {}};
        u32 records_in_lap = 0;
        for (u32 written = 1;; ++written) {
            SCOPED_TRACE(testing::Message() << d.name << ", after record " << written);
            const u8 lap_before = image.lap;
            image.write_record();
            if (image.lap != lap_before && records_in_lap == 0) {
                records_in_lap = written;
            }
            ASSERT_LE(image.bytes.size(), d.S);
            SmLogPosition at{0xFFFFFFFF, 0xFF};
            ASSERT_TRUE(smlog_find_position(static_cast<u32>(image.bytes.size()) / d.L, d.L, d.S,
                                            image_flags, &image.bytes, &at));
            ASSERT_EQ(at.offset, image.offset);
            ASSERT_EQ(at.lap, image.lap);
            ASSERT_LT(at.offset + d.L, d.S) << "the next record would pass the size limit";
            if (records_in_lap != 0 && written == 3 * records_in_lap) {
                break;
            }
        }
    }
}

TEST(SmlogWritePosition, SlotsThatCannotBeALogAreRefused) {
    std::vector<u8> passed_over(10 * 23, 0x5F);  // bit 7 clear, bit 6 set in every slot
    SmLogPosition at{};
    EXPECT_FALSE(smlog_find_position(10, 23, 46080, image_flags, &passed_over, &at));
    EXPECT_FALSE(smlog_find_position(0, 23, 46080, image_flags, &passed_over, &at));
    EXPECT_FALSE(smlog_find_position(2004, 23, 46080, image_flags, &passed_over, &at))
        << "2004 slots of 23 bytes pass the limit";
}

}  // namespace
