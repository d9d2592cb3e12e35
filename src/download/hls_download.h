#pragma once
// One run of an HLS download: the playlist read again (a VOD one only, with AES-128 or no
// encryption), the segments not yet done fetched over several kept-alive connections at once,
// decrypted, cut to their transport stream, checked to be video, and put in order into the
// output, which is renamed to its name once complete. A playlist that changed since the
// download began starts it again.

#include "download/job_context.h"
#include "hls/hls_failure.h"

namespace mm::download {

// Runs until the download is done (the record says so), fails, or the job's signal stops it.
RunEnd RunHlsDownload(JobContext& job);

// The failure the download reports for a reading failure of the playlist.
DownloadFailure PlaylistFailure(hls::HlsFailure failure);

}  // namespace mm::download
