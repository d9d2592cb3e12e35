#pragma once
// One run of a file download. From an origin that answers ranges, the file is fetched as
// pieces over several kept-alive connections at once, each written where it belongs in the
// ".part" file and counted done once it is all there, so a later run fetches only the pieces
// missing. From one that does not, it is one stream from the start.

#include "download/job_context.h"
#include "download/source_probe.h"

namespace mm::download {

RunEnd RunFileDownload(JobContext& job, const SourceProbe& probe);

}  // namespace mm::download
