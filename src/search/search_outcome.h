#pragma once
// What a finished search tells the user besides its title. A search that asked nobody, or whose
// every source failed, ends with "共 0 个资源" just like one for a title no site has; a newcomer
// could not tell the one from the other, so these two end with a message box that says where
// the sites go.

#include <string>

namespace mm {

// No source is configured (no file, or 数量 missing or 0): names the file to write the sites
// in, and the example an installed program ships, if there is one. When that file belongs in
// the user's configuration folder, the folder is made, so that an editor can save it there.
std::string NoSourceConfiguredMessage();

// Every configured source failed: names the file whose addresses to check.
std::string NoSourceAnsweredMessage();

}  // namespace mm
