/*
 * Builds the downloads window out of three parts: a table model that turns download rows into cell
 * text and a progress fraction, a delegate that paints the progress column as the style's progress
 * bar, and the window that lays out the list, the buttons and the totals line. The program pushes
 * rows in through ShowRows, which keeps the chosen download by its id even when the model is
 * reset. Clicks and row changes go to the slots set in events, and a slot that is not set is
 * skipped. When the window closes, it reports its place through events.closed before Qt closes it.
 */
#include "qt_window/downloads_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionProgressBar>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "program/download_words.h"
#include "qt_ui/message_box.h"
#include "qt_ui/qt_controls.h"

namespace mm {

namespace {

constexpr int kColumnCount = static_cast<int>(DownloadColumn::Count);
constexpr int kProgressColumn = static_cast<int>(DownloadColumn::Progress);
// Widths of the columns at the window's first size; the name column takes what is left.
constexpr int kColumnWidths[kColumnCount] = {260, 150, 130, 90, 90, 80};

// Only the ids, in order, are compared, not the cells: ids {4, 7} against {4, 7} count as the same
// even when progress differs, while {4, 7} against {7, 4} do not.
bool SameDownloads(const std::vector<download::DownloadRow>& a, const std::vector<download::DownloadRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id) return false;
  }
  return true;
}

QPushButton* MakeButton(QWidget* parent, const char* caption) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// When the ids match, the rows are copied in place and the whole table is reported as changed, so
// the row indexes and the selection survive. Any other list needs a full reset.
void DownloadTableModel::SetRows(const std::vector<download::DownloadRow>& rows) {
  if (SameDownloads(rows_, rows)) {
    rows_ = rows;
    // An empty list gets no signal, because rowCount() - 1 would be -1 and the index would be
    // invalid.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
    return;
  }
  beginResetModel();
  rows_ = rows;
  endResetModel();
}

int DownloadTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DownloadTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant DownloadTableModel::data(const QModelIndex& index, int role) const {
  // A row out of range gets an empty variant rather than an out-of-bounds read.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const download::DownloadRow& row = rows_[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<DownloadColumn>(index.column());
  // Screen readers and tooltips get the same words as the cell shows.
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
    return ToQString(DownloadCellText(row, column));
  }
  // Every other column has no fraction, so the delegate reads 0 there. A negative fraction makes
  // the delegate fall back to plain text.
  if (role == kFractionRole && column == DownloadColumn::Progress) return DownloadFraction(row);
  // The numeric columns are right-aligned, while the name and the state stay on the left.
  if (role == Qt::TextAlignmentRole && column != DownloadColumn::Name && column != DownloadColumn::State) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

QVariant DownloadTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display text is given, and only for the known columns.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
  return ToQString(DownloadColumnHeader(static_cast<DownloadColumn>(section)));
}

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const double fraction = index.data(DownloadTableModel::kFractionRole).toDouble();
  if (index.column() != kProgressColumn || fraction < 0) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionProgressBar bar;
  // The bar is inset by 2 px at the sides and 3 px at the top and bottom, so rows do not touch.
  bar.rect = option.rect.adjusted(2, 3, -2, -3);
  bar.minimum = 0;
  bar.maximum = 1000;
  // The bar runs in thousandths: a fraction of 0.4567 gives lround(456.7) = 457.
  bar.progress = static_cast<int>(std::lround(fraction * 1000));
  bar.text = index.data(Qt::DisplayRole).toString();
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  // The bar inherits the row's state (selected, enabled), so it follows the row's highlighting.
  bar.state = option.state | QStyle::State_Horizontal;
  bar.palette = option.palette;
  bar.fontMetrics = option.fontMetrics;
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
}

// With no parent and the Qt::Window flag, this is a top-level window of its own.
DownloadsWindow::DownloadsWindow() : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("下载窗口"));
  setWindowTitle(QString::fromUtf8("下载 - 木棉"));
  // Closing the main window ends the program even while this one is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  CreateControls();
  WireEvents();
  resize(820, 360);
}

