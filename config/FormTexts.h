// The Qt side of the texts: internal-charset bytes to QString and back, and the
// translated captions and hints of a form applied to its widgets by name.
#pragma once

#include <QString>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
struct TFormTexts;

// Internal-charset text for a widget; CR LF and CR become line feeds. Under
// the utf-8 internal charset, bytes that are not UTF-8 (settings written by
// the Windows program) read as windows-1252, its unassigned bytes as
// ISO-8859-1 reads them: the rule for text without a declared charset.
QString QStr(std::string_view internal);
// A widget's text in the internal charset; line feeds stay line feeds. A
// character the charset lacks becomes "?": for texts that are only shown.
std::string InternalStr(const QString& text);
// The same for text that is kept: false, with the first character the
// internal charset lacks in Missing, when it cannot hold the text.
bool InternalText(const QString& text, std::string& internal, QString* missing = nullptr);
// A stored value as text of the internal charset, read as QStr reads it: for
// putting it into a longer text.
std::string ValueAsInternalText(std::string_view value);
// A German text of the source (UTF-8) for a widget.
QString QUtf8(std::string_view utf8);

// Sets a widget's hint. Hints are plain text of several lines; they are shown
// as such even where they hold "<" or "&".
void SetHint(QWidget* widget, const QString& hint);

// Applies the texts to Form and to every descendant whose object name has an
// entry: captions go to labels, buttons, group boxes and pages of tab widgets,
// hints to any widget. Names without a widget are ignored.
void ApplyFormTexts(QWidget* form, const TFormTexts& texts);

// Translates a form from the section of its name in the current language and
// leaves the form's own message lines in FormLines for LookupTranslation.
void TranslateForm(QWidget* form, std::string_view formName, std::vector<std::string>& formLines);

// Remembered texts: an edit shows a stored value as QStr does, and hands the
// very same bytes back while the user has not changed what it shows, so that
// bytes without a character in the internal charset survive a round trip. A
// changed text goes back in the charset the value came in (windows-1252 for
// a value from the Windows program), never with a character replaced:
// TakeInternalText raises Exception when that charset lacks one, so a form
// asks RefuseUnwritableEdits before it stores anything.
// Works for QLineEdit and QPlainTextEdit.
void ShowInternalText(QWidget* edit, const std::string& internal);
std::string TakeInternalText(const QWidget* edit);
// TakeInternalText without raising: false when a character has no place in
// the value's charset (Bytes is then left as it was).
bool TakeWritableText(const QWidget* edit, std::string& bytes);
// When one of the remembered edits of Window (or one of Edits) holds a
// character that the charset of its value lacks: says which field, value and
// character, brings the edit into view with the focus, and returns true. The
// caller then stores nothing and keeps its window open.
bool RefuseUnwritableEdits(QWidget* window);
bool RefuseUnwritableEdits(std::initializer_list<QWidget*> edits);
// The refusal for a text that the internal charset cannot hold (an input
// box's answer), with the text and the character it lacks.
void ShowUnwritableText(QWidget* parent, const QString& title, const QString& text,
                        const QString& missing);
