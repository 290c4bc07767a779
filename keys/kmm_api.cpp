// keys/kmm_api.cpp
#include "keys/kmm_api.h"

#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"

void kmm_api_enter_kfd_mode(void) {
    kmm_open_kfd_link();
    kmm_session_open();
}
