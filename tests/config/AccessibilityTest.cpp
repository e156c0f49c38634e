// What a screen reader finds in the settings window: the page tabs as a page
// tab list with named tabs, and the picture buttons of the path edits.
#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QTabWidget>

#include <filesystem>

#include "CfgMain.h"
#include "ConfigTestSupport.h"
#include "TabRows.h"
#include "ToolEdit.h"
#include "uTransla.h"

namespace fs = std::filesystem;

namespace {

class AccessibilityTest : public ConfigTest {
protected:
  void SetUp() override {
    ConfigTest::SetUp();
    fs::copy_file(fs::path(TIDELARN_SOURCE_DIR) / "data" / "Tidelarn.dat", Path("Tidelarn.dat"));
    SetLanguage("English");
    // Hidden tabs: the automatic functions are off.
    WriteProfile("News", [](TVQEinstellungen& p) { p.AutoFunctions = false; });
    form_ = FrmMain = new TFrmMain;
    form_->show();
    form_->activateWindow();
    QApplication::processEvents();
    form_->findChild<QListWidget*>(QStringLiteral("l"))->setCurrentRow(1);
    rows_ = form_->findChild<TTabRows*>();
    pg_ = form_->findChild<QTabWidget*>(QStringLiteral("pg"));
    ASSERT_TRUE(rows_ && pg_);
  }
  void TearDown() override {
    delete FrmMain;
    FrmMain = nullptr;
    ConfigTest::TearDown();
  }

  TFrmMain* form_ = nullptr;
  TTabRows* rows_ = nullptr;
  QTabWidget* pg_ = nullptr;
};

}  // namespace

TEST_F(AccessibilityTest, ThePageTabsAreAListOfNamedTabsWithTheCurrentSelected) {
  struct Tab {
    const char* name;
    bool shown;
  };
  const Tab tabs[] = {{"Basic settings", true}, {"Charsets", true}, {"Encodings", false},
                      {"Header I", false},      {"Header II", false}, {"Header III", true},
                      {"Body I", false},        {"Body II", false},   {"Special functions", false}};
  pg_->setCurrentIndex(1);
  rows_->setFocus();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows_);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::PageTabList);
  ASSERT_EQ(list->childCount(), int(std::size(tabs)));
  for (int i = 0; i < list->childCount(); ++i) {
    QAccessibleInterface* tab = list->child(i);
    ASSERT_NE(tab, nullptr) << i;
    const QAccessible::State state = tab->state();
    EXPECT_EQ(tab->role(), QAccessible::PageTab) << i;
    EXPECT_EQ(tab->text(QAccessible::Name).toStdString(), tabs[i].name) << i;
    EXPECT_EQ(bool(state.selected), i == 1) << i;
    EXPECT_EQ(bool(state.focused), i == 1) << i;
    EXPECT_EQ(bool(state.invisible), !tabs[i].shown) << i;
    EXPECT_EQ(tab->rect().isEmpty(), !tabs[i].shown) << i;
    EXPECT_EQ(list->indexOfChild(tab), i);
    EXPECT_EQ(tab->parent(), list) << i;
    ASSERT_NE(tab->actionInterface(), nullptr) << i;
    EXPECT_TRUE(tab->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
  }
  EXPECT_EQ(list->focusChild(), list->child(1));
  const QRect shown = list->child(5)->rect();
  EXPECT_EQ(list->childAt(shown.center().x(), shown.center().y()), list->child(5));

  // Pressing a tab shows its page; a hidden tab's page stays hidden.
  list->child(5)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(pg_->currentIndex(), 5);
  list->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(pg_->currentIndex(), 5);
  EXPECT_TRUE(list->child(5)->state().selected);
  EXPECT_FALSE(list->child(1)->state().selected);
}

TEST_F(AccessibilityTest, ThePathEditsBrowseButtonIsANamedButton) {
  for (const char* name : {"txtMessagePath", "txtSigFile"}) {
    auto* edit = form_->findChild<TFileDirEdit*>(QString::fromLatin1(name));
    ASSERT_NE(edit, nullptr) << name;
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(edit->Button());
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->role(), QAccessible::Button) << name;
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Browse")) << name;
    ASSERT_NE(button->actionInterface(), nullptr) << name;
    EXPECT_EQ(button->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()})
        << name;
  }
}
