// sim/net/hostlink_host.cpp: the host side of the host link: the relay (UDP wrapping and the TCP
// forward, which speaks TCP to the radio itself) and the TUN interface.
#include "sim/net/hostlink_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/net/hostlink_model.h"
#include "platform/regs/hostlink.h"

namespace sim::net {

namespace {

constexpr u8 IP_PROTO_TCP = 6;
constexpr u8 IP_PROTO_UDP = 17;
constexpr size_t IP_HEADER = 20;
constexpr size_t UDP_HEADER = 8;
constexpr size_t TCP_HEADER = 20;
constexpr size_t UDP_PAYLOAD_MAX = HOSTLINK_MTU - IP_HEADER - UDP_HEADER;

constexpr u8 TCP_FIN = 0x01;
constexpr u8 TCP_SYN = 0x02;
constexpr u8 TCP_RST = 0x04;
constexpr u8 TCP_PSH = 0x08;
constexpr u8 TCP_ACK = 0x10;

constexpr u16 TCP_OWN_WINDOW = 8192;    // what the forward offers the radio
constexpr u16 TCP_OWN_MSS = HOSTLINK_MTU - IP_HEADER - TCP_HEADER;
constexpr size_t TCP_SEND_HELD_MAX = 16384;  // host bytes held until the radio acknowledges
constexpr auto TCP_RETRY = std::chrono::milliseconds(400);
constexpr u32 TCP_SYN_TRIES = 15;
constexpr int POLL_MS = 100;
constexpr u32 TUN_NETMASK = 0xFFFFFF00;  // the peer address/24

using Clock = std::chrono::steady_clock;

void put16(u8 *p, u16 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}
void put32(u8 *p, u32 v) {
    put16(p, static_cast<u16>(v >> 16));
    put16(p + 2, static_cast<u16>(v));
}
u16 get16(const u8 *p) { return static_cast<u16>((p[0] << 8) | p[1]); }
u32 get32(const u8 *p) { return (u32{get16(p)} << 16) | get16(p + 2); }

u32 sum_words(const u8 *p, size_t len, u32 sum) {
    for (size_t i = 0; i + 1 < len; i += 2) {
        sum += get16(p + i);
    }
    if ((len & 1) != 0) {
        sum += u32{p[len - 1]} << 8;
    }
    return sum;
}
u16 fold(u32 sum) {
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<u16>(~sum);
}

// An IPv4 packet carrying protocol's segment (header and payload already in place from byte 20),
// with both checksums; the transport checksum sits at check_offset inside the segment.
void finish_packet(std::vector<u8> &pkt, u8 protocol, u32 src, u32 dst, size_t check_offset) {
    static u16 ident = 1;
    u8 *ip = pkt.data();
    const size_t seg_len = pkt.size() - IP_HEADER;
    ip[0] = 0x45;
    ip[1] = 0;
    put16(ip + 2, static_cast<u16>(pkt.size()));
    put16(ip + 4, ident++);
    put16(ip + 6, 0x4000);  // don't fragment
    ip[8] = 64;
    ip[9] = protocol;
    put16(ip + 10, 0);
    put32(ip + 12, src);
    put32(ip + 16, dst);
    put16(ip + 10, fold(sum_words(ip, IP_HEADER, 0)));
    u8 *seg = ip + IP_HEADER;
    put16(seg + check_offset, 0);
    u32 pseudo = (src >> 16) + (src & 0xFFFF) + (dst >> 16) + (dst & 0xFFFF) + protocol +
                 static_cast<u32>(seg_len);
    u16 check = fold(sum_words(seg, seg_len, pseudo));
    if (protocol == IP_PROTO_UDP && check == 0) {
        check = 0xFFFF;
    }
    put16(seg + check_offset, check);
}

std::vector<u8> udp_packet(u32 src, u16 sport, u32 dst, u16 dport, const u8 *data, size_t len) {
    std::vector<u8> pkt(IP_HEADER + UDP_HEADER + len);
    u8 *udp = pkt.data() + IP_HEADER;
    put16(udp, sport);
    put16(udp + 2, dport);
    put16(udp + 4, static_cast<u16>(UDP_HEADER + len));
    std::memcpy(udp + UDP_HEADER, data, len);
    finish_packet(pkt, IP_PROTO_UDP, src, dst, 6);
    return pkt;
}

// A parsed IPv4 packet from the radio; false when it is not a well-formed, unfragmented one.
struct Ip4 {
    u8 protocol;
    u32 src;
    u32 dst;
    const u8 *seg;
    size_t seg_len;
};
bool parse_ip4(const u8 *p, size_t len, Ip4 *out) {
    if (len < IP_HEADER || (p[0] >> 4) != 4) {
        return false;
    }
    const size_t ihl = size_t{p[0] & 0x0Fu} * 4;
    const size_t total = get16(p + 2);
    if (ihl < IP_HEADER || total < ihl || total > len || (get16(p + 6) & 0x3FFF) != 0) {
        return false;
    }
    *out = {p[9], get32(p + 12), get32(p + 16), p + ihl, total - ihl};
    return true;
}

sockaddr_in loopback(u16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

[[noreturn]] void fail(const std::string &what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A socket bound to 127.0.0.1:port; or_free: a port another socket holds gives way to a free one.
int bound_socket(int type, u16 port, u16 *bound, bool or_free = false) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        fail("host link: socket");
    }
    if (type == SOCK_STREAM) {
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in a = loopback(port);
    int r = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    if (r != 0 && errno == EADDRINUSE && or_free && port != 0) {
        a = loopback(0);
        r = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    if (r != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        fail("host link: bind 127.0.0.1:" + std::to_string(port));
    }
    if (type == SOCK_STREAM && listen(fd, 1) != 0) {
        fail("host link: listen");
    }
    socklen_t alen = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &alen);
    *bound = ntohs(a.sin_port);
    return fd;
}

}  // namespace

// The TCP forward's one connection to the radio, as the tethered terminal's end of it.
struct TcpForward {
    enum class State : u8 { CLOSED, SYN_SENT, OPEN };
    State state = State::CLOSED;
    int host_fd = -1;
    u16 local_port = 0;          // the forward's own port on the peer address
    u16 next_port = 40000;
    u32 snd_una = 0;             // oldest byte the radio has not acknowledged
    u32 snd_nxt = 0;
    u32 rcv_nxt = 0;
    u32 peer_window = 0;
    u32 peer_mss = 536;
    std::vector<u8> held;        // host bytes from snd_una on (not yet acknowledged)
    bool host_eof = false;       // the host closed its side: FIN once everything is out
    bool fin_sent = false;       // our FIN is out (acknowledged once snd_una reaches snd_nxt)
    bool radio_fin = false;      // the radio closed its side
    bool host_hup = false;       // the host socket hung up while the forward was not reading it
    u32 syn_tries = 0;
    Clock::time_point last_progress{};
};

class HostLinkImpl {
  public:
    HostLinkOptions options;
    int coap_fd = -1;
    int otap_fd = -1;
    int listen_fd = -1;
    int tun_fd = -1;
    u16 coap_port = 0;
    u16 otap_port = 0;
    u16 serial_port = 0;
    int stop_fd = -1;
    std::thread reader;
    std::mutex mutex;  // the TCP forward, shared by the reader and the model's sink
    TcpForward tcp;
    u32 iss = 0x52A10000;
    u32 sessions = 0;  // host connections accepted, so a poll result is matched to its session

