// More cases of the accident window: the variant a new person takes over, the page
// guards, the consent by role and state, the message gate before the first activation,
// module rules shown without the event loop, tab changes that leave the records alone,
// and the two pictures of the information page.
#include <ostream>
#include "unfall_window_fixture.h"

#include "platform/format/format.h"
#include "records/modul_hooks.h"
#include "records/u_showImage.h"
#include "tariffs/d_unfalltarif_util.h"
#include "tariffwindows/offer_files.h"

#include <QLabel>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>

using namespace zl24;
using namespace zl24::test;

namespace {

QString Euro(double v) { return FormatFloat(QStringLiteral("#,##0.00 €"), v); }

// Today minus that many years, on 1 February: a person of that age this year.
QString GeborenVor(int jahre)
{
    return QDate(QDate::currentDate().year() - jahre, 2, 1).toString(QStringLiteral("dd.MM.yyyy"));
}

}  // namespace

class UnfallFaelle : public UnfallWindowTest {
protected:
    // Risk group and variant of the current person, written as a load does (no rules).
    void Setze(int gruppe, int variante)
    {
        dm->IsLoading = true;
        if (!unfall::IsEditing(Personen()))
            Personen().edit();
        Personen()[QStringLiteral("gefahrengruppe")].setAsInteger(gruppe);
        Personen()[QStringLiteral("ZusatzpaketPremium")].setAsInteger(variante);
        Personen().post();
        dm->IsLoading = false;
    }

    // The consent of the application recorded, as after the dialog.
    void Einwilligung()
    {
        Antrag().edit();
        Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].setAsDateTime(Now());
        Antrag().post();
        rn->ShowEinwilligungserklaerung();   // updates "Übersicht"
    }

    // "Weiter", the broker's consent, and a first person in office work, posted.
    void ErstePerson()
    {
        Click(QStringLiteral("b_weiter"));
        messages.answer(MsgButton::Yes);
        EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("100"), QStringLiteral("50"));
        if (unfall::IsEditing(Personen()))
            Personen().post();
        messages.clear();
    }

    // Every stored value of every person (calculated fields left out), as "field=value".
    QStringList Speicher() const
    {
        QStringList werte;
        for (int i = 0; i < Personen().allRowCount(); ++i) {
            const QList<QVariant> row = Personen().allRowValues(i);
            for (int f = 0; f < Personen().fieldCount(); ++f) {
                const Field& feld = Personen().field(f);
                if (feld.kind() == FieldKind::Data)
                    werte << QStringLiteral("%1 %2=%3").arg(i + 1).arg(feld.name(), row.value(feld.slot()).toString());
            }
        }
        return werte;
    }
};

// ---------------------------------------------------------------------------------
// The variant of a new person

struct VarianteFall {
    const char* name;
    QList<QPair<int, int>> personen;   // risk group and variant per person
    int aktuell;                       // tab of the current person
    int erwartet;                      // variant of the new person
};
void PrintTo(const VarianteFall& c, std::ostream* os) { *os << c.name; }


class UnfallNeuePersonVariante : public UnfallFaelle, public ::testing::WithParamInterface<VarianteFall> {};

TEST_P(UnfallNeuePersonVariante, ComesFromTheRightPerson)
{
    const VarianteFall& f = GetParam();
    Click(QStringLiteral("b_weiter"));
    for (int i = 0; i < f.personen.size(); ++i) {
        if (i > 0)
            Click(QStringLiteral("b_neuePerson"));
        Setze(f.personen[i].first, f.personen[i].second);
    }
    Tabs()->setCurrentIndex(f.aktuell);
    ASSERT_EQ(Personen().recNo(), f.aktuell + 1);
    Click(QStringLiteral("b_neuePerson"));
    ASSERT_EQ(Personen().recNo(), f.personen.size() + 1);
    EXPECT_EQ(Personen()[QStringLiteral("ZusatzpaketPremium")].asInteger(), f.erwartet);
}

