// sockets/net_heap.cpp: the firmware's checked heap for the socket layer's files, which also see
// lwIP's heap functions of the same names (lwIP's own heap is lwIP's alone).
#include "hooks/heap.h"
#include "sockets/net_socket_internal.h"

void *net_heap_alloc(size_t size) { return mem_alloc(size); }
void net_heap_free(void *block) { mem_free(block); }
