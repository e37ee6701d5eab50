#pragma once
// Edit masks as the forms write them, turned into Qt input masks, and the regular
// expressions that some editors use as their mask.
//
// A form's edit mask has up to three sections separated by ';': the mask itself, a flag
// whether the literal characters are kept in the value ('0' drops them, anything else or
// no section keeps them) and the character shown for a blank position (default '_').
// Mask characters: 'L' letter required, 'l' letter optional, 'A' letter or digit required,
// 'a' optional, 'C' any character required, 'c' optional, '0' digit required, '9' digit
// optional, '#' digit or sign optional, '>' upper case from here, '<' lower case from here,
// "<>" no case conversion, '!' (leading blanks; no meaning here), '\' makes the next
// character a literal, ':' and '/' are the time and date separators, '_' a blank literal.
// Qt's letters mean nearly the reverse ('9' required, '0' optional, 'A' letter required,
// 'N' letter or digit), so every mask goes through TranslateEditMask.
#include <QList>
#include <QRegularExpression>
#include <QString>

class QObject;
class QValidator;

namespace zl24 {

struct EditMaskInfo {
    QString inputMask;           // for QLineEdit::setInputMask, with ";<blank>"; empty: no mask
    bool saveLiterals = true;    // literal characters are part of the field's value
    QChar blank = u'_';          // shown for a position not yet typed
    QList<bool> literal;         // per position of the shown text: true for a literal
    bool isEmpty() const { return inputMask.isEmpty(); }
};

// Translates a form's edit mask into a Qt input mask.
EditMaskInfo TranslateEditMask(const QString& mask);
// Just the Qt input mask of TranslateEditMask.
QString QtInputMask(const QString& mask);

// The value an editor with that mask writes, from the editor's shown text (blanks in
// place of untyped positions): blanks dropped, literals dropped unless saved, trailing
// blanks and spaces removed.
QString MaskedValueText(const EditMaskInfo& mask, const QString& shownText);
// True when no position that takes input has been typed.
bool MaskedTextEmpty(const EditMaskInfo& mask, const QString& shownText);
// Where typing goes on in the shown text: the first position that takes input after the
// last one typed (the first that takes input when none is typed; the end when none is left).
int MaskedTypingPosition(const EditMaskInfo& mask, const QString& shownText);
// Where a character typed at the cursor can land: the cursor itself while a position that
// takes input lies at or behind it, else (behind the last such position, where the
// character would be dropped) the typing position.
int MaskedCursorPosition(const EditMaskInfo& mask, const QString& shownText, int cursor);

// Regular-expression masks: the whole text must match; while typing, a text that can
// still become a match is allowed. "\x20" and the other escapes of the pattern language
// work as written.
QRegularExpression RegExMask(const QString& pattern);   // anchored to the whole text
bool RegExMaskAccepts(const QString& pattern, const QString& text);
// A validator for QLineEdit::setValidator that refuses characters that can never match.
QValidator* NewRegExValidator(const QString& pattern, QObject* parent);

// The message for an input that does not fill its mask.
QString InvalidInputMessage();

}  // namespace zl24
