// ports/netser.cpp
#include "ports/netser.h"

#include <cstring>

#include "sockets/net_socket.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

enum : u32 {
    NETDEV_CONSTRUCTED = 0,
    NETDEV_OPENING = 1,
    NETDEV_BINDING = 2,
    NETDEV_LISTENING = 3,  // TCP
    NETDEV_READY = 4,      // TCP: connected; UDP: bound
    NETDEV_DROPPING = 5,   // TCP: the connection's close is under way, still listening
    NETDEV_CLOSING = 6,
    NETDEV_DESTROYED = 7,
};

// The transmit ring: capacity = storage size - 1. Used under the scheduler lock.
struct TxRing {
    u8 *storage;
    u16 size;
    u16 read;
    u16 write;

    void init(u16 capacity) {
        size = static_cast<u16>(capacity + 1);
        storage = static_cast<u8 *>(mem_calloc(size, 1));
        read = write = 0;
    }
    void release() {
        mem_free(storage);
        storage = nullptr;
    }
    u16 used() const { return static_cast<u16>((write - read + size) % size); }
    u16 free_space() const { return static_cast<u16>(size - used() - 1); }
    void clear() { read = write = 0; }
    void pop(u16 n) {
        if (n > used()) {
            fatal(n, used(), SYS_HERE());
        }
        read = static_cast<u16>((read + n) % size);
    }
    // Pushes len bytes (space checked by the caller) and returns the one or two contiguous
    // pieces they occupy; the second may be empty.
    struct Span {
        const u8 *data;
        u16 len;
    };
    void write_spans(const u8 *data, u16 len, Span spans[2]) {
        const u16 first = static_cast<u16>(len < size - write ? len : size - write);
        std::memcpy(storage + write, data, first);
        std::memcpy(storage, data + first, len - first);
        spans[0] = {storage + write, first};
        spans[1] = {storage, static_cast<u16>(len - first)};
        write = static_cast<u16>((write + len) % size);
    }
};

}  // namespace

// A connection accepted by a listening socket, as the device handles it in PERS: the socket
// layer's accept event with the remote end read from the new socket in task 10.
struct NetAcceptEvent {
    u8 listening;
    u8 socket;
    u32 failed;             // 0 = accepted; non-zero: the new socket had no remote end
    u32 remote_address;
    u16 remote_port;
};

// The device classes. The handle lies right behind the table pointer; the forwarding slots of
// kNetDevOps step back from the handle to the object.
class NetSerialDevice : public PortHandle {
  public:
    static void *operator new(size_t size) { return mem_new(size); }
    static void operator delete(void *p, size_t size) { mem_delete_sized(p, size); }

    NetSerialDevice(u32 key_, u32 kind_, u32 address_, u16 ip_port_);
    NetSerialDevice(const NetSerialDevice &) = delete;
    NetSerialDevice &operator=(const NetSerialDevice &) = delete;

    virtual bool owns_socket(u8 s) const = 0;
    virtual void close() = 0;
    virtual ~NetSerialDevice();
    virtual void on_opened(u8 socket, u32 failed);
    virtual void on_bound(u32 failed) = 0;
    virtual void on_accepted(const NetAcceptEvent &e) = 0;
    virtual void on_received(NetBuf *buffer, u32 address, u16 port);
    virtual void on_sendto_done(u8 socket, u32 failed) = 0;
    virtual void on_status(u32 code) = 0;
    virtual void on_sent(u16 count) = 0;
    virtual void on_error(u32 code) = 0;
    virtual void on_closed(u8 socket) = 0;
    virtual u16 rx_available();
    virtual void discard_rx();
    virtual void cancel_rx_notify();
    virtual void notify_rx(u16 threshold, u16 timeout_ms, PortNotifyFn cb);
    virtual u16 read(u8 *buf, u16 len);
    virtual u16 tx_space();
    virtual u16 write(const u8 *data, u16 len) = 0;
    virtual void notify_tx(u16 level, PortNotifyFn cb);
    // The sockets went with the registry's client (the network self-test): none is held now.
    virtual void forget_sockets() = 0;

