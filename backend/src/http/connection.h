#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "http/settings.h"
#include "http/sink_body.h"

namespace tavro::backend {

class Connection;

// What a connection asks of the server around it.
class ConnectionHost {
 public:
  struct Plan {
    std::optional<Response> answer;  // answered at once (a preflight, a missing key, no route)
    const Router::Route* route = nullptr;
    Lane lane = Lane::general;
  };
  virtual ~ConnectionHost() = default;
  virtual const ServerSettings& settings() const = 0;
  // Caps on bodies read whole, and on streamed ones (an upload with its form around it).
  virtual uint64_t max_json_body() const = 0;
  virtual uint64_t max_streamed_body() const = 0;
  // From the head alone, on the connection's thread: cheap checks only.
  virtual Plan plan(Request& req) = 0;
  // Error shapes, on whatever thread made the answer.
  virtual void complete(const Request& req, Response& res) = 0;
  // Runs job on a worker of the lane; false when the lane's queue is full.
  virtual bool submit(Lane lane, std::function<void()> job) = 0;
  virtual void closed(Connection& conn) = 0;
  // The page origin the connection's own answers (busy, refusals) may be read by; empty for none.
  virtual std::string cors_grant(const Request& req) const = 0;
};

// One client connection on the I/O threads: reads each request's head and body under their
// deadlines, hands complete requests to workers, and writes their answers. A worker never waits
// on the socket, and a slow client holds nothing but its descriptor and buffers.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Its executor is a strand of its own: the connection's steps never run at once.
  using Socket = boost::asio::ip::tcp::socket;
  Connection(Socket socket, ConnectionHost& host);
  ~Connection();
  void start();
  // From any thread: ends the connection at once.
  void close_soon();
  bool idle() const { return idle_; }
  std::chrono::steady_clock::time_point last_activity() const { return last_activity_.load(); }

 private:
  using HeadParser = boost::beast::http::request_parser<boost::beast::http::empty_body>;
  using BodyParser = boost::beast::http::request_parser<SinkBody>;

  void next_request();
  void read_head();
  void on_head(boost::beast::error_code ec);
  void read_body(std::function<bool(const char*, size_t)> sink, uint64_t cap, std::function<void(BodyRead)> done);
  void run_route(const Router::Route& route, Lane lane);
  void run_handler(const Router::Route& route, Lane lane, std::shared_ptr<RequestBody> body);
  void run_streamed(const Router::Route& route, Lane lane);
  // From a worker: the answer goes back to the connection's thread.
  void post_answer(Response res);
  void answer(Response res);
  void answer_raw(std::string bytes);  // a fixed answer, after which the connection closes
  void refuse(int status, const char* message);
  void write_next();
  void send_file();
  void after_answer();
  void linger();
  void drain();
  void close();
  void arm(std::chrono::milliseconds timeout);
  void disarm();
  bool has_body() const;
  void touch();

  Socket socket_;
  ConnectionHost& host_;
  const ServerSettings& settings_;
  boost::asio::steady_timer deadline_;
  uint64_t deadline_generation_ = 0;
  bool timed_out_ = false;
  bool closed_ = false;
  boost::beast::flat_buffer buffer_;
  std::optional<HeadParser> head_parser_;
  std::optional<BodyParser> body_parser_;
  Request request_;
  size_t requests_ = 0;
  bool body_unfinished_ = false;
  bool close_after_ = false;
  // The answer being written.
  std::string out_;
  size_t out_sent_ = 0;
  std::optional<FileRegion> file_;
  uint64_t file_sent_ = 0;
  uint64_t linger_left_ = 0;
  std::unique_ptr<std::array<char, 16 * 1024>> scratch_;
  std::atomic<bool> idle_{false};
  std::atomic<std::chrono::steady_clock::time_point> last_activity_;
};

}  // namespace tavro::backend
