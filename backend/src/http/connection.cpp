/*
 * Drives one HTTP/1.0 or HTTP/1.1 client connection on an Asio socket in a loop. The loop waits
 * for data, reads and checks the head, and then either lets the host answer at once or runs a
 * route. For a route, it reads the body as the route needs and runs the handler on a worker lane.
 * Finally it writes the answer, then reads the next request or lingers and closes. Work done on
 * workers returns to the socket's executor through post before it touches the socket. One deadline
 * timer, guarded by a generation counter, bounds each phase, and closed_ turns every late callback
 * into a no-op.
 */
#include "http/connection.h"

#include <sys/sendfile.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <cerrno>
#include <limits>

#include "util/ascii.h"

namespace tavro::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

namespace {

// The methods the service has always parsed; anything else is not a request it reads.
bool known_method(std::string_view method) {
  // A method outside this list gets the generic 400 in on_head, and the connection then closes.
  for (const char* m : {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"}) {
    if (method == m) return true;
  }
  return false;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Compares byte by byte with case folding, which is enough for the ASCII header names and
    // tokens compared here.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// grant: the page origin these answers may be read by, or empty.
std::string status_answer(int status, const std::string& body, const std::string& grant = "") {
  // Builds answers that are sent without a route, and each one closes the connection. Vary: Origin
  // is sent even when no grant is given.
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n" +
         (grant.empty() ? "" : "Access-Control-Allow-Origin: " + grant + "\r\n") +
         "Vary: Origin\r\nContent-Type: application/json; charset=utf-8"
         "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string status_body(int status, const char* message) {
  // The message is placed into the JSON unescaped, so it must hold no quote or backslash; every
  // caller passes a fixed phrase.
  return std::string("{\"message\":\"") + message + "\",\"status\":" + std::to_string(status) + "}";
}

// The hosted auth service's answer to too many requests, which its client library reads.
std::string busy_answer(const std::string& grant) {
  return status_answer(429,
                       "{\"code\":\"over_request_rate_limit\",\"error_code\":\"over_request_rate_limit\","
                       "\"msg\":\"Request rate limit reached\",\"message\":\"Request rate limit reached\"}",
                       grant);
}

// Beast's own string view differs between Boost releases; both have data() and size().
template <class View>
std::string_view view(const View& text) {
  return {text.data(), text.size()};
}

// What a route that threw answers.
Response internal_error() {
  Response res;
  res.status = 500;
  res.set_content("{\"message\":\"internal error\"}", "application/json; charset=utf-8");
  return res;
}

bool is_framing_error(const beast::error_code& ec) {
  // These errors concern how the body is framed, so they get a specific 400 rather than the
  // generic refusal.
  return ec == http::error::bad_content_length || ec == http::error::bad_transfer_encoding ||
         ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension;
}

}  // namespace

Connection::Connection(Socket socket, ConnectionHost& host)
    : socket_(std::move(socket)), host_(host), settings_(host.settings()), deadline_(socket_.get_executor()) {
  last_activity_ = Clock::now();
}

// Runs once the last shared_ptr held by a pending handler is gone, so the host hears of the close
// only after every callback has finished.
Connection::~Connection() { host_.closed(*this); }

void Connection::start() {
  beast::error_code ignored;
  // Turning Nagle off keeps small answers from waiting for more data.
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  // sendfile(2) on the socket must not block the I/O thread.
  socket_.native_non_blocking(true, ignored);
  boost::system::error_code ec;
  const auto peer = socket_.remote_endpoint(ec);
  // The peer address is kept across requests; next_request carries it over when it resets
  // request_.
  if (!ec) request_.remote_addr = peer.address().to_string();
  next_request();
}

void Connection::close_soon() {
  // The close itself runs on the socket's executor, where all other work on this socket happens.
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
}

void Connection::touch() { last_activity_ = Clock::now(); }

void Connection::arm(std::chrono::milliseconds timeout) {
  timed_out_ = false;
  // A wait that already fired may still be queued behind this step; its generation tells it
  // that it is stale.
  const uint64_t generation = ++deadline_generation_;
  deadline_.expires_after(timeout);
  deadline_.async_wait([self = shared_from_this(), generation](const beast::error_code& ec) {
    // A cancelled wait, a closed connection or a later arm makes this firing do nothing.
    if (ec || self->closed_ || generation != self->deadline_generation_) return;
    self->timed_out_ = true;
    beast::error_code ignored;
    // Cancelling makes the pending read or write complete with an error. That handler then sees
    // timed_out_ and answers 408 or closes.
    self->socket_.cancel(ignored);
  });
}

void Connection::disarm() {
  // Bumping the generation covers a wait that has already fired and is queued, which cancel cannot
  // stop.
  ++deadline_generation_;
  deadline_.cancel();
}

void Connection::next_request() {
  if (closed_) return;
  head_parser_.reset();
  body_parser_.reset();
  body_unfinished_ = false;
  close_after_ = false;
  // request_ is rebuilt for each request, and only the peer address carries over.
  const std::string remote = request_.remote_addr;
  request_ = Request{};
  request_.remote_addr = remote;
  if (buffer_.size() > 0) {
    // The next request had already begun to arrive.
    read_head();
    return;
  }
  // Between requests a connection holds no buffer.
  buffer_.shrink_to_fit();
  idle_ = true;
  // While idle, the connection waits only for readability, so no parser is allocated until bytes
  // arrive.
  arm(settings_.idle_timeout);
  socket_.async_wait(Socket::wait_read, [self = shared_from_this()](const beast::error_code& ec) {
    self->idle_ = false;
    if (self->closed_) return;
    // Any error, including the cancel from the idle timer, closes the connection without an
    // answer.
    if (ec) return self->close();
    self->read_head();
  });
}

void Connection::read_head() {
  touch();
  arm(settings_.head_timeout);
  head_parser_.emplace();
  // A head larger than max_head_bytes fails with header_limit and is answered with 431.
  head_parser_->header_limit(static_cast<std::uint32_t>(settings_.limits.max_head_bytes));
  // Each route sets its own cap once the head is in.
  head_parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  http::async_read_header(socket_, buffer_, *head_parser_,
                          [self = shared_from_this()](const beast::error_code& ec, size_t) { self->on_head(ec); });
}

bool Connection::has_body() const {
  if (!head_parser_) return false;
  if (head_parser_->chunked()) return true;
  const auto length = head_parser_->content_length();
  // A Content-Length of zero, or none at all, without chunking counts as no body.
  return length && *length > 0;
}

void Connection::on_head(beast::error_code ec) {
  if (closed_) return;
  disarm();
  touch();
  // A head that timed out still gets a 408, and the connection then lingers and closes.
  if (timed_out_) return refuse(408, "The request did not arrive in time");
  // The peer closed or reset the connection, so there is nothing to answer.
  if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset) {
    return close();
  }
  if (ec == http::error::header_limit) return refuse(431, "Request header fields too large");
  if (is_framing_error(ec)) return refuse(400, "Unreadable request body framing");
  const auto& head = head_parser_->get();
  if (!ec) {
    // Estimates the request line as method plus target plus ten bytes for spaces, version and
    // CRLF, so "GET /a" counts 3 + 2 + 10 = 15.
    const size_t line = head.method_string().size() + head.target().size() + 10;
    size_t count = 0;
    bool too_long = line > settings_.limits.max_request_line;
    bool framing_ok = true;
    for (const auto& field : head) {
      ++count;
      const std::string_view name = view(field.name_string());
      const std::string_view value = trim_ascii_space(view(field.value()));
      // Each header line is counted as name, value and two bytes for the separator.
      if (name.size() + value.size() + 2 > settings_.limits.max_header_line) too_long = true;
      // Only a bare chunked coding is read; any other or listed coding refuses the request.
      if (iequals(name, "Transfer-Encoding") && !iequals(value, "chunked")) framing_ok = false;
      request_.headers.emplace(std::string(name), std::string(value));
    }
    if (too_long || count > settings_.limits.max_header_count) {
      return refuse(431, "Request header fields too large");
    }
    // Both at once is how requests are smuggled past proxies; neither side's reading is trusted.
    if (!framing_ok || (head_parser_->chunked() && head.count(http::field::content_length) > 0)) {
      return refuse(400, "Unreadable request body framing");
    }
  }
  // Here ec holds a parse error other than those above. Only versions 1.0 and 1.1 are read.
  if (ec || !known_method(view(head.method_string())) || (head.version() != 10 && head.version() != 11)) {
    // Not a request this service reads: the generic refusal, and no other request follows.
    Response res;
    res.status = 400;
    // After a request it cannot read, the start of the next one is unknown, so the answer must
    // close the connection.
    body_unfinished_ = true;
    host_.complete(request_, res);
    return answer(std::move(res));
  }
  ++requests_;
  request_.method = std::string(view(head.method_string()));
  request_.target = std::string(view(head.target()));
  request_.version = static_cast<int>(head.version());
  std::string_view target = request_.target;
  // The fragment is dropped before the query is split, so "/a?x=1#y" gives path /a and parses only
  // "x=1".
  target = target.substr(0, target.find('#'));
  const size_t query = target.find('?');
  request_.path = decode_url(target.substr(0, query), false);
  if (query != std::string_view::npos) request_.params = parse_query(target.substr(query + 1));
  // The connection also closes at the request that reaches max_requests_per_connection, for
  // example the 100th request when the limit is 100.
  close_after_ = request_.header("Connection") == "close" || requests_ >= settings_.max_requests_per_connection;

  // The interim answer goes out before the host plans the request. If the plan refuses, the body
  // the client then sends stays unread and the connection closes.
  if (request_.header("Expect") == "100-continue") {
    out_ = "HTTP/1.1 100 Continue\r\n\r\n";
    boost::system::error_code ignored;
    // A line this short goes out at once on a connection with nothing else to send.
    asio::write(socket_, asio::buffer(out_), ignored);
    out_.clear();
  }

  // The host either answers outright through plan.answer or names a route and a worker lane.
  ConnectionHost::Plan plan = host_.plan(request_);
  if (plan.answer) {
    // A body that the answer never read leaves the stream unusable, so its presence forces a
    // close.
    body_unfinished_ = has_body();
    Response res = std::move(*plan.answer);
    host_.complete(request_, res);
    return answer(std::move(res));
  }
  run_route(*plan.route, plan.lane);
}

void Connection::run_route(const Router::Route& route, Lane lane) {
  switch (route.body) {
    case Router::BodyUse::none: {
      body_unfinished_ = has_body();
      return run_handler(route, lane, std::make_shared<RequestBody>());
    }
    case Router::BodyUse::whole: {
      auto body = std::make_shared<RequestBody>();
      const uint64_t cap = host_.max_json_body();
      const auto length = head_parser_->content_length();
      // A declared Content-Length over the JSON cap is refused from the head alone. A chunked body
      // is checked as it arrives.
      if (length && *length > cap) {
        // Refused before a byte of it is read.
        body->state = BodyRead::too_large;
        body_unfinished_ = true;
        return run_handler(route, lane, body);
      }
      if (!has_body()) return run_handler(route, lane, body);
      return read_body(
          [body, cap](const char* data, size_t size) {
            body->text.append(data, size);
            // The sink checks the cap as well as the parser's body_limit, which read_body sets to
            // the same cap.
            return body->text.size() <= cap;
          },
          cap,
          [this, &route, lane, body](BodyRead state) {
            body->state = state;
            // A failed or oversized body reaches the handler empty, carrying only its state.
            if (state != BodyRead::ok) body->text.clear();
            run_handler(route, lane, body);
          });
    }
    case Router::BodyUse::streamed:
      return run_streamed(route, lane);
  }
}

void Connection::read_body(std::function<bool(const char*, size_t)> sink, uint64_t cap,
                           std::function<void(BodyRead)> done) {
  // The parsed head moves into the body parser, so reading continues where async_read_header
  // stopped.
  body_parser_.emplace(std::move(*head_parser_));
  head_parser_.reset();
  body_parser_->body_limit(cap);
  body_parser_->get().body().sink = std::move(sink);
  // One deadline for the whole body, however it trickles in.
  arm(settings_.body_timeout);
  http::async_read(socket_, buffer_, *body_parser_,
                   [self = shared_from_this(), done = std::move(done)](const beast::error_code& ec, size_t) {
                     if (self->closed_) return;
                     self->disarm();
                     self->touch();
                     if (self->timed_out_) return self->refuse(408, "The request did not arrive in time");
                     // A chunked body's end is not counted here: the connection closes after it.
                     self->body_unfinished_ = ec || self->body_parser_->chunked();
                     if (!ec) return done(BodyRead::ok);
                     if (ec == http::error::body_limit) return done(BodyRead::too_large);
                     // No answer is sent to a client that has gone away.
                     if (ec == asio::error::connection_reset || ec == asio::error::broken_pipe) return self->close();
                     done(BodyRead::failed);
                   });
}

void Connection::run_handler(const Router::Route& route, Lane lane, std::shared_ptr<RequestBody> body) {
  auto self = shared_from_this();
  // The route is captured by reference, so the router's routes must stay in place while requests
  // run.
  const bool queued = host_.submit(lane, [self, &route, body] {
    Response res;
    try {
      // This runs on a worker. The I/O side does not touch request_ again until post_answer brings
      // the answer back.
      route.handler(self->request_, *body, res);
    } catch (...) {
      res = internal_error();
    }
    // A handler that leaves the status at -1 answers 200.
    if (res.status == -1) res.status = 200;
    self->host_.complete(self->request_, res);
    self->post_answer(std::move(res));
  });
  // When the lane is full, the request gets the 429 answer and the connection closes; the job
  // never runs.
  if (!queued) answer_raw(busy_answer(host_.cors_grant(request_)));
}

void Connection::run_streamed(const Router::Route& route, Lane lane) {
  auto self = shared_from_this();
  const bool queued = host_.submit(lane, [self, &route, lane] {
    Response res;
    std::shared_ptr<BodySink> sink;
    try {
      // admit runs on a worker and decides from the head alone whether to take the body. A null
      // sink means it has refused, and res holds the answer.
      sink = route.admit(self->request_, res);
    } catch (...) {
      res = internal_error();
    }
    if (!sink) {
      // Unlike a handler, an admit that refuses without setting a status answers 500.
      if (res.status == -1) res.status = 500;
      self->host_.complete(self->request_, res);
      // The refusal returns to the I/O executor before connection state such as body_unfinished_
      // is changed.
      asio::post(self->socket_.get_executor(), [self, res = std::move(res)]() mutable {
        self->body_unfinished_ = self->has_body();
        self->answer(std::move(res));
      });
      return;
    }
    // Body reading starts on the I/O executor, and only once admit has returned a sink.
    asio::post(self->socket_.get_executor(), [self, sink, lane]() {
      const auto finish = [self, sink, lane](BodyRead state) {
        // finish is submitted as a second job on the same lane, so it too can be refused as busy
        // after the body has been read.
        const bool queued = self->host_.submit(lane, [self, sink, state] {
          Response res;
          try {
            sink->finish(state, res);
          } catch (...) {
            res = internal_error();
          }
          self->host_.complete(self->request_, res);
          self->post_answer(std::move(res));
        });
        if (!queued) self->answer_raw(busy_answer(self->host_.cors_grant(self->request_)));
      };
      // A request without a body still calls finish, with ok.
      if (!self->has_body()) return finish(BodyRead::ok);
      self->read_body([sink](const char* data, size_t size) { return sink->write(data, size); },
                      self->host_.max_streamed_body(), finish);
    });
  });
  if (!queued) answer_raw(busy_answer(host_.cors_grant(request_)));
}

void Connection::post_answer(Response res) {
  asio::post(socket_.get_executor(),
             [self = shared_from_this(), res = std::move(res)]() mutable { self->answer(std::move(res)); });
}

void Connection::answer(Response res) {
  if (closed_) return;
  AnswerFraming framing;
  // A HEAD request gets the head that the same answer would have, without its body or file.
  framing.head_only = request_.method == "HEAD";
  framing.close_asked = close_after_;
  framing.body_unfinished = body_unfinished_;
  framing.keep_alive_timeout = std::chrono::duration_cast<std::chrono::seconds>(settings_.idle_timeout);
  framing.keep_alive_max = settings_.max_requests_per_connection;
  out_ = answer_head(res, framing);
  out_sent_ = 0;
  file_.reset();
  file_sent_ = 0;
  if (!framing.head_only) {
    if (res.file) {
      file_ = std::move(res.file);
    } else {
      out_ += res.body;
    }
  }
  // An old client keeps its connection only when it asks to.
  if (request_.version == 10 && request_.header("Connection") != "Keep-Alive") close_after_ = true;
  // A body left unread makes the next bytes on the stream unknowable, so the connection always
  // closes.
  if (body_unfinished_) close_after_ = true;
  write_next();
}

void Connection::answer_raw(std::string bytes) {
  if (closed_) return;
  out_ = std::move(bytes);
  out_sent_ = 0;
  file_.reset();
  // Raw answers, which are refusals and busy answers, always close the connection.
  close_after_ = true;
  write_next();
}

void Connection::refuse(int status, const char* message) {
  answer_raw(status_answer(status, status_body(status, message)));
}

void Connection::write_next() {
  if (closed_) return;
  if (out_sent_ >= out_.size()) {
    // The head and any in-memory body are sent first, then the file through sendfile.
    if (file_ && file_sent_ < file_->length) return send_file();
    disarm();
    return after_answer();
  }
  arm(settings_.write_timeout);
  // async_write_some may send only part of the buffer; its handler adds what went out and loops
  // until out_ is done.
  socket_.async_write_some(asio::buffer(out_.data() + out_sent_, out_.size() - out_sent_),
                           [self = shared_from_this()](const beast::error_code& ec, size_t sent) {
                             if (self->closed_) return;
                             if (ec) return self->close();
                             self->out_sent_ += sent;
                             self->touch();
                             self->write_next();
                           });
}

void Connection::send_file() {
  while (file_sent_ < file_->length) {
    // The position is recomputed from file_sent_ on each pass: offset 100 with 40 bytes already
    // sent starts at 140.
    off_t at = static_cast<off_t>(file_->offset + file_sent_);
    const ssize_t n = ::sendfile(socket_.native_handle(), *file_->fd, &at, file_->length - file_sent_);
    if (n > 0) {
      file_sent_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // With the socket non-blocking, a full send buffer returns here instead of stalling the I/O
    // thread. The loop resumes once the socket is writable, within the write timeout.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      touch();
      arm(settings_.write_timeout);
      socket_.async_wait(Socket::wait_write, [self = shared_from_this()](const beast::error_code& ec) {
        if (self->closed_) return;
        if (ec) return self->close();
        self->send_file();
      });
      return;
    }
    // A file shorter than its answer's length, or a client gone: the answer cannot be finished.
    return close();
  }
  file_.reset();
  disarm();
  after_answer();
}

void Connection::after_answer() {
  out_.clear();
  // Frees the answer's memory before an idle wait or a linger.
  out_.shrink_to_fit();
  if (close_after_) return linger();
  next_request();
}

void Connection::linger() {
  // Reading what the client still sends keeps our close from turning into a reset that could
  // destroy the answer before the client has read it.
  beast::error_code ignored;
  // Half-closes the connection: the client sees end of stream after the answer, while reading
  // continues.
  socket_.shutdown(asio::socket_base::shutdown_send, ignored);
  head_parser_.reset();
  body_parser_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  // Drains at most linger_bytes within linger_time, whichever runs out first, then closes.
  linger_left_ = settings_.linger_bytes;
  arm(settings_.linger_time);
  drain();
}

void Connection::drain() {
  // The 16 KiB scratch buffer is allocated only for connections that linger.
  if (!scratch_) scratch_ = std::make_unique<std::array<char, 16 * 1024>>();
  socket_.async_read_some(asio::buffer(*scratch_), [self = shared_from_this()](const beast::error_code& ec, size_t n) {
    if (self->closed_) return;
    // A read that reaches the remaining allowance closes the connection: with 10 KiB left, a 16
    // KiB read ends it.
    if (ec || n >= self->linger_left_) return self->close();
    self->linger_left_ -= n;
    self->drain();
  });
}

void Connection::close() {
  if (closed_) return;
  // closed_ is set before the cancel, so every pending handler that runs afterwards returns at
  // once.
  closed_ = true;
  deadline_.cancel();
  beast::error_code ignored;
  socket_.shutdown(asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace tavro::backend
