#pragma once
// The most memory this process has held at once, for tests that bound what a hostile peer can
// make the program take. Each test case runs as a process of its own, so the peak is the case's.

#ifdef _WIN32
#include <winsock2.h>  // before windows.h, which would bring the old winsock.h into a test that uses sockets
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace mm::test {

inline double PeakMemoryMiB() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
#else
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
#endif
}

}  // namespace mm::test