    void open_relay();
    void open_tun();
    void run();
    void relay_datagram(int fd, u16 radio_port);
    void from_radio(const u8 *packet, size_t len);
    // TCP forward (mutex held).
    void tcp_accept();
    void tcp_send(u8 flags, u32 seq, const u8 *data, size_t len);
    void tcp_push();
    void tcp_from_host();
    void tcp_host_events(short revents, bool reading);
    void tcp_from_radio(const Ip4 &ip);
    void tcp_timer();
    void tcp_close(bool reset);
};

void HostLinkImpl::open_relay() {
    coap_fd = bound_socket(SOCK_DGRAM, options.coap_port, &coap_port, options.coap_port_or_free);
    otap_fd = bound_socket(SOCK_DGRAM, options.otap_port, &otap_port);
    listen_fd = bound_socket(SOCK_STREAM, options.serial_port, &serial_port);
}

void HostLinkImpl::open_tun() {
    tun_fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun_fd < 0) {
        fail("host link: /dev/net/tun");
    }
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", options.tun_name.c_str());
    if (ioctl(tun_fd, TUNSETIFF, &ifr) != 0) {
        fail("host link: TUNSETIFF " + options.tun_name);
    }
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto *sin = reinterpret_cast<sockaddr_in *>(&ifr.ifr_addr);
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = htonl(options.peer_address);
    if (ioctl(s, SIOCSIFADDR, &ifr) != 0) {
        fail("host link: address of " + options.tun_name);
    }
    sin->sin_addr.s_addr = htonl(TUN_NETMASK);
    if (ioctl(s, SIOCSIFNETMASK, &ifr) != 0) {
        fail("host link: netmask of " + options.tun_name);
    }
    if (ioctl(s, SIOCGIFFLAGS, &ifr) != 0) {
        fail("host link: flags of " + options.tun_name);
    }
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) {
        fail("host link: raising " + options.tun_name);
    }
    close(s);
    fcntl(tun_fd, F_SETFL, fcntl(tun_fd, F_GETFL) | O_NONBLOCK);
}