    void open();
    void update_rx_trigger() { port_trigger_set(&rx_trigger, rx_available()); }
    void update_tx_trigger() { port_trigger_set(&tx_trigger, tx_space()); }
    bool peer_allowed(u32 from_address, u16 from_port) const {
        return allowed_address == 0 ||
               (from_address == allowed_address && (allowed_port == 0 || from_port == allowed_port));
    }

    u32 state = NETDEV_CONSTRUCTED;
    u32 key;
    u32 address;
    u32 ip_port;
    u32 kind;
    NetBuf *received = nullptr;
    u16 read_offset = 0;
    LevelTrigger rx_trigger{};
    TxRing tx_ring{};
    LevelTrigger tx_trigger{};
    void (*closed_callback)(NetSerialDevice *d);
    u32 allowed_address = 0;  // 0: any peer
    u16 allowed_port = 0;     // 0: any port of the allowed address
};

namespace {

class TcpServerDevice final : public NetSerialDevice {
  public:
    using NetSerialDevice::NetSerialDevice;
    bool owns_socket(u8 s) const override { return s == listening || s == connection; }
    void forget_sockets() override { listening = connection = NET_SOCKET_NONE; }
    void close() override;
    ~TcpServerDevice() override = default;
    void on_opened(u8 socket, u32 failed) override;
    void on_bound(u32 failed) override;
    void on_accepted(const NetAcceptEvent &e) override;
    void on_received(NetBuf *buffer, u32 from_address, u16 from_port) override;
    void on_sendto_done(u8 socket, u32 failed) override;
    void on_status(u32 code) override;
    void on_sent(u16 count) override;
    void on_error(u32 code) override;
    void on_closed(u8 socket) override;
    u16 read(u8 *buf, u16 len) override;
    u16 write(const u8 *data, u16 len) override;

  private:
    void drop_connection();
    void refuse(u8 socket, s32 line, u32 aux1, u32 aux2);
    u8 listening = NET_SOCKET_NONE;
    u8 connection = NET_SOCKET_NONE;
};

class UdpDevice final : public NetSerialDevice {
  public:
    using NetSerialDevice::NetSerialDevice;
    bool owns_socket(u8 s) const override { return s == socket_; }
    void forget_sockets() override { socket_ = NET_SOCKET_NONE; }
    void close() override;
    ~UdpDevice() override = default;
    void on_opened(u8 socket, u32 failed) override;
    void on_bound(u32 failed) override;
    void on_accepted(const NetAcceptEvent &e) override { fatal(0, 0, SYS_HERE()); }
    void on_received(NetBuf *buffer, u32 from_address, u16 from_port) override;
    void on_sendto_done(u8 socket, u32 failed) override {}
    void on_status(u32 code) override;
    void on_sent(u16 count) override;
    void on_error(u32 code) override;
    void on_closed(u8 socket) override;
    u16 tx_space() override;
    u16 write(const u8 *data, u16 len) override;

  private:
    bool destination(u32 *to_address, u16 *to_port) const;
    u8 socket_ = NET_SOCKET_NONE;
    u32 peer_address = 0;
    u16 peer_port = 0;
};

struct NetDeviceRegistry {
    u32 valid;
    u8 client;
    NetSerialDevice **begin;
    NetSerialDevice **end;
    NetSerialDevice **capacity_end;
};
NetDeviceRegistry *g_registry;

NetSerialDevice *device_of(PortHandle *h) { return static_cast<NetSerialDevice *>(h); }

void netdev_remove(NetSerialDevice *d);
void netdev_close_done(const NetSocketEvent *e);

}  // namespace

// ---------------------------------------------------------------------------------------------
// The base.

NetSerialDevice::NetSerialDevice(u32 key_, u32 kind_, u32 address_, u16 ip_port_)
    : key(key_), address(address_), ip_port(ip_port_), kind(kind_), closed_callback(netdev_remove) {
    port_trigger_init(&rx_trigger, 0);
    tx_ring.init(NETDEV_TX_RING_BYTES);
    port_trigger_init(&tx_trigger, NETDEV_TX_RING_BYTES);
}

NetSerialDevice::~NetSerialDevice() {
    state = NETDEV_DESTROYED;
    port_trigger_destroy(&rx_trigger);
    port_trigger_destroy(&tx_trigger);
    tx_ring.release();
    net_buf_free(received);
    received = nullptr;
    magic = 0;  // a handle kept by someone is dead now
}

