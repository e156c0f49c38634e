/*
 * Shows the program's message boxes, input boxes and error or debug displays as Qt dialogs once
 * EnsureQtApplication yields an application, and otherwise hands each call to headless_ or to
 * stderr. InstallQtPrompter registers a single static instance through SetPrompter, so the
 * prompter lives until the program ends.
 */
#include "QtPrompter.h"

#include <QApplication>
#include <QInputDialog>

#include "CfgDialogs.h"
#include "FormTexts.h"
#include "QtMessageBox.h"
#include "uDriver.h"

int TQtPrompter::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  if (!EnsureQtApplication()) return headless_.MessageBox(text, caption, flags);
  // A box without a caption of its own carries the application's title.
  const std::string title = caption.empty() ? "Tidelarn V" + ProgramVersion() : caption;
  return ExecMessageBox(QStr(title), QStr(text), flags, QApplication::activeWindow());
}

bool TQtPrompter::InputBox(const std::string& title, const std::string& prompt,
                           std::string& value) {
  if (!EnsureQtApplication()) return headless_.InputBox(title, prompt, value);
  QWidget* parent = QApplication::activeWindow();
  const QString shownTitle = QStr(title);
  QString answer = QStr(value);
  // The loop ends only on cancel or on an answer the internal charset can hold.
  for (;;) {
    bool ok = false;
    answer = QInputDialog::getText(parent, shownTitle, QStr(prompt), QLineEdit::Normal, answer,
                                   &ok);
    if (!ok) return false;
    // An answer the internal charset cannot hold is asked for again.
    std::string internal;
    QString missing;
    if (InternalText(answer, internal, &missing)) {
      value = std::move(internal);
      return true;
    }
    // The rejected answer stays in the field when the dialog opens again, so it can be corrected
    // rather than retyped.
    ShowUnwritableText(parent, shownTitle, answer, missing);
  }
}

int TQtPrompter::ShowErrorOrDebug(TErrorDisplay& display) {
  if (!EnsureQtApplication()) return ShowErrorOnStderr(display);
  return ShowErrorOrDebugDialog(display);
}

void InstallQtPrompter() {
  static TQtPrompter prompter;
  SetPrompter(&prompter);
}
