// api/api_core.cpp: the application interface's core.
//
// MINIMAL BODY until the core is built: api_start and the fan-out do nothing yet.
#include "api/api_core.h"

void api_start(void) {}
void api_core_init(u32) {}
bool api_is_started(void) { return false; }
void api_dispatch_event(const TaskMessage *) {}
void api_schedule_pump(void) {}
void api_respond_error(CoapMessage *, u32, const char *, ...) {}
void api_respond_coap_error(CoapMessage *, u32, const void *) {}
bool api_respond_payload(const CoapMessage *, CoapMessage *, const u8 *, u16) { return false; }
u32 api_site_id(const void *) { return 0; }
bool api_send_datagram(u8, const CoapPacket *) { return false; }
u32 api_get_bind_address(void) { return 0; }
u16 api_get_port(void) { return API_PORT; }
u32 api_socket_state(void) { return API_SOCKET_IDLE; }
void api_send_ui_request(u32, u32, u8) {}
bool api_match_first_word(const void *, const void *) { return false; }
bool api_match_byte_and_word(const void *, const void *) { return false; }
void api_core_test_reset(void) {}
u8 api_test_socket(void) { return 14; }