void NetSerialDevice::open() {
    state = NETDEV_OPENING;
    const NetOpenRequest r = {g_registry->client, static_cast<u8>(key), kind};
    net_socket_open(&r);
}

// A device closed while its open was pending closes the socket now; its completion removes the
// device. Subclasses store the socket before calling this: the device may be gone on return.
void NetSerialDevice::on_opened(u8 socket, u32 failed) {
    if (state != NETDEV_OPENING) {
        if (socket == NET_SOCKET_NONE) {
            closed_callback(this);
        } else {
            net_socket_close_notify(socket, netdev_close_done);
        }
        return;
    }
    if (failed != 0) {
        fatal(0, 0, SYS_HERE());
    }
    const NetAddressRequest r = {socket, address, static_cast<u16>(ip_port)};
    net_socket_bind(&r);
    state = NETDEV_BINDING;
}

void NetSerialDevice::on_received(NetBuf *buffer, u32 from_address, u16 from_port) {
    const u16 len = net_buf_len(buffer);
    if (len == 0) {
        net_buf_free(buffer);
        return;
    }
    {
        KSchedGuard guard;
        const u32 held = received != nullptr ? net_buf_len(received) - read_offset : 0;
        if (held + len > NETDEV_RX_HELD_MAX) {
            net_buf_free(buffer);
            evlog_record(NETDEV_EVLOG_RX_FULL, SYS_HERE(), len, key);
            return;
        }
        if (received == nullptr) {
            if (read_offset != 0) {
                fatal(read_offset, 0, SYS_HERE());
            }
            received = buffer;
        } else {
            net_buf_cat(received, buffer);
        }
    }
    update_rx_trigger();
}

u16 NetSerialDevice::rx_available() {
    KSchedGuard guard;
    if (received == nullptr) {
        return 0;
    }
    const u16 len = net_buf_len(received);
    if (len < read_offset) {
        fatal(len, read_offset, SYS_HERE());
    }
    return static_cast<u16>(len - read_offset);
}

void NetSerialDevice::discard_rx() {
    KSchedGuard guard;
    net_buf_free(received);
    received = nullptr;
    read_offset = 0;
}

void NetSerialDevice::cancel_rx_notify() { port_trigger_cancel(&rx_trigger); }

void NetSerialDevice::notify_rx(u16 threshold, u16 timeout_ms, PortNotifyFn cb) {
    if (threshold == 0) {
        fatal(0, 0, SYS_HERE());
    }
    port_trigger_cancel(&rx_trigger);
    update_rx_trigger();
    port_trigger_arm(&rx_trigger, cb, timeout_ms, threshold, key);
}

u16 NetSerialDevice::read(u8 *buf, u16 len) {
    if (len == 0) {
        fatal(0, 0, SYS_HERE());
    }
    if (state != NETDEV_LISTENING && state != NETDEV_READY && state != NETDEV_DROPPING) {
        return 0;
    }
    KSchedGuard guard;  // PERS appends and an accepted client discards while this reads
    const u16 avail = rx_available();
    const u16 n = avail < len ? avail : len;
    if (n > 0) {
        net_buf_consume(&received, buf, n, &read_offset);
    }
    return n;
}

u16 NetSerialDevice::tx_space() {
    if (state < NETDEV_READY) {
        return 0;
    }
    if (state > NETDEV_READY) {
        return NETDEV_TX_RING_BYTES;
    }
    KSchedGuard guard;
    return tx_ring.free_space();
}

void NetSerialDevice::notify_tx(u16 level, PortNotifyFn cb) {
    if (level == 0) {
        fatal(0, 0, SYS_HERE());
    }
    port_trigger_cancel(&tx_trigger);
    update_tx_trigger();
    port_trigger_arm(&tx_trigger, cb, 0, level, key);
}

// ---------------------------------------------------------------------------------------------
// TCP server.

void TcpServerDevice::on_opened(u8 socket, u32 failed) {
    listening = socket;
    NetSerialDevice::on_opened(socket, failed);
}

void TcpServerDevice::on_bound(u32 failed) {
    if (state != NETDEV_BINDING) {
        return;
    }
    if (failed != 0) {
        fatal(0, 0, SYS_HERE());
    }
    net_socket_listen(listening);
    state = NETDEV_LISTENING;
}

