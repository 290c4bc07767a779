// location/locrep.cpp
#include "location/locrep.h"

// MINIMAL BODY until the report jobs are built: every job fails at once and the PDU is empty.
void locrep_job_result(LocrepJobHandle, u32) {}
void locrep_set_environment(const LocrepEnvironment &) {}
u8 locrep_request_report(LocrepCompletionFn done, u32, u8, u8, const char *) {
    if (done != nullptr) {
        done(0);
    }
    return 0;
}
u8 locrep_start_job(LocrepCompletionFn done, LocrepBuilderFn, u32 kind, u8 long_form, u8 custom,
                    const char *header) {
    return locrep_request_report(done, kind, long_form, custom, header);
}
void locrep_build_air_report(const GpsFix *, LocrepJobHandle, u32, u8, u8, const char *) {}
void locrep_handle_message(const TaskMessage *) {}
u32 locrep_service_kind(u32) { return 4; }
void locrep_build_report_pdu(const GpsFix *, u8 *, u16 *length, u16) { *length = 0; }
void locrep_build_report_pdu_long(const GpsFix *, u8 *, u16 *length, u16) { *length = 0; }
const GpsFix &locrep_last_fix(void) {
    static GpsFix fix{};
    return fix;
}
u32 locrep_unit_number(u16) { return 0; }
u8 locrep_report_channel_select(u16, u16 *) { return 0; }
u8 locrep_on_request_pdu(const u8 *, u16, u32, u32) { return 0; }
void locrep_jobs_init(void) {}
const char *locrep_report_header(void) { return ""; }
u16 locrep_report_channel(u8 *none) {
    *none = 1;
    return LOCREP_NO_CHANNEL;
}
u16 locrep_timing(void) { return 500; }
u32 locrep_answer_delay(void) { return 0; }
u32 locrep_sentence_timeout(void) { return 20000; }
u8 locrep_no_job_kind(void) { return 1; }
u8 locrep_service_enabled(void) { return 0; }
u8 locrep_sentence_option(void) { return 0; }
u8 locrep_option_14516(void) { return 0; }
u8 locrep_option_enabled(void) { return 0; }
LocrepSlotView locrep_slot_view(u32) { return {}; }
void locrep_reset_for_tests(void) {}
