#pragma once
// Where a download's file goes, and how it gets there: a free name in its folder is chosen once
// (the row's name made safe, a number on a clash with a file on disk or another download's),
// the bytes are written to "<name>.part" meanwhile, and a complete, checked file is renamed.

#include <filesystem>
#include <string>

#include "download/job_context.h"

namespace mm::download {

// The output path for `record` with `extension` (".ts"), not taken on disk nor by another job.
std::filesystem::path ChooseOutputPath(const JobContext& job, const JobRecord& record, const std::string& extension);

// Renames the ".part" file to the output (a free name again should one have appeared there
// meanwhile) and marks the job done. A failure says why the rename could not be made.
RunEnd MoveIntoPlace(JobContext& job);

}  // namespace mm::download
