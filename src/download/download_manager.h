#pragma once
// The download engine as the program layer sees it: a queue of downloads (HLS programmes and
// files), each a row of numbers and states, run a few at a time on threads of its own, kept in
// the state folder so that they go on after the program was closed or killed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mm::download {

enum class DownloadState { Queued, Running, Paused, Done, Failed };

// Why a download failed; the program layer turns it into the row's words.
enum class DownloadFailure {
  None,
  DiskFull,               // 磁盘已满
  CannotWrite,            // 无法写入 <folder>   (failedFolder)
  HttpStatus,             // 源站返回 HTTP <status>   (httpStatus)
  NetworkLost,            // 网络中断 (after the retries)
  KeyUnreachable,         // 密钥无法读取
  Live,                   // 直播无法下载
  UnsupportedEncryption,  // 不支持的加密方式
  NotVideo,               // 第 N 段不是视频数据   (failedSegment, 1-based)
  NotWebAddress,          // not http(s)
  LocalNetworkAddress,    // the address rule of the relay refused it
  BadPlaylist,            // not a playlist, empty, too many segments/levels, a loop, too large
  Cancelled,              // never shown: a cancelled row is gone
};

// One row of the downloads list: numbers and states only.
struct DownloadRow {
  std::uint64_t id = 0;
  std::string name;            // program text (code page 936), as given to Add
  std::string url;             // as given to Add
  DownloadState state = DownloadState::Queued;
  DownloadFailure failure = DownloadFailure::None;
  int failedSegment = 0;       // NotVideo, and segment failures where known
  int httpStatus = 0;          // HttpStatus
  std::filesystem::path failedFolder;  // CannotWrite
  bool restarted = false;      // the playlist changed since the download began: it began again
  bool isHls = false;
  std::uint64_t doneUnits = 0, totalUnits = 0;   // segments (HLS) or bytes (file); total 0: unknown
  std::uint64_t bytesDone = 0;                   // bytes fetched and kept
  std::uint64_t bytesTotal = 0;                  // known or estimated size; 0: unknown
  double bytesPerSecond = 0;                     // recent speed while running, else 0
  double secondsLeft = -1;                       // -1: unknown
  std::filesystem::path folder;                  // the folder the file goes to
  std::filesystem::path outputPath;              // the finished file's path (empty until known)
};

struct DownloadOptions {
  std::filesystem::path stateFolder;  // where jobs are kept between runs (created if missing)
  int maxRunning = 2;                 // 1-4
  int connections = 8;                // 1-16 per download
  // What the tests shorten: a silent origin is given up after this long, and a failed request
  // is asked again after this, then twice and four times this.
  long stallSeconds = 30;
  long retryDelayMs = 500;
  std::size_t memoryBytes = std::size_t{64} << 20;  // what one download holds in memory at most
};

// Result of Add.
struct Added {
  std::uint64_t id = 0;
  bool isNew = false;  // false: the same address was already listed (not finished-and-cleared), its id
};

class DownloadManager {
 public:
  explicit DownloadManager(DownloadOptions options);
  ~DownloadManager();  // ends the connections; every job's state stays on disk to continue later
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // Reads the jobs kept in the state folder: unfinished ones are queued again (paused ones stay
  // paused, failed ones failed, finished ones listed as done). Call once, before Add.
  void Restore();

  // Queues `url` under `name` into `folder`. `localNetworkAllowed`: the relay's rule for
  // catalogue addresses that lead into the user's own network.
  Added Add(const std::string& name, const std::string& url, const std::filesystem::path& folder,
            bool localNetworkAllowed);
  void Pause(std::uint64_t id);
  void Resume(std::uint64_t id);
  void Cancel(std::uint64_t id);      // stops it and deletes its partial file and state
  void Retry(std::uint64_t id);       // a failed one, from what it already has
  void ClearFinished();               // forgets done rows (their files stay)
  void SetLimits(int maxRunning, int connections);

  std::vector<DownloadRow> Rows() const;  // in the order they were added
  int Unfinished() const;                  // queued, running or paused

  // Called from the engine's threads after a row changed (at most a few times a second per row);
  // the program layer moves it to the window thread. Set before Restore/Add. It must not wait
  // for the window thread (post, don't block): the destructor, on that thread, waits for the
  // engine's threads.
  void SetOnChange(std::function<void()> onChange);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mm::download
