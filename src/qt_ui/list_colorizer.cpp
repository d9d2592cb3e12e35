/*
 * Colours a QTableView's cells and header items from colours stored per cell and per column.
 * Install swaps in a CellDelegate that looks each cell up through FindCellColor while Qt styles
 * it, and Uninstall puts the list's previous delegate back. SetHeaderColors puts a HeaderPainter
 * on the header's viewport, which takes over its paint events and looks each column up through
 * FindHeaderColor. Each change to a stored colour repaints the list's viewport. Attach must come
 * first: without a list, most calls only store their values.
 */
#include "qt_ui/list_colorizer.h"

#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

namespace mm {

// ColorRef keeps red in the lowest byte, then green, then blue; for example 0x0000FF gives
// QColor(255, 0, 0).
QColor FromColorRef(ColorRef color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

// Draws a cell in its stored colours, or exactly as the list would when it has none.
class ListColorizer::CellDelegate : public QStyledItemDelegate {
 public:
  CellDelegate(const ListColorizer& owner, QObject* parent)
      : QStyledItemDelegate(parent), owner_(owner) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only cells with a stored colour are changed; the others keep what the base class set, so
    // removing a colour returns the cell to the list's own look.
    if (auto color = owner_.FindCellColor(index.row(), index.column())) {
      option->backgroundBrush = QBrush(FromColorRef(color->backColor));
      option->palette.setColor(QPalette::Text, FromColorRef(color->textColor));
    }
  }

 private:
  const ListColorizer& owner_;
};

// Paints the header's items in place of the header's own drawing: the Qt form of an
// owner-drawn header.
class ListColorizer::HeaderPainter : public QObject {
 public:
  HeaderPainter(const ListColorizer& owner, QHeaderView* header)
      : owner_(owner), header_(header) {
    // The sections are painted on the viewport, so the filter goes there and not on the header
    // itself.
    header_->viewport()->installEventFilter(this);
  }
  ~HeaderPainter() override {
    // header_ is a QPointer and is null once the header has been destroyed, so a header that is
    // already gone is not touched.
    if (header_) header_->viewport()->removeEventFilter(this);
  }
  QHeaderView* Header() const { return header_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning true for a Paint event stops the header's own drawing; every other event passes
    // through.
    if (!header_ || watched != header_->viewport() || event->type() != QEvent::Paint) {
      return false;
    }
    Paint();
    return true;
  }

 private:
  void Paint() {
    QWidget* viewport = header_->viewport();
    QPainter painter(viewport);
    painter.fillRect(viewport->rect(), header_->palette().button());
    const int height = viewport->height();
    // Loops over visual positions and maps each one to its logical column, so a moved column keeps
    // its colour; hidden or zero-width sections are skipped.
    for (int visual = 0; visual < header_->count(); ++visual) {
      const int column = header_->logicalIndex(visual);
      if (header_->isSectionHidden(column) || header_->sectionSize(column) <= 0) continue;
      const QRect item(header_->sectionViewportPosition(column), 0, header_->sectionSize(column),
                       height);
      const HeaderColor color = owner_.FindHeaderColor(column);
      // A lookup with no match returns a default HeaderColor; an entry counts as found only when
      // its column is 0 or more.
      const bool found = color.column >= 0;
      painter.fillRect(item, found ? FromColorRef(color.backColor) : QColor(192, 192, 192));
      // A darker line between items keeps neighbouring columns of one colour apart.
      painter.setPen(QColor(128, 128, 128));
      painter.drawLine(item.topRight(), item.bottomRight());
      painter.setPen(found ? FromColorRef(color.textColor) : QColor(0, 0, 0));
      const QString text =
          header_->model() ? header_->model()->headerData(column, header_->orientation()).toString()
                           : QString();
      painter.drawText(item, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
  }

  const ListColorizer& owner_;
  QPointer<QHeaderView> header_;
};

ListColorizer::ListColorizer() = default;

ListColorizer::~ListColorizer() {
  Uninstall();
  RemoveHeaderHooks();
}

void ListColorizer::Attach(QWidget* parent, QTableView* list) {
  parent_ = parent;
  list_ = list;
}

void ListColorizer::Install() {
  // Each Install clears the stored cell colours, even when the delegate is already in place; in
  // that case it only repaints.
  cells_.clear();
  if (!list_ || installed_) {
    Repaint();
    return;
  }
  // The old delegate is kept for Uninstall; the new one is parented to the list.
  previousDelegate_ = list_->itemDelegate();
  delegate_ = new CellDelegate(*this, list_);
  list_->setItemDelegate(delegate_);
  installed_ = true;
  ApplyFrameless();
  Repaint();
}

void ListColorizer::Uninstall() {
  if (!installed_) return;
  installed_ = false;
  if (list_ && delegate_) {
    // A list always needs a delegate; if its old one has gone, it gets a plain one.
    QAbstractItemDelegate* previous = previousDelegate_;
    list_->setItemDelegate(previous ? previous : new QStyledItemDelegate(list_));
    delete delegate_;
  }
  ApplyFrameless();
  Repaint();
}

void ListColorizer::SetCellColor(int row, int column, ColorRef textColor, ColorRef backColor) {
  // Setting a cell that already has a colour overwrites it.
  cells_[{row, column}] = {textColor, backColor};
  Repaint();
}

void ListColorizer::RemoveCellColor(int row, int column) {
  // Repaints only when an entry was actually removed.
  if (cells_.erase({row, column}) > 0) Repaint();
}

void ListColorizer::ClearCellColors() {
  if (cells_.empty()) return;
  cells_.clear();
  Repaint();
}

std::optional<CellColor> ListColorizer::FindCellColor(int row, int column) const {
  auto found = cells_.find({row, column});
  if (found == cells_.end()) return std::nullopt;
  return found->second;
}

void ListColorizer::SetRowHeight(int height) {
  // The height is stored even without a list; a height of 0 or less changes nothing on the list.
  rowHeight_ = height;
  if (!list_ || height <= 0) return;
  QHeaderView* rows = list_->verticalHeader();
  // The style's minimum can exceed a small height; the height asked for wins.
  rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), height));
  rows->setDefaultSectionSize(height);
  rows->setSectionResizeMode(QHeaderView::Fixed);
}

