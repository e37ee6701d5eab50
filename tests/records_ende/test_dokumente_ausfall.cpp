// The documents' road once more per server call, with the reference server failing that
// call (an error, a refusal, a connection dropped before or after the server acted): the
// clerk is told in German, nothing typed is lost, no success is reported that did not
// happen, and no mail reaches the server twice. Where the program offers to go on (the
// save, the mail window, "Dokumente versenden"), the clerk does so once the server
// answers again, and the road ends as without the fault.
#include "dokumente_ende_fixture.h"

using namespace zl24;
using namespace zl24::test;

namespace {

const QString kFehler = QStringLiteral("Datenbank nicht erreichbar");
const QString kAbbruch = QStringLiteral("Fehler bei der Übertragung mit dem Server 127.0.0.1.…");
const QString kNichtNeuGeladen = QStringLiteral("Die Änderungen wurden gespeichert, die Dokumentdefinitionen konnten aber "
                                                "nicht neu geladen werden: ");
const QString kKeineDefinitionen = QStringLiteral("Der Server hat keine Dokumentdefinitionen geliefert.");

// One fault: the nth call of method (counted from the step on) fails with action.
struct Ausfall {
    const char* name;
    const char* method;
    int nth;
    const char* action;   // error, false, drop, dropanswer
    QStringList meldungen;   // what the clerk is told, in order
};
void PrintTo(const Ausfall& c, std::ostream* os) { *os << c.name; }

QString Joined(const QStringList& l) { return l.join(QStringLiteral(" | ")); }

class AusfallTest : public DokumenteEndeTest, public ::testing::WithParamInterface<Ausfall> {
protected:
    void Fail() const
    {
        const Ausfall& a = GetParam();
        AddFault(QString::fromLatin1(a.method), a.nth, QString::fromLatin1(a.action), kFehler);
    }
    bool Is(const char* method) const { return qstrcmp(GetParam().method, method) == 0; }
    bool Action(const char* action) const { return qstrcmp(GetParam().action, action) == 0; }
    // The messages since the step began are the case's, in order (an expected text ending
    // in "…" is the start of the message: the transport's own detail follows).
    void ExpectTold(const QStringList& told) const
    {
        const QStringList& expected = GetParam().meldungen;
        bool same = told.size() == expected.size();
        for (int i = 0; same && i < told.size(); ++i)
            same = expected[i].endsWith(u'…') ? told[i].startsWith(expected[i].chopped(1)) : told[i] == expected[i];
        EXPECT_TRUE(same) << "told:     " << Joined(told).toStdString() << "\nexpected: " << Joined(expected).toStdString();
    }
};

std::string CaseName(const ::testing::TestParamInfo<Ausfall>& info) { return info.param.name; }

// ---------------------------------------------------------------------------------
// Definition: opening "Vertragsdruck", the designer's sample rows, the save and the
// reload after it.

class DefinitionAusfall : public AusfallTest {};

TEST_P(DefinitionAusfall, TheTypedDefinitionSurvivesAndIsSavedOnce)
{
    ASSERT_GT(ContractByMailInPolicyMode(), 0);
    messages.clear();
    if (Is("GetDokumentDefinitionen") && GetParam().nth == 1 && QByteArray(GetParam().name).startsWith("Oeffnen")) {
        // The window does not open; the clerk has typed nothing yet and tries again.
        Fail();
        EXPECT_EQ(OpenVertragsdruck(), nullptr);
        ExpectTold(messages.texts());
        EXPECT_FALSE(w->GetLoadingMessageVisible());
        ClearFaults();
        messages.clear();
        DefineDocument();
    } else {
        QPointer<TfDokumentDefinition> f = OpenVertragsdruck();
        ASSERT_TRUE(f);
        TypeDefinition(f);
        messages.clear();
        if (Is("GetAuswertung")) {
            // The sample rows of the designer.
            Fail();
            const bool designer = EditTemplate(f);
            ExpectTold(messages.texts());
            ClearFaults();
            ExpectDefinitionAsTyped(f->module().q_dokument, designer);
            if (!designer) {
                ASSERT_TRUE(EditTemplate(f));
            }
        } else {
            ASSERT_TRUE(EditTemplate(f));
            messages.clear();
            Fail();
            SaveAndClose(f);
            ExpectTold(messages.texts());
            ClearFaults();
            if (Action("dropanswer")) {
                // The server took the list, only its answer was lost: the save went through.
                EXPECT_TRUE(WaitFor([&f] { return f.isNull(); }));
            } else {
                // The window stays with what was typed, still to be saved.
                ASSERT_TRUE(f);
                EXPECT_TRUE(f->isVisible());
                ExpectDefinitionAsTyped(f->module().q_dokument);
                EXPECT_EQ(Control<QPushButton>(f, QStringLiteral("b_schliessen"))->text(),
                          QStringLiteral("Speichern / Schließen"));
            }
        }
        if (f) {
            messages.clear();
            SaveAndClose(f);
            EXPECT_EQ(messages.texts(), QStringList{kSaveQuestion});
            EXPECT_TRUE(WaitFor([&f] { return f.isNull(); }));
        }
    }
    // The server holds the definition once, as typed.
    QPointer<TfDokumentDefinition> f = OpenVertragsdruck();
    ASSERT_TRUE(f);
    EXPECT_EQ(DefinitionsNamedAsTyped(*f), 1);
    ChooseDefinition(*f, kAnschreiben, kDefinition);
    ExpectDefinitionAsTyped(f->module().q_dokument);
}

// The three faults of a call: an error, a refusal, the connection dropped before the
// server acted; each with the messages it gives.
#define DREI(prefix, m, n, error, refusal, drop)                                                            \
    Ausfall{prefix "_error", m, n, "error", error}, Ausfall{prefix "_false", m, n, "false", refusal},            \
        Ausfall { prefix "_drop", m, n, "drop", drop }

const QStringList kFrage{kSaveQuestion};
QStringList Frage(const QString& text) { return {kSaveQuestion, text}; }

INSTANTIATE_TEST_SUITE_P(
    Aufrufe, DefinitionAusfall,
    ::testing::Values(
        DREI("Oeffnen", "GetDokumentDefinitionen", 1, {kFehler}, {kKeineDefinitionen}, {kAbbruch}),
        // Without its sample rows the designer opens all the same.
        DREI("Beispiel", "GetAuswertung", 1, {kFehler}, {}, {kAbbruch}),
        // A procedure without a result has no refusal of its own.
        Ausfall{"Speichern_error", "UpdateDokumentDefinitionen", 1, "error", Frage(kFehler)},
        Ausfall{"Speichern_drop", "UpdateDokumentDefinitionen", 1, "drop", Frage(kAbbruch)},
        Ausfall{"Speichern_dropanswer", "UpdateDokumentDefinitionen", 1, "dropanswer", kFrage},
        DREI("NeuLaden", "GetDokumentDefinitionen", 1, Frage(kNichtNeuGeladen + kFehler),
             Frage(kNichtNeuGeladen + kKeineDefinitionen), Frage(kNichtNeuGeladen + kAbbruch))),
    CaseName);

// ---------------------------------------------------------------------------------
// Production: the contract saved first (its calls), the mail loaded, prepared and its
// attachment sent. A mail that did not go leaves its window open: the clerk sends again.

class ErzeugenAusfall : public AusfallTest {};

TEST_P(ErzeugenAusfall, NoDocumentOrMailIsClaimedThatWasNotMade)
{
    const qint64 id = ContractByMailInPolicyMode();
    ASSERT_GT(id, 0);
    DefineDocument();
    ASSERT_FALSE(HasFatalFailure());
    QPointer<TfDokumentDefinition> f = OpenVertragsdruck();
    ASSERT_TRUE(f);
    ChooseDefinition(*f, kAnschreiben, kDefinition);
    const QStringList typed = ContractAsTyped();
    ClearCalls();
    messages.clear();
    Fail();
    QStringList told;
    bool again = false;
    const bool mailWindow = Produce(f, [&](Tf_email_daten* d) {
        ClickOn(d, QStringLiteral("b_senden"));
        told = messages.texts();
        if (d->isVisible()) {
            again = true;
            ClearFaults();
            messages.clear();
            ClickOn(d, QStringLiteral("b_senden"));
            EXPECT_EQ(messages.texts(), QStringList{kMailSent});
        }
    });
    if (!mailWindow)
        told = messages.texts();
    ClearFaults();
    ExpectTold(told);
    EXPECT_EQ(ContractAsTyped(), typed);
    EXPECT_FALSE(w->GetLoadingMessageVisible());
    EXPECT_FALSE(again && told.contains(kMailSent));

    // The document lies in both folders exactly when the road reached its mail.
    const QString name = JanasDocument();
    const bool made = QFileInfo::exists(archiv + u'/' + name);
    EXPECT_EQ(QFileInfo::exists(versand + u'/' + name), made);
    EXPECT_EQ(made, !Calls(QStringLiteral("GetEmail")).isEmpty());
    // One mail with its attachment, exactly when the clerk was told so.
    const bool sent = told.contains(kMailSent) || again;
    EXPECT_EQ(SentMails(id), sent ? QStringList{QStringLiteral("jana.weber@example.org (1)")} : QStringList());
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isVisible());
}

