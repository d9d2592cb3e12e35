// A catalogue site's answer, JSON or RSS-shaped XML, read into result rows by the search worker
// itself: one configured source points at a loopback server of this target's own, which
// answers every request with the current input.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "search/search_worker.h"
#include "support/memory_form.h"
#include "util/encoding.h"
#include "util/program_directory.h"
#include "util/xml_tree.h"

namespace {

// Answers one connection at a time with 200 and the current body, then closes it.
class OneAnswerServer {
 public:
  OneAnswerServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::abort();
    }
    port_ = ntohs(addr.sin_port);
    std::thread([this] { Serve(); }).detach();  // lives as long as the process
  }

  int Port() const { return port_; }

  void SetAnswer(std::string body) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(body);
  }

 private:
  void Serve() {
    for (;;) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      timeval wait{2, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      std::string response;
      {
        std::lock_guard lock(mutex_);
        response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer_.size()) +
                   "\r\nConnection: close\r\n\r\n" + answer_;
      }
      for (std::size_t sent = 0; sent < response.size();) {
        ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
  }

  int listenFd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string answer_;
};

OneAnswerServer* server = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/mumian-fuzz-search-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  mm::OverrideProgramDirectory(pattern);
  server = new OneAnswerServer;
  // Beside the program, where the configuration is looked for first (never the user's own).
  std::ofstream ini(mm::ProgramDirectory() / std::filesystem::path(u8"源站配置.ini"), std::ios::binary);
  ini << mm::Gbk("[源站配置]\r\n数量=1\r\n[源站]\r\n1=http://127.0.0.1:") << server->Port()
      << mm::Gbk("/api?wd=|站点\r\n");
  ini.flush();
  if (!ini.good()) std::abort();  // without its source the target would fuzz nothing
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  server->SetAnswer(std::string(reinterpret_cast<const char*>(data), size));
  mm::test::MemoryForm form;
  form.编辑框1().SetText("k");
  mm::XmlTree xml;
  mm::SearchCounts counts;
  mm::SearchContext context{.form = form, .xml = xml, .counts = counts, .timeoutSeconds = 2};
  mm::RunSearch(context);
  return 0;
}
