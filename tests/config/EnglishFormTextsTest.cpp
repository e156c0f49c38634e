// The shipped translation file against the translated forms: every caption
// and hint a form shows in German has an English line, with as many lines.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "CfgMain.h"
#include "ConfigTestSupport.h"
#include "DAssiste.h"
#include "DCfgBQ.h"
#include "DCfgFN.h"
#include "DCfgOL_RF.h"
#include "DDefCharsets.h"
#include "DPGP.h"
#include "FormTexts.h"
#include "SysUtils.h"
#include "uTransla.h"

namespace fs = std::filesystem;

namespace {

// The caption TranslateForm would replace, as the widget shows it.
QString CaptionOf(QWidget* w) {
  // Checks label, button and group box in that order. Any other widget counts only as a tab page,
  // that is, a widget inside a QStackedWidget whose parent is a QTabWidget; its caption is the
  // text of its tab.
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
  if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget()))
    if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
      return tabs->tabText(tabs->indexOf(w));
  // Other widgets give an empty string, so FormTexts records no caption key for them.
  return {};
}

// Key of the file (without the form's prefix) to the German text.
std::map<std::string, QString> FormTexts(QWidget* form) {
  std::map<std::string, QString> texts;
  // The window title goes under the bare key "caption", which the test below matches against
  // english.caption.
  texts["caption"] = form->windowTitle();
  for (QWidget* w : form->findChildren<QWidget*>()) {
    // Keys use the lowercased object name, so a widget "butOK" with a tooltip gives
    // "butok.caption" and "butok.hint". Unnamed widgets cannot be keyed and are skipped.
    std::string name = LowerCase(w->objectName().toStdString());
    // Dialogs a widget keeps for later (a file dialog) are windows of their own.
    if (name.empty() || w->window() != form) continue;
    if (QString caption = CaptionOf(w); !caption.isEmpty()) texts[name + ".caption"] = caption;
    // Tooltips may be rich text, so they are turned into plain text before being compared with the
    // file's lines.
    if (!w->toolTip().isEmpty())
      texts[name + ".hint"] = QTextDocumentFragment::fromHtml(w->toolTip()).toPlainText();
  }
  return texts;
}

class EnglishFormTextsTest : public ConfigTest {
protected:
  void UseEnglish() {
    // The translation file is copied into the program folder. Translation is then reset so that
    // SetLanguage reads it fresh; texts gathered before this call are the forms' German ones.
    fs::copy_file(fs::path(TIDELARN_SOURCE_DIR) / "data" / "Tidelarn.dat", Path("Tidelarn.dat"));
    DoneTranslation();
    SetLanguage("English");
  }
};

}  // namespace

TEST_F(EnglishFormTextsTest, EveryTextOfTheTranslatedFormsHasAnEnglishLine) {
  std::vector<TMakeWindow> forms = SettingsDialogs();
  forms.push_back([] { return std::make_unique<TFrmMain>(); });
  // German first: no translation file yet.
  std::map<std::string, std::map<std::string, QString>> german;
  for (const auto& make : forms) {
    std::unique_ptr<QWidget> form = make();
    // Keyed by the form's object name, which is then used as the section to look up in the English
    // texts.
    german[form->objectName().toStdString()] = FormTexts(form.get());
  }
  UseEnglish();

  std::string missing, problems;
  for (const auto& [section, texts] : german) {
    // More than three texts per form catches a form whose widgets were not found, which would
    // otherwise let the check pass with nothing compared.
    EXPECT_GT(texts.size(), 3u) << section;
    std::vector<std::string> formLines;
    TFormTexts english = CollectFormTexts(section, formLines);
    for (const auto& [key, text] : texts) {
      std::optional<std::string> found;
      if (key == "caption") {
        found = english.caption;
      } else {
        // For the key "butok.hint" the dot is at index 5, so the component is "butok" and the
        // suffix ".hint" picks the hint rather than the caption.
        size_t dot = key.rfind('.');
        if (const TComponentTexts* c = english.Component(key.substr(0, dot)))
          found = key.substr(dot) == ".hint" ? c->hint : c->caption;
      }
      // Newlines become "^m" so that each reported text stays on one line of the failure message.
      std::string line = section + "." + key + "=" + StringReplace(text.toStdString(), "\n", "^m");
      // Only the count of '\n' is compared, so a multi-line German text needs an English text with
      // the same number of lines.
      if (!found)
        missing += line + "\n";
      else if (QStr(*found).count('\n') != text.count('\n'))
        problems += line + "\n    has another number of lines in English: " + *found + "\n";
    }
  }
  // Failures are gathered over all forms and reported once, listing every missing line together.
  EXPECT_TRUE(missing.empty()) << "form texts without an English line in data/Tidelarn.dat:\n"
                               << missing;
  EXPECT_TRUE(problems.empty()) << problems;
}

