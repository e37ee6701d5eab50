// The household window's rules between the module and the controls: payment kind against
// payment frequency, the firm, variant 3, the no-claims option, the consent, the colours
// by tariff kind, the tariff change and the shortcut into policy mode.
#include "hausrat_window_fixture.h"

#include <QGroupBox>
#include <QShortcut>

using namespace zl24;
using namespace zl24::test;

namespace {

// Qt::WA_ForceDisabled is set only when setEnabled(false) was called on the widget itself, so the
// result does not depend on a disabled page or group around it. isEnabled() would also be false
// for a control whose parent is locked, and a rule could then look fulfilled when only the page
// was closed.
bool SelfEnabled(const QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

}  // namespace

// Each case writes a pair of payment fields straight into the record, lets the module correct it
// and then compares both the stored values and the controls that may still be chosen.
TEST_F(HausratWindowTest, PaymentKindAndFrequencyCoupling)
{
    // zahlart and zahlweise go in, maxValue is the highest frequency handed to ShowZahlweise, and
    // the two Nachher values are what the record must hold afterwards. frequenzen[0] belongs to
    // frequency 1 and frequenzen[3] to frequency 4.
    struct Case {
        QVariant zahlart, zahlweise;
        int maxValue;
        int zahlartNachher, zahlweiseNachher;
        bool ueberweisungWaehlbar;
        bool ibanEnabled;
        std::array<bool, 4> frequenzen;
    };
    // Two limits meet here. In the first row the maximum is 4, yet frequency 4 ends up locked
    // because bank transfer excludes monthly payment. In the fourth row direct debit would allow
    // it, but the maximum 2 leaves only frequencies 1 and 2 open. Bank transfer can be chosen in
    // each row that does not end with frequency 4.
    const Case cases[] = {
        // A loaded file with bank transfer and monthly payment gets yearly payment.
        {1, 4, 4, 1, 1, true, false, {true, true, true, false}},
        {2, 4, 4, 2, 4, false, true, {true, true, true, true}},
        // Monthly payment without a payment kind makes it SEPA direct debit.
        {QVariant(), 4, 4, 2, 4, false, true, {true, true, true, true}},
        {2, 1, 2, 2, 1, true, true, {true, true, false, false}},
        {1, 1, 3, 1, 1, true, false, {true, true, true, false}},
        {1, 2, 1, 1, 2, true, false, {true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("Zahlart %1, Zahlweise %2, max %3")
                         .arg(c.zahlart.toString(), c.zahlweise.toString())
                         .arg(c.maxValue)
                         .toStdString());
        // The fields are set without the radio groups, so that pairs the controls would not offer,
        // such as transfer with monthly payment, can reach the rule as they would from a loaded
        // file.
        Antrag().edit();
        Antrag()[QStringLiteral("Zahlart")].setValue(c.zahlart);
        Antrag()[QStringLiteral("Zahlweise")].setValue(c.zahlweise);
        Antrag().post();
        kx->SomeFieldChanged();
        kx->ShowZahlweise(c.maxValue);
        QCoreApplication::processEvents();   // corrections made inside a change are posted after it
        EXPECT_EQ(Antrag()[QStringLiteral("Zahlart")].asInteger(), c.zahlartNachher);
        EXPECT_EQ(Antrag()[QStringLiteral("Zahlweise")].asInteger(), c.zahlweiseNachher);
        // A correction must also be posted: a record still in edit state here would mean that the
        // corrected values were never stored.
        EXPECT_EQ(Antrag().state(), TableState::Browse);
        EXPECT_EQ(SelfEnabled(C<DbRadioGroup>(QStringLiteral("cxDBR_Zahlart"))->itemButton(0)), c.ueberweisungWaehlbar);
        EXPECT_EQ(SelfEnabled(C<QWidget>(QStringLiteral("cxDBE_Iban"))), c.ibanEnabled);
        EXPECT_EQ(SelfEnabled(C<QWidget>(QStringLiteral("cxDBE_Kontoinhaber"))), c.ibanEnabled);
        // i counts like the field values from 1 to 4, while itemButton and frequenzen count from
        // 0. The radio button, the amount and the caption of one frequency have to open and lock
        // together.
        for (int i = 1; i <= 4; ++i) {
            EXPECT_EQ(SelfEnabled(C<DbRadioGroup>(QStringLiteral("gp_select_zahlweise"))->itemButton(i - 1)), c.frequenzen[i - 1]) << i;
            EXPECT_EQ(SelfEnabled(C<QWidget>(QStringLiteral("e_anzeige_zahlweise_%1").arg(i))), c.frequenzen[i - 1]) << i;
            EXPECT_EQ(SelfEnabled(C<QWidget>(QStringLiteral("e_label_zahlweise_%1").arg(i))), c.frequenzen[i - 1]) << i;
        }
    }
}

// The same coupling as above, but started by a user's choice on the overview instead of by values
// written into the record.
TEST_F(HausratWindowTest, MonthlyPaymentChosenInTheOverviewLocksBankTransfer)
{
    EnterLeistungen();
    Click(QStringLiteral("b_uebersicht"));
    ASSERT_EQ(Pages()->currentIndex(), 2);
    Pick(QStringLiteral("gp_select_zahlweise"), 4);
    // The payment kind is corrected while the frequency is still changing and is posted
    // afterwards, so the events have to run before the record is compared and found in browse
    // state.
    QCoreApplication::processEvents();
    EXPECT_EQ(Antrag()[QStringLiteral("Zahlweise")].asInteger(), 4);
    EXPECT_EQ(Antrag()[QStringLiteral("Zahlart")].asInteger(), 2);
    EXPECT_EQ(Antrag().state(), TableState::Browse);
    EXPECT_FALSE(SelfEnabled(C<DbRadioGroup>(QStringLiteral("cxDBR_Zahlart"))->itemButton(0)));
    // Going back to yearly payment must release bank transfer again; otherwise one click on
    // monthly would bind the user to direct debit.
    Pick(QStringLiteral("gp_select_zahlweise"), 1);
    EXPECT_TRUE(SelfEnabled(C<DbRadioGroup>(QStringLiteral("cxDBR_Zahlart"))->itemButton(0)));
}

// isHidden() reads the control's own state and not that of its page, so the checks hold whichever
// page is in front.
TEST_F(HausratWindowTest, FirmHidesFirstNameAndBirthDateAndApplicationKindOpensMemberNumber)
{
    GoTo(3);
    Pick(QStringLiteral("cxDBE_Anrede"), 3);
    for (const char* n : {"cxDBE_Vorname", "l_vorname", "cxdbe_Geburtstag", "l_geburtstag"})
        EXPECT_TRUE(C<QWidget>(QString::fromLatin1(n))->isHidden()) << n;
    // Leaving the firm must bring the first name back, so the hiding is not final.
    Pick(QStringLiteral("cxDBE_Anrede"), 1);
    EXPECT_FALSE(C<QWidget>(QStringLiteral("cxDBE_Vorname"))->isHidden());
    // Both parts of the member number depend on the application kind; before kind 2 is picked the
    // prefix has to be locked.
    EXPECT_FALSE(SelfEnabled(C<QWidget>(QStringLiteral("e_mitgliedsPref"))));
    Pick(QStringLiteral("cxDBRadioGroup1"), 2);
    EXPECT_TRUE(SelfEnabled(C<QWidget>(QStringLiteral("e_mitgliedsPref"))));
    EXPECT_TRUE(SelfEnabled(C<QWidget>(QStringLiteral("e_mitgliedsNr"))));
}

TEST_F(HausratWindowTest, VariantThreeDisablesTheBestPerformanceGuarantee)
{
    EnterLeistungen();
    Pick(QStringLiteral("cxDBRadioGroup4"), 3);
    // The stored variant is checked before the guarantee, so a failed pick can be told from a
    // failed rule.
    EXPECT_EQ(Leistungen()[QStringLiteral("Variante")].asInteger(), 3);
    EXPECT_FALSE(SelfEnabled(C<QWidget>(QStringLiteral("chk_bestLeistungsgarantie"))));
    Pick(QStringLiteral("cxDBRadioGroup4"), 2);
    EXPECT_TRUE(SelfEnabled(C<QWidget>(QStringLiteral("chk_bestLeistungsgarantie"))));
}

TEST_F(HausratWindowTest, NoClaimsPanelFollowsTheDiscountOfTheRates)
{
    // Discount above 0 (the server's rates): the panel shows; ticking it answers the
    // question of more than two claims with "Nein" and locks it.
    EnterLeistungen();
    // The first half needs a discount above 0; with 0 the panel would be hidden by rule and the
    // checks below would have no subject.
    ASSERT_GT(dm->KXLeistungBeitrag[0].Nachlass_Vorschadenfreiheit_Prozent, 0);
    EXPECT_FALSE(C<QWidget>(QStringLiteral("p_Vorschaeden"))->isHidden());
    // The click goes to a point near the left edge because a check box reacts only on its
    // indicator and text, and the centre of a wide control can lie outside both.
    QTest::mouseClick(C<QCheckBox>(QStringLiteral("chk_vorschaeden")), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(Leistungen()[QStringLiteral("Vorschadenfreiheit")].asBoolean());
    EXPECT_EQ(Antrag()[QStringLiteral("VorversicherungSchaeden")].asInteger(), 2);
    EXPECT_FALSE(SelfEnabled(C<QWidget>(QStringLiteral("rgb_MehrAlsZweiVorschaeden"))));
    EXPECT_FALSE(SelfEnabled(C<QWidget>(QStringLiteral("l_MehrAlsZweiVorschaeden"))));

    // Discount 0 (rates of the server with that column at 0): the panel goes and the
    // earlier choice is cleared.
    const int tarif = Antrag()[QStringLiteral("TarifID")].asInteger();
    // The prepared rates have to be in place before TarifChanged fetches them. The tariff stays
    // the same, so the discount is the only thing meant to differ from the first half.
    AnswerRatesWithoutNoClaimsDiscount(tarif);
    kx->TarifChanged(tarif);
    ASSERT_EQ(dm->KXLeistungBeitrag[0].Nachlass_Vorschadenfreiheit_Prozent, 0);
    EXPECT_TRUE(C<QWidget>(QStringLiteral("p_Vorschaeden"))->isHidden());
    // The choice has to be null and not false: nothing may remain that reads like an answer given
    // by the user. The deviation mark of the policy page is cleared with it.
    EXPECT_TRUE(Leistungen()[QStringLiteral("Vorschadenfreiheit")].isNull());
    EXPECT_TRUE(Leistungen()[QStringLiteral("pol_abw_vorschadenfreiheit")].isNull());
    EXPECT_TRUE(SelfEnabled(C<QWidget>(QStringLiteral("rgb_MehrAlsZweiVorschaeden"))));
}

// Runs the consent check through its ways out: policy mode and an existing stamp pass without a
// question, a broker is asked first and sees the dialog only after "No", and a customer goes
// straight to the dialog.
TEST_F(HausratWindowTest, ConsentMatrix)
{
    // The inputs stand before the outcomes: result is the return value, dialogShown tells whether
    // the consent dialog came up, and stamp whether the record holds a time of consent afterwards.
    struct Case {
        const char* name;
        bool policy, stamped, kunde;
        MsgButton brokerAnswer;   // None: no question expected
        bool dialogAnswer;
        bool result, dialogShown, stamp;
    };
    const Case cases[] = {
        {"Policierung", true, false, false, MsgButton::None, false, true, false, false},
        {"gestempelt", false, true, false, MsgButton::None, false, true, false, true},
        {"Makler Ja", false, false, false, MsgButton::Yes, false, true, false, true},
        {"Makler Nein, OK", false, false, false, MsgButton::No, true, true, true, true},
        {"Makler Nein, Abbrechen", false, false, false, MsgButton::No, false, false, true, false},
        {"Kunde", false, false, true, MsgButton::None, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new application for each case, so that a stamp set by the case before cannot let the
        // next one pass.
        kx->Antrag_New();
        dm->PolicierungActivated = c.policy;
        if (c.stamped)
            Set(Antrag(), {{"EinwilligErklAkzeptiertAm", QVariant(Now())}});
        // Typ 2 stands for the customer and 1 for the broker; it decides whether the question
        // comes before the dialog.
        dm_start->Maklerdaten.edit();
        dm_start->Maklerdaten[QStringLiteral("Typ")].setAsInteger(c.kunde ? 2 : 1);
        dm_start->Maklerdaten.post();
        messages.clear();
        // The answer is queued before the call because the question is asked and answered inside
        // ShowEinwilligungserklaerung.
        if (c.brokerAnswer != MsgButton::None)
            messages.answer(c.brokerAnswer);
        consentShown = 0;
        consentAnswer = c.dialogAnswer;
        const bool r = kx->ShowEinwilligungserklaerung();
        // The stamp may still be in an open edit; posting makes the record comparable and leaves
        // it closed for the next case.
        if (Antrag().state() != TableState::Browse)
            Antrag().post();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(consentShown > 0, c.dialogShown);
        EXPECT_EQ(!messages.requests().empty(), c.brokerAnswer != MsgButton::None);
        EXPECT_EQ(!Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].isNull(), c.stamp);
        // In policy mode the answer opens the overview button as well.
        EXPECT_EQ(SelfEnabled(C<QWidget>(QStringLiteral("b_uebersicht"))), c.policy || c.stamp);
        // The loading message has to be gone on each way out, the cancelled dialog included.
        EXPECT_FALSE(w->GetLoadingMessageVisible());
    }
    dm->PolicierungActivated = false;
}

// The broker has no consent at hand and the dialog is refused as well. The date already typed must
// then not stay in the record, and the way to the overview remains closed.
TEST_F(HausratWindowTest, RefusedConsentClearsTheTypedPersonalField)
{
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::No);
    consentAnswer = false;
    Type(QStringLiteral("cxDBDateEdit3"), QStringLiteral("30.01.1988"));
    EXPECT_EQ(consentShown, 1);
    EXPECT_TRUE(Antrag()[QStringLiteral("geburtsdatum")].isNull());
    EXPECT_FALSE(SelfEnabled(C<QWidget>(QStringLiteral("b_uebersicht"))));
}

TEST_F(HausratWindowTest, BoxesTakeTheColourOfTheTariffKind)
{
    // Colour values hold red, green and blue in bytes 0, 1 and 2.
    kx->TarifartChanged(2);
    // name() writes the colour as hexadecimal text: 239, 193, 164 becomes #efc1a4. With red and
    // blue exchanged it would be #a4c1ef, so a wrong byte order shows here.
    EXPECT_EQ(kx->property("boxColor").toString(), QColor(239, 193, 164).name());
    EXPECT_TRUE(C<QGroupBox>(QStringLiteral("gb_antragsteller"))->styleSheet().contains(QColor(239, 193, 164).name()));
    kx->TarifartChanged(1);
    EXPECT_EQ(kx->property("boxColor").toString(), QColor(222, 234, 246).name());
    EXPECT_TRUE(C<QGroupBox>(QStringLiteral("gb_leistungen"))->styleSheet().contains(QColor(222, 234, 246).name()));
}

TEST_F(HausratWindowTest, TariffChangeThatCannotLoadRatesKeepsTheTariffOfTheRates)
{
    EnterLeistungen();
    const int vorher = Antrag()[QStringLiteral("TarifID")].asInteger();
    const double brutto = Brutto();
    AddFault(QStringLiteral("GetPraemien"), 1, QStringLiteral("error"), QStringLiteral("Datenbank nicht erreichbar"));
    // The record already holds the new tariff when the rates fail to load. If it was 1, the field
    // goes to 2 and must be back at 1 afterwards; otherwise tariff and premium would belong to
    // different rates.
    Set(Antrag(), {{"TarifID", vorher == 1 ? 2 : 1}});
    kx->TarifChanged(vorher == 1 ? 2 : 1);
    EXPECT_EQ(Antrag()[QStringLiteral("TarifID")].asInteger(), vorher);
    EXPECT_DOUBLE_EQ(Brutto(), brutto);
    EXPECT_FALSE(w->GetLoadingMessageVisible());
    // While a record loads, a tariff change does nothing.
    ClearCalls();
    // The flag is taken back before the check, so that a failure does not leave the module in
    // loading state.
    dm->IsLoading = true;
    kx->TarifChanged(1);
    dm->IsLoading = false;
    EXPECT_TRUE(Calls(QStringLiteral("GetPraemien")).isEmpty());
}

TEST_F(HausratWindowTest, CtrlAltPFromAnyControlAsksForTheLogin)
{
    // The login is refused in advance, since it is asked for as soon as the shortcut fires.
    loginAnswer = false;
    GoTo(1);
    auto* e = C<QLineEdit>(QStringLiteral("e_plz"));
    e->setFocus();
    auto* sc = kx->findChild<QShortcut*>(QStringLiteral("sc_policierung"));
    ASSERT_NE(sc, nullptr);
    // The keys and the context are checked on the shortcut itself, and the signal is then emitted
    // directly. The test thus needs no active window, while WidgetWithChildrenShortcut is what
    // lets the keys work from a control inside the form.
    EXPECT_EQ(sc->key(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    EXPECT_EQ(sc->context(), Qt::WidgetWithChildrenShortcut);
    Q_EMIT sc->activated();
    EXPECT_EQ(logins, 1);
    EXPECT_FALSE(Pages()->isTabVisible(4));   // login cancelled: policy mode stays off, no message
    EXPECT_TRUE(messages.requests().empty());
}

// ---------------------------------------------------------------------------------
// Masks of the applicant's inputs and the birth dates

TEST_F(HausratWindowTest, ApplicantInputsTakeOnlyWhatTheirMasksAllow)
{
    Set(Antrag(), {{"EinwilligErklAkzeptiertAm", Now()}});   // consent at hand
    GoTo(3);
    // Direct debit has to be chosen first because the account holder stays locked with bank
    // transfer.
    Pick(QStringLiteral("cxDBR_Zahlart"), 2);
    const QVariant geburt = EncodeDate(1975, 3, 3);
    // A row holds the page, the control, the typed text, the field and the value expected in it.
    // "Weber2#" loses the digit and the sign, while the space in "Jana Weber" is kept. Both
    // spellings of the date give 3 March 1975, and the birth date inputs of pages 1 and 3 write to
    // the same field.
    const MaskCase cases[] = {
        {3, "cxDBE_Name", "Weber2#", "name", QStringLiteral("Weber")},
        {3, "cxDBE_Vorname", "Jana2#", "vorname", QStringLiteral("Jana")},
        {3, "cxDBE_Kontoinhaber", "Jana2# Weber", "kontoinhaber", QStringLiteral("Jana Weber")},
        {3, "cxdbe_Geburtstag", "03031975", "geburtsdatum", geburt},
        {3, "cxdbe_Geburtstag", "3.3.1975", "geburtsdatum", geburt},
        {1, "cxDBDateEdit3", "03031975", "geburtsdatum", geburt},
        {1, "cxDBDateEdit3", "3.3.1975", "geburtsdatum", geburt},
    };
    ExpectMaskedInputs(Antrag(), Pages(), cases);
}