void DownloadsWindow::CreateControls() {
  // The model, the delegate and the controls are owned by their Qt parents, so none of them is
  // deleted by hand.
  model_ = new DownloadTableModel(this);
  list = new QTableView(this);
  list->setObjectName(QStringLiteral("下载列表"));
  list->setAccessibleName(QString::fromUtf8("下载列表"));
  list->setModel(model_);
  list->setItemDelegateForColumn(kProgressColumn, new ProgressDelegate(list));
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->verticalHeader()->hide();
  list->setShowGrid(false);
  // Column 0, the name, is then set to stretch over the width the others leave.
  for (int column = 0; column < kColumnCount; ++column) list->setColumnWidth(column, kColumnWidths[column]);
  list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);

  pauseButton = MakeButton(this, "暂停");
  cancelButton = MakeButton(this, "取消");
  retryButton = MakeButton(this, "重试");
  openFolderButton = MakeButton(this, "打开文件夹");
  clearButton = MakeButton(this, "清除已完成");
  downloadAllButton = MakeButton(this, "下载全部集数");
  changeFolderButton = MakeButton(this, "更改目录…");
  totals = new QLabel(this);
  // File and title names are never read as markup.
  totals->setTextFormat(Qt::PlainText);
  // Its text is what a screen reader reads as its name, as with every label.

  auto* buttons = new QHBoxLayout;
  // The row buttons sit on the left; after the stretch, the two folder-wide buttons sit on the
  // right.
  for (QPushButton* button : {pauseButton, cancelButton, retryButton, openFolderButton, clearButton}) {
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  buttons->addWidget(downloadAllButton);
  buttons->addWidget(changeFolderButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(buttons);
  layout->addWidget(totals);
  // The window starts with the pause caption and the other fields of DownloadButtons at their
  // defaults.
  ShowButtons({.pauseCaption = FromQString(QString::fromUtf8("暂停"))});
}

void DownloadsWindow::WireEvents() {
  const auto fire = [](const std::function<void()>& slot) {
    if (slot) slot();
  };
  connect(pauseButton, &QPushButton::clicked, this, [this, fire] { fire(events.pauseClicked); });
  connect(cancelButton, &QPushButton::clicked, this, [this, fire] { fire(events.cancelClicked); });
  connect(retryButton, &QPushButton::clicked, this, [this, fire] { fire(events.retryClicked); });
  connect(openFolderButton, &QPushButton::clicked, this, [this, fire] { fire(events.openFolderClicked); });
  connect(clearButton, &QPushButton::clicked, this, [this, fire] { fire(events.clearClicked); });
  connect(downloadAllButton, &QPushButton::clicked, this, [this, fire] { fire(events.downloadAllClicked); });
  connect(changeFolderButton, &QPushButton::clicked, this, [this, fire] { fire(events.changeFolderClicked); });
  // Only user moves reach the program: ChooseRow blocks this signal while it selects a row.
  connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this, fire] { fire(events.rowChosen); });
  // A reset (other downloads listed) replaces the selection model's rows; the chosen row is
  // chosen again by ShowRows.
}

void DownloadsWindow::Present(const WindowPlace& place) {
  // A saved place is applied only at the first presentation, and only when it has a positive size.
  // Later calls leave the window where the user put it.
  if (!placed_ && place.width > 0 && place.height > 0) {
    move(place.left, place.top);
    resize(place.width, place.height);
  }
  placed_ = true;
  show();
  // Raising and activating bring the window to the front when it is already open.
  raise();
  activateWindow();
}

bool DownloadsWindow::IsPresented() const { return isVisible(); }

WindowPlace DownloadsWindow::Place() const {
  // move() takes the frame's corner, while resize() takes the inner size, so Place() round-trips
  // through Present().
  const QPoint frame = frameGeometry().topLeft();
  return {frame.x(), frame.y(), width(), height()};
}

void DownloadsWindow::ShowRows(const std::vector<download::DownloadRow>& rows) {
  // The id is read before SetRows, because a reset clears the selection.
  const std::uint64_t chosen = ChosenRow();
  const bool reset = !SameDownloads(model_->Rows(), rows);
  model_->SetRows(rows);
  // An id of 0 means nothing was chosen. If the chosen download is gone, the list is left with no
  // row chosen.
  if (reset && chosen != 0) ChooseRow(chosen);
}

std::uint64_t DownloadsWindow::ChosenRow() const {
  const QModelIndex current = list->selectionModel()->currentIndex();
  const std::vector<download::DownloadRow>& rows = model_->Rows();
  // A current index alone does not count: its row must also be selected. In every other case the
  // answer is 0.
  if (!current.isValid() || !list->selectionModel()->isRowSelected(current.row(), {})) return 0;
  return static_cast<std::size_t>(current.row()) < rows.size() ? rows[static_cast<std::size_t>(current.row())].id : 0;
}

void DownloadsWindow::ChooseRow(std::uint64_t id) {
  const std::vector<download::DownloadRow>& rows = model_->Rows();
  // Each row is checked by id. If no row matches, the selection is left as it is.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id != id) continue;
    const QModelIndex index = model_->index(static_cast<int>(i), 0);
    // From code: the program already knows, and answers with its own refresh.
    const QSignalBlocker blocker(list->selectionModel());
    list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
    // With the selection model's signals blocked, the view gets no notice of the change, so it is
    // repainted by hand.
    list->viewport()->update();
    return;
  }
}

void DownloadsWindow::ShowButtons(const DownloadButtons& buttons) {
  // Only the pause button changes its caption. The open-folder, download-all and change-folder
  // buttons are never disabled here.
  pauseButton->setText(ToQString(buttons.pauseCaption));
  pauseButton->setEnabled(buttons.pauseEnabled);
  cancelButton->setEnabled(buttons.cancelEnabled);
  retryButton->setEnabled(buttons.retryEnabled);
  clearButton->setEnabled(buttons.clearEnabled);
}

void DownloadsWindow::SetTotals(const std::string& text) { totals->setText(ToQString(text)); }

bool DownloadsWindow::Confirm(const std::string& text) { return AskQuestion(text, this); }

// The path crosses into Qt and back as UTF-8, not through the local code page. An empty answer
// means the dialog was cancelled.
std::optional<std::filesystem::path> DownloadsWindow::ChooseFolder(const std::filesystem::path& start) {
  const std::u8string startUtf8 = start.u8string();
  const QString chosen = QFileDialog::getExistingDirectory(
      this, QString::fromUtf8("选择下载目录"),
      QString::fromUtf8(reinterpret_cast<const char*>(startUtf8.data()), static_cast<qsizetype>(startUtf8.size())));
  if (chosen.isEmpty()) return std::nullopt;
  const QByteArray utf8 = chosen.toUtf8();
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), static_cast<std::size_t>(utf8.size())));
}

void DownloadsWindow::closeEvent(QCloseEvent* event) {
  // The place is read while the window is still shown, before the base handling hides it.
  if (events.closed) events.closed(Place());
  QWidget::closeEvent(event);
}

}  // namespace mm
