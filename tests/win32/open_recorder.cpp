// Stands in for the browser while the desktop tests run: the shell starts it as
// `open_recorder.exe RECORD-FILE ADDRESS`, and it writes ADDRESS, as UTF-16, to RECORD-FILE
// (through a temporary name, so the test never reads half a file).
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::wstring record = argv[1];
  const std::wstring part = record + L".part";
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const DWORD bytes = static_cast<DWORD>(wcslen(argv[2]) * sizeof(wchar_t));
  const bool ok = WriteFile(file, argv[2], bytes, &written, nullptr) && written == bytes;
  CloseHandle(file);
  return ok && MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
