/*
 * Turns download rows into the list's program text, with each piece built through Gbk.
 * DownloadCellText picks a helper for each column: DownloadStateText, DownloadFraction or the
 * Friendly formatters, which share OneDecimalBelow100. Nothing is kept between calls, so both
 * windows can call these in any order.
 */
#include "program/download_words.h"

#include <cmath>
#include <cstdio>

#include "util/encoding.h"

namespace mm {

namespace {

using download::DownloadFailure;
using download::DownloadRow;
using download::DownloadState;

// The path's UTF-8 form goes through Utf8ToAnsi, so a folder name can be joined to the rest of the
// program text.
std::string PathText(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return Utf8ToAnsi(std::string(utf8.begin(), utf8.end()));
}

// The failure kind alone picks the words. failedFolder, httpStatus and failedSegment are read only
// for the kind that names them. None and Cancelled give an empty reason.
std::string FailureText(const DownloadRow& row) {
  switch (row.failure) {
    case DownloadFailure::None:
    case DownloadFailure::Cancelled: return {};
    case DownloadFailure::DiskFull: return Gbk("磁盘已满");
    case DownloadFailure::CannotWrite: return Gbk("无法写入 ") + PathText(row.failedFolder);
    case DownloadFailure::HttpStatus: return Gbk("源站返回 HTTP ") + std::to_string(row.httpStatus);
    case DownloadFailure::NetworkLost: return Gbk("网络中断");
    case DownloadFailure::KeyUnreachable: return Gbk("密钥无法读取");
    case DownloadFailure::Live: return Gbk("直播无法下载");
    case DownloadFailure::UnsupportedEncryption: return Gbk("不支持的加密方式");
    case DownloadFailure::NotVideo: return Gbk("第 ") + std::to_string(row.failedSegment) + Gbk(" 段不是视频数据");
    case DownloadFailure::NotWebAddress: return Gbk("不是 http(s) 地址");
    case DownloadFailure::LocalNetworkAddress: return Gbk("地址指向本地网络");
    case DownloadFailure::BadPlaylist: return Gbk("不是有效的播放列表");
  }
  return {};
}

// Below 99.95 one decimal is shown. At or above it "%.1f" would print 100.0 or more, so whole
// numbers are used instead: 42.5 gives "42.5 MB", 99.97 gives "100 MB".
std::string OneDecimalBelow100(double value, const char* unit) {
  char text[32];
  std::snprintf(text, sizeof text, value < 99.95 ? "%.1f %s" : "%.0f %s", value, unit);
  return text;
}

}  // namespace

// Count is the number of columns, not a column, so it has no header.
std::string DownloadColumnHeader(DownloadColumn column) {
  switch (column) {
    case DownloadColumn::Name: return Gbk("名称");
    case DownloadColumn::State: return Gbk("状态");
    case DownloadColumn::Progress: return Gbk("进度");
    case DownloadColumn::Speed: return Gbk("速度");
    case DownloadColumn::TimeLeft: return Gbk("剩余时间");
    case DownloadColumn::Size: return Gbk("大小");
    case DownloadColumn::Count: break;
  }
  return {};
}

// Done is full whatever the counters say. A zero total means the size is not known yet, and that
// gives -1.
double DownloadFraction(const DownloadRow& row) {
  if (row.state == DownloadState::Done) return 1;
  if (row.totalUnits == 0) return -1;
  const double fraction = static_cast<double>(row.doneUnits) / static_cast<double>(row.totalUnits);
  // Complete only once it is done: the last bytes may still be on their way to the disk.
  return std::min(fraction, 0.999);
}

std::string DownloadCellText(const DownloadRow& row, DownloadColumn column) {
  const bool running = row.state == DownloadState::Running;
  switch (column) {
    case DownloadColumn::Name: return row.name;
    case DownloadColumn::State: return DownloadStateText(row);
    case DownloadColumn::Progress: {
      // Because of the 0.999 cap the floor stays below 100 until Done: 0.999 shows 99%. An unknown
      // fraction (-1) shows "--".
      const double fraction = DownloadFraction(row);
      return fraction < 0 ? std::string("--") : std::to_string(static_cast<int>(std::floor(fraction * 100))) + "%";
    }
    case DownloadColumn::Speed: return running ? FriendlySpeed(row.bytesPerSecond) : std::string();
    case DownloadColumn::TimeLeft: return running ? FriendlyDuration(row.secondsLeft) : std::string();
    case DownloadColumn::Size: {
      // A finished row shows what was written, any other row its expected total. A size of 0
      // leaves the cell empty.
      const std::uint64_t size = row.state == DownloadState::Done ? row.bytesDone : row.bytesTotal;
      return size == 0 ? std::string() : FriendlySize(size);
    }
    case DownloadColumn::Count: break;
  }
  return {};
}

std::string DownloadStateText(const DownloadRow& row) {
  // A download that began again because its playlist changed says so until it ends.
  const std::string restarted = row.restarted ? Gbk("（播放列表已更新，重新下载）") : std::string();
  // Only queued and running rows carry the restart note. A failed row adds FailureText, which is
  // empty for None.
  switch (row.state) {
    case DownloadState::Queued: return Gbk("排队中") + restarted;
    case DownloadState::Running: return Gbk("下载中") + restarted;
    case DownloadState::Paused: return Gbk("已暂停");
    case DownloadState::Done: return Gbk("已完成");
    case DownloadState::Failed: return Gbk("失败：") + FailureText(row);
  }
  return {};
}

std::string DownloadTotalsText(const std::vector<DownloadRow>& rows) {
  int running = 0;
  double speed = 0;
  for (const DownloadRow& row : rows) {
    if (row.state != DownloadState::Running) continue;
    ++running;
    speed += row.bytesPerSecond;
  }
  std::string text = std::to_string(rows.size()) + Gbk(" 个下载，") + std::to_string(running) + Gbk(" 个进行中");
  // FriendlySpeed is empty below one byte a second, so a running total that slow is written "0
  // B/s" instead.
  if (running > 0) text += Gbk("，") + (speed >= 1 ? FriendlySpeed(speed) : std::string("0 B/s"));
  return text;
}

// Divides by 1024 until the value drops below 1024 or reaches TB, which then holds anything
// larger. For example, 1536 bytes gives "1.5 KB".
std::string FriendlySize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return OneDecimalBelow100(value, kUnits[unit]);
}

