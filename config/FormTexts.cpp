#include "FormTexts.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVariant>

#include "Prompter.h"
#include "QtMessageBox.h"
#include "SysUtils.h"
#include "uCharsets.h"
#include "uTransla.h"

namespace {

constexpr const char* kShownProperty = "tidelarnShown";
constexpr const char* kBytesProperty = "tidelarnBytes";
constexpr const char* kCharsetProperty = "tidelarnCharset";

// Charsets by their index in the shared table; -1 until the tables are read,
// while the plain conversions of the default internal charset hold.
int InternalCharset() { return CharsetTablesLoaded() ? InternalCharsetIndex() : -1; }

int Utf8Charset() { return GetCSInfos().IndexOf("utf-8"); }

std::string CharsetName(int charset) {
  const TCSInfo* cs = charset >= 0 ? GetCSInfos().Items(charset) : nullptr;
  return cs ? cs->Name : "windows-1252";
}

// The charset a stored value is written in: the internal one; but under
// utf-8, bytes that are not UTF-8 were written by the Windows program and
// are text without a declared charset.
int ValueCharset(std::string_view bytes) {
  const int internal = InternalCharset();
  if (internal < 0 || AsciiPrefixLength(bytes) == bytes.size()) return internal;
  const TCSInfo* cs = GetCSInfos().Items(internal);
  return cs && cs->UnicodeKind == TCSInfo::ukUtf8 ? UndeclaredCharset(bytes) : internal;
}

// Bytes the charset has no character for stand for the code of their own
// number, so that they come back as they were.
std::string CharsetToUtf8(std::string_view bytes, int charset) {
  return charset < 0 ? ToUtf8(bytes) : ConvertKeepingUnassigned(bytes, charset, Utf8Charset());
}

// False when a character has no place in the charset: the conversion would
// have put another one there.
bool Utf8ToCharset(std::string_view utf8, int charset, std::string& out) {
  if (charset < 0) {
    out = FromUtf8(utf8);
    return ToUtf8(out) == utf8;
  }
  const int unicode = Utf8Charset();
  out = ConvertKeepingUnassigned(utf8, unicode, charset);
  return charset == unicode || ConvertKeepingUnassigned(out, charset, unicode) == utf8;
}

bool Encode(const QString& text, int charset, std::string& out) {
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToCharset(std::string_view(utf8.constData(), size_t(utf8.size())), charset, out);
}

// The first character of Text that the charset lacks.
QString MissingCharacter(const QString& text, int charset) {
  std::string ignored;
  for (char32_t code : text.toUcs4()) {
    const QString one = QString::fromUcs4(&code, 1);
    if (!Encode(one, charset, ignored)) return one;
  }
  return {};
}

QString UnwritableMessage(const QString& value, const QString& missing, int charset) {
  // Placeholders that every charset writes alike stand in for the texts: the
  // value and the character may lack a place in the internal charset.
  QString message = QStr(TranslateFmt(
      "UnwritableText",
      "Der Wert \"%s\" lässt sich nicht speichern: Das Zeichen \"%s\" gibt es im Zeichensatz "
      "%s nicht, in dem dieser Wert steht. Bitte ändern Sie den Wert.",
      {std::string("\x01"), std::string("\x02"), std::string("\x03")}));
  message.replace(QLatin1Char('\x01'), value);
  message.replace(QLatin1Char('\x02'), missing);
  message.replace(QLatin1Char('\x03'), QString::fromStdString(CharsetName(charset)));
  return message;
}

// The refusal of a text the charset cannot hold: it names the first line
// that the charset cannot hold and the character it lacks there.
QString UnwritableTextMessage(const QString& text, int charset) {
  std::string ignored;
  for (const QString& line : text.split(QLatin1Char('\n')))
    if (!Encode(line, charset, ignored))
      return UnwritableMessage(line, MissingCharacter(line, charset), charset);
  return UnwritableMessage(text, {}, charset);
}

int EditCharset(const QWidget* edit) {
  const QVariant charset = edit->property(kCharsetProperty);
  return charset.isValid() ? charset.toInt() : InternalCharset();
}

bool Unchanged(const QWidget* edit, const QString& now) {
  const QVariant shown = edit->property(kShownProperty);
  return shown.isValid() && shown.toString() == now;
}

// The caption of the label that names the edit (or the control holding it).
QString FieldName(const QWidget* edit) {
  for (const QLabel* label : edit->window()->findChildren<QLabel*>()) {
    const QWidget* buddy = label->buddy();
    if (buddy && (buddy == edit || buddy->isAncestorOf(edit))) return label->text();
  }
  return {};
}

QString WidgetText(const QWidget* edit) {
  if (auto* line = qobject_cast<const QLineEdit*>(edit)) return line->text();
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(edit)) return memo->toPlainText();
  return {};
}