const QString kSpeichernFehler = QStringLiteral("Fehler beim Speichern: ");
const QString kNummerFehler = QStringLiteral("Fehler beim Serverkommunikation: ");
const QString kKeineNummer = QStringLiteral("Es konnte keine Mitgliedsnummer vergeben werden. Der Vertrag wurde nicht gespeichert.");
const QString kUpload = QStringLiteral("Fehler beim Upload der Daten: ");
const QString kAktualisierung =
    QStringLiteral("Der Antrag wurde gespeichert, die anschließende Aktualisierung ist aber fehlgeschlagen: ");
const QString kVersandFehler = QStringLiteral("Fehler beim Versenden der Email: ");
const QString kMailFehler = QStringLiteral("Beim Versenden der E-Mail ist ein Fehler aufgetreten!");

INSTANTIATE_TEST_SUITE_P(
    Aufrufe, ErzeugenAusfall,
    ::testing::Values(
        // Without due dates the contract is saved all the same.
        DREI("Faelligkeiten", "GetFaelligkeiten", 1, Frage(kSpeichernFehler + kFehler), Frage(kMailSent),
             Frage(kSpeichernFehler + kAbbruch)),
        DREI("IBAN", "CheckIBAN", 1, Frage(kSpeichernFehler + kFehler),
             Frage(QStringLiteral("Die IBAN konnte nicht geprüft werden.")), Frage(kSpeichernFehler + kAbbruch)),
        DREI("Nummer", "GetNextNK_Nummer", 1, (QStringList{kSaveQuestion, kNummerFehler + kFehler, kKeineNummer}),
             Frage(kKeineNummer), (QStringList{kSaveQuestion, kNummerFehler + kAbbruch, kKeineNummer})),
        DREI("Speichern", "SaveAntrag", 1, Frage(kUpload + kFehler),
             Frage(QStringLiteral("Der Antrag konnte nicht gespeichert werden!")), Frage(kUpload + kAbbruch)),
        // After the save: told, and the document goes on.
        DREI("Geaendert", "SaveAntragLastChanged", 1, (QStringList{kSaveQuestion, kAktualisierung + kFehler, kMailSent}),
             Frage(kMailSent), (QStringList{kSaveQuestion, kAktualisierung + kAbbruch, kMailSent})),
        DREI("Status", "GetAntragStatus", 1, (QStringList{kSaveQuestion, kAktualisierung + kFehler, kMailSent}),
             Frage(kMailSent), (QStringList{kSaveQuestion, kAktualisierung + kAbbruch, kMailSent})),
        // The document is made; its mail is not, and the clerk is told.
        DREI("Email", "GetEmail", 1, Frage(kFehler),
             Frage(QStringLiteral("Die E-Mail \"002_Police\" konnte nicht vom Server geladen werden.")), Frage(kAbbruch)),
        DREI("EmailVorbereiten", "PrepareEmail", 1, (QStringList{kSaveQuestion, kVersandFehler + kFehler, kMailFehler}),
             (QStringList{kSaveQuestion, kVersandFehler + kFehler, kMailFehler}),
             (QStringList{kSaveQuestion, kVersandFehler + kAbbruch, kMailFehler})),
        Ausfall{"EmailVorbereiten_dropanswer", "PrepareEmail", 1, "dropanswer",
                {kSaveQuestion, kVersandFehler + kAbbruch, kMailFehler}},
        DREI("Anhang", "PrepareAttachment", 1, (QStringList{kSaveQuestion, kVersandFehler + kFehler, kMailFehler}),
             (QStringList{kSaveQuestion, kVersandFehler + kFehler, kMailFehler}),
             (QStringList{kSaveQuestion, kVersandFehler + kAbbruch, kMailFehler})),
        // The server sent the mail, its answer was lost: sending again finds it sent.
        Ausfall{"Anhang_dropanswer", "PrepareAttachment", 1, "dropanswer",
                {kSaveQuestion, kVersandFehler + kAbbruch, kMailFehler}}),
    CaseName);

