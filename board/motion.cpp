// board/motion.cpp
#include "board/motion.h"

#include <array>
#include <cstring>

#include "board/spi.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

// The register window of the reads: 0x1E .. 0x39.
constexpr u32 REG_WINDOW_FIRST = 0x1E;
constexpr u32 REG_WINDOW_BYTES = 0x1C;
constexpr u8 CMD_READ_MULTI = 0xC0;
constexpr u8 CMD_WRITE_MULTI = 0x40;
constexpr u32 REG_INT_SOURCE = 0x30;
constexpr u32 REG_DATAX0 = 0x32;
constexpr u32 REG_FIFO_STATUS = 0x39;
constexpr u32 SAMPLE_BYTES = 6;
constexpr u8 FIFO_COUNT_MASK = 0x3F;

// The start-up frames, in order: register (with the multi-byte bit for the threshold run), data.
struct StartFrame {
    u8 bytes[11];
    u8 length;
};
constexpr std::array<StartFrame, 8> kStartFrames = {{
    {{0x38, 0x96}, 2},  // FIFO_CTL: stream mode, watermark 22
    {{0x38, 0x96}, 2},  // again
    {{0x2C, 0x0A}, 2},  // BW_RATE: 100 Hz
    {{0x31, 0x00}, 2},  // DATA_FORMAT: +-2 g, 10 bits
    {{0x2D, 0x08}, 2},  // POWER_CTL: measure
    {{0x1D, 0x30}, 2},  // THRESH_TAP
    // DUR, Latent, Window, THRESH_ACT, THRESH_INACT, TIME_INACT, ACT_INACT_CTL, THRESH_FF,
    // TIME_FF, TAP_AXES
    {{CMD_WRITE_MULTI | 0x21, 0x20, 0x20, 0x80, 0x0A, 0x02, 0x01, 0xFF, 0x05, 0x14, 0x07}, 11},
    {{0x2E, 0xFF}, 2},  // INT_ENABLE: every source
}};

// INT_SOURCE bit -> bit of the interrupt-source word.
struct SourceBit {
    u8 reg_bit;
    u8 word_bit;
};
constexpr std::array<SourceBit, 8> kSourceBits = {{
    {7, 31}, {1, 25}, {0, 24}, {6, 22}, {5, 21}, {4, 12}, {3, 11}, {2, 2},
}};

// The sample range, then 256 x cos of 25, 30, 40, 45, 55 and 60 degrees.
constexpr std::array<s16, ACCEL_THRESHOLDS> kThresholds = {-512, 511, 231, 221, 195, 180, 146, 128};
constexpr std::array<u8, 6> kThresholdAngles = {25, 30, 40, 45, 55, 60};

constexpr u32 HISTORY = 8;
constexpr s16 STILL_SPREAD_XY = 4;     // at or below: a quiet radio, z judged more finely
constexpr s16 MOVE_SPREAD_XY = 45;
constexpr s16 MOVE_SPREAD_Z_QUIET = 115;
constexpr s16 MOVE_SPREAD_Z = 45;
constexpr s16 Z_DIVISOR_QUIET = 5;
constexpr s16 Z_DIVISOR = 2;
constexpr s16 TILT_SPREAD_MAX = 50;

struct Driver {
    volatile u32 state;
    Timer *settle;
};
Driver g_driver;

struct Filter {
    bool enabled;
    u32 mode;
    s16 xf, yf, zf;
    s16 history[HISTORY][3];
    u32 write;
    u32 fill;
    s16 z_divisor;
    s16 tilt_threshold;
    s16 upright_threshold;
    u8 tilt_state;          // 1 upright, 0 tilted
    u16 hold_ms;
    u32 last_reported;      // 0 none
    s16 thresholds[ACCEL_THRESHOLDS];
    TaskMessage report_head;
};
Filter g_filter;

void accel_write_frame(const StartFrame &f) {
    u8 frame[sizeof f.bytes];
    std::memcpy(frame, f.bytes, f.length);
    spi_transfer(frame, nullptr, f.length, SPI_DEV_ACCEL);
}

void accel_settle_complete(void *) {
    tmr_delete(&g_driver.settle);
    g_driver.state = ACCEL_READY;
}

u8 accel_read_reg(u32 reg) {
    u8 buffer[2];
    accel_transfer(reg, buffer, 1);
    return buffer[1];
}

s16 le16(const u8 *p) { return static_cast<s16>(p[0] | (p[1] << 8)); }

