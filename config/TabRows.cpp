/*
 * Draws a QTabWidget's visible tabs in as many rows as the width needs, while the tab widget keeps
 * the pages, the current index and the tab texts. Place splits the tabs into rows through Rows and
 * TabSize and stores each tab's rectangle in placed_; painting, mouse hits, TabRect and the
 * accessibility interfaces all read that list. Sync repeats the layout on resize, on font or style
 * change and on each current change. Keys and clicks only call setCurrentIndex, and the
 * currentChanged connection then lays out again and tells screen readers. A factory installed once
 * gives the widget a page tab list whose children are one interface per tab index.
 */
#include "TabRows.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "VCLUtils.h"

namespace {

// One tab of the rows; pressing it shows its page.
class TPageTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
  // Rows_ is a QPointer, so the interface notices when the widget is destroyed; the index is fixed
  // for the interface's life.
  TPageTabAccessible(TTabRows* rows, int index) : rows_(rows), index_(index) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }
  // A destroyed widget or an index beyond a shrunken tab count makes every query below return
  // empty values.
  bool isValid() const override { return rows_ && index_ < rows_->Tabs()->count(); }
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(rows_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessible::Role role() const override { return QAccessible::PageTab; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    switch (t) {
      case QAccessible::Name: return WithoutMnemonic(rows_->Tabs()->tabText(index_));
      case QAccessible::Description: return rows_->Tabs()->tabToolTip(index_);
      default: return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    const QTabWidget* tabs = rows_->Tabs();
    const bool current = tabs->currentIndex() == index_;
    s.selectable = true;
    s.selected = current;
    s.focusable = rows_->focusPolicy() != Qt::NoFocus;
    s.focused = current && rows_->hasFocus();
    // Hidden tabs are still children, so the numbering does not shift, but they are reported as
    // invisible.
    s.invisible = !tabs->isTabVisible(index_) || !rows_->isVisible();
    s.disabled = !tabs->isTabEnabled(index_) || !rows_->isEnabled();
    return s;
  }

  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = rows_->TabRect(index_);
    // TabRect is empty for hidden tabs or before the first layout; screen readers get global
    // coordinates.
    return r.isEmpty() ? QRect() : QRect(rows_->mapToGlobal(r.topLeft()), r.size());
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (!isValid() || name != pressAction()) return;
    QTabWidget* tabs = rows_->Tabs();
    // Only visible, enabled tabs of an enabled widget are selected, as a click on a drawn tab
    // would do.
    if (tabs->isTabVisible(index_) && tabs->isTabEnabled(index_) && rows_->isEnabled())
      tabs->setCurrentIndex(index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
  QPointer<TTabRows> rows_;
  int index_;
};

// The rows: a page tab list whose children are the tabs, hidden ones too
// (marked invisible), so that a tab keeps its number.
class TTabRowsAccessible : public QAccessibleWidget {
public:
  explicit TTabRowsAccessible(TTabRows* rows)
      : QAccessibleWidget(rows, QAccessible::PageTabList) {}
  // Child interfaces are registered with Qt by id in child(); they are deleted here together with
  // the list.
  ~TTabRowsAccessible() override {
    for (const auto& [index, id] : children_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return Rows()->Tabs()->count(); }
  // Named after the current page, as a tab bar is.
  QString text(QAccessible::Text t) const override {
    const QTabWidget* tabs = Rows()->Tabs();
    // An accessible name set on the widget wins; with no current page (-1) the widget's default
    // text is used.
    if (t != QAccessible::Name || !widget()->accessibleName().isEmpty() || tabs->currentIndex() < 0)
      return QAccessibleWidget::text(t);
    return WithoutMnemonic(tabs->tabText(tabs->currentIndex()));
  }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // Children are made on first request and cached by index, so repeated queries return the same
    // object.
    auto known = children_.find(index);
    if (known != children_.end()) return QAccessible::accessibleInterface(known->second);
    auto* tab = new TPageTabAccessible(Rows(), index);
    children_[index] = QAccessible::registerAccessibleInterface(tab);
    return tab;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [index, id] : children_)
      if (QAccessible::accessibleInterface(id) == child) return index;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint at = Rows()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < childCount(); ++i)
      if (Rows()->TabRect(i).contains(at)) return child(i);
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    // With no current page, child(-1) fails the range check and no child has focus.
    return Rows()->hasFocus() ? child(Rows()->Tabs()->currentIndex()) : nullptr;
  }

private:
  TTabRows* Rows() const { return static_cast<TTabRows*>(widget()); }
  // Mutable because the const child() fills this cache.
  mutable std::map<int, QAccessible::Id> children_;
};

QAccessibleInterface* TabRowsAccessibleFactory(const QString& key, QObject* object) {
  auto* rows = qobject_cast<TTabRows*>(object);
  // Qt asks the factory for every object; only a TTabRows under its own class name gets an
  // interface.
  return rows && key == QLatin1String("TTabRows") ? new TTabRowsAccessible(rows) : nullptr;
}

}  // namespace