// Closes a client the device will not serve; its socket never reaches the device again.
void TcpServerDevice::refuse(u8 socket, s32 line, u32 aux1, u32 aux2) {
    net_socket_close(socket);
    evlog_record(line, SYS_HERE(), aux1, aux2);
}

void TcpServerDevice::on_accepted(const NetAcceptEvent &e) {
    if (state == NETDEV_CLOSING) {
        if (e.failed == 0) {
            connection = e.socket;
            net_socket_close_notify(connection, netdev_close_done);
        }
        return;
    }
    if (state < NETDEV_LISTENING || state > NETDEV_DROPPING) {
        fatal(0, 0, SYS_HERE());
    }
    if (e.failed != 0 || e.listening != listening) {
        fatal(0, 0, SYS_HERE());
    }
    if (!peer_allowed(e.remote_address, e.remote_port)) {
        refuse(e.socket, NETDEV_EVLOG_PEER_REFUSED, e.remote_address, e.remote_port);
        return;
    }
    // One client at a time, and the newest is served: a terminal whose connection died without
    // a close gets back in. A connected client's socket is closed at once; one whose close is
    // under way finishes it unseen (its completion finds no device).
    if (state == NETDEV_READY && connection != e.socket) {
        net_socket_close(connection);
    }
    if (state != NETDEV_LISTENING) {
        evlog_record(NETDEV_EVLOG_CLIENT_REPLACED, SYS_HERE(), key, connection);
    }
    connection = e.socket;
    discard_rx();
    {
        KSchedGuard guard;
        tx_ring.clear();
    }
    state = NETDEV_READY;
    update_tx_trigger();
}

void TcpServerDevice::drop_connection() {
    if (state != NETDEV_READY) {
        return;  // dropping already, or closing
    }
    net_socket_close_notify(connection, netdev_close_done);
    state = NETDEV_DROPPING;
    update_tx_trigger();  // writes are taken (and dropped) from now on
}

void TcpServerDevice::on_received(NetBuf *buffer, u32 from_address, u16 from_port) {
    if (buffer == nullptr) {  // the peer closed
        drop_connection();
        return;
    }
    NetSerialDevice::on_received(buffer, from_address, from_port);
}

void TcpServerDevice::on_sendto_done(u8 socket, u32 failed) {
    if (failed != 0) {
        fatal(0, 0, SYS_HERE());
    }
}

void TcpServerDevice::on_status(u32 code) {
    switch (code) {
        case 0:
        case 4:
        case 5:
            return;
        case NET_ERR_NOT_CONNECTED:
            if (state < NETDEV_READY) {
                fatal(0, 0, SYS_HERE());
            }
            drop_connection();
            return;
        default:
            evlog_record(NETDEV_EVLOG_STATUS_CODE, SYS_HERE(), code, key);
            return;
    }
}

void TcpServerDevice::on_sent(u16 count) {
    {
        KSchedGuard guard;
        tx_ring.pop(count);
    }
    update_tx_trigger();
}

void TcpServerDevice::on_error(u32 code) {
    switch (code) {
        case 0:
            return;
        case NET_ERR_ABORTED:
        case NET_ERR_RESET:
        case NET_ERR_CLOSED:
            drop_connection();
            return;
        default:
            evlog_record(NETDEV_EVLOG_ERROR_CODE, SYS_HERE(), code, key);
            return;
    }
}

void TcpServerDevice::on_closed(u8 socket) {
    if (state == NETDEV_DROPPING) {
        if (socket != connection) {
            fatal(0, 0, SYS_HERE());
        }
        connection = NET_SOCKET_NONE;
        state = NETDEV_LISTENING;
        return;
    }
    if (state != NETDEV_CLOSING) {
        fatal(0, 0, SYS_HERE());
    }
    if (socket == listening) {
        if (connection == NET_SOCKET_NONE) {
            closed_callback(this);  // the device is gone
            return;
        }
        listening = NET_SOCKET_NONE;
    } else if (socket == connection) {
        if (listening == NET_SOCKET_NONE) {
            closed_callback(this);
            return;
        }
        connection = NET_SOCKET_NONE;
    }
}

