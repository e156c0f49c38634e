// The tabs of a tab widget in as many rows as the width needs, the row of the
// current tab next to the page. The tab widget keeps the pages, the current
// index and the tabs' texts and visibility; its own tab bar is hidden. The
// rows take the keyboard focus, as a tab bar does: the arrow keys go from tab
// to tab. Screen readers see them as a tab bar: a page tab list with one
// page tab per page.
#pragma once

#include <QWidget>

#include <vector>

class QTabWidget;

class TTabRows : public QWidget {
  Q_OBJECT

public:
  explicit TTabRows(QTabWidget* tabs, QWidget* parent = nullptr);

  // Takes over changed texts or visibility of the tabs.
  void Sync();
  // Makes the visible tab Steps away current, round the ends.
  void Step(int steps);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  QTabWidget* Tabs() const { return tabs_; }
  // Where tab Index is drawn; empty while it is not.
  QRect TabRect(int index) const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  struct TPlaced {
    int index;
    QRect rect;
    int row;
  };
  QSize TabSize(int index) const;
  // Visible tabs in rows for Width, the current tab's row last.
  std::vector<std::vector<int>> Rows(int width) const;
  int RowHeight() const;
  void Place();
  // Tells screen readers which tab is current and which one no longer is.
  void AnnounceCurrent(int index);
  void AnnounceFocus(int index);

  QTabWidget* tabs_;
  std::vector<TPlaced> placed_;
  int rowCount_ = 1;
  int announced_ = -1;  // the tab screen readers were last told is current
};