void motion_report(u32 value) {
    u8 message[MOTION_REPORT_BYTES] = {};
    TaskMessage head = g_filter.report_head;
    std::memcpy(message, &head, sizeof head);
    std::memcpy(message + 8, &value, sizeof value);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(message));
}

u32 motion_decide_motion(const s16 max[3], const s16 min[3]) {
    const s16 sx = static_cast<s16>(max[0] - min[0]);
    const s16 sy = static_cast<s16>(max[1] - min[1]);
    s16 z_limit = MOVE_SPREAD_Z;
    if (sx <= STILL_SPREAD_XY && sy <= STILL_SPREAD_XY) {
        g_filter.z_divisor = Z_DIVISOR_QUIET;
        z_limit = MOVE_SPREAD_Z_QUIET;
    } else {
        g_filter.z_divisor = Z_DIVISOR;
    }
    const bool moving = sx > MOVE_SPREAD_XY || sy > MOVE_SPREAD_XY || max[2] - min[2] > z_limit;
    return moving ? MOTION_MOVING : MOTION_STILL;
}

u32 motion_decide_tilt(const s16 max[3], const s16 min[3]) {
    if (max[0] - min[0] <= TILT_SPREAD_MAX) {
        const s32 mean = (max[0] + min[0]) / 2;
        if (mean > g_filter.upright_threshold) {
            g_filter.tilt_state = 1;
        } else if (mean < g_filter.tilt_threshold) {
            g_filter.tilt_state = 0;
        }
    }
    return g_filter.tilt_state == 1 ? MOTION_UPRIGHT : MOTION_TILTED;
}

void motion_report_decision(u32 decision) {
    if (decision == g_filter.last_reported) {
        return;
    }
    if (decision == MOTION_MOVING) {
        motion_report(decision);
        g_filter.last_reported = decision;
        return;
    }
    g_filter.hold_ms = static_cast<u16>(g_filter.hold_ms + MOTION_POLL_MS);
    if (g_filter.hold_ms >= MOTION_STILL_HOLD_MS) {
        motion_report(decision);
        g_filter.last_reported = decision;
        g_filter.hold_ms = 0;
    }
}

}  // namespace

void accel_transfer(u32 reg, u8 *buffer, u32 length) {
    if (reg < REG_WINDOW_FIRST || reg - REG_WINDOW_FIRST + length > REG_WINDOW_BYTES) {
        fatal(reg, length, SYS_HERE());
    }
    std::memset(buffer, 0, length + 1);
    buffer[0] = static_cast<u8>(reg | CMD_READ_MULTI);
    spi_transfer(buffer, buffer, length + 1, SPI_DEV_ACCEL);
}

void accel_request_start(s16 *thresholds) {
    if (g_driver.state != ACCEL_IDLE) {
        return;
    }
    g_driver.state = ACCEL_START_REQUESTED;
    std::memcpy(thresholds, kThresholds.data(), sizeof kThresholds);
}

u32 accel_state(void) { return g_driver.state; }

void accel_settle_expiry(void) { msg_post_call(TASK_IO_HI, accel_settle_complete); }

u32 accel_read(s16 *xyz, u32 *sources) {
    switch (g_driver.state) {
    case ACCEL_IDLE:
        return ACCEL_NOT_REQUESTED;
    case ACCEL_SETTLING:
        return ACCEL_STARTING;
    case ACCEL_START_REQUESTED:
        for (const StartFrame &f : kStartFrames) {
            accel_write_frame(f);
        }
        if (g_driver.settle == nullptr) {
            g_driver.settle = tmr_create_callback(accel_settle_expiry);
        }
        if (g_driver.settle == nullptr) {
            g_driver.state = ACCEL_READY;
            return ACCEL_STARTING;
        }
        tmr_start(g_driver.settle, ACCEL_SETTLE_MS);
        g_driver.state = ACCEL_SETTLING;
        return ACCEL_STARTING;
    default:
        break;
    }
    const u32 n = accel_read_reg(REG_FIFO_STATUS) & FIFO_COUNT_MASK;
    if (n == 0) {
        return ACCEL_FIFO_EMPTY;
    }
    s32 sum[3] = {0, 0, 0};
    for (u32 i = 0; i < n; ++i) {
        u8 buffer[SAMPLE_BYTES + 1];
        accel_transfer(REG_DATAX0, buffer, SAMPLE_BYTES);
        for (u32 axis = 0; axis < 3; ++axis) {
            sum[axis] += le16(&buffer[1 + 2 * axis]);
        }
    }
    for (u32 axis = 0; axis < 3; ++axis) {
        xyz[axis] = static_cast<s16>(-(sum[axis] / static_cast<s32>(n)));
    }
    const u8 source = accel_read_reg(REG_INT_SOURCE);
    u32 word = 0;
    for (const SourceBit &b : kSourceBits) {
        if ((source >> b.reg_bit) & 1u) {
            word |= u32{1} << b.word_bit;
        }
    }
    *sources = word;
    return ACCEL_OK;
}