void TcpServerDevice::close() {
    const u32 former = state;
    state = NETDEV_CLOSING;
    switch (former) {
        case NETDEV_READY:
            net_socket_close_notify(connection, netdev_close_done);
            net_socket_close_notify(listening, netdev_close_done);
            break;
        case NETDEV_BINDING:
        case NETDEV_LISTENING:
        case NETDEV_DROPPING:
            net_socket_close_notify(listening, netdev_close_done);
            break;
        default:
            break;  // 0 and 1: the open result closes its socket; 6: under way
    }
}

u16 TcpServerDevice::read(u8 *buf, u16 len) {
    const u16 n = NetSerialDevice::read(buf, len);
    if (n > 0 && state == NETDEV_READY) {
        const NetRecvedRequest r = {connection, n};
        net_socket_recved(&r);
    }
    return n;
}

u16 TcpServerDevice::write(const u8 *data, u16 len) {
    if (state != NETDEV_READY) {
        return len;  // no client: the bytes go nowhere, as on an unplugged line
    }
    TxRing::Span spans[2];
    {
        KSchedGuard guard;
        if (tx_ring.free_space() < len) {
            return 0;
        }
        tx_ring.write_spans(data, len, spans);
    }
    for (const TxRing::Span &s : spans) {
        if (s.len != 0) {
            net_socket_write(connection, s.data, s.len);
        }
    }
    return len;
}

// ---------------------------------------------------------------------------------------------
// UDP.

void UdpDevice::on_opened(u8 socket, u32 failed) {
    socket_ = socket;
    NetSerialDevice::on_opened(socket, failed);
}

void UdpDevice::on_bound(u32 failed) {
    if (state == NETDEV_CLOSING) {
        return;
    }
    if (state != NETDEV_BINDING || failed != 0) {
        fatal(0, 0, SYS_HERE());
    }
    state = NETDEV_READY;
    update_tx_trigger();
}

void UdpDevice::on_received(NetBuf *buffer, u32 from_address, u16 from_port) {
    if (!peer_allowed(from_address, from_port)) {
        net_buf_free(buffer);
        evlog_record(NETDEV_EVLOG_PEER_REFUSED, SYS_HERE(), from_address, from_port);
        return;
    }
    peer_address = from_address;
    peer_port = from_port;
    NetSerialDevice::on_received(buffer, from_address, from_port);
    update_tx_trigger();  // the first datagram gives a writer someone to answer
}

void UdpDevice::on_status(u32 code) {
    if (code != 0) {
        evlog_record(NETDEV_EVLOG_STATUS_CODE, SYS_HERE(), code, key);
    }
}

void UdpDevice::on_sent(u16 count) {
    if (count == 0) {
        fatal(0, 0, SYS_HERE());
    }
}

void UdpDevice::on_error(u32 code) {
    if (code != 0) {
        evlog_record(NETDEV_EVLOG_ERROR_CODE, SYS_HERE(), code, key);
    }
}

void UdpDevice::on_closed(u8 socket) {
    if (state != NETDEV_CLOSING) {
        fatal(0, 0, SYS_HERE());
    }
    closed_callback(this);
}

void UdpDevice::close() {
    if (state == NETDEV_BINDING || state == NETDEV_READY) {
        net_socket_close_notify(socket_, netdev_close_done);
    }
    state = NETDEV_CLOSING;
}

// Where a write goes: the bound network's broadcast address, the peer set, or the sender of
// the last datagram. False while there is nobody to send to.
bool UdpDevice::destination(u32 *to_address, u16 *to_port) const {
    *to_address = peer_address;
    *to_port = peer_port;
    if (kind == NETDEV_KIND_UDP_BROADCAST) {
        *to_address = (address & 0xFFFFFF00u) | 0xFFu;
        *to_port = static_cast<u16>(ip_port);
    } else if (allowed_address != 0) {
        *to_address = allowed_address;
        *to_port = allowed_port != 0 ? allowed_port : peer_port;
    }
    return *to_address != 0 && *to_port != 0;
}

// Room only while a write would be sent: a writer that waits for room waits for a destination.
u16 UdpDevice::tx_space() {
    u32 to_address = 0;
    u16 to_port = 0;
    if (state != NETDEV_READY || !destination(&to_address, &to_port)) {
        return 0;
    }
    return NetSerialDevice::tx_space();
}