// A datagram from a host program to one of the relay's ports, wrapped for the radio.
void HostLinkImpl::relay_datagram(int fd, u16 radio_port) {
    u8 data[65536];
    sockaddr_in from{};
    socklen_t flen = sizeof from;
    const ssize_t n = recvfrom(fd, data, sizeof data, 0, reinterpret_cast<sockaddr *>(&from), &flen);
    if (n < 0 || static_cast<size_t>(n) > UDP_PAYLOAD_MAX) {
        return;  // nothing, or more than the link carries: a link would drop it too
    }
    const std::vector<u8> pkt = udp_packet(options.peer_address, ntohs(from.sin_port),
                                           options.radio_address, radio_port, data,
                                           static_cast<size_t>(n));
    hostlink_model_post(pkt.data(), pkt.size());
}

void HostLinkImpl::from_radio(const u8 *packet, size_t len) {
    if (tun_fd >= 0) {
        (void)!write(tun_fd, packet, len);
        return;
    }
    Ip4 ip{};
    if (!parse_ip4(packet, len, &ip) || ip.dst != options.peer_address) {
        return;
    }
    if (ip.protocol == IP_PROTO_UDP && ip.seg_len >= UDP_HEADER) {
        const u16 sport = get16(ip.seg);
        const u16 dport = get16(ip.seg + 2);
        const size_t ulen = get16(ip.seg + 4);
        if (ulen < UDP_HEADER || ulen > ip.seg_len) {
            return;
        }
        const int fd = sport == RADIO_COAP_PORT         ? coap_fd
                       : sport == options.otap_radio_port ? otap_fd
                                                          : -1;
        if (fd < 0) {
            return;
        }
        const sockaddr_in to = loopback(dport);
        sendto(fd, ip.seg + UDP_HEADER, ulen - UDP_HEADER, MSG_DONTWAIT,
               reinterpret_cast<const sockaddr *>(&to), sizeof to);
    } else if (ip.protocol == IP_PROTO_TCP) {
        std::lock_guard<std::mutex> lock(mutex);
        tcp_from_radio(ip);
    }
}

// ---- TCP forward --------------------------------------------------------------------------------

void HostLinkImpl::tcp_send(u8 flags, u32 seq, const u8 *data, size_t len) {
    const bool syn = (flags & TCP_SYN) != 0;
    const size_t opt = syn ? 4 : 0;
    std::vector<u8> pkt(IP_HEADER + TCP_HEADER + opt + len);
    u8 *t = pkt.data() + IP_HEADER;
    put16(t, tcp.local_port);
    put16(t + 2, options.serial_radio_port);
    put32(t + 4, seq);
    put32(t + 8, (flags & TCP_ACK) != 0 ? tcp.rcv_nxt : 0);
    t[12] = static_cast<u8>(((TCP_HEADER + opt) / 4) << 4);
    t[13] = flags;
    put16(t + 14, TCP_OWN_WINDOW);
    if (syn) {
        t[20] = 2;  // maximum segment size
        t[21] = 4;
        put16(t + 22, TCP_OWN_MSS);
    }
    if (len != 0) {
        std::memcpy(t + TCP_HEADER + opt, data, len);
    }
    finish_packet(pkt, IP_PROTO_TCP, options.peer_address, options.radio_address, 16);
    hostlink_model_post(pkt.data(), pkt.size());
}

