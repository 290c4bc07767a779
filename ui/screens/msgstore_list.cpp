// ui/screens/msgstore_list.cpp
#include "ui/screens/msgstore_list.h"

#include "ui/screens/counted_list.h"

// MINIMAL BODY until the message store's lists are built: each view of the store shows as an
// empty list.
void *msgstore_list_create(const ListProvider **ops) {
    *ops = &COUNTED_LIST_EMPTY_OPS;
    return empty_list_create();
}
void *msgstore_list_create_1(const ListProvider **ops) { return msgstore_list_create(ops); }
void *msgstore_list_create_2(const ListProvider **ops) { return msgstore_list_create(ops); }
// MINIMAL BODY until the message store's status is built: nothing is unread.
u8 msg_unread_flag(void) { return 0; }
