/*
 * Runs an HTTP/1.1 server for tests. The constructor binds a listening socket with a port the
 * kernel picks and starts an accept thread, which gives each accepted connection its own thread
 * running ServeConnection. That thread reads request heads and Content-Length bodies, records each
 * request, picks a handler through Answer and writes the canned response with the chosen framing,
 * delays and breakage. Routes, the fallback, recorded requests, open sockets and connection
 * threads are shared under mutex_. The wake signal and stopping_ let Stop end every blocking wait,
 * shut down open sockets and join all threads.
 */
#include "support/recording_server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/test_socket.h"

namespace mm::test {

namespace {

// Lowers each byte through unsigned char, so bytes above 127 never reach tolower as negative
// values; header names and values are compared through it.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips only spaces and tabs from both ends, so " \tgzip " gives "gzip"; empty or all-blank input
// gives an empty string.
std::string TrimBlanks(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// Port 0 lets the kernel pick a free loopback port, and getsockname reads it back. Closing the
// socket leaves nobody listening on that number.
int UnusedLoopbackPort() {
  SocketHandle fd = OpenSocket(SOCK_STREAM);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  CloseSocket(fd);
  return ntohs(addr.sin_port);
}

// Binds port 0 and listens with a backlog of 16 but never accepts; if any step fails, port_ stays
// 0.
ListeningProbe::ListeningProbe() {
  fd_ = OpenSocket(SOCK_STREAM);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ == kNoSocket || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return;
  }
  port_ = ntohs(addr.sin_port);
}

ListeningProbe::~ListeningProbe() {
  CloseSocket(fd_);
}

// A zero timeout makes this return at once: a readable listening socket means a connection is
// waiting in the backlog.
bool ListeningProbe::Connected() const {
  pollfd p{fd_, POLLIN, 0};
  return PollSockets(&p, 1, 0) > 0;
}

// Scans in arrival order, lowering both names on every comparison, so the first match wins.
std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (Lower(n) == Lower(name)) return v;
  }
  return {};
}

std::vector<std::string> RecordedRequest::HeaderNames() const {
  std::vector<std::string> names;
  for (const auto& [n, v] : headers) names.push_back(n);
  return names;
}

RecordingServer::RecordingServer(std::string address) : address_(std::move(address)) {
  fallback_ = [](const RecordedRequest&) {
    return CannedResponse{.status = 404, .reason = "Not Found"};
  };
  wake_ = std::make_unique<WakeSignal>();
  listenFd_ = OpenSocket(SOCK_STREAM);
#ifndef _WIN32
  // On Windows the same option would let another socket take the port over.
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // inet_addr takes dotted IPv4 text only.
  addr.sin_addr.s_addr = inet_addr(address_.c_str());
  addr.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listenFd_, 64);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // Read back after listen, because port 0 asked the kernel to choose the port that Url reports.
  port_ = ntohs(addr.sin_port);
  // Started last, so every member AcceptLoop reads is already set.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

RecordingServer::~RecordingServer() { Stop(); }

std::string RecordingServer::Url(std::string_view pathAndQuery) const {
  return "http://" + address_ + ":" + std::to_string(port_) + std::string(pathAndQuery);
}

void RecordingServer::Route(std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[std::move(path)] = std::move(handler);
}

void RecordingServer::Serve(std::string path, CannedResponse response) {
  // The response is captured by copy, so every request to this path gets the same answer.
  Route(std::move(path), [response](const RecordedRequest&) { return response; });
}

void RecordingServer::SetFallback(Handler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

std::vector<RecordedRequest> RecordingServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t RecordingServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void RecordingServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void RecordingServer::Stop() {
  // The exchange makes a second call, such as the destructor after an explicit Stop, return at
  // once.
  if (stopping_.exchange(true)) return;
  wake_->Raise();
  // Joined before the swap below, so no connection thread can be added to connections_ after it is
  // emptied.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Shutdown wakes recv and send in the connection threads; each thread closes its own socket on
    // the way out.
    for (SocketHandle fd : openFds_) ::shutdown(fd, kShutBoth);
    threads.swap(connections_);
  }
  // Joined outside the lock because each ServeConnection takes mutex_ before it returns.
  for (std::thread& t : threads) t.join();
  CloseSocket(listenFd_);
  listenFd_ = kNoSocket;
}

