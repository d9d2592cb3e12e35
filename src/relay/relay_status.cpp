/*
 * Turns a relay failure into the text the cast shows, converted by Gbk into the program's code
 * page. StreamStatusText reuses those texts for a stream that had already started, changing a
 * start failure's prefix into the interruption prefix.
 */
#include "relay/relay_status.h"

#include "util/encoding.h"

namespace mm::relay {

std::string StatusText(RelayFailure failure) {
  switch (failure) {
    case RelayFailure::None: return {};
    case RelayFailure::PlaylistUnreachable: return Gbk("投屏失败：无法读取播放列表");
    case RelayFailure::NotAPlaylist: return Gbk("投屏失败：不是有效的播放列表");
    case RelayFailure::TooManySegments: return Gbk("投屏失败：播放列表超过 100000 个片段");
    case RelayFailure::PlaylistTooLarge: return Gbk("投屏失败：播放列表过大");
    case RelayFailure::PlaylistLoop: return Gbk("投屏失败：播放列表指回自身");
    case RelayFailure::TooManyLevels: return Gbk("投屏失败：播放列表层级过多");
    case RelayFailure::StartTimedOut: return Gbk("投屏失败：读取播放列表超时");
    case RelayFailure::NotWebAddress: return Gbk("投屏失败：播放列表含非 http(s) 地址");
    case RelayFailure::EmptyPlaylist: return Gbk("投屏失败：播放列表没有片段");
    case RelayFailure::UnsupportedEncryption: return Gbk("投屏失败：不支持的加密方式");
    case RelayFailure::KeyUnreachable: return Gbk("投屏失败：无法读取密钥");
    case RelayFailure::BadKey: return Gbk("投屏失败：密钥无效");
    case RelayFailure::SegmentTooLarge: return Gbk("中转中断：片段超过 64 MiB");
    case RelayFailure::SegmentUnreachable: return Gbk("中转中断：无法读取片段");
    case RelayFailure::DecryptionFailed: return Gbk("中转中断：解密失败");
    case RelayFailure::LiveReloadFailed: return Gbk("中转结束：直播列表刷新失败");
    case RelayFailure::OriginUnreachable: return Gbk("投屏失败：无法读取源地址");
    case RelayFailure::NoLocalAddress: return Gbk("投屏失败：本机中转无法启动");
    case RelayFailure::LocalNetworkAddress: return Gbk("投屏失败：片段地址指向本地网络");
  }
  // Reached only for a value outside the listed cases, such as one cast from an integer; it gives
  // empty text, as None does.
  return {};
}

std::string StreamStatusText(RelayFailure failure) {
  std::string text = StatusText(failure);
  // Converted with the same Gbk call as the texts, so the comparison below matches encoded bytes
  // with encoded bytes.
  const std::string failed = Gbk("投屏失败：");
  // Only texts starting with the start-failure prefix are rewritten, keeping the reason after it;
  // texts with another prefix, and the empty text, pass unchanged.
  if (text.compare(0, failed.size(), failed) == 0) text = Gbk("中转中断：") + text.substr(failed.size());
  return text;
}

}  // namespace mm::relay
