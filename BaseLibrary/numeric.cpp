// BaseLibrary/numeric.cpp
#include "BaseLibrary/numeric.h"

#include <climits>
#include <cmath>

#include "hooks/evlog.h"

// ---- Piecewise-linear tables ----------------------------------------------------------------

template <typename Entry, typename T>
static int pwl_build(u32 count, const T *xs, const T *ys, Entry *table, const void *caller) {
    if (count < 2) {
        evlog_record(NUMERIC_EVLOG_PWL_POINTS, caller, count, 0);
        return 0;
    }
    for (u32 i = 1; i < count; ++i) {
        if (xs[i] < xs[i - 1]) {
            return 0;
        }
    }
    for (u32 i = 0; i + 1 < count; ++i) {
        const float x0 = static_cast<float>(xs[i]), x1 = static_cast<float>(xs[i + 1]);
        const float y0 = static_cast<float>(ys[i]), y1 = static_cast<float>(ys[i + 1]);
        // Equal neighbours make a step: the segment between them holds y[i].
        const float slope = xs[i + 1] == xs[i] ? 0.0f : (y1 - y0) / (x1 - x0);
        table[i] = {xs[i], ys[i], slope, y0 - x0 * slope};
    }
    table[count - 1] = {xs[count - 1], ys[count - 1], table[count - 2].slope,
                        table[count - 2].offset};
    return 1;
}

int sys_pwl_build(u32 count, const u32 *xs, const u32 *ys, PwlEntry *table) {
    return pwl_build(count, xs, ys, table, __builtin_return_address(0));
}

int sys_pwl_build_signed(u32 count, const s32 *xs, const s32 *ys, PwlEntrySigned *table) {
    return pwl_build(count, xs, ys, table, __builtin_return_address(0));
}

// The entry whose slope and offset hold at x.
template <typename Entry, typename T>
static const Entry &pwl_segment(T x, u32 count, const Entry *table) {
    if (x <= table[0].x) {
        return table[0];
    }
    if (x >= table[count - 1].x) {
        return table[count - 1];
    }
    u32 i = 0;
    while (!(table[i].x <= x && x <= table[i + 1].x)) {
        ++i;
    }
    return table[i];
}

u32 sys_pwl_eval(u32 x, u32 count, const PwlEntry *table) {
    if (table == nullptr || count == 0) {
        evlog_record(NUMERIC_EVLOG_PWL_EVAL_EMPTY, __builtin_return_address(0), count, 0);
        return 0;
    }
    const PwlEntry &e = pwl_segment(x, count, table);
    const float y = static_cast<float>(x) * e.slope + e.offset;
    if (!(y >= 0.0f)) {
        return 0;  // negative, or not a number
    }
    if (y >= 4294967296.0f) {
        return UINT32_MAX;
    }
    return static_cast<u32>(y);
}

s32 sys_pwl_eval_signed(s32 x, u32 count, const PwlEntrySigned *table) {
    if (table == nullptr || count == 0) {
        evlog_record(NUMERIC_EVLOG_PWL_EVAL_SIGNED_EMPTY, __builtin_return_address(0), count, 0);
        return 0;
    }
    const PwlEntrySigned &e = pwl_segment(x, count, table);
    const float y = static_cast<float>(x) * e.slope + e.offset;
    if (std::isnan(y)) {
        return 0;
    }
    if (y >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (y <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<s32>(y);
}

// ---- Rounding division ----------------------------------------------------------------------

// Magnitudes in u64 keep every case exact: |remainder| < |b| <= 2^63, so 2 x |remainder| fits.
static s64 div_round_signed(s64 a, s64 b, s64 lo, s64 hi, const void *caller) {
    if (b == 0) {
        evlog_record(NUMERIC_EVLOG_DIV_ZERO, caller, static_cast<u32>(a), 0);
        return 0;
    }
    const bool negative = (a < 0) != (b < 0);
    const u64 ua = a < 0 ? 0 - static_cast<u64>(a) : static_cast<u64>(a);
    const u64 ub = b < 0 ? 0 - static_cast<u64>(b) : static_cast<u64>(b);
    u64 q = ua / ub;
    const u64 r = ua % ub;
    if (r >= ub - r) {  // 2 x remainder >= divisor: away from zero
        ++q;
    }
    if (negative) {
        const u64 limit = 0 - static_cast<u64>(lo);
        return q >= limit ? lo : -static_cast<s64>(q);
    }
    return q >= static_cast<u64>(hi) ? hi : static_cast<s64>(q);
}

s32 sys_div_round(s32 a, s32 b) {
    return static_cast<s32>(div_round_signed(a, b, INT32_MIN, INT32_MAX, __builtin_return_address(0)));
}

s64 sys_div_round64(s64 a, s64 b) {
    return div_round_signed(a, b, INT64_MIN, INT64_MAX, __builtin_return_address(0));
}

// Never beyond a: the quotient only rounds up when b >= 2.
static u64 div_round_unsigned(u64 a, u64 b, const void *caller) {
    if (b == 0) {
        evlog_record(NUMERIC_EVLOG_UDIV_ZERO, caller, static_cast<u32>(a), 0);
        return 0;
    }
    const u64 q = a / b, r = a % b;
    return r >= b - r && r != 0 ? q + 1 : q;
}

u32 sys_udiv_round(u32 a, u32 b) {
    return static_cast<u32>(div_round_unsigned(a, b, __builtin_return_address(0)));
}

u64 sys_udiv_round64(u64 a, u64 b) { return div_round_unsigned(a, b, __builtin_return_address(0)); }

// ---- Moving average -------------------------------------------------------------------------

void sys_moving_average(u16 *samples, MovingAverage *state) {
    if (samples == nullptr || state == nullptr || state->window_size == 0) {
        evlog_record(NUMERIC_EVLOG_AVERAGE_ARGUMENT, __builtin_return_address(0), state != nullptr,
                     0);
        return;
    }
    if (state->index >= state->window_size) {
        state->index = 0;
    }
    samples[state->index] = state->sample;
    if (!state->filled && state->index == state->window_size - 1) {
        state->filled = 1;
    }
    if (state->filled) {
        u32 sum = 0;
        for (u32 i = 0; i < state->window_size; ++i) {
            sum += samples[i];
        }
        state->mean = static_cast<u16>(sum / state->window_size);
    }
    state->index = static_cast<u16>(state->index + 1 == state->window_size ? 0 : state->index + 1);
}
