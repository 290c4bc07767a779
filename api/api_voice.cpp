// api/api_voice.cpp: the voice group's creation and event hook.
#include "api/api_groups.h"
#include "api/api_voice.h"

// MINIMAL BODY until the voice sessions are built: the group has its talk resources only (no
// sessions, no "voice/v0/sessions/active", no dialler, no voice-activity observer).
void api_voice_create(void) { api_voice_talk_create(); }

// MINIMAL BODY until the voice sessions are built: only the talk state follows the radio.
void api_voice_event(const TaskMessage *message) { api_voice_talk_event(message); }
