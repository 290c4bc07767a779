// ui/screens/msgstore_list.h: the message store's lists (list kinds 40, 53 and 54), one per view
// of the store's slots.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"
#include "ui/screens/list_view.h"

// Each builds the provider of its kind and gives its operations in *ops.
void *msgstore_list_create(const ListProvider **ops);    // kind 40, view 0
void *msgstore_list_create_1(const ListProvider **ops);  // kind 53, view 1
void *msgstore_list_create_2(const ListProvider **ops);  // kind 54, view 2
u8 msg_unread_flag(void);  // 1 while a received message is unread
