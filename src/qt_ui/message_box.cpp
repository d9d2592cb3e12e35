#include "qt_ui/message_box.h"

#include <QAbstractButton>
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

bool AskQuestion(const std::string& text, QWidget* owner) {
  if (const std::optional<bool> answer = PassToQuestionHook(text)) return *answer;
  QMessageBox box(QMessageBox::Question, QString::fromUtf8("信息："), ToQString(text),
                  QMessageBox::Yes | QMessageBox::No, owner);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  box.button(QMessageBox::Yes)->setText(QString::fromUtf8("是"));
  box.button(QMessageBox::No)->setText(QString::fromUtf8("否"));
  box.setWindowModality(Qt::WindowModal);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace mm