u16 UdpDevice::write(const u8 *data, u16 len) {
    if (state != NETDEV_READY) {
        return 0;
    }
    u32 to_address = 0;
    u16 to_port = 0;
    if (!destination(&to_address, &to_port)) {
        return 0;  // nobody to answer yet
    }
    NetBuf *b = net_buf_alloc(len);
    if (b == nullptr) {
        evlog_record(NETDEV_EVLOG_TX_NO_BUFFER, SYS_HERE(), len, key);
        return 0;
    }
    const u16 copied = net_buf_copy_in(b, data, len);
    if (copied != len) {
        fatal(copied, len, SYS_HERE());
    }
    const NetSendToRequest r = {socket_, b, to_address, to_port};
    net_socket_sendto(&r);
    return len;
}

// ---------------------------------------------------------------------------------------------
// The shared port operations.

namespace {

u16 op_rx_available(PortHandle *h) { return device_of(h)->rx_available(); }
u16 op_tx_space(PortHandle *h) { return device_of(h)->tx_space(); }
void op_discard_rx(PortHandle *h) { device_of(h)->discard_rx(); }
u16 op_read(PortHandle *h, void *buf, u16 len) {
    return device_of(h)->read(static_cast<u8 *>(buf), len);
}
u16 op_write(PortHandle *h, const void *data, u16 len) {
    return device_of(h)->write(static_cast<const u8 *>(data), len);
}
void op_cancel_rx_notify(PortHandle *h) { device_of(h)->cancel_rx_notify(); }
void op_notify_rx(PortHandle *h, u16 threshold, u16 timeout_ms, PortNotifyFn cb) {
    device_of(h)->notify_rx(threshold, timeout_ms, cb);
}
void op_notify_tx(PortHandle *h, u16 level, PortNotifyFn cb) { device_of(h)->notify_tx(level, cb); }
u32 op_device_info(PortHandle *h) { return device_of(h)->key; }
void op_close(PortHandle *h) { device_of(h)->close(); }

constexpr PortOps kNetDevOps = {
    .get_config = nullptr,
    .set_config = nullptr,
    .rx_available = op_rx_available,
    .tx_space = op_tx_space,
    .discard_rx = op_discard_rx,
    .read = op_read,
    .write = op_write,
    .cancel_rx_notify = op_cancel_rx_notify,
    .notify_rx = op_notify_rx,
    .notify_tx = op_notify_tx,
    .device_info = op_device_info,
    .set_line_callback = nullptr,
    .close = op_close,
    .set_tx_timeout = nullptr,
    .read_wait = nullptr,
    .write_wait = nullptr,
    .abort_wait = nullptr,
    .link = nullptr,
};

// ---------------------------------------------------------------------------------------------
// Socket events: the client callbacks run in task 10 and copy each event into a deferred call
// to PERS, where the owning device handles it.

template <class Event>
void forward_to_pers(MsgCallFn fn, const Event *e) {
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof(Event));
    std::memcpy(p, e, sizeof(Event));
    msg_post(TASK_PERS);
}

template <class Event>
const Event &event_of(void *payload) {
    return *static_cast<const Event *>(payload);
}

// A socket's event with a result word (bind, send-to, write status, error, close completion).
struct NetWordEvent {
    u8 socket;
    u32 word;
};
struct NetAckEvent {
    u8 socket;
    u16 count;
};

void pers_open_result(void *p) {
    const NetOpenEvent &e = event_of<NetOpenEvent>(p);
    NetSerialDevice *d = netdev_find_by_key(e.tag);
    if (d == nullptr) {
        fatal(e.tag, 0, SYS_HERE());
    }
    d->on_opened(e.socket, e.result);
}

void pers_bind_result(void *p) {
    const NetWordEvent &e = event_of<NetWordEvent>(p);
    if (NetSerialDevice *d = netdev_find_by_socket(e.socket)) {
        d->on_bound(e.word);
    }
}

void pers_sendto_result(void *p) {
    const NetWordEvent &e = event_of<NetWordEvent>(p);
    if (NetSerialDevice *d = netdev_find_by_socket(e.socket)) {
        d->on_sendto_done(e.socket, e.word);
    }
}

