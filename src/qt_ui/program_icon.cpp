#include "qt_ui/program_icon.h"

#include <QDir>
#include <QString>

namespace mm {

QIcon ProgramIcon() {
  // The build puts one folder per rendered size ("16x16", "32x32", ...) into the resources, the
  // same tree that is installed into the icon theme.
  QIcon icon;
  const QDir sizes(QStringLiteral(":/icons/hicolor"));
  for (const QString& size : sizes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    icon.addFile(sizes.filePath(size + QStringLiteral("/apps/mumian.png")));
  }
  return icon;
}

}  // namespace mm
