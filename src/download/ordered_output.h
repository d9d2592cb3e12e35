#pragma once
// The output of an HLS download, written in playlist order whatever order the segments arrive
// in. A segment whose turn has come is appended to "<name>.part" at once, with the
// initialisation section in front where a new one begins (fMP4); one that arrives early waits
// as a file in the side folder. Either way it counts as done, in the state file, only once its
// bytes are on disk, and the state says how long the output is: a crash between the write and
// the state costs that segment, which the next run cuts off and fetches again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "download/job_context.h"
#include "download/output_file.h"
#include "download/segment_buffer.h"
#include "hls/hls_playlist.h"

namespace mm::download {

class OrderedOutput {
 public:
  // `maps`: the bytes of each initialisation section of `media`, by index.
  OrderedOutput(JobContext& job, const hls::MediaPlaylist& media, std::vector<std::string> maps,
                std::filesystem::path sideFolder);

  // Opens the ".part" file and cuts it to what the state vouches for; a missing one starts the
  // output again (the segments aside stay good).
  DownloadFailure Open();
  // Segment `index` has arrived whole in `buffer`.
  DownloadFailure Complete(std::size_t index, SegmentBuffer& buffer);
  // Closes the output; true when every segment is in it and its size is what was written.
  bool Close();

  std::filesystem::path SegmentFile(std::size_t index) const;

 private:
  DownloadFailure AppendMapFor(std::size_t index, std::uint64_t& length);
  // Segments up to `written` are in the output, `length` bytes: the ones aside whose turn has
  // come follow them, and the state says so.
  DownloadFailure Settle(std::uint64_t written, std::uint64_t length, std::uint64_t arrived);
  // Appends the segments aside whose turn has come after `written`.
  DownloadFailure DrainAside(std::uint64_t& written, std::uint64_t& length, std::vector<std::uint64_t>& drained);

  JobContext& job_;
  const hls::MediaPlaylist& media_;
  const std::vector<std::string> maps_;
  const std::filesystem::path side_;
  std::mutex mutex_;
  OutputFile file_;
};

}  // namespace mm::download
