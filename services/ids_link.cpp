// services/ids_link.cpp
// MINIMAL BODY until the identity services' trunked link handling is built (the link timer, the
// registration fields of a network, the channel and link notices): the notices change nothing.
#include "services/ids_link.h"

void ids_link_timer_restart(void) {}
void ids_trunk_channel_changed(u16 channel) { (void)channel; }
void ids_trunk_link_notice(void) {}
void ids_read_registration_fields(u16 network) { (void)network; }