// ---------------------------------------------------------------------------------
// The mass run: the evaluation window's list, the definition picker, the run (its
// definitions, each contract, each mail) and "Dokumente versenden" (each mail, each
// attachment). A failed send is sent again from the preview.

class LaufAusfall : public AusfallTest {
protected:
    bool Schritt(const char* prefix) const { return QByteArray(GetParam().name).startsWith(prefix); }
};

const QString kLaufFrage = QStringLiteral("Soll das Vertragsdokument für alle ausgewählten oder gruppierten Vorgänge erzeugt "
                                          "werden?\n\rACHTUNG, hiermit können auch E-Mail versendet werden!");
const QString kVersandFrage = QStringLiteral("Sollen die Dokumente wirklich per E-Mail versendet werden?");
// The second of the three mails failed: counted, and named with its reason.
const QString kVersandFehlerhaft = QStringLiteral("Das Versenden der Dokumente war fehlerhaft\nVersendet: 2 von 3 E-Mails, "
                                                  "nicht versendet: 1.\n- fehlgeschlagen: 1\n   Antrag …");
const QString kEinerFehlt = QStringLiteral("1 von 3 Dokumenten konnten nicht erzeugt werden. Die Gründe stehen in der Vorschau "
                                           "(Spalte \"Fehler\"); für diese Vorgänge wird keine E-Mail versendet.");