// Sends what the radio's window allows of the held bytes, then the FIN once all is out.
void HostLinkImpl::tcp_push() {
    if (tcp.state != TcpForward::State::OPEN) {
        return;
    }
    for (;;) {
        const u32 sent = tcp.snd_nxt - tcp.snd_una;
        if (sent >= tcp.held.size() || sent >= tcp.peer_window) {
            break;
        }
        const size_t n = std::min<size_t>({tcp.held.size() - sent, size_t{tcp.peer_window - sent},
                                           size_t{tcp.peer_mss}});
        tcp_send(TCP_ACK | TCP_PSH, tcp.snd_nxt, tcp.held.data() + sent, n);
        tcp.snd_nxt += static_cast<u32>(n);
    }
    if (tcp.host_eof && !tcp.fin_sent && tcp.snd_nxt - tcp.snd_una == tcp.held.size()) {
        tcp_send(TCP_FIN | TCP_ACK, tcp.snd_nxt, nullptr, 0);
        tcp.snd_nxt += 1;
        tcp.fin_sent = true;
    }
}

// Ends the session; reset: the radio is told with a reset. The radio takes a reset only at the
// sequence number it expects next, the oldest byte it has not acknowledged unless an
// acknowledgement is still on its way, so both are tried.
void HostLinkImpl::tcp_close(bool reset) {
    if (reset && tcp.state == TcpForward::State::OPEN) {
        tcp_send(TCP_RST | TCP_ACK, tcp.snd_una, nullptr, 0);
        if (tcp.snd_nxt != tcp.snd_una) {
            tcp_send(TCP_RST | TCP_ACK, tcp.snd_nxt, nullptr, 0);
        }
    }
    if (tcp.host_fd >= 0) {
        close(tcp.host_fd);
    }
    tcp.host_fd = -1;
    tcp.held.clear();
    tcp.state = TcpForward::State::CLOSED;
}

void HostLinkImpl::tcp_accept() {
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        return;
    }
    // One connection at a time, the newest: a session still open ends with a reset on both
    // sides, as the radio's own TCP server replaces its client. A client that went away without
    // its close reaching the forward (its bytes still queued behind a closed window) so never
    // keeps the port from the next one.
    tcp_close(true);
    ++sessions;
    tcp = TcpForward{.host_fd = fd, .next_port = tcp.next_port};
    tcp.local_port = tcp.next_port;
    tcp.next_port = static_cast<u16>(tcp.next_port == 60999 ? 40000 : tcp.next_port + 1);
    iss += 0x10000;
    tcp.snd_una = tcp.snd_nxt = iss;
    tcp.state = TcpForward::State::SYN_SENT;
    tcp.syn_tries = 1;
    tcp.last_progress = Clock::now();
    tcp_send(TCP_SYN, iss, nullptr, 0);
    tcp.snd_nxt = iss + 1;
}

void HostLinkImpl::tcp_from_host() {
    if (tcp.host_eof || tcp.state != TcpForward::State::OPEN ||
        tcp.held.size() >= TCP_SEND_HELD_MAX) {
        return;
    }
    u8 buf[4096];
    const size_t room = std::min(sizeof buf, TCP_SEND_HELD_MAX - tcp.held.size());
    const ssize_t n = recv(tcp.host_fd, buf, room, 0);
    if (n == 0) {
        tcp.host_eof = true;
    } else if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return;
        }
        tcp_close(true);  // the client reset its connection
        return;
    } else {
        tcp.held.insert(tcp.held.end(), buf, buf + n);
    }
    tcp_push();
}

// What poll saw on the client's socket.
void HostLinkImpl::tcp_host_events(short revents, bool reading) {
    if ((revents & POLLERR) != 0) {
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(tcp.host_fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            tcp_close(true);  // the client reset its connection
            return;
        }
    }
    if (reading && (revents & (POLLIN | POLLHUP)) != 0) {
        tcp_from_host();
    } else if ((revents & POLLHUP) != 0) {
        tcp.host_hup = true;
    }
}

