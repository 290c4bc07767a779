// callctl/chan_seq.cpp
#include "callctl/chan_seq.h"

// MINIMAL BODY until the channel measurement sequencer is built: no sequence ever runs, a start
// is refused as if one were running.
u32 chan_seq_start(const ChanSeqConfig &, u16, const ChanSeqCandidate *, ChanSeqResult *,
                   ChanSeqResultFn, ChanSeqDoneFn, ChanSeqJudgeFn) {
    return CHAN_SEQ_ERR_RUNNING;
}
u32 chan_seq_modify(const ChanSeqModify &) { return 0; }
void chan_seq_stop_with(ChanSeqFinalFn) {}
void chan_seq_stop(u32) {}
u32 chan_is_change_active(void) { return 0; }
u32 chan_seq_is_stopping(void) { return 0; }
u32 chan_seq_is_measured(void) { return 0; }
u32 chan_seq_state(void) { return CHAN_SEQ_IDLE; }
s16 chan_seq_get_level(void) { return CHAN_SEQ_NO_LEVEL; }
void chan_seq_set_level(s16) {}
u32 chan_seq_get_result(void) { return 0; }
void chan_seq_set_result(u32) {}
s16 chan_seq_threshold_for_current(void) { return CHAN_SEQ_NO_LEVEL; }
u32 chan_seq_state_word(void) { return 0; }
void chan_seq_reset(void) {}
void chan_seq_on_level(s16) {}
void chan_seq_on_threshold(u8) {}
void chan_seq_on_timer(void) {}

namespace {
constexpr ScanTuneBlock kTuneDefault = {1, 1, 2, 1, 0, 0, 0, 0};
constexpr StagedSquelch kSqlDefault = {1, 0, 0, 0, 0, 0, 0, 0};
ScanTuneBlock g_tune = kTuneDefault;
StagedSquelch g_sql = kSqlDefault;
}  // namespace

// MINIMAL BODY until the staged load settings are built: kept, never taken over.
void chan_stage_tune_put(const ScanTuneBlock &block) { g_tune = block; }
void chan_stage_tune_defaults(void) { g_tune = kTuneDefault; }
void chan_take_tune_block(ScanTuneBlock *out) { *out = ScanTuneBlock{}; }
const ScanTuneBlock &chan_stage_tune_peek(void) { return g_tune; }
void chan_stage_sql_clear(void) { g_sql = StagedSquelch{}; }
void chan_stage_sql_reset(void) { g_sql = kSqlDefault; }
void chan_stage_sql_take(StagedSquelch *out) {
    *out = g_sql;
    g_sql = kSqlDefault;
}
void chan_stage_sql_put(const StagedSquelch &fields) { g_sql = fields; }
void chan_stage_sql_set_adjust(u8 adjust) { g_sql.adjust = adjust; }
void chan_stage_sql_set_override(u32 value) {
    g_sql.override_a_enable = 1;
    g_sql.override_a_value = value;
}
void chan_stage_sql_clear_override(void) { g_sql.override_a_enable = 0; }
const StagedSquelch &chan_stage_sql_peek(void) { return g_sql; }
