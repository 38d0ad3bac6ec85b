#include "shell/protocols/peer_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace shell {

namespace {

constexpr int kAnswerTimeoutMs = 2000;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<uid_t> loopback_peer_owner(int connected_fd) {
  sockaddr_in local{}, peer{};
  socklen_t length = sizeof local;
  if (::getsockname(connected_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
    return make_error(ErrorKind::invalid_argument, "not an IPv4 connection");
  length = sizeof peer;
  if (::getpeername(connected_fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
    return make_error(ErrorKind::invalid_argument, "not an IPv4 connection");

  Fd diag{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (diag.fd < 0)
    return make_error(ErrorKind::io, std::string("cannot open the socket table: ") + std::strerror(errno));

  // The peer's socket is the one whose own end is the peer's address.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.header.nlmsg_seq = 1;
  query.request.sdiag_family = AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0u;
  query.request.id.idiag_sport = peer.sin_port;
  query.request.id.idiag_dport = local.sin_port;
  query.request.id.idiag_src[0] = peer.sin_addr.s_addr;
  query.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.fd, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return make_error(ErrorKind::io, std::string("cannot ask the socket table: ") + std::strerror(errno));

  alignas(nlmsghdr) char buffer[8192];
  pollfd wait{diag.fd, POLLIN, 0};
  if (::poll(&wait, 1, kAnswerTimeoutMs) <= 0) return make_error(ErrorKind::io, "the socket table did not answer");
  ssize_t got = ::recv(diag.fd, buffer, sizeof buffer, 0);
  if (got < 0) return make_error(ErrorKind::io, std::string("cannot read the socket table: ") + std::strerror(errno));
  auto* message = reinterpret_cast<nlmsghdr*>(buffer);
  for (int left = static_cast<int>(got); NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
    if (message->nlmsg_type == NLMSG_ERROR)
      return make_error(ErrorKind::not_found, "the peer's socket is not in the socket table");
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
    const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
    if (socket->id.idiag_sport != peer.sin_port || socket->id.idiag_src[0] != peer.sin_addr.s_addr) continue;
    return static_cast<uid_t>(socket->idiag_uid);
  }
  return make_error(ErrorKind::not_found, "the socket table gave no owner for the peer");
}

}  // namespace shell
