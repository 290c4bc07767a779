// otap/transfer/otap_log.cpp: see otap_log.h.
#include "otap/transfer/otap_log.h"

// MINIMAL BODY until the OTAP transfer files are built: nothing is logged.

void otap_log_start(void) {}
void otap_log_stop(void) {}
void otap_log_print(u32, const char *, ...) {}
void otap_log_datagram(u32, const char *, const OtapBuffer *) {}
void otap_log_set_level(u32) {}
u32 otap_log_level(void) { return OTAP_LOG_LEVEL_NONE; }
OtapLog *otap_log_open(const char *, u32) { return nullptr; }
void otap_log_close(OtapLog *) {}
void otap_log_write(OtapLog *, u32, const char *, ...) {}
void otap_log_vwrite(OtapLog *, u32, const char *, va_list) {}
