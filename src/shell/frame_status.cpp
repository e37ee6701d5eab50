/*
 * Lays out the status lines of a policy in a two-column grid, one row after the other, counted by
 * a running row number. The bound controls get the source ds from the base class, which has
 * created it before this constructor runs. The controls that the windows reach directly are kept
 * in public members; the other labels can be found by object name.
 */
#include "shell/frame_status.h"

#include "platform/widgets/dbwidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace zl24 {

namespace {

DbLabel* Text(QWidget* parent, DbDataSource* ds, const char* field)
{
    auto* l = new DbLabel(ds, QLatin1String(field), parent);
    // The object name follows from the field: Status_TXT gives lbl_Status_TXT. Renaming a field
    // here therefore renames its label as well.
    l->setObjectName(QStringLiteral("lbl_") + QLatin1String(field));
    return l;
}

// A panel with "caption <date> von <name>" that the windows show or hide as a whole.
QWidget* DatePanel(QWidget* parent, DbDataSource* ds, const char* name, const char* caption, const char* dateField,
                   const char* userField)
{
    auto* p = new QWidget(parent);
    p->setObjectName(QLatin1String(name));
    auto* row = new QHBoxLayout(p);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QString::fromUtf8(caption), p));
    row->addWidget(Text(p, ds, dateField));
    row->addWidget(new QLabel(QStringLiteral("von"), p));
    // The stretch gives the name the spare width, so caption, date and "von" stay together on the
    // left.
    row->addWidget(Text(p, ds, userField), 1);
    return p;
}

}  // namespace

TframeStatus::TframeStatus(QWidget* parent) : TDataSetFrame(parent)
{
    setObjectName(QStringLiteral("frameStatus"));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    int row = 0;

    grid->addWidget(new QLabel(QStringLiteral("Policenversand"), this), row, 0);
    rg_Policenversand = new DbRadioGroup(QString(), ds, QStringLiteral("IstPolicenversandPerEmail"), this);
    rg_Policenversand->setObjectName(QStringLiteral("rg_Policenversand"));
    // The number is the value that goes with the choice: 2 for post, 1 for e-mail. The order of
    // the items does not decide it.
    rg_Policenversand->addItem(QStringLiteral("Per Post"), 2);
    rg_Policenversand->addItem(QStringLiteral("Per E-Mail"), 1);
    grid->addWidget(rg_Policenversand, row++, 1);

    chk_Stornierung = new DbCheckBox(QStringLiteral("Stornierung zum Vertragsende "), ds, QStringLiteral("IstStornierung"),
                                     this);
    chk_Stornierung->setObjectName(QStringLiteral("chk_Stornierung"));
    chk_Stornierung->setValueChecked(1);
    chk_Stornierung->setValueUnchecked(0);
    grid->addWidget(chk_Stornierung, row++, 1);

    struct Line {
        const char* caption;
        const char* field;
    };
    for (const Line& l : {Line{"Bearbeitungsstatus", "Status_TXT"}, Line{"Vertragsstatus", "VertragsStatus_TXT"},
                          Line{"Druckdatum Begleitschein", "Datum_BegleitscheindruckAnzeige"}}) {
        grid->addWidget(new QLabel(QString::fromUtf8(l.caption), this), row, 0);
        grid->addWidget(Text(this, ds, l.field), row++, 1);
    }

    // Each panel spans both columns and has a row to itself, so hiding one leaves the other lines
    // intact.
    p_policen_druck = DatePanel(this, ds, "p_policen_druck", "Police gedruckt am", "PoliceGedrucktAm",
                                "PoliceGedrucktDurch");
    grid->addWidget(p_policen_druck, row++, 0, 1, 2);
    p_policen_versand = DatePanel(this, ds, "p_policen_versand", "Police an Kunde gesendet am", "PoliceVersendetAm",
                                  "PoliceVersendetDurch");
    grid->addWidget(p_policen_versand, row++, 0, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("Zuletzt geöffnet"), this), row, 0);
    l_zuletztGeoeffnet = new QLabel(this);
    l_zuletztGeoeffnet->setObjectName(QStringLiteral("l_zuletztGeoeffnet"));
    grid->addWidget(l_zuletztGeoeffnet, row++, 1);
    grid->setColumnStretch(1, 1);
    // The row counter now stands one past the last line (8, after rows 0 to 7). This empty row
    // takes the spare height and keeps the lines together at the top.
    grid->setRowStretch(row, 1);
}

}  // namespace zl24