TEST_F(EnglishFormTextsTest, TheChoicesOfTranslatedListsHaveEnglishItems) {
  struct Row {
    std::function<std::unique_ptr<QWidget>()> make;
    std::vector<const char*> combos;
  };
  const std::vector<Row> rows = {
      {[] { return std::make_unique<TFrmMain>(); },
       {"cbDefAction", "cbSaveAttReaction", "cbSetDate", "cbDateFormat"}},
      {[] { return std::make_unique<TDlgCfgBQ>(); }, {"cbTyp"}},
      {[] { return std::make_unique<TDlgCfgFN>(); }, {"cbPosition"}},
  };
  // Each call builds a fresh form and lists every named combo's item texts. A combo that is
  // missing gets a failed EXPECT_NE and contributes an empty list.
  auto items = [&](const Row& row) {
    std::unique_ptr<QWidget> form = row.make();
    std::vector<QStringList> lists;
    for (const char* name : row.combos) {
      auto* combo = form->findChild<QComboBox*>(QString::fromLatin1(name));
      EXPECT_NE(combo, nullptr) << name;
      QStringList list;
      for (int i = 0; combo && i < combo->count(); ++i) list << combo->itemText(i);
      lists.push_back(list);
    }
    return lists;
  };
  std::vector<std::vector<QStringList>> german;
  // German items are read before UseEnglish; after it, the same makers build the English forms.
  for (const Row& row : rows) german.push_back(items(row));
  UseEnglish();
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<QStringList> english = items(rows[r]);
    for (size_t c = 0; c < english.size(); ++c) {
      const QStringList& de = german[r][c];
      const QStringList& en = english[c];
      // Items are paired by index, so a size mismatch stops the test before out-of-range access.
      ASSERT_EQ(en.size(), de.size()) << rows[r].combos[c];
      // Item i in English must differ from item i in German, so an untranslated choice fails by
      // its position.
      for (qsizetype i = 0; i < de.size(); ++i)
        EXPECT_NE(en[i].toStdString(), de[i].toStdString()) << rows[r].combos[c] << " item " << i;
    }
  }
}

TEST_F(EnglishFormTextsTest, NoDialogKeepsAGermanTextUnderEnglish) {
  // Words both languages write alike.
  const std::set<QString> alike = {QStringLiteral("&OK"), QStringLiteral("Std."),
                                   QStringLiteral("Position:")};
  // Each dialog is built twice: once here, and once after UseEnglish. The first instance lives
  // only until FormTexts has read it.
  const std::vector<TMakeWindow> dialogs = SettingsDialogs();
  std::vector<std::map<std::string, QString>> german;
  for (const auto& make : dialogs) german.push_back(FormTexts(make().get()));
  UseEnglish();
  for (size_t i = 0; i < dialogs.size(); ++i) {
    std::unique_ptr<QWidget> dialog = dialogs[i]();
    const std::map<std::string, QString> english = FormTexts(dialog.get());
    for (const auto& [key, text] : german[i]) {
      auto found = english.find(key);
      // Every German key must also exist under English; a missing key stops the test.
      ASSERT_NE(found, english.end()) << dialog->objectName().toStdString() << "." << key;
      // An unchanged text passes only if it is one of the words both languages write alike.
      EXPECT_TRUE(found->second != text || alike.count(text))
          << dialog->objectName().toStdString() << "." << key << " stays German: "
          << text.toStdString();
    }
  }
}