TTabRows::TTabRows(QTabWidget* tabs, QWidget* parent) : QWidget(parent), tabs_(tabs) {
  // The static initialiser installs the factory once per process, whatever the number of TTabRows
  // widgets.
  static const bool installed = (QAccessible::installFactory(TabRowsAccessibleFactory), true);
  (void)installed;
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFocusPolicy(Qt::StrongFocus);
  tabs_->tabBar()->hide();
  // The tab widget would hand its focus on to the hidden bar, where Tab stops
  // for good: the rows take its place in the focus chain.
  tabs_->setFocusPolicy(Qt::NoFocus);
  tabs_->setFocusProxy(this);
  // Starting at the current tab lets the first change tell readers that this tab is no longer
  // selected.
  announced_ = tabs_->currentIndex();
  // A new current tab moves its row to the page side, so the layout is redone before readers are
  // told.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    Sync();
    AnnounceCurrent(index);
  });
}

QRect TTabRows::TabRect(int index) const {
  for (const TPlaced& t : placed_)
    if (t.index == index) return t.rect;
  return {};
}

void TTabRows::AnnounceCurrent(int index) {
  // The index is recorded even when no reader is active, so a later announcement removes the right
  // tab.
  const int before = std::exchange(announced_, index);
  // Index is -1 once the tab widget has no pages.
  if (index < 0 || !QAccessible::isActive()) return;
  if (hasFocus()) AnnounceFocus(index);
  // A reader that keeps the states it was told would otherwise see the old
  // tab selected beside the new one.
  if (before >= 0 && before != index && before < tabs_->count()) {
    QAccessibleEvent removed(this, QAccessible::SelectionRemove);
    removed.setChild(before);
    QAccessible::updateAccessibility(&removed);
  }
  QAccessibleEvent selection(this, QAccessible::Selection);
  selection.setChild(index);
  QAccessible::updateAccessibility(&selection);
  QAccessibleEvent within(this, QAccessible::SelectionWithin);
  QAccessible::updateAccessibility(&within);
  // The rows are named after the current page.
  QAccessibleEvent renamed(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&renamed);
}

void TTabRows::AnnounceFocus(int index) {
  QAccessibleEvent focus(this, QAccessible::Focus);
  focus.setChild(index);
  QAccessible::updateAccessibility(&focus);
}

void TTabRows::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The reader goes on to the current tab, as on a tab bar: after Qt has
  // announced the rows themselves.
  if (!QAccessible::isActive()) return;
  // Queued so that the tab's focus event follows Qt's own focus event for the widget; by then
  // focus may have moved on, hence the check.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (hasFocus() && tabs_->currentIndex() >= 0) AnnounceFocus(tabs_->currentIndex());
      },
      Qt::QueuedConnection);
}

void TTabRows::Sync() {
  int before = rowCount_;
  Place();
  // Only the row count changes the height the layout must give; a width change alone needs just a
  // repaint.
  if (rowCount_ != before) updateGeometry();
  update();
}

void TTabRows::Step(int steps) {
  const int count = tabs_->count();
  if (count == 0) return;
  // Only the sign of Steps sets the direction; each unit is one move to the next usable tab.
  const int direction = steps < 0 ? -1 : 1;
  int index = tabs_->currentIndex();
  for (int left = std::abs(steps); left > 0;) {
    int next = index;
    // Hidden and disabled pages are passed over; with no other, nothing moves.
    for (int tried = 0; tried < count; ++tried) {
      // Adding count keeps the index non-negative going left: from tab 0 of 4, (0 - 1 + 4) % 4
      // gives 3.
      next = (next + direction + count) % count;
      if (tabs_->isTabVisible(next) && tabs_->isTabEnabled(next)) break;
    }
    // After count tries without a hit the search is back at the start, so no other tab is visible
    // and enabled.
    if (next == index) return;
    index = next;
    --left;
  }
  tabs_->setCurrentIndex(index);
}

QSize TTabRows::TabSize(int index) const {
  QStyleOptionTab opt;
  opt.initFrom(this);
  opt.shape = QTabBar::RoundedNorth;
  opt.text = tabs_->tabText(index);
  const QFontMetrics& fm = fontMetrics();
  // Text width counts mnemonic ampersands as Qt shows them; the style's tab padding and frame are
  // added as a tab bar would add them.
  QSize contents(fm.size(Qt::TextShowMnemonic, opt.text).width() +
                     style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &opt, this),
                 fm.height() + style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &opt, this));
  return style()->sizeFromContents(QStyle::CT_TabBarTab, &opt, contents, this);
}

int TTabRows::RowHeight() const {
  int h = 0;
  // Hidden tabs count too, so the row height does not change when a tab is hidden; with no tabs it
  // is 0.
  for (int i = 0; i < tabs_->count(); ++i) h = std::max(h, TabSize(i).height());
  return h;
}