void RecordingServer::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_->Handle(), POLLIN, 0}};
    if (PollSockets(fds, 2, -1) < 0) continue;
    // The wake signal is checked before accepting, so nothing new starts once Stop has begun.
    if (fds[1].revents || stopping_) return;
    if (!(fds[0].revents & POLLIN)) continue;
    SocketHandle fd = AcceptSocket(listenFd_);
    if (fd == kNoSocket) continue;
    ++accepted_;
    std::lock_guard lock(mutex_);
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { ServeConnection(fd); });
  }
}

CannedResponse RecordingServer::Answer(const RecordedRequest& request) {
  std::string path = request.target;
  // An absolute-form target (the server standing in for a proxy) is routed by its path.
  if (std::size_t scheme = path.find("://"); scheme != std::string::npos) {
    std::size_t slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }
  path = path.substr(0, path.find('?'));
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = routes_.find(path);
    // The handler is copied under the lock and run outside it, so a handler may call Route,
    // Requests or SetFallback itself.
    handler = it != routes_.end() ? it->second : fallback_;
  }
  return handler(request);
}

void RecordingServer::ServeConnection(SocketHandle fd) {
  // Waits for the socket or for Stop; false when the server stops or the peer is gone.
  auto wait = [&](short events, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {wake_->Handle(), POLLIN, 0}};
    int r = PollSockets(fds, 2, timeoutMs);
    // POLLHUP counts as ready, so the next recv or send sees the closed peer and ends the
    // connection.
    return r > 0 && !fds[1].revents && !stopping_ && (fds[0].revents & (events | POLLHUP));
  };
  int byteDelayMs = 0;  // of the answer being sent
  auto sendAll = [&](std::string_view data) {
    while (!data.empty()) {
      if (byteDelayMs > 0) {
        pollfd w{wake_->Handle(), POLLIN, 0};
        // Waiting on the wake signal instead of sleeping lets Stop cut a byte-by-byte answer
        // short.
        if (PollSockets(&w, 1, byteDelayMs) != 0) return false;
      }
      if (!wait(POLLOUT, 10000)) return false;
      const std::size_t piece = byteDelayMs > 0 ? 1 : data.size();
      auto n = ::send(fd, data.data(), static_cast<int>(piece), kNoSignal);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  std::string buffer;
  char chunk[65536];
  bool keepGoing = true;
  while (keepGoing && !stopping_) {
    std::size_t headEnd;
    // A head may arrive over several reads; bytes after the blank line stay in buffer for the body
    // or for the next request on this connection.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!wait(POLLIN, -1)) goto done;
      auto n = ::recv(fd, chunk, static_cast<int>(sizeof chunk), 0);
      if (n <= 0) goto done;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    {
      RecordedRequest request;
      request.rawHead = buffer.substr(0, headEnd + 4);
      std::size_t lineEnd = buffer.find("\r\n");
      std::string requestLine = buffer.substr(0, lineEnd);
      std::size_t sp1 = requestLine.find(' ');
      std::size_t sp2 = requestLine.rfind(' ');
      request.method = requestLine.substr(0, sp1);
      // For "GET /x HTTP/1.1", sp1 is 3 and sp2 is 6, giving target "/x" and version "HTTP/1.1"; a
      // line with fewer than two spaces keeps only the method.
      if (sp1 != std::string::npos && sp2 > sp1) {
        request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        request.version = requestLine.substr(sp2 + 1);
      }
      std::size_t pos = lineEnd + 2;
      std::size_t contentLength = 0;
      bool close = false;
      while (pos < headEnd) {
        std::size_t e = buffer.find("\r\n", pos);
        std::string line = buffer.substr(pos, e - pos);
        pos = e + 2;
        std::size_t colon = line.find(':');
        // Lines without a colon are neither parsed nor recorded in headers, though rawHead still
        // holds them.
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::string value = TrimBlanks(std::string_view(line).substr(colon + 1));
        // A value that is not a number gives a Content-Length of 0.
        if (Lower(name) == "content-length") contentLength = std::strtoull(value.c_str(), nullptr, 10);
        if (Lower(name) == "connection" && Lower(value) == "close") close = true;
        request.headers.emplace_back(name, value);
      }
      buffer.erase(0, headEnd + 4);
      while (buffer.size() < contentLength) {
        if (!wait(POLLIN, 10000)) goto done;
        auto n = ::recv(fd, chunk, static_cast<int>(sizeof chunk), 0);
        if (n <= 0) goto done;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      request.body = buffer.substr(0, contentLength);
      buffer.erase(0, contentLength);
      {
        std::lock_guard lock(mutex_);
        // Recorded before the answer is built, so requests that get silent or broken answers still
        // appear in Requests.
        requests_.push_back(request);
      }
      CannedResponse response = Answer(request);
      if (response.silent) {
        // Hold the connection open and say nothing until the client gives up or we stop.
        while (wait(POLLIN, -1)) {
          // Received bytes are thrown away; reading only serves to notice when the client closes.
          if (::recv(fd, chunk, static_cast<int>(sizeof chunk), 0) <= 0) break;
        }
        goto done;
      }
      if (response.delayMs > 0) {
        pollfd w{wake_->Handle(), POLLIN, 0};
        if (PollSockets(&w, 1, response.delayMs) != 0) goto done;
      }
      byteDelayMs = response.byteDelayMs;
      // With body "abc" and repeatBodyTo 10, ten bytes are sent: "abcabcabca".
      std::size_t total = std::max(response.body.size(), response.repeatBodyTo);
      // A HEAD answer sends no body bytes, but the Content-Length added below still gives the full
      // size.
      if (request.method == "HEAD") total = 0;
      const BodyFraming framing = response.framing;
      // Without a length the end of the body is the end of the connection.
      if (framing == BodyFraming::kClose) close = true;
      std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
      bool hasLength = false;
      for (const auto& [n, v] : response.headers) {
        head += n + ": " + v + "\r\n";
        if (Lower(n) == "content-length") hasLength = true;
      }
      if (framing == BodyFraming::kChunked) {
        head += "Transfer-Encoding: chunked\r\n";
      } else if (framing == BodyFraming::kContentLength && !hasLength) {
        head += "Content-Length: " + std::to_string(std::max(response.body.size(), response.repeatBodyTo)) + "\r\n";
      }
      head += close ? "Connection: close\r\n\r\n" : "\r\n";
      if (!sendAll(head)) goto done;
      if (response.closeMidway || response.stallMidway) {
        // Half is measured on the body alone, not on the repeated total, and is written without
        // chunk framing.
        sendAll(std::string_view(response.body).substr(0, response.body.size() / 2));
        if (response.stallMidway) {
          while (wait(POLLIN, -1)) {
            if (::recv(fd, chunk, static_cast<int>(sizeof chunk), 0) <= 0) break;
          }
        }
        goto done;
      }
      // A chunked body goes in pieces of 1 to 7 bytes, so that chunk boundaries fall inside
      // multibyte characters and inside JSON tokens, as they do behind real proxies.
      std::size_t sent = 0;
      std::size_t pieceSize = 1;
      while (sent < total && !response.body.empty()) {
        std::size_t offset = sent % response.body.size();
        // The offset wraps around the body. With a 4-byte body and a total of 10, the unchunked
        // pieces are 4, 4 and 2 bytes.
        std::size_t n = std::min(response.body.size() - offset, total - sent);
        std::string_view piece = std::string_view(response.body).substr(offset, n);
        if (framing == BodyFraming::kChunked) {
          piece = piece.substr(0, pieceSize);
          // The size cycles 1, 2, …, 7, 1, so chunk boundaries keep moving through the body.
          pieceSize = pieceSize % 7 + 1;
          char size[20];
          // The chunk size goes out in hexadecimal, as chunked framing requires.
          std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
          if (!sendAll(size) || !sendAll(piece) || !sendAll("\r\n")) goto done;
        } else if (response.bytesPerSecond > 0) {
          // A tenth of a second's worth at a time, then the rest of that tenth.
          piece = piece.substr(0, std::max<std::size_t>(1, response.bytesPerSecond / 10));
          if (!sendAll(piece)) goto done;
          pollfd w{wake_->Handle(), POLLIN, 0};
          if (PollSockets(&w, 1, 100) != 0) goto done;
        } else if (!sendAll(piece)) {
          goto done;
        }
        // Advancing by the bytes actually sent lets the next offset resume mid-body after a
        // shortened piece.
        sent += piece.size();
      }
      // A zero-size chunk ends the chunked body.
      if (framing == BodyFraming::kChunked && request.method != "HEAD" && !sendAll("0\r\n\r\n")) goto done;
      // A kept-alive connection loops back and parses the next request from whatever is left in
      // buffer.
      keepGoing = !close;
    }
  }
done:
  {
    std::lock_guard lock(mutex_);
    // The socket leaves openFds_ before it is closed, so Stop never shuts down a handle this
    // thread has already closed.
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  }
  CloseSocket(fd);
}

}  // namespace mm::test