TEST_P(LaufAusfall, EveryTickedContractGetsItsMailOnce)
{
    ASSERT_GT(ContractByMailInPolicyMode(), 0);
    DefineDocument();
    ASSERT_FALSE(HasFatalFailure());
    QList<qint64> ids;
    for (const Kunde& k : kKunden)
        ids << StoreContract(k);
    messages.clear();

    if (Schritt("Fenster"))
        Fail();
    TF_Auswertung* aw = OpenAuswertung();
    ASSERT_NE(aw, nullptr);
    if (Schritt("Fenster")) {
        // The window stands without its list; "Aktualisieren" loads it.
        ExpectTold(messages.texts());
        EXPECT_TRUE(!aw->mt_antraege || !aw->mt_antraege->active() || aw->mt_antraege->isEmpty());
        ClearFaults();
        messages.clear();
        ClickOn(aw, QStringLiteral("b_aktualisieren"));
        EXPECT_TRUE(messages.texts().isEmpty()) << Joined(messages.texts()).toStdString();
    }
    if (Schritt("Auswahl")) {
        Fail();
        EXPECT_FALSE(ChooseRunDefinition(aw));
        ExpectTold(messages.texts());
        EXPECT_EQ(aw->DokumentID, 0);
        ClearFaults();
        messages.clear();
    }
    ASSERT_TRUE(ChooseRunDefinition(aw));
    TickCustomers(aw);
    ASSERT_FALSE(HasFatalFailure());

    messages.clear();
    ClearCalls();
    if (Schritt("Lauf"))
        Fail();
    QStringList told;
    QList<qint64> fehlend;   // contracts whose document failed
    const bool previewed = RunDocuments(aw, [&](TfAntragAuswertungVorschau* d) {
        MemTable& q = dm_start->mt_erzeugte_dokumente;
        for (q.first(); !q.eof(); q.next())
            if (!q[QStringLiteral("Fehler")].asString().isEmpty()) {
                fehlend << q[QStringLiteral("Antrag_ID")].asLargeInt();
                EXPECT_FALSE(q[QStringLiteral("Email_Versand")].asBoolean());
            }
        if (Schritt("Versand"))
            Fail();
        SendDocuments(d);
        told = messages.texts();
        if (told.last() != kDocumentsSent) {
            ClearFaults();
            messages.clear();
            SendDocuments(d);
            EXPECT_EQ(messages.texts(), (QStringList{kVersandFrage, kDocumentsSent}));
        }
        // Every row marked sent has its one mail on the server, every other ticked row none.
        for (q.first(); !q.eof(); q.next()) {
            const QStringList mails = SentMails(q[QStringLiteral("Antrag_ID")].asLargeInt());
            EXPECT_EQ(mails.size(), q[QStringLiteral("EMail_Versendet")].asBoolean() ? 1 : 0) << Joined(mails).toStdString();
            EXPECT_EQ(q[QStringLiteral("EMail_Versendet")].asBoolean(), q[QStringLiteral("Email_Versand")].asBoolean());
        }
        ClickOn(d, QStringLiteral("b_schliessen"));
    });
    if (!previewed)
        told = messages.texts();
    ClearFaults();
    if (Schritt("Lauf") || Schritt("Versand"))
        ExpectTold(told);
    else   // told before; the run itself goes as without the fault
        EXPECT_EQ(told, (QStringList{kLaufFrage, kVersandFrage, kDocumentsSent}));
    EXPECT_FALSE(w->GetLoadingMessageVisible());

    // Each contract has its mail once, but the one whose document failed (none when the
    // run itself failed).
    EXPECT_LE(fehlend.size(), 1);
    for (int i = 0; i < 3; ++i) {
        const int expected = !previewed || fehlend.contains(ids[i]) ? 0 : 1;
        const QStringList mails = SentMails(ids[i]);
        EXPECT_EQ(mails.size(), expected) << kKunden[i].name << ": " << Joined(mails).toStdString();
        if (expected == 1) {
            EXPECT_EQ(mails.value(0), QStringLiteral("%1 (1)").arg(QLatin1String(kKunden[i].email)));
        }
    }
}

