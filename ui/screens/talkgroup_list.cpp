// ui/screens/talkgroup_list.cpp
#include "ui/screens/talkgroup_list.h"

namespace {
TalkgroupSourceGetter g_get_record;
TalkgroupSourceGetter g_get_list;
}  // namespace

void talkgroup_sources_register(TalkgroupSourceGetter get_record, TalkgroupSourceGetter get_list) {
    g_get_record = get_record;
    g_get_list = get_list;
}

u16 talkgroup_sources_record(void) { return g_get_record != nullptr ? g_get_record() : 0; }
u16 talkgroup_sources_list(void) { return g_get_list != nullptr ? g_get_list() : 0; }
bool talkgroup_sources_registered(void) { return g_get_list != nullptr; }
