/*
 * Turns encoded picture bytes into a flat 32-bit BGRA buffer through WIC: the bytes are wrapped in
 * a memory stream, the first frame is decoded and converted, and then every pixel that is not
 * fully opaque is blended over the given background colour. Any failure along the way yields null
 * rather than a partial picture.
 */
#include "win32/picture.h"

#include <windows.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <limits>

#include "win32/handles.h"

namespace mm::win {

namespace {

// A picture larger than this is not a poster; refusing it keeps a hostile answer from asking
// for gigabytes.
constexpr UINT kMaxSide = 8192;

}  // namespace

std::shared_ptr<const Picture> DecodePicture(const Bytes& data, std::uint32_t background) {
  // Empty input is no picture, and the size must fit the UINT that SHCreateMemStream takes.
  if (data.empty() || data.size() > std::numeric_limits<UINT>::max()) return nullptr;
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out())))) {
    return nullptr;
  }
  ComPtr<IStream> stream;
  *stream.Out() = SHCreateMemStream(reinterpret_cast<const BYTE*>(data.data()),
                                    static_cast<UINT>(data.size()));
  if (!stream) return nullptr;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.Out()))) {
    return nullptr;
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.Out()))) return nullptr;
  ComPtr<IWICBitmapSource> converted;
  if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), converted.Out()))) {
    return nullptr;
  }
  UINT width = 0, height = 0;
  // Zero or oversized sides are refused before the buffer is sized, so it holds at most 8192 x
  // 8192 x 4 bytes.
  if (FAILED(converted->GetSize(&width, &height)) || width == 0 || height == 0 ||
      width > kMaxSide || height > kMaxSide) {
    return nullptr;
  }
  auto picture = std::make_shared<Picture>();
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  picture->pixels.resize(static_cast<std::size_t>(width) * height * 4);
  // The stride is width * 4 bytes, so the rows are packed without padding.
  if (FAILED(converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(picture->pixels.size()),
                                   picture->pixels.data()))) {
    return nullptr;
  }
  // GDI draws no transparency: lay the picture over the box's background here.
  const int backBlue = (background >> 16) & 0xFF, backGreen = (background >> 8) & 0xFF,
            backRed = background & 0xFF;
  // The background is unpacked as a COLORREF, with red in its low byte, while each pixel stores
  // blue first.
  for (std::size_t i = 0; i < picture->pixels.size(); i += 4) {
    std::uint8_t* p = &picture->pixels[i];
    const int alpha = p[3];
    if (alpha == 255) continue;
    // Each channel becomes (colour * alpha + back * (255 - alpha)) / 255; for example, blue 200 at
    // alpha 128 over a background blue of 0 gives 25600 / 255 = 100.
    p[0] = static_cast<std::uint8_t>((p[0] * alpha + backBlue * (255 - alpha)) / 255);
    p[1] = static_cast<std::uint8_t>((p[1] * alpha + backGreen * (255 - alpha)) / 255);
    p[2] = static_cast<std::uint8_t>((p[2] * alpha + backRed * (255 - alpha)) / 255);
    p[3] = 255;
  }
  return picture;
}

}  // namespace mm::win