QStringList Lauf(std::initializer_list<QString> l) { return QStringList{kLaufFrage} + QStringList(l); }
QStringList Versand(std::initializer_list<QString> l) { return QStringList{kLaufFrage, kVersandFrage} + QStringList(l); }

INSTANTIATE_TEST_SUITE_P(
    Aufrufe, LaufAusfall,
    ::testing::Values(
        DREI("Fenster", "GetAuswertung", 1, {kFehler}, {QStringLiteral("Der Server hat keine Auswertung geliefert.")},
             {kAbbruch}),
        DREI("Auswahl", "GetDokumentDefinitionen", 1, {kFehler}, {kKeineDefinitionen}, {kAbbruch}),
        DREI("Lauf_Definitionen", "GetDokumentDefinitionen", 1, Lauf({kFehler}), Lauf({kKeineDefinitionen}),
             Lauf({kAbbruch})),
        DREI("Lauf_Vertrag", "GetAntrag", 2, Lauf({kEinerFehlt, kVersandFrage, kDocumentsSent}),
             Lauf({kEinerFehlt, kVersandFrage, kDocumentsSent}), Lauf({kEinerFehlt, kVersandFrage, kDocumentsSent})),
        DREI("Lauf_Email", "GetEmail", 2, Lauf({kEinerFehlt, kVersandFrage, kDocumentsSent}),
             Lauf({kEinerFehlt, kVersandFrage, kDocumentsSent}), Lauf({kEinerFehlt, kVersandFrage, kDocumentsSent})),
        DREI("Versand_Email", "PrepareEmail", 2, Versand({kVersandFehler + kFehler, kVersandFehlerhaft}),
             Versand({kVersandFehler + kFehler, kVersandFehlerhaft}), Versand({kVersandFehler + kAbbruch, kVersandFehlerhaft})),
        Ausfall{"Versand_Email_dropanswer", "PrepareEmail", 2, "dropanswer",
                Versand({kVersandFehler + kAbbruch, kVersandFehlerhaft})},
        DREI("Versand_Anhang", "PrepareAttachment", 2, Versand({kVersandFehler + kFehler, kVersandFehlerhaft}),
             Versand({kVersandFehler + kFehler, kVersandFehlerhaft}), Versand({kVersandFehler + kAbbruch, kVersandFehlerhaft})),
        Ausfall{"Versand_Anhang_dropanswer", "PrepareAttachment", 2, "dropanswer",
                Versand({kVersandFehler + kAbbruch, kVersandFehlerhaft})}),
    CaseName);

#undef DREI

}  // namespace