std::string FriendlySpeed(double bytesPerSecond) {
  // The negated test also turns NaN into empty text.
  if (!(bytesPerSecond >= 1)) return {};
  return FriendlySize(static_cast<std::uint64_t>(bytesPerSecond)) + "/s";
}

std::string FriendlyDuration(double seconds) {
  // A negative time or NaN counts as unknown. Seconds round up, so 59.2 becomes 60 and reads "1 分
  // 0 秒". 3725 reads "1 小时 2 分".
  if (!(seconds >= 0)) return {};
  const long long whole = static_cast<long long>(std::ceil(seconds));
  if (whole < 60) return std::to_string(whole) + Gbk(" 秒");
  if (whole < 3600) return std::to_string(whole / 60) + Gbk(" 分 ") + std::to_string(whole % 60) + Gbk(" 秒");
  // 360000 seconds is 100 hours, the first value that needs three digits of hours.
  if (whole >= 100 * 3600) return Gbk("超过 99 小时");
  return std::to_string(whole / 3600) + Gbk(" 小时 ") + std::to_string(whole % 3600 / 60) + Gbk(" 分");
}

// Episode 3 of 120 pads to three digits and gives 第003集.
std::string EpisodeDownloadName(const std::string& title, int episodeNumber, int episodeCount) {
  if (episodeCount <= 1) return title;
  std::string number = std::to_string(episodeNumber);
  const std::size_t digits = std::to_string(episodeCount).size();
  if (number.size() < digits) number.insert(0, digits - number.size(), '0');
  return title + " " + Gbk("第") + number + Gbk("集");
}

}  // namespace mm
