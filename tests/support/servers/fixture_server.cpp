#include "support/servers/fixture_server.hpp"

#include <httplib.h>
#include <openssl/pem.h>
#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "base/text.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "support/servers/connection_threads.hpp"

namespace zelvik::test {

std::optional<std::string> FixtureRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

std::optional<uint64_t> FixtureRequest::range_start() const {
  auto range = header("Range");
  constexpr std::string_view kPrefix = "bytes=";
  if (!range || !range->starts_with(kPrefix) || !range->ends_with('-')) return std::nullopt;
  uint64_t start = 0;
  const char* first = range->data() + kPrefix.size();
  const char* last = range->data() + range->size() - 1;
  auto [end, error] = std::from_chars(first, last, start);
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return start;
}

void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

void Gate::wait() {
  std::unique_lock lock(mutex_);
  opened_.wait(lock, [this] { return open_; });
}

bool Gate::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

Reply Reply::json(std::string body, int status) {
  return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

Reply Reply::text(int status, std::string body) {
  return Reply{.status = status, .headers = {{"Content-Type", "text/plain"}}, .body = std::move(body)};
}

Reply Reply::redirect(std::string location, int status) {
  return Reply{.status = status, .headers = {{"Location", std::move(location)}}};
}

Reply Reply::ranged(const FixtureRequest& request, const std::string& body) {
  auto start = request.range_start();
  if (!start) return Reply{.body = body};
  if (*start >= body.size()) {
    return Reply{.status = 416, .headers = {{"Content-Range", "bytes */" + std::to_string(body.size())}}};
  }
  std::string range = "bytes " + std::to_string(*start) + "-" + std::to_string(body.size() - 1) + "/" +
                      std::to_string(body.size());
  return Reply{.status = 206, .headers = {{"Content-Range", range}}, .body = body.substr(*start)};
}

FixtureServer::FixtureServer() : FixtureServer(Options{}) {}

FixtureServer::FixtureServer(Options options)
    : answers_at_once_(options.answers_at_once), drops_after_(options.drops_after) {
  const TestCa& ca = options.ca != nullptr ? *options.ca : test_ca();
  std::vector<std::string> names{"localhost", "127.0.0.1"};
  names.insert(names.end(), options.host_names.begin(), options.host_names.end());
  TestCa::Issued issued = ca.issue(names);

  BIO* cert_bio = BIO_new_mem_buf(issued.cert_pem.data(), static_cast<int>(issued.cert_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(issued.key_pem.data(), static_cast<int>(issued.key_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  server_ = std::make_unique<httplib::SSLServer>(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  if (!server_->is_valid()) throw std::runtime_error("fixture server: TLS set-up failed");

  server_->set_keep_alive_max_count(options.requests_per_connection);
  if (options.idle_time.count() > 0) server_->set_keep_alive_timeout(options.idle_time.count());
  // Headers and body go out in separate writes: with Nagle's algorithm the
  // body of a small answer on a reused connection waits for the client's
  // delayed acknowledgement of the headers (some 40 ms).
  server_->set_tcp_nodelay(true);
  connections_ = std::make_shared<ConnectionTally>();
  server_->new_task_queue = [connections = connections_] { return new ConnectionThreads(connections); };
  server_->set_write_timeout(std::chrono::seconds(30));
  // The read time-out also bounds each step of the TLS handshake. The
  // library's 5 s is shorter than the client's own connect limit: a client
  // that opens a burst of connections and sets up their TLS one after another
  // on one thread, on a loaded machine, found the last of them dropped by the
  // server mid-handshake. A real server waits longer than the client does.
  server_->set_read_timeout(std::chrono::seconds(30));
  server_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    // Scripted answers decide about ranges themselves; the library would
    // otherwise cut every body to the requested range.
    const_cast<httplib::Request&>(request).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto dispatch = [this](const httplib::Request& raw, httplib::Response& response) {
    FixtureRequest request{.method = raw.method,
                           .path = raw.path,
                           .target = raw.target,
                           .headers = {raw.headers.begin(), raw.headers.end()},
                           .body = raw.body,
                           .remote_port = static_cast<uint16_t>(raw.remote_port),
                           .arrived = std::chrono::steady_clock::now()};
    std::shared_ptr<const FixtureHandler> handler;
    std::shared_ptr<Gate> held;
    size_t logged_at = 0;
    {
      std::lock_guard lock(mutex_);
      logged_at = log_.size();
      log_.push_back(request);
      for (const auto& hold : holds_) {
        if (!hold.gate->is_open() && hold.which(request)) held = hold.gate;
      }
      if (held) ++holding_;
      if (auto it = routes_.find(request.path); it != routes_.end()) {
        handler = it->second;
      } else {
        handler = fallback_;
      }
    }
    logged_.notify_all();
    if (held) {
      held->wait();
      std::lock_guard lock(mutex_);
      --holding_;
    }
    Reply reply = handler ? (*handler)(request) : Reply::text(404, "not found");
    std::shared_ptr<UnderWay> under_way;
    reply = limit(request, std::move(reply), under_way, logged_at);
    answer(std::move(reply), &response, std::move(under_way));
  };
  server_->Get(".*", dispatch);
  server_->Post(".*", dispatch);
  server_->Put(".*", dispatch);
  server_->Patch(".*", dispatch);
  server_->Delete(".*", dispatch);
  server_->Options(".*", dispatch);

  // The library listens with a backlog of five: a burst of more connections
  // than that (a download set opening its connections at once) loses SYNs,
  // which the client resends only after a second. Listen again with the
  // system's full backlog once the socket is bound.
  std::optional<socket_t> listening;
  server_->set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("fixture server: no free port");
  if (listening) ::listen(*listening, SOMAXCONN);
  port_ = static_cast<uint16_t>(port);
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket already accepts connections; wait only so that stop() finds
  // the loop running.
  while (!server_->is_running()) std::this_thread::yield();
}

FixtureServer::~FixtureServer() {
  {
    std::lock_guard lock(mutex_);
    for (auto& gate : gates_) gate->open();
  }
  server_->stop();
  listener_.join();
}

// A real server lets go of a request as it writes the answer's last byte
// (nginx frees a connection limit's slot when the request ends, in the same
// turn of its event loop): no request it takes after that byte finds this one
// under way. Here each connection has a thread of its own, so the last piece
// is written and the request ended under under_way_mutex_, which every
// admission takes; an answer that never writes its last piece (a closed
// connection, an empty body) ends when the server lets go of it.
struct FixtureServer::UnderWay {
  FixtureServer& server;
  bool ended = false;  // under server.under_way_mutex_

  explicit UnderWay(FixtureServer& s) : server(s) {}
  ~UnderWay() {
    std::lock_guard lock(server.under_way_mutex_);
    end();
  }
  // With server.under_way_mutex_ held.
  void end() {
    if (ended) return;
    ended = true;
    --server.under_way_;
  }
  // Writes the answer's last piece and ends the request.
  bool write_last(const std::function<bool()>& write) {
    std::lock_guard lock(server.under_way_mutex_);
    const bool written = write();
    end();
    return written;
  }
};

Reply FixtureServer::limit(const FixtureRequest& request, Reply reply, std::shared_ptr<UnderWay>& under_way,
                           size_t logged_at) {
  {
    std::lock_guard lock(mutex_);
    if (drops_after_ && ++requests_on_[request.remote_port] > *drops_after_) {
      ++limited_;
      const uint64_t size = reply.shared_body ? reply.shared_body->size() : reply.body.size();
      reply.declared_length = std::max<uint64_t>(reply.declared_length.value_or(size), 1);
      reply.cut_at = 0;
      return reply;
    }
  }
  if (!answers_at_once_) return reply;
  {
    std::lock_guard lock(under_way_mutex_);
    if (under_way_ < *answers_at_once_) {
      ++under_way_;
      under_way = std::make_shared<UnderWay>(*this);
      return reply;
    }
  }
  std::lock_guard lock(mutex_);
  ++limited_;
  log_[logged_at].refused = true;
  return Reply::text(503, "too many connections");
}

void FixtureServer::answer(Reply reply, void* response, std::shared_ptr<UnderWay> under_way) {
  auto& res = *static_cast<httplib::Response*>(response);
  res.status = reply.status;
  std::string content_type = "application/octet-stream";
  for (const auto& [name, value] : reply.headers) {
    if (ascii_lower(name) == "content-type") {
      content_type = value;
    } else {
      res.set_header(name, value);
    }
  }
  std::shared_ptr<const std::string> body =
      reply.shared_body ? reply.shared_body : std::make_shared<const std::string>(std::move(reply.body));
  uint64_t sendable = std::min<uint64_t>(body->size(), reply.cut_at.value_or(UINT64_MAX));
  uint64_t length = reply.declared_length.value_or(body->size());
  bool chunked = reply.chunked;
  bool whole = sendable == body->size();
  auto shared = std::make_shared<const Reply>(std::move(reply));
  // Writes the next piece from `offset`; false closes the connection.
  auto provide = [shared, body, sendable, chunked, under_way](size_t offset, httplib::DataSink& sink) {
    const Reply& r = *shared;
    if (r.pause_at && r.resume && offset >= *r.pause_at) r.resume->wait();
    if (offset >= sendable) return false;
    uint64_t end = std::min<uint64_t>(offset + r.piece_size, sendable);
    if (r.pause_at && offset < *r.pause_at) end = std::min<uint64_t>(end, *r.pause_at);
    if (r.bytes_per_second > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds((end - offset) * 1'000'000 / r.bytes_per_second));
    }
    if (end == sendable && r.before_last_piece) r.before_last_piece();
    auto write = [&] { return sink.write(body->data() + offset, end - offset); };
    // A chunked answer ends with its last chunk, written after this piece.
    if (end == sendable && under_way && !chunked) return under_way->write_last(write);
    return write();
  };
  if (chunked) {
    res.set_chunked_content_provider(
        content_type, [provide, sendable, whole, under_way](size_t offset, httplib::DataSink& sink) {
          if (whole && offset >= sendable) {
            if (!under_way) {
              sink.done();
              return true;
            }
            return under_way->write_last([&] {
              sink.done();
              return true;
            });
          }
          return provide(offset, sink);
        });
    return;
  }
  if (length == 0) {
    res.set_content(std::string(), content_type);
    return;
  }
  res.set_content_provider(length, content_type, [provide](size_t offset, size_t, httplib::DataSink& sink) {
    return provide(offset, sink);
  });
}

std::string FixtureServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FixtureServer::route(const std::string& path, FixtureHandler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::make_shared<const FixtureHandler>(std::move(handler));
}

void FixtureServer::serve(const std::string& path, Reply reply) {
  route(path, [reply = std::move(reply)](const FixtureRequest&) { return reply; });
}

void FixtureServer::serve_sequence(const std::string& path, std::vector<Reply> replies) {
  if (replies.empty()) throw std::invalid_argument("serve_sequence needs a reply");
  auto next = std::make_shared<std::atomic<size_t>>(0);
  route(path, [replies = std::move(replies), next](const FixtureRequest&) {
    size_t index = std::min(next->fetch_add(1), replies.size() - 1);
    return replies[index];
  });
}

void FixtureServer::serve_file(const std::string& path, std::string body) {
  route(path,
        [body = std::move(body)](const FixtureRequest& request) { return Reply::ranged(request, body); });
}

void FixtureServer::fallback(FixtureHandler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::make_shared<const FixtureHandler>(std::move(handler));
}

std::shared_ptr<Gate> FixtureServer::make_gate() {
  auto gate = std::make_shared<Gate>();
  std::lock_guard lock(mutex_);
  gates_.push_back(gate);
  return gate;
}

std::shared_ptr<Gate> FixtureServer::hold(std::function<bool(const FixtureRequest&)> which) {
  auto gate = make_gate();
  std::lock_guard lock(mutex_);
  holds_.push_back({std::move(which), gate});
  return gate;
}

size_t FixtureServer::holding() const {
  std::lock_guard lock(mutex_);
  return holding_;
}

bool FixtureServer::wait_for_holding(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return logged_.wait_for(lock, limit, [&] { return holding_ >= n; });
}

size_t FixtureServer::count(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return std::ranges::count_if(log_, [&](const FixtureRequest& r) { return r.path == path; });
}

size_t FixtureServer::most_connections_at_once() const { return connections_->most_at_once(); }

size_t FixtureServer::limited() const {
  std::lock_guard lock(mutex_);
  return limited_;
}

std::vector<FixtureRequest> FixtureServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

bool FixtureServer::wait_for_count(std::string_view path, size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return logged_.wait_for(lock, limit, [&] {
    return static_cast<size_t>(
               std::ranges::count_if(log_, [&](const FixtureRequest& r) { return r.path == path; })) >= n;
  });
}

namespace {

// Scopes may overlap (a game vendor mirror beside a loader meta server): the
// client's routes are those of every live scope, and the extra authority stays
// trusted until the last one ends.
std::mutex scopes_mutex;
std::vector<const std::map<std::string, uint16_t>*> live_scopes;

// With scopes_mutex held.
HttpTestSettings merged_scopes() {
  if (live_scopes.empty()) return {};
  std::map<std::string, uint16_t> routes;
  for (const auto* scope : live_scopes) {
    for (const auto& [host_port, port] : *scope) routes[host_port] = port;
  }
  return {.routes = std::move(routes), .extra_ca_pem = test_ca().pem()};
}

void apply_live_scopes() { set_http_test_settings(merged_scopes()); }

}  // namespace

HttpTestSettings live_http_test_settings() {
  std::lock_guard lock(scopes_mutex);
  return merged_scopes();
}

HttpTestScope::HttpTestScope() {
  std::lock_guard lock(scopes_mutex);
  live_scopes.push_back(&routes_);
  apply_live_scopes();
}

HttpTestScope::~HttpTestScope() {
  std::lock_guard lock(scopes_mutex);
  std::erase(live_scopes, &routes_);
  apply_live_scopes();
}

void HttpTestScope::route(const std::string& host_port, uint16_t port) {
  std::lock_guard lock(scopes_mutex);
  routes_[host_port] = port;
  apply_live_scopes();
}

}  // namespace zelvik::test
