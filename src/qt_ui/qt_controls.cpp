/*
 * Adapts the form's control interfaces to Qt widgets. Each operation first converts program text
 * to a QString on the caller's thread, then hands a lambda to the base's Run or Get, which reaches
 * the window thread through the run's gate and skips the call once the widget is gone. Get's first
 * argument is the result when the call does not reach the widget. Value changes made by the
 * program are wrapped in QSignalBlocker, so they raise none of the widget's signals. Result-list
 * cells are all written through WriteCell.
 */
#include "qt_ui/qt_controls.h"

#include <QSignalBlocker>

#include <QItemSelectionModel>
#include <QVariant>
#include <algorithm>

#include "qt_ui/picture_decoder.h"
#include "util/encoding.h"

namespace mm {

// Program text is converted to UTF-8 first, because fromStdString reads its input as UTF-8.
QString ToQString(const std::string& programText) {
  return QString::fromStdString(AnsiToUtf8(programText));
}

std::string FromQString(const QString& text) { return Utf8ToAnsi(text.toStdString()); }

namespace {

// The UTF-16 position of character `characters` of `text` (clamped to its end).
int Utf16Position(const QString& text, int characters) {
  // A valid surrogate pair is one character but two UTF-16 units. Example: in "a😀b" (units a,
  // high, low, b), character 2 is at position 3. A lone surrogate counts as one character.
  int position = 0;
  for (int c = 0; c < characters && position < text.size(); ++c) {
    position += (text.at(position).isHighSurrogate() && position + 1 < text.size() &&
                 text.at(position + 1).isLowSurrogate())
                    ? 2
                    : 1;
  }
  return position;
}

}  // namespace

void QtLabel::SetText(const std::string& text) {
  // The conversion happens before Run, so the window thread only sets the text.
  QString caption = ToQString(text);
  Run([&] { widget_->setText(caption); });
}

std::string QtLabel::Text() const {
  return FromQString(Get(QString(), [&] { return widget_->text(); }));
}

void QtButton::SetText(const std::string& text) {
  QString caption = ToQString(text);
  Run([&] { widget_->setText(caption); });
}

std::string QtButton::Text() const {
  return FromQString(Get(QString(), [&] { return widget_->text(); }));
}

void QtSlider::SetRange(int minimum, int maximum) {
  Run([&] {
    // Blocked so that a value clamped into the new range raises no valueChanged.
    const QSignalBlocker quiet(widget_.data());
    widget_->setRange(minimum, maximum);
  });
}

int QtSlider::Maximum() const {
  return Get(0, [&] { return widget_->maximum(); });
}

void QtSlider::SetValue(int value) {
  Run([&] {
    // The user's hand wins over a poll.
    if (widget_->isSliderDown()) return;
    const QSignalBlocker quiet(widget_.data());
    widget_->setValue(value);
  });
}

int QtSlider::Value() const {
  return Get(0, [&] { return widget_->value(); });
}

void QtCheckBox::SetText(const std::string& text) {
  QString caption = ToQString(text);
  Run([&] { widget_->setText(caption); });
}

std::string QtCheckBox::Text() const {
  return FromQString(Get(QString(), [&] { return widget_->text(); }));
}

void QtCheckBox::SetChecked(bool checked) {
  Run([&] {
    const QSignalBlocker quiet(widget_.data());
    widget_->setChecked(checked);
  });
}

bool QtCheckBox::IsChecked() const {
  return Get(false, [&] { return widget_->isChecked(); });
}

void QtEditBox::SetText(const std::string& text) {
  QString value = ToQString(text);
  Run([&] { widget_->setText(value); });
}

std::string QtEditBox::Text() const {
  return FromQString(Get(QString(), [&] { return widget_->text(); }));
}

void QtEditBox::Select(int start, int length) {
  Run([&] {
    const QString text = widget_->text();
    // Negative start or length count as zero. Example: in "a😀b", Select(1, 1) gives from 1 and to
    // 3, so both halves of the emoji are selected.
    const int from = Utf16Position(text, std::max(start, 0));
    const int to = Utf16Position(text, std::max(start, 0) + std::max(length, 0));
    // setSelection leaves the cursor at the end of the selection and scrolls it into view.
    widget_->setSelection(from, to - from);
  });
}

std::string QtEditBox::SelectedText() const {
  return FromQString(Get(QString(), [&] { return widget_->selectedText(); }));
}

bool QtPictureBox::SetPicture(const Bytes& data) {
  // Decoded on the caller's thread: a large poster does not hold up the window.
  QImage image = DecodePicture(data);
  Run([&] {
    // A picture that fails to decode empties the box instead of leaving the previous one shown;
    // the return value reports the decode.
    if (image.isNull()) {
      widget_->Clear();
    } else {
      widget_->SetImage(image);
    }
  });
  return !image.isNull();
}

void QtPictureBox::ClearPicture() {
  Run([&] { widget_->Clear(); });
}

bool QtPictureBox::HasPicture() const {
  return Get(false, [&] { return widget_->HasPicture(); });
}

void QtComboBox::SetText(const std::string& text) {
  QString value = ToQString(text);
  // A drop-down list has no free text: this selects the entry of that text, if there is one.
  Run([&] { widget_->setCurrentText(value); });
}

std::string QtComboBox::Text() const {
  return FromQString(Get(QString(), [&] { return widget_->currentText(); }));
}

void QtComboBox::ClearItems() {
  Run([&] { widget_->clear(); });
}

int QtComboBox::AddItem(const std::string& text, int value) {
  QString entry = ToQString(text);
  return Get(-1, [&] {
    // addItem stores the value in Qt::UserRole, where ItemValue reads it back; the new entry is
    // always last, so its index is count minus one.
    widget_->addItem(entry, QVariant(value));
    return widget_->count() - 1;
  });
}

int QtComboBox::ItemCount() const {
  return Get(0, [&] { return widget_->count(); });
}

std::string QtComboBox::ItemText(int index) const {
  return FromQString(Get(QString(), [&] { return widget_->itemText(index); }));
}

int QtComboBox::ItemValue(int index) const {
  return Get(0, [&] {
    // An index outside the entries gives 0.
    if (index < 0 || index >= widget_->count()) return 0;
    return widget_->itemData(index).toInt();
  });
}

void QtComboBox::SetCurrentIndex(int index) {
  // Any index outside the entries becomes -1, which leaves the combo box with no current entry.
  Run([&] { widget_->setCurrentIndex(index >= 0 && index < widget_->count() ? index : -1); });
}

int QtComboBox::CurrentIndex() const {
  return Get(-1, [&] { return widget_->currentIndex(); });
}

void QtListView::DeleteAllRows() {
  Run([&] { widget_->setRowCount(0); });
}

int QtListView::AppendRow() {
  return Get(-1, [&] {
    const int row = widget_->rowCount();
    // The row is appended at the end and its index returned; -1 means the call did not reach the
    // widget.
    widget_->insertRow(row);
    return row;
  });
}

namespace {

// Window thread. Cells outside the rows and columns are left alone.
void WriteCell(QTableWidget& table, int row, int column, const QString& value) {
  if (row < 0 || row >= table.rowCount() || column < 0 || column >= table.columnCount()) return;
  // An existing item keeps its flags and only takes the new text.
  if (QTableWidgetItem* item = table.item(row, column)) {
    item->setText(value);
    return;
  }
  auto* item = new QTableWidgetItem(value);
  // Without Qt::ItemIsEditable the user cannot edit the cell.
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  table.setItem(row, column, item);
}

}  // namespace

void QtListView::SetCell(int row, int column, const std::string& text) {
  QString value = ToQString(text);
  Run([&] { WriteCell(*widget_, row, column, value); });
}

void QtListView::AppendRows(const std::vector<RowCells>& rows) {
  // An empty batch returns before touching the window thread.
  if (rows.empty()) return;
  std::vector<std::vector<std::pair<int, QString>>> converted;
  converted.reserve(rows.size());
  for (const RowCells& cells : rows) {
    auto& out = converted.emplace_back();
    out.reserve(cells.size());
    for (const auto& [column, text] : cells) out.emplace_back(column, ToQString(text));
  }
  Run([&] {
    int row = widget_->rowCount();
    // The row count grows once for the whole batch. A row without cells stays empty, and a cell
    // with a column outside the table is skipped.
    widget_->setRowCount(row + static_cast<int>(converted.size()));
    for (const auto& cells : converted) {
      for (const auto& [column, value] : cells) WriteCell(*widget_, row, column, value);
      ++row;
    }
  });
}

std::string QtListView::Cell(int row, int column) const {
  return FromQString(Get(QString(), [&] {
    const QTableWidgetItem* item = widget_->item(row, column);
    // A cell that was never written has no item and reads as empty.
    return item ? item->text() : QString();
  }));
}

int QtListView::RowCount() const {
  return Get(0, [&] { return widget_->rowCount(); });
}

int QtListView::SelectedRow() const {
  return Get(-1, [&] {
    int first = -1;
    // With several rows selected, the lowest row number wins; with none selected the result is -1.
    for (const QModelIndex& index : widget_->selectionModel()->selectedIndexes()) {
      if (first < 0 || index.row() < first) first = index.row();
    }
    return first;
  });
}

void QtListView::SelectRow(int row) {
  Run([&] {
    // A row outside the list clears the selection instead of selecting anything.
    if (row < 0 || row >= widget_->rowCount()) {
      widget_->clearSelection();
      return;
    }
    // ClearAndSelect with Rows replaces any previous selection with the whole row and makes its
    // first cell current.
    widget_->setCurrentCell(row, 0,
                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  });
}

}  // namespace mm
