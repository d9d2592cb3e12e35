#include "qt_ui/message_box.h"

#include <QMessageBox>
#include <QString>
#include <utility>

#include "qt_ui/qt_controls.h"

namespace mm {

namespace {

std::function<void(const std::string&)>& Hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

}  // namespace

void ShowInformation(const std::string& text) {
  if (Hook()) {
    Hook()(text);
    return;
  }
  // A plain box: no icon, and the text as typed; a title from a catalogue site is never markup.
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8("信息："), ToQString(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

void SetInformationHook(std::function<void(const std::string&)> hook) { Hook() = std::move(hook); }

}  // namespace mm
