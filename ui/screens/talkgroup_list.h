// ui/screens/talkgroup_list.h: the sources of the talkgroup list: the radio services register,
// once at start, the getters of the selected talkgroup record and of its talkgroup list; the
// list opens on that record in that list. A getter not registered counts as 0 (an empty,
// unpositioned list).
//
// Calls: the registration from the PERS task at start; the values from the PERS task.
#pragma once
#include "platform/types.h"

using TalkgroupSourceGetter = u16 (*)(void);

void talkgroup_sources_register(TalkgroupSourceGetter get_record, TalkgroupSourceGetter get_list);
// The selected talkgroup record and its talkgroup list, 0 when no getter is registered.
u16 talkgroup_sources_record(void);
u16 talkgroup_sources_list(void);
// Whether the list getter is registered (an unregistered one gives an empty list).
bool talkgroup_sources_registered(void);
