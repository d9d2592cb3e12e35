#include "qt_ui/qt_desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QProcess>
#include <QGuiApplication>
#include <QUrl>

#include "qt_ui/qt_controls.h"

namespace mm {

void QtDesktop::Open(const std::string& target) {
  // The address is already in its wire form where the site escaped it; TolerantMode keeps what
  // a browser would accept, so the handler receives it as the site gave it.
  QDesktopServices::openUrl(QUrl(ToQString(target), QUrl::TolerantMode));
}

bool QtDesktop::SetClipboardText(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  const QString wanted = ToQString(text);
  clipboard->setText(wanted);
  // Qt reports no failure: on X11 another client can keep the selection (Qt only warns), and
  // a platform may have no clipboard at all. While the text is ours, reading it back gives our
  // own data without asking anyone; anything else means the copy did not happen.
  return clipboard->text() == wanted;
}

namespace {

QString PathText(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), static_cast<qsizetype>(utf8.size()));
}

// The desktop's default application for a playlist (an .m3u file), as xdg-open would pick it;
// empty when it names none or xdg-mime is missing. The answer comes from a short script.
QString PlaylistApplication() {
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                           QStringLiteral("audio/x-mpegurl")});
  if (!query.waitForFinished(3000)) {
    query.kill();
    query.waitForFinished(500);
    return {};
  }
  return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

}  // namespace

bool QtDesktop::OpenPlaylist(const std::filesystem::path& playlist) {
  if (PlaylistApplication().isEmpty()) return false;
  // Detached: the player lives on its own, and the window never waits for it.
  return QProcess::startDetached(QStringLiteral("xdg-open"), {PathText(playlist)});
}

void QtDesktop::OpenFolder(const std::filesystem::path& folder) {
  // A file address, never a web one: the desktop's file manager shows the folder.
  QDesktopServices::openUrl(QUrl::fromLocalFile(PathText(folder)));
}

}  // namespace mm