void pers_status(void *p) {
    const NetWordEvent &e = event_of<NetWordEvent>(p);
    if (NetSerialDevice *d = netdev_find_by_socket(e.socket)) {
        d->on_status(e.word);
    }
}

void pers_accept(void *p) {
    const NetAcceptEvent &e = event_of<NetAcceptEvent>(p);
    NetSerialDevice *d = netdev_find_by_socket(e.listening);
    if (d == nullptr) {  // the listener is gone: nobody will serve the new connection
        if (e.failed == 0 && e.socket != NET_SOCKET_NONE) {
            net_socket_close(e.socket);
        }
        return;
    }
    d->on_accepted(e);
}

void pers_sent(void *p) {
    const NetAckEvent &e = event_of<NetAckEvent>(p);
    if (NetSerialDevice *d = netdev_find_by_socket(e.socket)) {
        d->on_sent(e.count);
    }
}

void pers_receive(void *p) {
    const NetReceiveEvent &e = event_of<NetReceiveEvent>(p);
    NetSerialDevice *d = netdev_find_by_socket(e.socket);
    if (d == nullptr) {
        net_buf_free(e.buffer);
        evlog_record(NETDEV_EVLOG_RX_NO_DEVICE, SYS_HERE(), e.socket, 0);
        return;
    }
    if (e.remote_address == 0) {
        net_buf_free(e.buffer);
        evlog_record(NETDEV_EVLOG_RX_NO_SOURCE, SYS_HERE(), e.socket, e.remote_port);
        return;
    }
    d->on_received(e.buffer, e.remote_address, e.remote_port);
}

void pers_error(void *p) {
    const NetWordEvent &e = event_of<NetWordEvent>(p);
    if (NetSerialDevice *d = netdev_find_by_socket(e.socket)) {
        d->on_error(e.word);
    }
}

void pers_closed(void *p) {
    const NetWordEvent &e = event_of<NetWordEvent>(p);
    if (NetSerialDevice *d = netdev_find_by_socket(e.socket)) {
        d->on_closed(e.socket);
    }
}

void forward_word(MsgCallFn fn, u8 socket, u32 word) {
    const NetWordEvent e = {socket, word};
    forward_to_pers(fn, &e);
}

void ev_open_result(const NetOpenEvent *e) { forward_to_pers(pers_open_result, e); }
void ev_bind_result(const NetBindEvent *e) { forward_word(pers_bind_result, e->socket, e->result); }
void ev_sendto_result(const NetSocketEvent *e) {
    forward_word(pers_sendto_result, e->socket, e->result);
}
void ev_write_result(u8 socket, u16, u32 result) { forward_word(pers_status, socket, result); }
void ev_accepted(u8 listening, u8 socket) {
    NetAcceptEvent e = {listening, socket, 0, 0, 0};
    if (!net_socket_remote(socket, &e.remote_address, &e.remote_port)) {
        e.failed = 1;
    }
    forward_to_pers(pers_accept, &e);
}
void ev_acked(u8 socket, u16 count) {
    const NetAckEvent e = {socket, count};
    forward_to_pers(pers_sent, &e);
}
void ev_receive(const NetReceiveEvent *e) { forward_to_pers(pers_receive, e); }
void ev_error(const NetSocketEvent *e) { forward_word(pers_error, e->socket, e->result); }
void netdev_close_done(const NetSocketEvent *e) { forward_word(pers_closed, e->socket, e->result); }

constexpr NetClientCallbacks kNetDevClient = {
    .open_result = ev_open_result,
    .bind_result = ev_bind_result,
    .connect_result = nullptr,
    .send_result = nullptr,
    .sendto_result = ev_sendto_result,
    .sent_notice = nullptr,
    .write_result = ev_write_result,
    .connected = nullptr,
    .accepted = ev_accepted,
    .acked = ev_acked,
    .receive = ev_receive,
    .error = ev_error,
};

// ---------------------------------------------------------------------------------------------
// The registry.

