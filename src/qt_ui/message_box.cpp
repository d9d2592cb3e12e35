#include "qt_ui/message_box.h"

#include <QMessageBox>
#include <QString>

#include "program/information_hook.h"
#include "qt_ui/qt_controls.h"

namespace mm {

void ShowInformation(const std::string& text) {
  if (PassToInformationHook(text)) return;
  // A plain box: no icon, and the text as typed; a title from a catalogue site is never markup.
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8("信息："), ToQString(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace mm
