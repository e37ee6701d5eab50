/*
 * Builds the three credit groups from the table kGroups: the constructor walks its lines, and
 * MakeEditor binds one editor per field to the source ds that the base class has already created.
 * Several editors can share a field: the change date is entered in the first group and stands
 * read-only in the other two. An entry in an editable date runs through valueWritten to
 * PostAtOnce, which posts the record; amounts have no such connection.
 */
#include "shell/frame_guthaben.h"

#include "platform/system/messages.h"
#include "platform/widgets/dbwidgets.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace zl24 {

namespace {

enum class Kind { Date, Amount };

// One line of a group: caption, the field (and a second one after "bis"), whether the
// user may change it and whether an entry is posted at once.
struct Line {
    const char* name;
    const char* caption;
    const char* field;
    const char* name2;
    // Null for a line with one editor. The constructor tests only this member, so a line that sets
    // it must set name2 too; kind and editable then hold for both editors.
    const char* field2;
    Kind kind;
    bool editable;
};

struct Group {
    const char* name;
    const char* caption;
    // An initializer_list only refers to its elements. They live as long as kGroups because the
    // table is brace-initialized in place; a Group filled from a temporary list later would be
    // left with dangling lines.
    std::initializer_list<Line> lines;
};

const Group kGroups[] = {
    {"gb_Berechnung", "Berechnung Guthaben bei Änderung",
     {{"de_BezahltVon", "Bezahlter Beitragszeitraum", "BezahlterBeitragszeitrum_Von", "de_BezahltBis",
       "BezahlterBeitragszeitrum_Bis", Kind::Date, true},
      {"ce_BezahlterBeitrag", "Bezahlter Beitrag (ohne Geb.)", "BezahlterBeitrag", nullptr, nullptr, Kind::Amount, true},
      {"de_AenderungZum", "Änderung ab", "BezahlterBeitragszeitrum_AenderungZum", nullptr, nullptr, Kind::Date, true},
      {"ce_Guthaben", "Guthaben/Nachzahlung (-)", "BezahlterBeitrag_Guthaben", nullptr, nullptr, Kind::Amount, false}}},
    {"gb_NeuerBeitrag", "Neuer Beitrag nach Änderung",
     {{"de_AenderungVon", "Änderungszeitraum", "BezahlterBeitragszeitrum_AenderungZum", "de_AenderungBis",
       "Erstbeitragbis", Kind::Date, false},
      {"ce_AenderungBeitrag", "Änderungsbeitrag", "BezahlterBeitrag_Aenderung_Beitrag", nullptr, nullptr, Kind::Amount,
       false},
      {"ce_AenderungGebuehren", "Gebühren", "BezahlterBeitrag_Aenderung_Gebuehren", nullptr, nullptr, Kind::Amount,
       false},
      {"ce_AenderungGesamt", "Gesamt", "BezahlterBeitrag_Aenderung_Gesamtbeitrag", nullptr, nullptr, Kind::Amount,
       false}}},
    {"gb_Einzahlung", "Einzahlung nach Änderung",
     {{"ce_EinzahlungBeitrag", "Beitrag", "BezahlterBeitrag_Einzahlung_Beitrag", nullptr, nullptr, Kind::Amount, true},
      {"ce_EinzahlungGebuehren", "Gebühren", "BezahlterBeitrag_Einzahlung_Gebuehren", nullptr, nullptr, Kind::Amount,
       true},
      {"de_EinzahlungAenderungZum", "Änderung ab", "BezahlterBeitragszeitrum_AenderungZum", nullptr, nullptr,
       Kind::Date, false},
      {"ce_EinzahlungGuthaben", "Guthaben/Nachzahlung (-)", "BezahlterBeitrag_Einzahlung_Guthaben", nullptr, nullptr,
       Kind::Amount, false}}},
};

// Posts the record after a date was entered; a refusal is told and the edit stays open.
void PostAtOnce(DbDataSource* ds)
{
    MemTable* t = ds->table();
    // Posting needs an open edit or insert; without a table or in another state there is nothing
    // to post.
    if (!t || (t->state() != TableState::Edit && t->state() != TableState::Insert))
        return;
    // The call comes from a signal handler, and Qt does not support exceptions passing through its
    // event loop, so they end here.
    try {
        t->post();
    } catch (const std::exception& e) {
        Messages::ShowMessage(ErrorText(e));
    }
}

DbLineEdit* MakeEditor(QWidget* parent, DbDataSource* ds, const char* name, const char* field, const Line& line)
{
    DbLineEdit* e = nullptr;
    if (line.kind == Kind::Date) {
        auto* d = new DbDateEdit(ds, QLatin1String(field), parent);
        // The editor is also the context object of the connection, so the connection ends with it.
        if (line.editable)
            QObject::connect(d, &DbLineEdit::valueWritten, d, [ds] { PostAtOnce(ds); });
        e = d;
    } else {
        e = new DbCurrencyEdit(ds, QLatin1String(field), parent);
    }
    e->setObjectName(QLatin1String(name));
    e->setEditorReadOnly(!line.editable);
    return e;
}

}  // namespace

TframeGuthaben::TframeGuthaben(QWidget* parent) : TDataSetFrame(parent)
{
    setObjectName(QStringLiteral("frameGuthaben"));

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    for (const Group& g : kGroups) {
        auto* box = new QGroupBox(QString::fromUtf8(g.caption), this);
        box->setObjectName(QLatin1String(g.name));
        auto* grid = new QGridLayout(box);
        int row = 0;
        for (const Line& l : g.lines) {
            grid->addWidget(new QLabel(QString::fromUtf8(l.caption), box), row, 0);
            grid->addWidget(MakeEditor(box, ds, l.name, l.field, l), row, 1);
            // Such a line takes two grid rows. In gb_Berechnung the paid period fills rows 0 and
            // 1, so the paid amount follows in row 2 and the credit ends in row 4.
            if (l.field2) {
                // The end of a period on the line below its start: two whole dates side by
                // side would not fit the narrow column the frame stands in.
                ++row;
                grid->addWidget(new QLabel(QStringLiteral("bis"), box), row, 0, Qt::AlignRight);
                grid->addWidget(MakeEditor(box, ds, l.name2, l.field2, l), row, 1);
            }
            ++row;
        }
        grid->setColumnStretch(1, 1);
        col->addWidget(box);
    }
    col->addStretch(1);
}

}  // namespace zl24