std::vector<std::vector<int>> TTabRows::Rows(int width) const {
  std::vector<std::vector<int>> rows(1);
  int used = 0;
  for (int i = 0; i < tabs_->count(); ++i) {
    if (!tabs_->isTabVisible(i)) continue;
    int w = TabSize(i).width();
    // A tab starts a new row only when the row already holds one, so a tab wider than Width gets a
    // row of its own.
    if (!rows.back().empty() && used + w > width) {
      rows.emplace_back();
      used = 0;
    }
    rows.back().push_back(i);
    used += w;
  }
  // As with tabs in rows elsewhere: the current tab's row lies on the page.
  int current = tabs_->currentIndex();
  auto withCurrent = std::find_if(rows.begin(), rows.end(), [current](const std::vector<int>& r) {
    return std::find(r.begin(), r.end(), current) != r.end();
  });
  // With width 200 and tabs 90, 80, 70 the rows are {0,1} and {2}; with tab 0 current they become
  // {2}, {0,1}. A hidden current tab is in no row, so nothing moves.
  if (withCurrent != rows.end()) std::rotate(withCurrent, withCurrent + 1, rows.end());
  return rows;
}

void TTabRows::Place() {
  placed_.clear();
  // Before the first resize the width may be 0; 1 still lets each row take at least one tab.
  const int width = std::max(this->width(), 1);
  const int h = RowHeight();
  std::vector<std::vector<int>> rows = Rows(width);
  rowCount_ = int(rows.size());
  for (int r = 0; r < rowCount_; ++r) {
    const std::vector<int>& row = rows[size_t(r)];
    int natural = 0;
    for (int i : row) natural += TabSize(i).width();
    // Several rows fill the width, so they stack evenly.
    int spare = rowCount_ > 1 ? std::max(0, width - natural) : 0;
    int x = 0;
    for (size_t k = 0; k < row.size(); ++k) {
      int w = TabSize(row[k]).width() + spare / int(row.size()) +
              (int(k) < spare % int(row.size()) ? 1 : 0);
      // Row r sits at r times the row height, so the current tab's row, placed last, is drawn
      // lowest.
      placed_.push_back({row[k], QRect(x, r * h, w, h), r});
      x += w;
    }
  }
}

QSize TTabRows::sizeHint() const {
  // Laid out: as many rows as the width needs; before that, the rows for the
  // width the pages ask for.
  int width =
      testAttribute(Qt::WA_Resized) || isVisible() ? this->width() : tabs_->sizeHint().width();
  int rows = int(Rows(std::max(width, 1)).size());
  return {width, rows * RowHeight()};
}

// A minimum width of 0 lets the layout narrow the widget; the height then follows the extra rows.
QSize TTabRows::minimumSizeHint() const { return {0, sizeHint().height()}; }

void TTabRows::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  int current = tabs_->currentIndex();
  for (const TPlaced& t : placed_) {
    QStyleOptionTab opt;
    opt.initFrom(this);
    opt.shape = QTabBar::RoundedNorth;
    opt.rect = t.rect;
    opt.text = tabs_->tabText(t.index);
    opt.row = t.row;
    // initFrom copies the widget's focus state to every tab; only the current tab keeps it.
    if (t.index == current)
      opt.state |= QStyle::State_Selected;
    else
      opt.state &= ~QStyle::State_HasFocus;
    bool first = t.rect.left() == 0;
    // Stretched rows always reach the right edge, so their last tab counts as End; a single row of
    // natural widths may not.
    bool last = t.rect.right() >= width() - 1;
    opt.position = first && last ? QStyleOptionTab::OnlyOneTab
                   : first       ? QStyleOptionTab::Beginning
                   : last        ? QStyleOptionTab::End
                                 : QStyleOptionTab::Middle;
    p.drawControl(QStyle::CE_TabBarTab, opt);
    if (t.index == current && hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      // The focus frame is drawn inset by 3 pixels inside the current tab, and only while the
      // widget has focus.
      focus.rect = t.rect.adjusted(3, 3, -3, -3);
      p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
  }
}

void TTabRows::mousePressEvent(QMouseEvent* event) {
  for (const TPlaced& t : placed_)
    if (t.rect.contains(event->position().toPoint())) {
      tabs_->setCurrentIndex(t.index);
      return;
    }
}

void TTabRows::keyPressEvent(QKeyEvent* event) {
  // Any modifier other than the keypad one leaves the key to QWidget, so shortcuts with Ctrl or
  // Alt are not taken.
  if (event->modifiers() & ~Qt::KeypadModifier) return QWidget::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      Step(-1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      Step(1);
      break;
    default:
      return QWidget::keyPressEvent(event);
  }
}

void TTabRows::resizeEvent(QResizeEvent*) { Sync(); }

void TTabRows::changeEvent(QEvent* event) {
  // Font and style changes alter TabSize, so the rows are laid out again.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Sync();
  QWidget::changeEvent(event);
}