void registry_append(NetSerialDevice *d) {
    NetDeviceRegistry &r = *g_registry;
    if (r.end == r.capacity_end) {
        const size_t count = static_cast<size_t>(r.end - r.begin);
        const size_t capacity = count == 0 ? 4 : 2 * count;
        auto **grown = static_cast<NetSerialDevice **>(mem_alloc(capacity * sizeof(d)));
        if (count != 0) {
            std::memcpy(grown, r.begin, count * sizeof(d));
        }
        mem_free(r.begin);
        r.begin = grown;
        r.end = grown + count;
        r.capacity_end = grown + capacity;
    }
    *r.end++ = d;
}

// The closed callback: the device leaves the registry and is deleted; the last one takes the
// registry and its network client with it.
void netdev_remove(NetSerialDevice *d) {
    NetDeviceRegistry *r = g_registry;
    NetSerialDevice **at = r->begin;
    while (at != r->end && *at != d) {
        ++at;
    }
    if (at == r->end) {
        fatal(0, 0, SYS_HERE());
    }
    std::memmove(at, at + 1, static_cast<size_t>(r->end - at - 1) * sizeof(*at));
    --r->end;
    delete d;
    if (r->end != r->begin) {
        return;
    }
    if (r->client != NET_CLIENT_NONE) {
        net_client_unregister(r->client);
    }
    mem_free(r->begin);
    mem_delete(r);
    g_registry = nullptr;
}

}  // namespace

void netdev_reset_for_tests(void) { g_registry = nullptr; }

void netdev_registry_create(void) {
    if (g_registry != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    NetDeviceRegistry *r = mem_new<NetDeviceRegistry>();
    *r = {0, NET_CLIENT_NONE, nullptr, nullptr, nullptr};
    g_registry = r;
    r->client = net_client_register(&kNetDevClient);
    r->valid = 1;
}

void netdev_registry_reopen(void) {
    NetDeviceRegistry *r = g_registry;
    if (r == nullptr || net_client_holds(r->client, &kNetDevClient)) {
        return;
    }
    r->client = net_client_register(&kNetDevClient);
    for (NetSerialDevice **at = r->begin; at != r->end; ++at) {
        NetSerialDevice *d = *at;
        if (d->state != NETDEV_CLOSING && d->state != NETDEV_DESTROYED) {
            d->forget_sockets();
            d->open();
        }
    }
}

NetSerialDevice *netdev_find_by_socket(u8 socket) {
    if (g_registry == nullptr) {
        return nullptr;
    }
    for (NetSerialDevice **at = g_registry->begin; at != g_registry->end; ++at) {
        if ((*at)->owns_socket(socket)) {
            return *at;
        }
    }
    return nullptr;
}

NetSerialDevice *netdev_find_by_key(u32 key) {
    if (g_registry == nullptr) {
        return nullptr;
    }
    for (NetSerialDevice **at = g_registry->begin; at != g_registry->end; ++at) {
        if ((*at)->key == key) {
            return *at;
        }
    }
    return nullptr;
}

NetSerialDevice *netdev_create_port(u32 key, u32 kind, u32 address, u16 ip_port) {
    if (g_registry == nullptr || netdev_find_by_key(key) != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    NetSerialDevice *d = nullptr;
    if (kind == NETDEV_KIND_TCP_SERVER) {
        d = new TcpServerDevice(key, kind, address, ip_port);
    } else if (kind == NETDEV_KIND_UDP_BROADCAST || kind == NETDEV_KIND_UDP) {
        d = new UdpDevice(key, kind, address, ip_port);
    }
    if (d == nullptr) {
        fatal(key, 0, SYS_HERE());
    }
    port_handle_init(d, key, &kNetDevOps);
    registry_append(d);
    d->open();
    return d;
}

int netdev_port_open(u32 index, PortHandle **out, u32 key, u32 kind, u32 address, u32 ip_port) {
    *out = netdev_create_port(key, kind, address, static_cast<u16>(ip_port));
    return 0;
}

int netdev_set_peer(u32 key, u32 address, u16 ip_port) {
    NetSerialDevice *d = netdev_find_by_key(key);
    if (d == nullptr) {
        return 1;
    }
    d->allowed_address = address;
    d->allowed_port = address != 0 ? ip_port : 0;
    d->update_tx_trigger();  // a UDP device may have someone to send to now, or nobody
    return 0;
}

u32 netdev_test_state(u32 key) {
    const NetSerialDevice *d = netdev_find_by_key(key);
    return d != nullptr ? d->state : 0xFF;
}