// A page of a tab widget sits in the tab widget's own stacked widget.
QTabWidget* TabWidgetOfPage(QWidget* page) {
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  return stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

void SetCaption(QWidget* widget, const QString& caption) {
  if (auto* label = qobject_cast<QLabel*>(widget))
    label->setText(caption);
  else if (auto* button = qobject_cast<QAbstractButton*>(widget))
    button->setText(caption);
  else if (auto* group = qobject_cast<QGroupBox*>(widget))
    group->setTitle(caption);
  else if (QTabWidget* tabs = TabWidgetOfPage(widget))
    tabs->setTabText(tabs->indexOf(widget), caption);
}

}  // namespace

QString QStr(std::string_view internal) {
  std::string utf8 = CharsetToUtf8(internal, ValueCharset(internal));
  QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

std::string InternalStr(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  return FromUtf8(std::string_view(utf8.constData(), size_t(utf8.size())));
}

bool InternalText(const QString& text, std::string& internal, QString* missing) {
  const int charset = InternalCharset();
  if (Encode(text, charset, internal)) return true;
  if (missing) *missing = MissingCharacter(text, charset);
  return false;
}

std::string ValueAsInternalText(std::string_view value) {
  const int from = ValueCharset(value), to = InternalCharset();
  return from == to ? std::string(value) : ConvertKeepingUnassigned(value, from, to);
}

QString QUtf8(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

void SetHint(QWidget* widget, const QString& hint) {
  // Screen readers read the description instead of the tool tip's markup.
  widget->setAccessibleDescription(hint);
  if (hint.isEmpty()) {
    widget->setToolTip({});
    return;
  }
  // Rich text that keeps the lines as written: plain tool tips would take a
  // text such as "<mail@adr>" for markup.
  widget->setToolTip(QLatin1String("<p style='white-space:pre'>") + hint.toHtmlEscaped() +
                     QLatin1String("</p>"));
}

void ApplyFormTexts(QWidget* form, const TFormTexts& texts) {
  if (texts.caption) form->setWindowTitle(QStr(*texts.caption));
  for (QWidget* widget : form->findChildren<QWidget*>()) {
    if (widget->objectName().isEmpty()) continue;
    const TComponentTexts* own = texts.Component(widget->objectName().toStdString());
    if (!own) continue;
    if (own->caption) SetCaption(widget, QStr(*own->caption));
    if (own->hint) SetHint(widget, QStr(*own->hint));
  }
}

void TranslateForm(QWidget* form, std::string_view formName, std::vector<std::string>& formLines) {
  ApplyFormTexts(form, CollectFormTexts(formName, formLines));
}

void ShowInternalText(QWidget* edit, const std::string& internal) {
  QString shown = QStr(internal);
  if (auto* line = qobject_cast<QLineEdit*>(edit))
    line->setText(shown);
  else if (auto* memo = qobject_cast<QPlainTextEdit*>(edit))
    memo->setPlainText(shown);
  // What the widget made of it (a line edit drops line breaks, for one).
  edit->setProperty(kShownProperty, WidgetText(edit));
  edit->setProperty(kBytesProperty, QByteArray(internal.data(), qsizetype(internal.size())));
  edit->setProperty(kCharsetProperty, ValueCharset(internal));
}

bool TakeWritableText(const QWidget* edit, std::string& bytes) {
  const QString now = WidgetText(edit);
  if (Unchanged(edit, now)) {
    QByteArray stored = edit->property(kBytesProperty).toByteArray();
    bytes.assign(stored.constData(), size_t(stored.size()));
    return true;
  }
  std::string changed;
  if (!Encode(now, EditCharset(edit), changed)) return false;
  bytes = std::move(changed);
  return true;
}

std::string TakeInternalText(const QWidget* edit) {
  std::string bytes;
  if (TakeWritableText(edit, bytes)) return bytes;
  throw Exception(InternalStr(UnwritableTextMessage(WidgetText(edit), EditCharset(edit))));
}

namespace {

bool RefuseEdit(QWidget* edit) {
  std::string ignored;
  if (TakeWritableText(edit, ignored)) return false;
  // The edit's page comes to the front.
  for (QWidget* w = edit; w; w = w->parentWidget())
    if (QTabWidget* tabs = TabWidgetOfPage(w)) tabs->setCurrentWidget(w);
  QString text = FieldName(edit);
  if (!text.isEmpty()) text += QLatin1Char('\n');
  text += UnwritableTextMessage(WidgetText(edit), EditCharset(edit));
  QWidget* window = edit->window();
  ExecMessageBox(window->windowTitle(), text, mb::Ok | mb::IconExclamation, window);
  edit->setFocus();
  return true;
}

}  // namespace

bool RefuseUnwritableEdits(QWidget* window) {
  for (QWidget* edit : window->findChildren<QWidget*>())
    if (edit->property(kCharsetProperty).isValid() && edit->window() == window &&
        RefuseEdit(edit))
      return true;
  return false;
}

bool RefuseUnwritableEdits(std::initializer_list<QWidget*> edits) {
  for (QWidget* edit : edits)
    if (edit && RefuseEdit(edit)) return true;
  return false;
}

void ShowUnwritableText(QWidget* parent, const QString& title, const QString& text,
                        const QString& missing) {
  ExecMessageBox(title, UnwritableMessage(text, missing, InternalCharset()),
                 mb::Ok | mb::IconExclamation, parent);
}
