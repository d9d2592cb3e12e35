#pragma once
// A real HTTP/1.1 server inside the test process, on 127.0.0.1 or another address of this
// computer (a stand-in for a device on another network, in a namespace that has one). It records every request exactly
// as it arrived (method, target, header lines in order and spelling, body) and answers from
// canned responses that can also be slow, silent, broken off or huge on purpose.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/socket_handle.h"

namespace mm::test {

class WakeSignal;

struct RecordedRequest {
  std::string method, target, version, rawHead, body;
  std::vector<std::pair<std::string, std::string>> headers;
  // The first header of that name, compared without letter case; empty when there is none.
  std::string Header(std::string_view name) const;
  // Only the header names, in the order they arrived.
  std::vector<std::string> HeaderNames() const;
};

// How the end of an answer's body is told, as servers do it (RFC 9112, section 6.3).
enum class BodyFraming {
  kContentLength,  // a Content-Length header (unless the response carries one of its own)
  kChunked,        // Transfer-Encoding: chunked, in pieces that split characters too
  kClose,          // neither: the body ends when the server closes the connection
};

struct CannedResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int delayMs = 0;               // wait before answering
  bool silent = false;           // read the request, never answer (until Stop)
  bool closeMidway = false;      // send the head and half the body, then close
  std::size_t repeatBodyTo = 0;  // stream the body repeated up to this many bytes
  BodyFraming framing = BodyFraming::kContentLength;
  int byteDelayMs = 0;           // send the answer, head included, one byte at a time, this far apart
  std::size_t bytesPerSecond = 0;  // send the body no faster than this (0: as fast as it goes)
  bool stallMidway = false;      // send the head and half the body, then nothing (until Stop)
};

// A loopback port nobody listens on (bound once, then released), for "unreachable host" cases.
int UnusedLoopbackPort();

// A loopback port that listens and never answers, to prove that nothing connected to it: a
// connection attempt completes in the kernel's backlog, so Connected() sees it without accepting.
class ListeningProbe {
 public:
  ListeningProbe();
  ~ListeningProbe();
  ListeningProbe(const ListeningProbe&) = delete;
  ListeningProbe& operator=(const ListeningProbe&) = delete;
  int Port() const { return port_; }
  bool Connected() const;

 private:
  SocketHandle fd_ = kNoSocket;
  int port_ = 0;
};

class RecordingServer {
 public:
  using Handler = std::function<CannedResponse(const RecordedRequest&)>;

  explicit RecordingServer(std::string address = "127.0.0.1");
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  int Port() const { return port_; }
  // "http://ADDRESS:PORT" followed by `pathAndQuery`.
  std::string Url(std::string_view pathAndQuery = "/") const;

  // Exact path match (the target without its query); a later route for a path replaces it.
  void Route(std::string path, Handler handler);
  void Serve(std::string path, CannedResponse response);
  void SetFallback(Handler handler);  // default: 404 with an empty body

  std::vector<RecordedRequest> Requests() const;
  std::size_t RequestCount() const;
  // Connections accepted so far (a client that keeps its connection opens one).
  int ConnectionCount() const { return accepted_.load(); }
  void ClearRequests();

  void Stop();

 private:
  void AcceptLoop();
  void ServeConnection(SocketHandle fd);
  CannedResponse Answer(const RecordedRequest& request);

  std::string address_;
  SocketHandle listenFd_ = kNoSocket;
  int port_ = 0;
  std::unique_ptr<WakeSignal> wake_;  // ends every wait at Stop
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<SocketHandle> openFds_;
  std::map<std::string, Handler> routes_;
  Handler fallback_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace mm::test
