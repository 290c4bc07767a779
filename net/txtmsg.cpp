// net/txtmsg.cpp
#include "net/txtmsg.h"

#include <cstring>
#include <initializer_list>

namespace {

u32 none(u32 size, char *text, u32 *length, u32 *source, u32 *destination, u8 *group, u8 *flag,
         u16 *field, u32 *time, u16 *id) {
    if (text != nullptr && size != 0) {
        std::memset(text, 0, size);
    }
    for (u32 *p : {length, source, destination, time}) {
        if (p != nullptr) {
            *p = 0;
        }
    }
    for (u8 *p : {group, flag}) {
        if (p != nullptr) {
            *p = 0;
        }
    }
    if (field != nullptr) {
        *field = 0xFFFF;
    }
    if (id != nullptr) {
        *id = 0;
    }
    return 0;
}

}  // namespace

// MINIMAL BODY until the text message lists are built: the received list is empty.
u16 txtmsg_received_count(void) { return 0; }
// MINIMAL BODY until the text message lists are built: the sent list is empty.
u16 txtmsg_sent_count(void) { return 0; }
// MINIMAL BODY until the text message lists are built: no record.
u32 txtmsg_read_received(u16, u32 size, char *text, u32 *length, u32 *source, u32 *destination,
                         u8 *group, u8 *flag, u16 *field, u32 *time, u16 *id) {
    return none(size, text, length, source, destination, group, flag, field, time, id);
}
// MINIMAL BODY until the text message lists are built: no record.
u32 txtmsg_read_sent(u16, u32 size, char *text, u32 *length, u32 *source, u32 *destination,
                     u8 *group, u8 *flag, u16 *field, u32 *time, u16 *id) {
    return none(size, text, length, source, destination, group, flag, field, time, id);
}
