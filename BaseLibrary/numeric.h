// BaseLibrary/numeric.h: calibration curves as piecewise-linear tables, integer division with
// rounding and a moving average over u16 samples.
//
// The board's processor has no floating-point unit: a table keeps each segment's slope and
// offset, so that an evaluation costs one search, one multiply and one add in software floating
// point.
//
// Calls: any context; the tables, samples and state are the caller's.
#pragma once
#include "platform/types.h"

// Event lines of a caller's mistakes (aux1, aux2).
enum : s32 {
    NUMERIC_EVLOG_PWL_POINTS = 14,             // a table built from fewer than 2 points (count, 0)
    NUMERIC_EVLOG_PWL_EVAL_EMPTY = 60,         // sys_pwl_eval without a table or entries (count, 0)
    NUMERIC_EVLOG_PWL_EVAL_SIGNED_EMPTY = 76,  // sys_pwl_eval_signed likewise (count, 0)
    NUMERIC_EVLOG_DIV_ZERO = 98,               // a signed division by 0 (low 32 bits of a, 0)
    NUMERIC_EVLOG_UDIV_ZERO = 127,             // an unsigned division by 0 (low 32 bits of a, 0)
    NUMERIC_EVLOG_AVERAGE_ARGUMENT = 144,      // no samples, no state or window 0 (state given, 0)
};

// One point of a table, and the segment from it to the next point; the last entry repeats the
// slope and offset of the one before it. A table has count >= 2 entries.
struct PwlEntry {
    u32 x;
    u32 y;
    float slope;
    float offset;
};
struct PwlEntrySigned {
    s32 x;
    s32 y;
    float slope;
    float offset;
};

// Fill table from count points: 1 when built; 0 (nothing built) when an x is smaller than the
// one before it (equal neighbours are accepted: their segment has slope 0) or count < 2.
int sys_pwl_build(u32 count, const u32 *xs, const u32 *ys, PwlEntry *table);
int sys_pwl_build_signed(u32 count, const s32 *xs, const s32 *ys, PwlEntrySigned *table);
// The value at x: the end segments extend beyond the first and last points. Negative values give
// 0 (unsigned), values beyond the result type give its limit; the rest truncate toward zero.
u32 sys_pwl_eval(u32 x, u32 count, const PwlEntry *table);
s32 sys_pwl_eval_signed(s32 x, u32 count, const PwlEntrySigned *table);

// a / b rounded half away from zero (signed) or half up (unsigned), exact for every operand. A
// divisor of 0 is recorded and gives 0; a quotient beyond the type gives its limit.
s32 sys_div_round(s32 a, s32 b);
s64 sys_div_round64(s64 a, s64 b);
u32 sys_udiv_round(u32 a, u32 b);
u64 sys_udiv_round64(u64 a, u64 b);

// A moving average over a window of window_size samples (the caller's array). The caller sets
// sample and calls sys_moving_average: the sample goes into the window; once the window has been
// filled, mean is the window's sum / window_size (before that it stays as it was).
struct MovingAverage {
    u16 sample;       // the new sample
    u16 index;        // the slot the next sample goes into
    u16 window_size;
    u8 filled;        // 1 once every slot holds a sample
    u16 mean;
};
void sys_moving_average(u16 *samples, MovingAverage *state);
