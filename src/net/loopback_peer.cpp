/*
 * Finds the uid that owns the far end of an accepted TCP connection by asking the kernel's socket
 * table over netlink sock_diag. Both ends come from getsockname and getpeername, normalised by
 * read_end. One exact lookup keyed on the peer's end as source and ours as destination is sent,
 * and the reply is scanned for the peer's entry. A failure returns no uid and a kind saying
 * whether the connection is not IPv4/IPv6, the table was unreachable, or no socket matched.
 */
#include "net/loopback_peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro::net {

namespace {

// Without this bound, a table that never answers would block the caller in poll.
constexpr int kAnswerTimeoutMs = 2000;

// Closes the netlink socket on every return path below.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

PeerOwner failed(PeerErrorKind kind, std::string message) {
  return PeerOwner{std::nullopt, {kind, std::move(message)}};
}

// One end of the connection as the socket table keys it.
struct End {
  int family = AF_UNSPEC;
  uint32_t address[4] = {};
  uint16_t port = 0;  // network order
};

// An IPv4 client of a dual-stack listener shows as a mapped IPv6 address; the table keeps
// its socket as IPv4.
bool read_end(const sockaddr_storage& addr, End& end) {
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    end.family = AF_INET;
    end.address[0] = in.sin_addr.s_addr;
    end.port = in.sin_port;
    return true;
  }
  if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    end.port = in6.sin6_port;
    // A mapped address ::ffff:a.b.c.d keeps only its last four bytes, so both ends compare as
    // IPv4.
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
      end.family = AF_INET;
      std::memcpy(&end.address[0], &in6.sin6_addr.s6_addr[12], 4);
    } else {
      end.family = AF_INET6;
      std::memcpy(end.address, &in6.sin6_addr, 16);
    }
    return true;
  }
  return false;
}

}  // namespace

PeerOwner loopback_peer_owner(int connected_fd) {
  sockaddr_storage local_addr{}, peer_addr{};
  socklen_t length = sizeof local_addr;
  End local, peer;
  if (::getsockname(connected_fd, reinterpret_cast<sockaddr*>(&local_addr), &length) != 0 ||
      !read_end(local_addr, local))
    return failed(PeerErrorKind::not_inet, "not an IPv4 or IPv6 connection");
  length = sizeof peer_addr;
  // Both ends must share a family, because one query carries a single family for both addresses.
  if (::getpeername(connected_fd, reinterpret_cast<sockaddr*>(&peer_addr), &length) != 0 ||
      !read_end(peer_addr, peer) || peer.family != local.family)
    return failed(PeerErrorKind::not_inet, "not an IPv4 or IPv6 connection");

  // SOCK_CLOEXEC keeps this socket out of any process started from here.
  Fd diag{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (diag.fd < 0)
    return failed(PeerErrorKind::unavailable, std::string("cannot open the socket table: ") + std::strerror(errno));

  // The peer's socket is the one whose own end is the peer's address.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  // Without NLM_F_DUMP this is an exact lookup of one socket. Every TCP state is accepted, and no
  // cookie is given, so matching rests on addresses and ports alone. The ids are from the peer's
  // side: its own end is the source.
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.header.nlmsg_seq = 1;
  query.request.sdiag_family = static_cast<uint8_t>(peer.family);
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0u;
  query.request.id.idiag_sport = peer.port;
  query.request.id.idiag_dport = local.port;
  std::memcpy(query.request.id.idiag_src, peer.address, sizeof peer.address);
  std::memcpy(query.request.id.idiag_dst, local.address, sizeof local.address);
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.fd, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return failed(PeerErrorKind::unavailable, std::string("cannot ask the socket table: ") + std::strerror(errno));

  alignas(nlmsghdr) char buffer[8192];
  pollfd wait{diag.fd, POLLIN, 0};
  // A timeout (0) and a poll error (-1) both count as no answer.
  if (::poll(&wait, 1, kAnswerTimeoutMs) <= 0)
    return failed(PeerErrorKind::unavailable, "the socket table did not answer");
  ssize_t got = ::recv(diag.fd, buffer, sizeof buffer, 0);
  if (got < 0)
    return failed(PeerErrorKind::unavailable, std::string("cannot read the socket table: ") + std::strerror(errno));
  auto* message = reinterpret_cast<nlmsghdr*>(buffer);
  // Only the first datagram is read.
  for (int left = static_cast<int>(got); NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
    // The kernel answers a failed exact lookup with an error message, which is taken here as no
    // such socket.
    if (message->nlmsg_type == NLMSG_ERROR)
      return failed(PeerErrorKind::not_found, "the peer's socket is not in the socket table");
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
    // A message too short to hold an inet_diag_msg ends the scan rather than being read past its
    // end.
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
    const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
    // Both ports are in network order, so they compare without conversion.
    if (socket->id.idiag_sport != peer.port) continue;
    // An IPv6 client socket that reached an IPv4 address answers with its mapped form.
    const bool mapped = peer.family == AF_INET && socket->idiag_family == AF_INET6;
    // For a mapped IPv6 entry, the IPv4 address sits in the last of the four words.
    const bool same = peer.family == AF_INET
                          ? socket->id.idiag_src[mapped ? 3 : 0] == peer.address[0]
                          : std::memcmp(socket->id.idiag_src, peer.address, sizeof peer.address) == 0;
    if (!same) continue;
    // idiag_uid is the uid that owns the peer's socket.
    return PeerOwner{static_cast<uid_t>(socket->idiag_uid), {}};
  }
  return failed(PeerErrorKind::not_found, "the socket table gave no owner for the peer");
}

}  // namespace tavro::net