void HostLinkImpl::tcp_from_radio(const Ip4 &ip) {
    if (ip.seg_len < TCP_HEADER) {
        return;
    }
    const u8 *t = ip.seg;
    const size_t hlen = static_cast<size_t>(t[12] >> 4) * 4;
    if (hlen < TCP_HEADER || hlen > ip.seg_len || get16(t) != options.serial_radio_port ||
        get16(t + 2) != tcp.local_port || tcp.state == TcpForward::State::CLOSED) {
        return;
    }
    const u8 flags = t[13];
    const u32 seq = get32(t + 4);
    const u32 ack = get32(t + 8);
    if ((flags & TCP_RST) != 0) {
        tcp_close(false);
        return;
    }
    if (tcp.state == TcpForward::State::SYN_SENT) {
        if ((flags & (TCP_SYN | TCP_ACK)) != (TCP_SYN | TCP_ACK) || ack != tcp.snd_nxt) {
            return;
        }
        for (size_t o = TCP_HEADER; o + 1 < hlen;) {  // the radio's segment size
            if (t[o] == 0) {
                break;
            }
            if (t[o] == 1) {
                ++o;
                continue;
            }
            if (t[o] == 2 && t[o + 1] == 4 && o + 4 <= hlen) {
                tcp.peer_mss = std::max<u32>(1, get16(t + o + 2));
            }
            o += std::max<size_t>(2, t[o + 1]);
        }
        tcp.rcv_nxt = seq + 1;
        tcp.snd_una = ack;
        tcp.peer_window = get16(t + 14);
        tcp.state = TcpForward::State::OPEN;
        tcp.last_progress = Clock::now();
        tcp_send(TCP_ACK, tcp.snd_nxt, nullptr, 0);
        tcp_push();
        return;
    }
    if ((flags & TCP_ACK) != 0) {
        const u32 acked = ack - tcp.snd_una;
        if (acked != 0 && acked <= tcp.snd_nxt - tcp.snd_una) {
            const size_t data = std::min<size_t>(acked, tcp.held.size());
            tcp.held.erase(tcp.held.begin(), tcp.held.begin() + static_cast<long>(data));
            tcp.snd_una = ack;
            tcp.last_progress = Clock::now();
        }
        tcp.peer_window = get16(t + 14);
        if (tcp.fin_sent && tcp.radio_fin && tcp.snd_una == tcp.snd_nxt) {
            tcp_close(false);
            return;
        }
    }
    const u8 *payload = t + hlen;
    size_t plen = ip.seg_len - hlen;
    bool ack_now = false;
    if (plen != 0 || (flags & TCP_FIN) != 0) {
        if (seq != tcp.rcv_nxt) {
            tcp_send(TCP_ACK, tcp.snd_nxt, nullptr, 0);  // out of order: say where we are
            return;
        }
        if (plen != 0) {
            const ssize_t w = send(tcp.host_fd, payload, plen, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                tcp_close(true);  // the client is gone: nobody takes the radio's bytes
                return;
            }
            const size_t taken = w < 0 ? 0 : static_cast<size_t>(w);
            tcp.rcv_nxt += static_cast<u32>(taken);
            ack_now = true;
            if (taken < plen) {
                tcp_send(TCP_ACK, tcp.snd_nxt, nullptr, 0);  // the rest comes again
                return;
            }
        }
        if ((flags & TCP_FIN) != 0) {
            tcp.rcv_nxt += 1;
            tcp.radio_fin = true;
            tcp.host_eof = true;  // the radio closed: ours follows once everything is out
            tcp_send(TCP_ACK, tcp.snd_nxt, nullptr, 0);
            shutdown(tcp.host_fd, SHUT_WR);
            if (tcp.fin_sent && tcp.snd_una == tcp.snd_nxt) {
                tcp_close(false);
                return;
            }
            tcp_push();
            return;
        }
    }
    if (ack_now) {
        tcp_send(TCP_ACK, tcp.snd_nxt, nullptr, 0);
    }
    tcp_push();
}

// Retransmission: the SYN, or everything unacknowledged from the oldest byte on. With nothing in
// flight and bytes waiting behind a window the radio closed, a probe: an acknowledgement one
// below the oldest byte, which the radio answers with its window (a lost window update so
// never stalls the session).
void HostLinkImpl::tcp_timer() {
    if (tcp.state == TcpForward::State::CLOSED || Clock::now() - tcp.last_progress < TCP_RETRY) {
        return;
    }
    tcp.last_progress = Clock::now();
    if (tcp.state == TcpForward::State::SYN_SENT) {
        if (++tcp.syn_tries > TCP_SYN_TRIES) {
            tcp_close(false);  // nothing listens there
            return;
        }
        tcp_send(TCP_SYN, tcp.snd_una, nullptr, 0);
        return;
    }
    if (tcp.snd_nxt != tcp.snd_una) {
        tcp.snd_nxt = tcp.snd_una;
        tcp.fin_sent = false;
        tcp_push();
    } else if (tcp.peer_window == 0 && (!tcp.held.empty() || (tcp.host_eof && !tcp.fin_sent))) {
        tcp_send(TCP_ACK, tcp.snd_una - 1, nullptr, 0);
    }
}

