#include "relay/relay_server.h"

#include <chrono>
#include <exception>

#include "util/text.h"

namespace mm::relay {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPollMs = 100;  // how often a wait looks at the stop flag
constexpr std::size_t kMaxHead = 16 * 1024;
constexpr int kRefusalLimit = 8;  // connections of other clients being answered 403 at once

std::string Lower(std::string_view text) { return AsciiLower(text); }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A request head holds printable text, blanks and tabs, and CR LF only as line ends: a lone CR
// or LF, or any other control byte, would let a TV put a header line or a whole request of its
// own into what the relay sends the origin.
bool CleanHead(std::string_view head) {
  for (std::size_t i = 0; i < head.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(head[i]);
    if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n') {
      ++i;
      continue;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// Parses "METHOD target HTTP/1.x" and the header lines of `head` (without the empty line).
bool ParseHead(std::string_view head, ServerRequest& request) {
  if (!CleanHead(head)) return false;
  std::size_t lineEnd = head.find("\r\n");
  std::string_view first = head.substr(0, lineEnd);
  std::size_t space1 = first.find(' ');
  std::size_t space2 = first.rfind(' ');
  if (space1 == std::string_view::npos || space2 == space1) return false;
  request.method = std::string(first.substr(0, space1));
  std::string_view target = first.substr(space1 + 1, space2 - space1 - 1);
  if (!StartsWith(first.substr(space2 + 1), "HTTP/1.")) return false;
  std::size_t question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  while (lineEnd != std::string_view::npos) {
    std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(Trimmed(line.substr(0, colon))), std::string(Trimmed(line.substr(colon + 1))));
  }
  return true;
}

}  // namespace

std::string ServerRequest::Header(std::string_view name) const {
  std::string wanted = Lower(name);
  for (const auto& [key, value] : headers) {
    if (Lower(key) == wanted) return value;
  }
  return {};
}

std::string ServerRequest::QueryValue(std::string_view name) const {
  for (const std::string& pair : Split(query, "&")) {
    std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) return equals == std::string::npos ? std::string() : pair.substr(equals + 1);
  }
  return {};
}

// One accepted connection: reads requests, hands them to the handler, writes the answers.
class RelayServer::Connection : public ServerResponse {
 public:
  Connection(TcpSocket socket, std::string client, const ServerOptions& options, const std::atomic<bool>& stopping)
      : socket_(std::move(socket)), client_(std::move(client)), options_(options), stopping_(stopping) {}

  bool Stopping() const override { return stopping_.load(); }
  bool ClientGone() override {
    std::lock_guard lock(socketMutex_);
    return socket_.PeerClosed();
  }
  bool Done() const { return done_.load(); }
  // The end of the connection: the socket closes now, not when the server reaps the thread,
  // since a body without a length ends only when the TV sees the connection close.
  void End() {
    std::lock_guard lock(socketMutex_);
    socket_.Close();
    done_.store(true);
  }
  void Wake() {
    std::lock_guard lock(socketMutex_);
    socket_.Shutdown();
  }
  const std::string& Client() const { return client_; }

  enum class Read { Request, Malformed, End };

  // The next request's head; End at the end of the connection.
  Read ReadRequest(ServerRequest& request, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      std::size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        bool ok = ParseHead(std::string_view(buffer_).substr(0, end), request);
        buffer_.erase(0, end + 4);  // GET and HEAD carry no body
        request.clientAddress = client_;
        return ok ? Read::Request : Read::Malformed;
      }
      if (buffer_.size() > kMaxHead || Stopping() || Clock::now() > deadline) return Read::End;
      auto wait = socket_.WaitReadable(kPollMs);
      if (wait == TcpSocket::Wait::Failed) return Read::End;
      if (wait == TcpSocket::Wait::TimedOut) continue;
      char chunk[4096];
      long got = socket_.Receive(chunk, sizeof chunk);
      if (got < 0) return Read::End;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  void BeginResponse(bool head) {
    headRequest_ = head;
    headSent_ = false;
    declaredLength_ = -1;
    bodySent_ = 0;
  }

  bool Head(int status, std::string_view reason, const std::vector<std::string>& lines) override {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    for (const std::string& line : lines) {
      if (StartsWith(line, "Content-Length:", true)) declaredLength_ = std::atoll(line.c_str() + 15);
      text += line + "\r\n";
    }
    if (declaredLength_ < 0 && !headRequest_) text += "Connection: close\r\n";
    text += "\r\n";
    headSent_ = true;
    return SendAll(text);
  }

  bool Body(std::string_view bytes) override {
    if (headRequest_) return true;
    bodySent_ += static_cast<long long>(bytes.size());
    return SendAll(bytes);
  }

