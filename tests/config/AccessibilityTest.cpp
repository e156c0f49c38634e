// What a screen reader finds of the settings window's page tabs: a page tab
// list with one named tab per page, the current one selected.
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <filesystem>
#include <memory>

#include "CfgMain.h"
#include "ConfigTestSupport.h"
#include "TabRows.h"
#include "uTransla.h"

namespace fs = std::filesystem;

namespace {

class AccessibilityTest : public ConfigTest {};

}  // namespace

TEST_F(AccessibilityTest, ThePageTabsAreAListOfNamedTabsWithTheCurrentSelected) {
  // Hidden tabs: the automatic functions are off.
  const std::pair<const char*, bool> tabs[] = {
      {"Basic settings", true}, {"Charsets", true},   {"Encodings", false},
      {"Header I", false},      {"Header II", false}, {"Header III", true},
      {"Body I", false},        {"Body II", false},   {"Special functions", false}};
  fs::copy_file(fs::path(TIDELARN_SOURCE_DIR) / "data" / "Tidelarn.dat", Path("Tidelarn.dat"));
  SetLanguage("English");
  WriteProfile("News", [](TVQEinstellungen& p) { p.AutoFunctions = false; });
  auto form = std::make_unique<TFrmMain>();
  form->show();
  form->activateWindow();
  QApplication::processEvents();
  form->findChild<QListWidget*>(QStringLiteral("l"))->setCurrentRow(1);
  auto* pg = form->findChild<QTabWidget*>(QStringLiteral("pg"));
  TTabRows* rows = form->findChild<TTabRows*>();
  pg->setCurrentIndex(1);
  rows->setFocus();

  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::PageTabList);
  EXPECT_EQ(list->text(QAccessible::Name).toStdString(), "Charsets");  // as a tab bar is named
  ASSERT_EQ(list->childCount(), int(std::size(tabs)));
  for (int i = 0; i < list->childCount(); ++i) {
    QAccessibleInterface* tab = list->child(i);
    ASSERT_NE(tab, nullptr) << i;
    EXPECT_EQ(tab->role(), QAccessible::PageTab) << i;
    EXPECT_EQ(tab->text(QAccessible::Name).toStdString(), tabs[i].first) << i;
    EXPECT_EQ(bool(tab->state().selected), i == 1) << i;
    EXPECT_EQ(bool(tab->state().focused), i == 1) << i;
    EXPECT_EQ(bool(tab->state().invisible), !tabs[i].second) << i;
    EXPECT_EQ(list->indexOfChild(tab), i);
    EXPECT_EQ(tab->parent(), list) << i;
  }
  const QRect shown = list->child(5)->rect();
  EXPECT_EQ(list->childAt(shown.center().x(), shown.center().y()), list->child(5));

  // Pressing a tab shows its page; a hidden tab's page stays hidden.
  const QString press = QAccessibleActionInterface::pressAction();
  ASSERT_NE(list->child(5)->actionInterface(), nullptr);
  list->child(5)->actionInterface()->doAction(press);
  EXPECT_EQ(pg->currentIndex(), 5);
  EXPECT_TRUE(list->child(5)->state().selected);
  list->child(3)->actionInterface()->doAction(press);
  EXPECT_EQ(pg->currentIndex(), 5);

  // A hint is read as its text, not as the markup of its tool tip.
  const QString hint = QAccessible::queryAccessibleInterface(form->findChild<QWidget*>("txtRes"))
                           ->text(QAccessible::Description);
  EXPECT_FALSE(hint.isEmpty());
  EXPECT_FALSE(hint.contains(QLatin1Char('<'))) << hint.toStdString();
}


TEST_F(AccessibilityTest, EveryFieldIsNamedByItsLabel) {
  WriteProfile("News", [](TVQEinstellungen&) {});
  std::vector<TMakeWindow> windows = SettingsDialogs();
  windows.push_back([] {
    auto form = std::make_unique<TFrmMain>();
    form->findChild<QListWidget*>(QStringLiteral("l"))->setCurrentRow(1);
    return std::unique_ptr<QWidget>(std::move(form));
  });
  const auto isField = [](const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w);
  };
  for (const auto& make : windows) {
    std::unique_ptr<QWidget> window = make();
    // A label beside a text field names it, even in a group box with a
    // title (a combo box is named by its choice).
    for (const QLabel* label : window->findChildren<QLabel*>()) {
      QWidget* buddy = label->buddy();
      if (!buddy || qobject_cast<QComboBox*>(buddy)) continue;
      EXPECT_EQ(QAccessible::queryAccessibleInterface(buddy)->text(QAccessible::Name).toStdString(),
                label->text().remove(QLatin1Char('&')).toStdString());
    }
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!isField(w) || isField(w->parentWidget())) continue;  // a combo box's own edit
      QAccessibleInterface* field = QAccessible::queryAccessibleInterface(w);
      EXPECT_FALSE(field->text(QAccessible::Name).isEmpty())
          << window->objectName().toStdString() << "." << w->objectName().toStdString();
      EXPECT_FALSE(field->text(QAccessible::Description).contains(QLatin1String("<p ")))
          << window->objectName().toStdString() << "." << w->objectName().toStdString();
    }
  }
}