// ---- The reader ---------------------------------------------------------------------------------

void HostLinkImpl::run() {
    bool want_host = false;
    u32 polled_session = 0;
    for (;;) {
        pollfd fds[6];
        nfds_t n = 0;
        fds[n++] = {stop_fd, POLLIN, 0};
        if (tun_fd >= 0) {
            fds[n++] = {tun_fd, POLLIN, 0};
        } else {
            fds[n++] = {coap_fd, POLLIN, 0};
            fds[n++] = {otap_fd, POLLIN, 0};
            fds[n++] = {listen_fd, POLLIN, 0};
            std::lock_guard<std::mutex> lock(mutex);
            // The client is watched for a reset even while its bytes are not wanted (held bytes
            // at their limit, the radio's window closed); a hang-up then is noted once and seen
            // again when its bytes are read.
            want_host = tcp.host_fd >= 0 && !tcp.host_eof && tcp.state == TcpForward::State::OPEN &&
                        tcp.held.size() < TCP_SEND_HELD_MAX;
            const bool watch = tcp.host_fd >= 0 && (want_host || !tcp.host_hup);
            polled_session = sessions;
            fds[n++] = {watch ? tcp.host_fd : -1, static_cast<short>(want_host ? POLLIN : 0), 0};
        }
        if (poll(fds, n, POLL_MS) < 0 && errno != EINTR) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return;
        }
        if (tun_fd >= 0) {
            if ((fds[1].revents & POLLIN) != 0) {
                u8 pkt[65536];
                const ssize_t len = read(tun_fd, pkt, sizeof pkt);
                if (len > 0 && (pkt[0] >> 4) == 4) {  // IPv4 only: the link carries nothing else
                    hostlink_model_post(pkt, static_cast<size_t>(len));
                }
            }
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            relay_datagram(coap_fd, RADIO_COAP_PORT);
        }
        if ((fds[2].revents & POLLIN) != 0) {
            relay_datagram(otap_fd, options.otap_radio_port);
        }
        std::lock_guard<std::mutex> lock(mutex);
        // The radio's side may have ended the session meanwhile (its reset, its close).
        if (fds[4].fd >= 0 && polled_session == sessions && fds[4].fd == tcp.host_fd) {
            tcp_host_events(fds[4].revents, want_host);
        }
        if ((fds[3].revents & POLLIN) != 0) {
            tcp_accept();
        }
        tcp_timer();
    }
}

// ---- HostLink -----------------------------------------------------------------------------------

HostLink::HostLink(const HostLinkOptions &options) : impl_(std::make_unique<HostLinkImpl>()) {
    impl_->options = options;
    if (options.mode == HostLinkMode::RELAY) {
        impl_->open_relay();
    } else if (options.mode == HostLinkMode::TUN) {
        impl_->open_tun();
    }
}

HostLink::~HostLink() {
    detach();
    for (int fd : {impl_->coap_fd, impl_->otap_fd, impl_->listen_fd, impl_->tun_fd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

HostLinkMode HostLink::mode() const { return impl_->options.mode; }
const HostLinkOptions &HostLink::options() const { return impl_->options; }
u16 HostLink::coap_port() const { return impl_->coap_port; }
u16 HostLink::otap_port() const { return impl_->otap_port; }
u16 HostLink::serial_port() const { return impl_->serial_port; }

void HostLink::attach() {
    if (impl_->options.mode == HostLinkMode::OFF || impl_->reader.joinable()) {
        return;
    }
    impl_->stop_fd = eventfd(0, EFD_CLOEXEC);
    hostlink_model_set_host(
        [](const u8 *packet, size_t len, void *ctx) {
            static_cast<HostLinkImpl *>(ctx)->from_radio(packet, len);
        },
        impl_.get());
    impl_->reader = std::thread([this] { impl_->run(); });
}

void HostLink::detach() {
    if (!impl_->reader.joinable()) {
        return;
    }
    const u64 one = 1;
    (void)!write(impl_->stop_fd, &one, sizeof one);
    impl_->reader.join();
    close(impl_->stop_fd);
    impl_->stop_fd = -1;
    hostlink_model_set_host(nullptr, nullptr);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->tcp_close(false);  // the link itself goes: no reset can reach the radio any more
}

std::string ipv4_text(u32 address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

}  // namespace sim::net