  // Whether another request may follow on this connection.
  bool Reusable(const ServerRequest& request) const {
    if (!headSent_ || Lower(request.Header("Connection")) == "close") return false;
    return headRequest_ || (declaredLength_ >= 0 && bodySent_ == declaredLength_);
  }

  void Refuse(int status, std::string_view reason) {
    BeginResponse(false);
    Head(status, reason, {"Content-Length: 0", "Connection: close"});
  }

 private:
  bool SendAll(std::string_view bytes) {
    auto stalledSince = Clock::now();
    while (!bytes.empty()) {
      if (Stopping()) return false;
      long sent = socket_.Send(bytes);
      if (sent < 0) return false;
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        stalledSince = Clock::now();
        continue;
      }
      if (Clock::now() - stalledSince > std::chrono::milliseconds(options_.stallLimitMs)) return false;
      if (socket_.WaitWritable(kPollMs) == TcpSocket::Wait::Failed) return false;
    }
    return true;
  }

  std::mutex socketMutex_;  // between End on the connection's thread and Wake from Stop
  TcpSocket socket_;
  std::string client_;
  const ServerOptions& options_;
  const std::atomic<bool>& stopping_;
  std::atomic<bool> done_{false};
  std::string buffer_;
  bool headRequest_ = false;
  bool headSent_ = false;
  long long declaredLength_ = -1;
  long long bodySent_ = 0;
};

RelayServer::RelayServer() = default;

RelayServer::~RelayServer() { Stop(); }

bool RelayServer::Start(const ServerOptions& options, RequestHandler handler) {
  if (running_.load()) return false;
  options_ = options;
  handler_ = std::move(handler);
  listener_ = TcpSocket::Listen(options.localAddress, 16);
  if (!listener_.Valid()) return false;
  port_ = listener_.LocalPort();
  stopping_.store(false);
  running_.store(true);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

int RelayServer::OpenConnections() const {
  std::lock_guard lock(mutex_);
  int open = 0;
  for (const auto& connection : connections_) {
    if (!connection->Done() && connection->Client() == options_.allowedClient) ++open;
  }
  return open;
}

void RelayServer::AcceptLoop() {
  while (!stopping_.load()) {
    if (listener_.WaitReadable(kPollMs) != TcpSocket::Wait::Ready) continue;
    std::string peer;
    TcpSocket socket = listener_.Accept(peer);
    if (!socket.Valid()) continue;
    auto connection = std::make_shared<Connection>(std::move(socket), peer, options_, stopping_);
    std::lock_guard lock(mutex_);
    // Finished connections give back their threads.
    for (std::size_t i = 0; i < connections_.size();) {
      if (connections_[i]->Done()) {
        threads_[i].join();
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
        threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    int mine = 0, others = 0;
    for (const auto& open : connections_) (open->Client() == options_.allowedClient ? mine : others)++;
    bool allowed = peer == options_.allowedClient;
    if ((allowed && mine >= options_.maxConnections) || (!allowed && others >= kRefusalLimit)) {
      // Over the bound: a short answer, and the connection is closed with it.
      if (allowed) connection->Refuse(503, "Service Unavailable");
      connection->End();
      continue;
    }
    connections_.push_back(connection);
    threads_.emplace_back([this, connection] { Serve(connection); });
  }
}

void RelayServer::Serve(std::shared_ptr<Connection> connection) {
  bool allowed = connection->Client() == options_.allowedClient;
  ServerRequest request;
  int timeoutMs = allowed ? options_.requestTimeoutMs : 2000;
  while (!stopping_.load()) {
    const Connection::Read read = connection->ReadRequest(request, timeoutMs);
    if (read == Connection::Read::End) break;
    if (!allowed) {
      connection->Refuse(403, "Forbidden");
      break;
    }
    if (read == Connection::Read::Malformed) {
      // Nothing after a head that could not be read can be trusted to start a request.
      connection->Refuse(400, "Bad Request");
      break;
    }
    if (!Answer(*connection, request) || !connection->Reusable(request)) break;
    request = ServerRequest{};
  }
  connection->End();
}

bool RelayServer::Answer(Connection& connection, const ServerRequest& request) {
  connection.BeginResponse(request.method == "HEAD");
  if (request.method != "GET" && request.method != "HEAD") {
    connection.Head(405, "Method Not Allowed", {"Allow: GET, HEAD", "Content-Length: 0"});
    return true;
  }
  try {
    handler_(request, connection);
    return true;
  } catch (const std::exception&) {
    // Memory a request would have taken that cannot be had ends this connection, not the
    // program; what was sent of the answer cannot be completed.
    return false;
  }
}

void RelayServer::Stop() {
  if (!running_.exchange(false)) return;
  stopping_.store(true);
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (const auto& connection : connections_) connection->Wake();
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
  std::lock_guard lock(mutex_);
  connections_.clear();
  listener_.Close();
}

}  // namespace mm::relay