s16 motion_angle_threshold(u32 angle) {
    for (u32 i = 0; i < kThresholdAngles.size(); ++i) {
        if (kThresholdAngles[i] == angle) {
            return kThresholds[2 + i];
        }
    }
    return 0;
}

void motion_configure(const TaskMessage *message) {
    if (message->length < MOTION_CONFIGURE_BYTES) {
        evlog_record(MOTION_EVLOG_SHORT_MESSAGE, SYS_HERE(), message->length, message->id);
        return;
    }
    const u8 *body = reinterpret_cast<const u8 *>(message);
    u32 mode = 0;
    u16 id = 0;
    std::memcpy(&mode, body + 8, sizeof mode);
    std::memcpy(&id, body + 12, sizeof id);
    if (id == 0) {
        fatal(0, 0, SYS_HERE());
    }
    g_filter.mode = mode;
    g_filter.report_head = {static_cast<u16>(MOTION_REPORT_BYTES), id, MSG_KIND_INLINE};
    if (mode == MOTION_MODE_MOTION || mode == MOTION_MODE_TILT) {
        accel_request_start(g_filter.thresholds);
        g_filter.enabled = true;
        for (u32 i = 2; i < ACCEL_THRESHOLDS; ++i) {
            if (g_filter.thresholds[i] >= g_filter.thresholds[i - 1]) {
                fatal(i, static_cast<u32>(g_filter.thresholds[i]), SYS_HERE());
            }
        }
        if (g_filter.thresholds[7] <= g_filter.thresholds[0]) {
            fatal(7, static_cast<u32>(g_filter.thresholds[7]), SYS_HERE());
        }
        g_filter.tilt_threshold = motion_angle_threshold(body[14]);
        g_filter.upright_threshold = motion_angle_threshold(body[15]);
        g_filter.z_divisor = Z_DIVISOR_QUIET;
    }
    g_filter.write = 0;
    g_filter.fill = 0;
    std::memset(g_filter.history, 0, sizeof g_filter.history);
    g_filter.last_reported = 0;
    g_filter.xf = g_filter.yf = g_filter.zf = 0;
}

void motion_poll(void) {
    if (!g_filter.enabled) {
        return;
    }
    s16 xyz[3];
    u32 sources = 0;
    if (accel_read(xyz, &sources) != ACCEL_OK) {
        return;
    }
    if (g_filter.fill == 0) {
        // The first sample after a configuration starts the filter where the radio is: smoothing
        // up from 0 would make a radio at rest look like one swinging through 1 g.
        g_filter.xf = xyz[0];
        g_filter.yf = xyz[1];
        g_filter.zf = xyz[2];
    }
    if (g_filter.fill < HISTORY) {
        ++g_filter.fill;
    }
    g_filter.xf = static_cast<s16>(g_filter.xf - (g_filter.xf - xyz[0]) / 2);
    g_filter.yf = static_cast<s16>(g_filter.yf - (g_filter.yf - xyz[1]) / 2);
    g_filter.zf = static_cast<s16>(g_filter.zf - (g_filter.zf - xyz[2]) / g_filter.z_divisor);
    s16 *entry = g_filter.history[g_filter.write];
    entry[0] = g_filter.xf;
    entry[1] = g_filter.yf;
    entry[2] = g_filter.zf;
    s16 max[3] = {-512, -512, -512};
    s16 min[3] = {511, 511, 511};
    for (u32 i = 0; i < g_filter.fill; ++i) {
        for (u32 axis = 0; axis < 3; ++axis) {
            const s16 v = g_filter.history[i][axis];
            max[axis] = v > max[axis] ? v : max[axis];
            min[axis] = v < min[axis] ? v : min[axis];
        }
    }
    if (g_filter.mode == MOTION_MODE_MOTION) {
        motion_report_decision(motion_decide_motion(max, min));
    } else if (g_filter.mode == MOTION_MODE_TILT) {
        motion_report_decision(motion_decide_tilt(max, min));
    }
    g_filter.write = (g_filter.write + 1) % HISTORY;
}
