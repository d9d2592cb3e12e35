// The poster decoder over picture bytes from any server.
#include <QtGlobal>

#include <cstdint>
#include <string>

#include "qt_ui/picture_decoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The image readers warn about every broken picture; millions of lines would drown the log.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mm::DecodePicture(mm::Bytes(reinterpret_cast<const char*>(data), size));
  return 0;
}