INSTANTIATE_TEST_SUITE_P(
    Faelle, UnfallNeuePersonVariante,
    ::testing::Values(VarianteFall{"OwnVariantInGroupA", {{1, 2}, {2, 4}}, 0, 2},
                      VarianteFall{"OwnVariantInGroupB", {{1, 2}, {2, 4}}, 1, 4},
                      VarianteFall{"SeniorTakesTheFirstOfGroupsOneToThree", {{4, 3}, {1, 4}, {5, 0}}, 2, 4},
                      VarianteFall{"SeniorBeforeAnyOtherTakesTheFirstPerson", {{4, 0}, {1, 2}}, 0, 0},
                      VarianteFall{"OnlySeniorsTakeTheFirstPerson", {{5, 3}, {4, 0}}, 1, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// Page guards

struct SeitenFall {
    const char* name;
    const char* knopf;     // the button pressed
    int erwarteteSeite;
    const char* meldung;   // the last message, empty for none
};
void PrintTo(const SeitenFall& c, std::ostream* os) { *os << c.name; }


class UnfallSeitenSperre : public UnfallFaelle, public ::testing::WithParamInterface<SeitenFall> {
protected:
    // Two priced persons of groups A and B.
    void ZweiPersonen()
    {
        ErstePerson();
        Click(QStringLiteral("b_neuePerson"));
        EnterPerson(QStringLiteral("03.04.1985"), QStringLiteral("Dachdecker"), QStringLiteral("80"), QStringLiteral("40"));
    }
};

TEST_P(UnfallSeitenSperre, StopsWithItsMessage)
{
    const SeitenFall& f = GetParam();
    ZweiPersonen();
    const QString name = QString::fromLatin1(f.name);
    if (name == QLatin1String("MixedVariantClasses")) {
        Setze(2, 2);   // the second person Standard, the first Exclusiv
    } else {
        Click(QStringLiteral("b_uebersicht"));
        ASSERT_EQ(Pages()->currentIndex(), 2) << messages.texts().join(QLatin1Char('|')).toStdString();
        if (name == QLatin1String("TotalZero")) {
            // Priced persons whose premiums add up to nothing.
            dm->IsCalculateValues = false;
            Antrag().edit();
            Antrag()[QStringLiteral("GesamtsummeJahr")].setAsFloat(0);
            Antrag().post();
            dm->IsCalculateValues = true;
        }
    }
    messages.clear();
    Click(QString::fromLatin1(f.knopf));
    EXPECT_EQ(Pages()->currentIndex(), f.erwarteteSeite);
    if (*f.meldung)
        EXPECT_EQ(messages.lastText(), QString::fromUtf8(f.meldung));
    else
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faelle, UnfallSeitenSperre,
    ::testing::Values(SeitenFall{"MixedVariantClasses", "b_uebersicht", 1,
                                 "Alle Personen müssen entweder die Variante [Standard] oder [Exclusiv/Premium] verwenden!"},
                      SeitenFall{"TotalZero", "b_zumAntrag", 2, "Sie müssen den Beitrag zunächst kalkulieren!"},
                      SeitenFall{"AllPriced", "b_zumAntrag", 3, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// The dynamic-increase maximum on the way past "Leistungen", outside policy mode too

TEST_F(UnfallFaelle, DynamicIncreaseIsForcedToNoneWhenEveryMaximumIsReached)
{
    ErstePerson();
    const struct {
        const char* name;
        bool maxima;        // basic invalidity and death sum at their maxima
        bool waehlbar;      // "Dynamisierung:" enabled afterwards
        int dynamisierung;  // afterwards (3 = 5 % before)
    } rows[] = {{"NotReached", false, true, 3}, {"EveryMaximumReached", true, false, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Pages()->setCurrentIndex(1);
        dm->IsLoading = true;
        Personen().edit();
        Personen()[QStringLiteral("grundinvaliditaet")].setAsInteger(r.maxima ? dm->GetMaxGrundinvaliditaet() : 100);
        Personen()[QStringLiteral("unfalltod")].setAsInteger(r.maxima ? dm->GetMaxUnfalltod() : 50);
        Personen().post();
        Antrag().edit();
        Antrag()[QStringLiteral("dynamisierung")].setAsInteger(3);
        Antrag().post();
        dm->IsLoading = false;
        Pages()->setTabEnabled(3, true);
        Pages()->setCurrentIndex(3);
        // (its page, "Übersicht", may itself be disabled: the choice's own state counts)
        EXPECT_EQ(!C<QWidget>(QStringLiteral("rg_dynamisierung"))->testAttribute(Qt::WA_ForceDisabled), r.waehlbar);
        EXPECT_EQ(Antrag()[QStringLiteral("dynamisierung")].asInteger(), r.dynamisierung);
    }
}

// ---------------------------------------------------------------------------------
// "Angebot speichern" leaves the editors on the person of the selected tab

TEST_F(UnfallFaelle, SavingAnOfferKeepsTheEditorsOnTheSelectedPerson)
{
    const auto ohneDialog = qScopeGuard([] { SetAngebotDialog(nullptr); });
    QString gespeichert;
    SetAngebotDialog([&gespeichert](QWidget*, const AngebotDialog& d) {
        gespeichert = d.ordner + QStringLiteral("/Drei.RNF");
        return gespeichert;
    });
    ErstePerson();
    for (int i = 0; i < 2; ++i)
        Click(QStringLiteral("b_neuePerson"));
    ASSERT_EQ(Tabs()->currentIndex(), 2);
    rn->Antrag_Save();
    ASSERT_TRUE(QFile::exists(gespeichert));
    EXPECT_EQ(Tabs()->currentIndex(), 2);
    EXPECT_EQ(Personen().recNo(), 3);
    Type(QStringLiteral("e_person_name"), QStringLiteral("Dritte"));
    Personen().checkBrowseMode();
    Personen().first();
    EXPECT_EQ(Personen()[QStringLiteral("name")].asString(), QStringLiteral("Muster"));
    Personen().setRecNo(3);
    EXPECT_EQ(Personen()[QStringLiteral("name")].asString(), QStringLiteral("Dritte"));
}

// ---------------------------------------------------------------------------------
// Consent

struct EinwilligungFall {
    const char* name;
    bool policierung;
    bool gestempelt;     // consent already recorded
    bool kunde;
    int frage;           // the broker's answer: 1 yes, 0 no, -1 not asked
    bool dialog;         // the dialog's answer
    bool erwartet;
    int dialogeGezeigt;
    bool gestempeltDanach;
};
void PrintTo(const EinwilligungFall& c, std::ostream* os) { *os << c.name; }


class UnfallEinwilligung : public UnfallFaelle, public ::testing::WithParamInterface<EinwilligungFall> {};

TEST_P(UnfallEinwilligung, ByRoleAndState)
{
    const EinwilligungFall& f = GetParam();
    const auto aus = qScopeGuard([this] { dm->PolicierungActivated = false; });
    dm->PolicierungActivated = f.policierung;
    if (f.gestempelt) {
        Antrag().edit();
        Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].setAsDateTime(Now());
        Antrag().post();
    }
    if (f.kunde) {
        MemTable& b = dm_start->Maklerdaten;
        b.edit();
        b[QStringLiteral("Typ")].setAsInteger(2);
        b.post();
    }
    if (f.frage >= 0)
        messages.answer(f.frage ? MsgButton::Yes : MsgButton::No);
    consentAnswer = f.dialog;
    messages.clear();
    EXPECT_EQ(rn->ShowEinwilligungserklaerung(), f.erwartet);
    EXPECT_EQ(consentShown, f.dialogeGezeigt);
    EXPECT_EQ(messages.texts().size(), f.frage >= 0 ? 1 : 0) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(!Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].isNull(), f.gestempeltDanach);
    EXPECT_EQ(C<QPushButton>(QStringLiteral("b_uebersicht"))->testAttribute(Qt::WA_ForceDisabled),
              !(f.policierung || f.gestempeltDanach));
    EXPECT_FALSE(w->GetLoadingMessageVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Faelle, UnfallEinwilligung,
    ::testing::Values(EinwilligungFall{"PolicyMode", true, false, false, -1, false, true, 0, false},
                      EinwilligungFall{"AlreadyStamped", false, true, false, -1, false, true, 0, true},
                      EinwilligungFall{"BrokerYes", false, false, false, 1, false, true, 0, true},
                      EinwilligungFall{"BrokerNoThenOk", false, false, false, 0, true, true, 1, true},
                      EinwilligungFall{"BrokerNoThenCancel", false, false, false, 0, false, false, 1, false},
                      EinwilligungFall{"CustomerGetsTheDialogAtOnce", false, false, true, -1, true, true, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// The gate before the first activation

TEST_F(UnfallFaelle, ModuleMessagesBeforeTheFirstActivationAreNotShown)
{
    TF_Unfalltarif fenster(nullptr, dm_start);   // made, not yet shown
    Tdm_unfalltarif* m = fenster.GetDatamodule();
    EXPECT_FALSE(m->ShowMessages);
    messages.clear();
    fenster.ShowMessageForm(QStringLiteral("vor dem Start"));
    EXPECT_TRUE(fenster.ShowMessageFormQuestion(QStringLiteral("Fortfahren?")));
    // A rule of the module that asks: its question counts as Yes, nothing is shown.
    m->Personendaten.append();
    m->initPerson(true, -1);
    m->Personendaten.post();
    m->Personendaten.edit();
    m->Personendaten[QStringLiteral("Geburtsdatum")].setAsDateTime(Now() + 10);
    m->Personendaten.post();
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// ---------------------------------------------------------------------------------
// No polling: what a module rule changes shows when the change returns

TEST_F(UnfallFaelle, RiskGroupFromTheOccupationShowsAtOnce)
{
    ErstePerson();
    auto* box = C<QLineEdit>(QStringLiteral("e_BruttoPerson1"));
    const QString vorher = box->text();
    ASSERT_EQ(vorher, Euro(Personen()[QStringLiteral("Jahresbrutto")].asFloat()));

    // The occupation of group B: the module sets the group and prices anew.
    Personen().edit();
    Personen()[QStringLiteral("taetigkeit")].setValue(QStringLiteral("Dachdecker"));
    Personen().post();
    EXPECT_EQ(Personen()[QStringLiteral("gefahrengruppe")].asInteger(), 2);
    EXPECT_EQ(C<DbRadioGroup>(QStringLiteral("rg_gg_b"))->itemIndex(), 0);
    EXPECT_EQ(C<DbRadioGroup>(QStringLiteral("rg_gg_a"))->itemIndex(), -1);
    EXPECT_EQ(box->text(), Euro(Personen()[QStringLiteral("Jahresbrutto")].asFloat()));
    EXPECT_NE(box->text(), vorher);

    // A birth date of a senior: group 4, its panels, its premium.
    Personen().edit();
    Personen()[QStringLiteral("Geburtsdatum")].setAsDateTime(EncodeDate(QDate::currentDate().year() - 77, 2, 1));
    Personen().post();
    EXPECT_EQ(Personen()[QStringLiteral("gefahrengruppe")].asInteger(), 4);
    EXPECT_EQ(C<DbRadioGroup>(QStringLiteral("rg_gg_senior155"))->itemIndex(), 0);
    EXPECT_FALSE(C<QWidget>(QStringLiteral("p_oberschenkelhalsbruch"))->isHidden());
    EXPECT_TRUE(C<QWidget>(QStringLiteral("p_ZusatzpaketPremium"))->isHidden());
    EXPECT_TRUE(C<QWidget>(QStringLiteral("p_uebergangsleistung"))->isHidden());
    EXPECT_GT(Personen()[QStringLiteral("Jahresbrutto")].asFloat(), 0);
    EXPECT_EQ(box->text(), Euro(Personen()[QStringLiteral("Jahresbrutto")].asFloat()));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// ---------------------------------------------------------------------------------
// A tab change shows the person's panels and leaves the stored values alone

TEST_F(UnfallFaelle, TabChangeReplaysThePanelsAndKeepsTheRecords)
{
    ErstePerson();
    Click(QStringLiteral("b_neuePerson"));
    EnterPerson(GeborenVor(77), QStringLiteral("Bürokauffrau"), QStringLiteral("50"), QStringLiteral("20"));
    ASSERT_EQ(Personen()[QStringLiteral("gefahrengruppe")].asInteger(), 4);
    if (unfall::IsEditing(Personen()))
        Personen().post();
    messages.clear();
    const QStringList gespeichert = Speicher();
    const QString box1 = C<QLineEdit>(QStringLiteral("e_BruttoPerson1"))->text();
    const QString box2 = C<QLineEdit>(QStringLiteral("e_BruttoPerson2"))->text();
    auto* oberschenkel = C<QWidget>(QStringLiteral("p_oberschenkelhalsbruch"));
    auto* variante = C<QWidget>(QStringLiteral("p_ZusatzpaketPremium"));

    for (int tab : {0, 1, 0}) {
        QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->tabRect(tab).center());
        ASSERT_EQ(Personen().recNo(), tab + 1);
        const bool senior = tab == 1;
        EXPECT_EQ(oberschenkel->isHidden(), !senior) << tab;
        EXPECT_EQ(variante->isHidden(), senior) << tab;
        EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_grundinvaliditaet"))->text(), senior ? QStringLiteral("50") : QStringLiteral("100"));
        EXPECT_FALSE(unfall::IsEditing(Personen()));
    }
    const QStringList nachher = Speicher();
    for (int i = 0; i < std::min(nachher.size(), gespeichert.size()); ++i)
        EXPECT_EQ(nachher[i].toStdString(), gespeichert[i].toStdString());
    EXPECT_EQ(nachher.size(), gespeichert.size());
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_BruttoPerson1"))->text(), box1);
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_BruttoPerson2"))->text(), box2);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// ---------------------------------------------------------------------------------
// The two pictures of the information page

TEST_F(UnfallFaelle, InformationPicturesOpenTheirPictureInTheViewer)
{
    InstallModulRecordHooks();
    const auto aus = qScopeGuard([] { TF_Modul::SetRecordHooks({}); });
    for (const auto& [name, tag] : {std::pair{"img_bild2", 2}, std::pair{"img_bild1", 1}}) {
        auto* bild = C<QToolButton>(QString::fromLatin1(name));
        ASSERT_NE(bild, nullptr);
        EXPECT_FALSE(bild->icon().isNull()) << name;
        int gezeigt = 0;
        OnModal<Tf_showImage>([&gezeigt](Tf_showImage* d) {
            const QList<QLabel*> bilder{d->img_1, d->img_2, d->img_3, d->img_4};
            for (int i = 0; i < bilder.size(); ++i)
                if (!bilder[i]->isHidden()) {
                    gezeigt = i + 1;
                    EXPECT_FALSE(bilder[i]->pixmap().isNull());
                }
            d->accept();
        });
        QTest::mouseClick(bild, Qt::LeftButton);
        EXPECT_EQ(gezeigt, tag) << name;
    }
    // The highlights: the German text of the resource.
    const QString text = C<QTextEdit>(QStringLiteral("re_highlights"))->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Ohne Gesundheitsprüfung"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Beitragsbefreiung bei Arbeitslosigkeit")));
}

// ---------------------------------------------------------------------------------
// At 1280×800 the buttons at the foot of the overview and print pages are in sight, also
// after the taller benefits page was shown

TEST_F(UnfallFaelle, ShortPagesKeepTheirButtonsInSight)
{
    w->resize(1280, 800);
    ErstePerson();
    QCoreApplication::processEvents();
    auto* scroll = C<QScrollArea>(QStringLiteral("sb_unfalltarif"));
    for (const auto& [seite, knopf] : {std::pair{2, "b_zumAntrag"}, std::pair{3, "b_antragUebermitteln"}}) {
        Pages()->setTabEnabled(seite, true);
        Pages()->setCurrentIndex(seite);
        QCoreApplication::processEvents();
        QWidget* b = C<QWidget>(QString::fromLatin1(knopf));
        const QRect imBild(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(imBild)) << knopf;
    }
}
