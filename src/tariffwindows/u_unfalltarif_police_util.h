#pragma once
// Small reads and writes of the application record that the policy-mode units of the
// accident window share.
#include "platform/data/memtable.h"
#include "platform/widgets/dbwidgets.h"
#include "tariffs/d_unfalltarif_util.h"

#include <QRegularExpressionValidator>
#include <QString>

namespace zl24::police {

inline int Int(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)).asInteger(); }
inline QString Text(const MemTable& t, const char* name)
{
    return t.fieldByName(QLatin1String(name)).asString().trimmed();
}
inline bool HasRows(const MemTable& t) { return t.active() && !t.isEmpty(); }
inline void EnsureEdit(MemTable& t)
{
    if (!unfall::IsEditing(t))
        t.edit();
}

// What is typed into a member-number prefix editor, in capitals: the editor's mask
// decides what it takes.
class GrossbuchstabenValidator : public QRegularExpressionValidator {
    Q_OBJECT
public:
    GrossbuchstabenValidator(const QString& muster, QObject* parent)
        : QRegularExpressionValidator(QRegularExpression(muster), parent)
    {
    }
    State validate(QString& input, int& pos) const override
    {
        input = input.toUpper();
        return QRegularExpressionValidator::validate(input, pos);
    }
};

// A member-number prefix editor takes every prefix the module makes: two or three
// letters, the carrier's digit, the tariff letter and the two-digit year ("UV2R27",
// "ZLA2A27", "QU2A27"); typed in lower case it shows capitals. A stored prefix is shown
// as it is and written back only when the user changed it.
inline void MitgliedsprefixEditor(DbLineEdit* e, const QString& muster)
{
    e->setEditMask(QString());
    e->setRegExMask(muster);
    QValidator* alt = const_cast<QValidator*>(e->validator());
    e->setValidator(new GrossbuchstabenValidator(muster, e));
    if (alt && alt->parent() == e)
        delete alt;
}

}  // namespace zl24::police
