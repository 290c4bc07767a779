// api/api_groups.h: the resource groups of the application interface: the creation function each
// group's resources come from (called once by api_start, in the order below) and the event
// handlers of the groups that follow the radio's messages (called by api_dispatch_event).
//
// Calls: PERS task (11).
#pragma once
#include "runtime/message.h"

// Creation, in api_start's order.
void api_audio_create(void);
void api_io_create(void);
void api_notifications_create(void);
void api_voice_create(void);
void api_emerg_create(void);
void api_comms_create(void);
void api_launchers_create(void);
void api_location_create(void);
void api_swver_create(void);
void api_time_create(void);
void api_textmsg_create(void);
void api_statusmsg_create(void);
void api_serial_create(void);
void api_radio_create(void);
void api_network_create(void);
void api_bearer_create(void);
void api_ident_create(void);
void api_subscriptions_create(void);
void api_errrep_create(void);

// Event handlers (borrowed message), in api_dispatch_event's order; the error-reporting group's
// handler alone gets 7501 and 7550.
void api_notifications_event(const TaskMessage *message);
void api_textmsg_event(const TaskMessage *message);
void api_statusmsg_event(const TaskMessage *message);
void api_voice_event(const TaskMessage *message);
void api_emerg_event(const TaskMessage *message);
void api_comms_event(const TaskMessage *message);
void api_radio_event(const TaskMessage *message);
void api_network_event(const TaskMessage *message);
void api_bearer_event(const TaskMessage *message);
void api_ident_event(const TaskMessage *message);
void api_audio_event(const TaskMessage *message);
void api_time_event(const TaskMessage *message);
void api_errrep_event(const TaskMessage *message);
