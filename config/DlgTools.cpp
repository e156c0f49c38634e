/*
 * Builds the named controls and the OK/Abbruch row that the dialogs share, and lays out a settings
 * dialog around its grid. LayOutGridDialog stacks the grid, an optional note, spacing and the
 * button row in a vertical layout, then links each grid label to the field on its right.
 */
#include "DlgTools.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "FormTexts.h"

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(QUtf8(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  // Without auto-default, a focused button does not take Enter, so Enter reaches the default
  // button (OK) set in MakeOkAbortRow.
  button->setAutoDefault(false);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, bool bold) {
  auto* label = new QLabel(QUtf8(caption), parent);
  label->setObjectName(QString::fromLatin1(name));
  // Plain text, so a caption holding "<" or "&" is not read as markup.
  label->setTextFormat(Qt::PlainText);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
  }
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int maxLength) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // Zero or less keeps Qt's own length limit.
  if (maxLength > 0) edit->setMaxLength(maxLength);
  return edit;
}

QBoxLayout* MakeOkAbortRow(QDialog* dialog, QPushButton*& butOk, QPushButton*& butAbort) {
  butOk = MakeButton(dialog, "butOk", "&OK");
  butOk->setDefault(true);
  butAbort = MakeButton(dialog, "butAbort", "Abbruch");
  QObject::connect(butAbort, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(butOk);
  row->addWidget(butAbort);
  return row;
}

namespace {

// A field that shows no name of its own: screen readers name it by its label.
bool IsField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

QWidget* FieldIn(QWidget* w) {
  if (!w || IsField(w)) return w;
  const QList<QWidget*> fields = w->findChildren<QWidget*>();
  // A container holding several fields gives its first descendant field to the label.
  auto found = std::find_if(fields.begin(), fields.end(), IsField);
  return found == fields.end() ? nullptr : *found;
}

// Each label of a grid names the field right of it, so that screen readers
// and the label's shortcut reach the field.
void LinkLabels(QDialog* dialog) {
  for (QGridLayout* grid : dialog->findChildren<QGridLayout*>())
    for (int r = 0; r < grid->rowCount(); ++r)
      for (int c = 0; c + 1 < grid->columnCount(); ++c) {
        QLayoutItem* left = grid->itemAtPosition(r, c);
        QLayoutItem* right = grid->itemAtPosition(r, c + 1);
        auto* label = left ? qobject_cast<QLabel*>(left->widget()) : nullptr;
        // This skips labels the dialog already linked, empty right cells, and a label spanning
        // both columns, where both cells return the same item.
        if (!label || label->buddy() || !right || right == left) continue;
        if (QWidget* field = FieldIn(right->widget())) label->setBuddy(field);
      }
}

}  // namespace

void LayOutGridDialog(QDialog* dialog, QLayout* grid, QWidget* note, QPushButton*& butOk,
                      QPushButton*& butAbort, bool grows) {
  auto* column = new QVBoxLayout(dialog);
  column->addLayout(grid, grows ? 1 : 0);
  if (note) {
    column->addSpacing(8);
    column->addWidget(note);
  }
  if (!grows) column->addStretch(1);
  // With a note, the eight pixels stand above the note instead, so the buttons follow it directly.
  if (!note) column->addSpacing(8);
  column->addLayout(MakeOkAbortRow(dialog, butOk, butAbort));
  // This runs last, because it scans the grids as they are filled now, and labels added later stay
  // unlinked.
  LinkLabels(dialog);
}
