// The address picker window.
#include "shell/u_auswahladresse.h"

#include "platform/rest/wirecodec.h"

#include <QApplication>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zl24;

namespace {
// Builds one address record with string values only, the form Init accepts. The arguments go
// through fromUtf8 because the streets hold a "ß" that must survive the conversion.
QJsonObject Variant(const char* plz, const char* ort, const char* strasse, const char* hnr)
{
    return QJsonObject{{QStringLiteral("PLZ"), QString::fromUtf8(plz)},
                       {QStringLiteral("Ort"), QString::fromUtf8(ort)},
                       {QStringLiteral("Strasse"), QString::fromUtf8(strasse)},
                       {QStringLiteral("Hnr"), QString::fromUtf8(hnr)}};
}
}  // namespace

TEST(AuswahlAdresse, InitListsTheVariantsInOrder)
{
    Tf_auswahladresse f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Auswahl Adressvarianten"));
    EXPECT_EQ(f.size(), QSize(670, 525));
    f.Init(QStringLiteral("Risikoadresse"),
           QJsonArray{Variant("10115", "Berlin", "Invalidenstraße", "12"), Variant("10117", "Berlin", "Unter den Linden", "5"),
                      Variant("20095", "Hamburg", "Deichstraße", "19")});
    EXPECT_EQ(f.lbl_Titel()->text(), QStringLiteral("Risikoadresse"));
    // Filling the list chooses nothing: the index stays -1 until a row is taken with Ok.
    EXPECT_EQ(f.ChosenIndex(), -1);
    ASSERT_EQ(f.vt_adresse.recordCount(), 3);
    // Column 0 of the record set holds the variant's zero-based place in the array, so the rows
    // read 0, 1, 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.vt_adresse.rowValue(i, 0).toInt(), i);
    // The street is column 3 here because the id takes column 0. The grid hides the id, so there
    // the street is column 2 of 4.
    EXPECT_EQ(f.vt_adresse.rowValue(2, 3).toString(), QStringLiteral("Deichstraße"));

    QAbstractItemModel* m = f.grid()->model();
    ASSERT_EQ(m->columnCount(), 4) << "the id column is hidden";
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers << m->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("PLZ"), QStringLiteral("Ort"), QStringLiteral("Straße"),
                                    QStringLiteral("Hausnummer")}));
    EXPECT_EQ(f.grid()->columnWidth(0), 79);
    EXPECT_EQ(f.grid()->columnWidth(3), 100);
    EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);

    // A second Init replaces the rows and forgets the earlier choice.
    f.Init(QStringLiteral("Neu"), QJsonArray{Variant("1", "A", "B", "2")});
    EXPECT_EQ(f.vt_adresse.recordCount(), 1);
    EXPECT_EQ(f.lbl_Titel()->text(), QStringLiteral("Neu"));
}

TEST(AuswahlAdresse, OkTakesTheSelectedRowAndCancelGivesMinusOne)
{
    const QJsonArray variants{Variant("10115", "Berlin", "Invalidenstraße", "12"),
                              Variant("10117", "Berlin", "Unter den Linden", "5"),
                              Variant("20095", "Hamburg", "Deichstraße", "19")};
    {
        Tf_auswahladresse f;
        f.Init(QStringLiteral("T"), variants);
        // exec() blocks until the dialog closes, so the clicks are queued first and run once its
        // event loop has started.
        QTimer::singleShot(0, &f, [&f] {
            f.grid()->selectRow(2);
            f.btn_Ok()->click();
        });
        EXPECT_EQ(f.exec(), QDialog::Accepted);
        EXPECT_EQ(f.ChosenIndex(), 2);
    }
    {
        Tf_auswahladresse f;
        f.Init(QStringLiteral("T"), variants);
        QTimer::singleShot(0, &f, [&f] {
            // A row is selected before cancelling, to show that a mere selection does not count:
            // the index must still be -1 afterwards.
            f.grid()->selectRow(1);
            f.btn_Abbrechen()->click();
        });
        EXPECT_EQ(f.exec(), QDialog::Rejected);
        EXPECT_EQ(f.ChosenIndex(), -1);
    }
}

TEST(AuswahlAdresse, ShowAuswahlAdresseReturnsTheChoice)
{
    const QJsonArray variants{Variant("1", "A", "S", "1"), Variant("2", "B", "S", "2")};
    // ShowAuswahlAdresse creates the dialog itself and blocks, so the test has no pointer to it.
    // The queued lambda finds the visible picker among the top-level widgets, selects row 1 and
    // presses a button. It runs after clickWhenShown has returned, which is why ok is captured by
    // value.
    auto clickWhenShown = [](bool ok) {
        QTimer::singleShot(0, [ok] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dlg = qobject_cast<Tf_auswahladresse*>(w); dlg && dlg->isVisible()) {
                    dlg->grid()->selectRow(1);
                    (ok ? dlg->btn_Ok() : dlg->btn_Abbrechen())->click();
                }
            }
        });
    };
    clickWhenShown(true);
    EXPECT_EQ(ShowAuswahlAdresse(nullptr, QStringLiteral("T"), variants), 1);
    clickWhenShown(false);
    // The same row was selected as in the Ok case, yet cancelling yields -1 and not 1.
    EXPECT_EQ(ShowAuswahlAdresse(nullptr, QStringLiteral("T"), variants), -1);
}

TEST(AuswahlAdresse, VariantWithoutStringMemberIsRefused)
{
    Tf_auswahladresse f;
    QJsonObject broken = Variant("1", "A", "S", "1");
    // insert replaces the existing "Hnr" string with a number. Init does not convert it to text
    // but throws WireError.
    broken.insert(QStringLiteral("Hnr"), 5);
    EXPECT_THROW(f.Init(QStringLiteral("T"), QJsonArray{broken}), WireError);
}
