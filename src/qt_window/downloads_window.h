#pragma once
// The downloads window (Qt): a list of the downloads, whose progress column is drawn as the
// style's own progress bar, the buttons under it and the totals line. It holds no logic: it
// shows what the program gives it (DownloadsForm) and hands every click to DownloadsEvents.
// Non-modal and one instance: closing it hides it.

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <vector>

#include "form/downloads_form.h"

class QLabel;
class QPushButton;
class QTableView;

namespace mm {

// The rows as a table: each cell in words (DownloadCellText); the progress column also gives
// its fraction (kFractionRole) for the delegate to draw.
class DownloadTableModel : public QAbstractTableModel {
 public:
  static constexpr int kFractionRole = Qt::UserRole + 1;
  using QAbstractTableModel::QAbstractTableModel;

  // Keeps the row objects when the same downloads are listed in the same order (only their
  // cells change), so the chosen row and a screen reader's place stay where they are.
  void SetRows(const std::vector<download::DownloadRow>& rows);
  const std::vector<download::DownloadRow>& Rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<download::DownloadRow> rows_;
};

// The progress column as a progress bar with its percentage.
class ProgressDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class DownloadsWindow : public QWidget, public DownloadsForm {
 public:
  DownloadsWindow();

  DownloadsEvents events;

  void Present(const WindowPlace& place) override;
  bool IsPresented() const override;
  WindowPlace Place() const override;
  void ShowRows(const std::vector<download::DownloadRow>& rows) override;
  std::uint64_t ChosenRow() const override;
  void ChooseRow(std::uint64_t id) override;
  void ShowButtons(const DownloadButtons& buttons) override;
  void SetTotals(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  std::optional<std::filesystem::path> ChooseFolder(const std::filesystem::path& start) override;

  // The controls, for the window's tests.
  QTableView* list;
  QPushButton* pauseButton;
  QPushButton* cancelButton;
  QPushButton* retryButton;
  QPushButton* openFolderButton;
  QPushButton* clearButton;
  QPushButton* downloadAllButton;
  QPushButton* changeFolderButton;
  QLabel* totals;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void WireEvents();

  DownloadTableModel* model_;
  bool placed_ = false;
};

}  // namespace mm
