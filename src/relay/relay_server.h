#pragma once
// The relay's HTTP/1.1 server: it listens on one local address, on a port the system picks,
// answers only one client address (anyone else gets 403), holds at most a few connections
// (more are answered 503 and closed), and stops promptly: Stop wakes every connection, also
// one that waits for a TV that stopped reading. What a request is answered with is the
// handler's business.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "relay/tcp_socket.h"

namespace mm::relay {

struct ServerRequest {
  std::string method;   // GET, HEAD, ...
  std::string path;     // the target without its query
  std::string query;    // after "?", without it
  std::vector<std::pair<std::string, std::string>> headers;
  std::string clientAddress;
  // The first header of that name, any letter case; empty when missing.
  std::string Header(std::string_view name) const;
  // The value of `name` in the query ("a=1&b=2"); empty when missing.
  std::string QueryValue(std::string_view name) const;
};

// One answer on one connection. The head goes first; a body without Content-Length ends with
// the connection.
class ServerResponse {
 public:
  virtual ~ServerResponse() = default;
  // The status line and head lines ("Name: value"); "Connection: close" is added when no
  // Content-Length is given. False when the TV is gone or the server stops.
  virtual bool Head(int status, std::string_view reason, const std::vector<std::string>& lines) = 0;
  // Sends all of `bytes`, waiting while the TV does not read (up to the server's stall
  // limit). False when the TV is gone, the stall limit passed or the server stops.
  virtual bool Body(std::string_view bytes) = 0;
  virtual bool Stopping() const = 0;
  // Whether the TV has hung up; for a handler that waits for the origin and would otherwise
  // notice only at its next write, holding one of the TV's few connections meanwhile.
  virtual bool ClientGone() = 0;
};

using RequestHandler = std::function<void(const ServerRequest&, ServerResponse&)>;

struct ServerOptions {
  std::string localAddress;       // IPv4 text: the adapter that reaches the TV
  std::string allowedClient;      // IPv4 text: the TV
  int maxConnections = 4;
  int requestTimeoutMs = 15000;   // for the request head, and between requests of one connection
  int stallLimitMs = 10 * 60 * 1000;  // a TV that paused this long is let go
};

class RelayServer {
 public:
  RelayServer();
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Binds and starts serving; false when the address cannot be bound.
  bool Start(const ServerOptions& options, RequestHandler handler);
  int Port() const { return port_; }
  // Ends the listener and every connection; returns when all have ended. Safe to call twice.
  void Stop();
  bool Running() const { return running_.load(); }
  int OpenConnections() const;

 private:
  class Connection;
  void AcceptLoop();
  void Serve(std::shared_ptr<Connection> connection);
  bool Answer(Connection& connection, const ServerRequest& request);

  ServerOptions options_;
  RequestHandler handler_;
  TcpSocket listener_;
  int port_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> threads_;
};

}  // namespace mm::relay
