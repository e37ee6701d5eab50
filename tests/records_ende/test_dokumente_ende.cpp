// Documents from end to end, as a clerk meets them in the running program: a definition
// made in "Vertragsdruck" (file name with placeholders, a plain and an EMAIL folder, a
// mail with the birth date as password, a template), saved and opened again; produced
// for a household contract loaded in policy mode; then run from "Auswertung Verträge"
// for three contracts. The reference server holds what was sent.
#include "dokumente_ende_fixture.h"

using namespace zl24;
using namespace zl24::test;

namespace {

TEST_F(DokumenteEndeTest, DefineProduceInPolicyModeAndRunForThreeContracts)
{
    const qint64 id = ContractByMailInPolicyMode();
    ASSERT_GT(id, 0);

    // The clerk defines the document.
    {
        QPointer<TfDokumentDefinition> f = OpenVertragsdruck();
        ASSERT_TRUE(f);
        TypeDefinition(f);
        ASSERT_TRUE(EditTemplate(f));
        ClearCalls();
        SaveAndClose(f);
        EXPECT_EQ(messages.lastText(), kSaveQuestion);
        EXPECT_EQ(Calls(QStringLiteral("UpdateDokumentDefinitionen")).size(), 1);
        EXPECT_TRUE(WaitFor([&f] { return f.isNull(); }));   // the window frees itself
    }

    // Opened again: the definition as it was made; produced for the loaded contract.
    QPointer<TfDokumentDefinition> f = OpenVertragsdruck();
    ASSERT_TRUE(f);
    ChooseDefinition(*f, kAnschreiben, kDefinition);
    ExpectDefinitionAsTyped(f->module().q_dokument);

    ClearCalls();
    messages.clear();
    OpenedFiles().clear();
    // Moving to the definition counts as a change: the window asks to save first, and
    // the document made after the save is still the chosen one.
    EXPECT_TRUE(Produce(f, [](Tf_email_daten* d) { ClickOn(d, QStringLiteral("b_senden")); }));
    EXPECT_EQ(messages.texts().value(0), kSaveQuestion);
    EXPECT_EQ(Calls(QStringLiteral("SaveAntrag")).size(), 1);   // the contract saved first
    const QString name = JanasDocument();
    for (const QString& dir : {archiv, versand})
        EXPECT_TRUE(PdfText(dir + u'/' + name).contains(QStringLiteral("Jana Weber"))) << dir.toStdString();
    EXPECT_EQ(OpenedFiles(), QStringList{versand + u'/' + name}) << OpenedFiles().join(u'|').toStdString();
    EXPECT_EQ(Recipients(), QStringList{QStringLiteral("jana.weber@example.org")});
    QMap<QString, QByteArray> att = Attachments();
    ASSERT_EQ(att.size(), 1);
    EXPECT_TRUE(att.firstKey().endsWith(QStringLiteral("_%1.pdf").arg(id))) << att.firstKey().toStdString();
    EXPECT_TRUE(ProtectedText(att.first(), QStringLiteral("30011988")).contains(QStringLiteral("Jana Weber")));
    EXPECT_EQ(messages.lastText(), kMailSent) << messages.texts().join(u'|').toStdString();
    f->close();

    // The mass run over three stored contracts from the evaluation window.
    QList<qint64> ids;
    for (const Kunde& k : kKunden)
        ids << StoreContract(k);
    auto* aw = OpenAuswertung();
    ASSERT_NE(aw, nullptr);
    EXPECT_EQ(aw->Modul, mtKX24);
    EXPECT_TRUE(ChooseRunDefinition(aw));
    EXPECT_TRUE(Control<QLineEdit>(aw, QStringLiteral("ed_dokument"))->text().endsWith(kDefinition));
    TickCustomers(aw);
    ASSERT_FALSE(HasFatalFailure());

    ClearCalls();
    messages.clear();
    const bool previewed = RunDocuments(aw, [this](TfAntragAuswertungVorschau* d) {
        EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());   // nothing sent before the preview
        SendDocuments(d);
        EXPECT_EQ(messages.lastText(), kDocumentsSent);
        ClickOn(d, QStringLiteral("b_schliessen"));
    });
    EXPECT_TRUE(previewed) << messages.texts().join(u'|').toStdString();

    // Three PDFs with their own applicants in both folders (all three go by e-mail).
    QStringList expected;
    for (const Kunde& k : kKunden) {
        const QString file = Name(QLatin1String(k.name), QLatin1String(k.vorname));
        expected << file;
        for (const QString& dir : {archiv, versand}) {
            const QString text = PdfText(dir + u'/' + file);
            EXPECT_TRUE(text.contains(QStringLiteral("%1 %2").arg(QLatin1String(k.vorname), QLatin1String(k.name))))
                << (dir + u'/' + file).toStdString();
            for (const Kunde& other : kKunden) {
                if (&other != &k) {
                    EXPECT_FALSE(text.contains(QLatin1String(other.name))) << file.toStdString();
                }
            }
        }
    }
    expected << name;
    expected.sort();
    EXPECT_EQ(QDir(archiv).entryList(QDir::Files, QDir::Name), expected);

    // Three mails, each with its own protected attachment.
    QStringList empfaenger;
    for (const Kunde& k : kKunden)
        empfaenger << QLatin1String(k.email);
    empfaenger.sort();
    EXPECT_EQ(Recipients(), empfaenger);
    att = Attachments();
    ASSERT_EQ(att.size(), 3) << QStringList(att.keys()).join(u'|').toStdString();
    for (int i = 0; i < 3; ++i) {
        const Kunde& k = kKunden[i];
        const QString suffix = QStringLiteral("_%1.pdf").arg(ids[i]);
        QString key;
        for (const QString& n : att.keys())
            if (n.endsWith(suffix))
                key = n;
        ASSERT_FALSE(key.isEmpty()) << suffix.toStdString();
        EXPECT_TRUE(ProtectedText(att.value(key), k.Passwort())
                        .contains(QStringLiteral("%1 %2").arg(QLatin1String(k.vorname), QLatin1String(k.name))))
            << key.toStdString();
    }
    // The contract open in the household window stayed as it was.
    EXPECT_EQ(dm->CurAntragID, id);
    EXPECT_EQ(Antrag()[QStringLiteral("name")].asString(), QStringLiteral("Weber"));
}

}  // namespace
