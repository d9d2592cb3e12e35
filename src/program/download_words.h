#pragma once
// The downloads list in words: one function for each kind of number the list shows (sizes,
// speeds, durations, the progress), the state of a row, the totals line and the name an episode
// is kept under. Both windows word their rows here, so that they say the same.

#include <cstdint>
#include <string>
#include <vector>

#include "download/download_manager.h"

namespace mm {

enum class DownloadColumn { Name, State, Progress, Speed, TimeLeft, Size, Count };

// The column's header, program text.
std::string DownloadColumnHeader(DownloadColumn column);
// The cell of `row` in `column`, program text; the progress column's is its percentage.
std::string DownloadCellText(const download::DownloadRow& row, DownloadColumn column);
// How far a row is, from 0 to 1; -1 when its size is not known yet.
double DownloadFraction(const download::DownloadRow& row);

// 排队中, 下载中, 已暂停, 已完成, or 失败：<reason>.
std::string DownloadStateText(const download::DownloadRow& row);
// "3 个下载，1 个进行中，4.2 MB/s".
std::string DownloadTotalsText(const std::vector<download::DownloadRow>& rows);

// "512 B", "4.2 KB", "42.5 MB", "420 MB", "1.5 GB" (units of 1024).
std::string FriendlySize(std::uint64_t bytes);
// FriendlySize of a second's bytes, then "/s"; empty for nothing moving.
std::string FriendlySpeed(double bytesPerSecond);
// "45 秒", "3 分 20 秒", "2 小时 5 分"; empty for an unknown (negative) time.
std::string FriendlyDuration(double seconds);

// "<title> 第N集", N padded with zeros to the digits of the episode count (第1集 of 6, 第01集 of
// 12); the title alone for a title of one episode.
std::string EpisodeDownloadName(const std::string& title, int episodeNumber, int episodeCount);

}  // namespace mm