void ListColorizer::SetFrameless(bool frameless) {
  frameless_ = frameless;
  ApplyFrameless();
}

void ListColorizer::ApplyFrameless() {
  // The parent is frameless only while installed and asked to be; framelessApplied_ records the
  // current state, so the flags change only on a transition.
  const bool wanted = installed_ && frameless_;
  if (!parent_ || wanted == framelessApplied_) return;
  // Changing window flags hides a shown window; show it again where it was.
  const bool shown = parent_->isVisible();
  parent_->setWindowFlag(Qt::FramelessWindowHint, wanted);
  if (shown) parent_->show();
  framelessApplied_ = wanted;
}

void ListColorizer::SetHeaderColors(int headerHeight, std::vector<HeaderColor> colors) {
  headerHeight_ = headerHeight;
  headerColors_ = std::move(colors);
  if (!list_) return;
  QHeaderView* header = list_->horizontalHeader();
  if (!headerPainter_) {
    // The header's heights are saved only on the first call, so later calls still restore the
    // original ones.
    previousHeaderMinimum_ = header->minimumHeight();
    previousHeaderMaximum_ = header->maximumHeight();
    headerPainter_ = std::make_unique<HeaderPainter>(*this, header);
  }
  // A height of 0 or less leaves the header's height as it is.
  if (headerHeight_ > 0) header->setFixedHeight(headerHeight_);
  RelayOut();
  SetHeaderOwnerDraw();
}

void ListColorizer::RemoveHeaderHooks() {
  headerColors_.clear();
  if (!headerPainter_) return;
  QHeaderView* header = headerPainter_->Header();
  // Destroying the painter removes its filter before the old heights are restored and the header
  // repaints itself.
  headerPainter_.reset();
  if (header) {
    header->setMinimumHeight(previousHeaderMinimum_);
    header->setMaximumHeight(previousHeaderMaximum_);
    RelayOut();
    header->viewport()->update();
  }
}

HeaderColor ListColorizer::FindHeaderColor(int column) const {
  for (const HeaderColor& color : headerColors_) {
    // When two entries share a column, the first one wins.
    if (color.column == column) return color;
  }
  return {};
}

void ListColorizer::SetHeaderOwnerDraw() {
  if (!headerPainter_ || !headerPainter_->Header()) return;
  headerPainter_->Header()->viewport()->update();
}

bool ListColorizer::IsAtScrollEdge(bool top) const {
  if (!list_) return false;
  const QScrollBar* bar = list_->verticalScrollBar();
  // A list with no scroll range has minimum equal to maximum, so it is at both edges.
  return top ? bar->value() == bar->minimum() : bar->value() == bar->maximum();
}

// The list places its header and rows anew only in updateGeometries(), a protected slot.
void ListColorizer::RelayOut() const {
  // A call by name through the meta-object system reaches the protected slot.
  if (list_) QMetaObject::invokeMethod(list_, "updateGeometries");
}

void ListColorizer::Repaint() const {
  if (list_) list_->viewport()->update();
}

}  // namespace mm
