// keys/kmm_tables.cpp: the key-management session's tables by message id.
#include "keys/kmm_tables.h"

// MINIMAL BODY until the tables are built: every id is refused.
u8 kmm_screen_id(u8) { return KMM_SCREEN_REFUSE; }
u8 kmm_answer_id(u8) { return 0; }
KmmResponder kmm_responder(u8) { return nullptr; }
u8 kmm_send_mode(u8) { return 0; }
u8 kmm_required_response_kind(u8, u8) { return 0x80; }
bool kmm_id_requires_message_number(u8) { return true; }
bool kmm_id_requires_mac(u8) { return false; }
