// Producing a definition's document for the application of the household window or of a
// contract loaded for a mass run: the PDF in its folders, the mailed copy, the mail and
// the contract XML.
#include "dokument_fixture.h"

#include <qpdf/QPDF.hh>

using namespace zl24;
using namespace zl24::test;

namespace {

class CreateDocument : public DokumentTest {
protected:
    // Points definition 5 (household, mailed, password kind 1) at the given flags.
    void SetDefinition(Tdm_dokument_definitionen& d, int id, const QList<QPair<const char*, QVariant>>& values)
    {
        // An ASSERT in a helper leaves only the helper, so with an unknown id the test itself runs
        // on with the definition unchanged and the failure marked here.
        ASSERT_TRUE(d.q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), id));
        d.q_dokument.edit();
        for (const auto& [field, v] : values)
            d.q_dokument[QLatin1String(field)].setValue(v);
        d.q_dokument.post();
    }
    // Reads the second argument of every recorded PrepareEmail call, in call order. A call without
    // that argument gives an empty string, so it still shows up in a comparison of the list.
    QStringList MailRecipients()
    {
        QStringList out;
        for (const QJsonValue& c : Calls(QStringLiteral("PrepareEmail")))
            out << c.toObject().value(QStringLiteral("args")).toArray().at(1).toString();
        return out;
    }
};

TEST_F(CreateDocument, PdfInTheFoldersWithTheApplicantAndOpenedUnlessSilent)
{
    auto d = Definitionen();
    const QString ablage = Folder(QStringLiteral("ablage"));
    SetDefinition(*d, 2, {{"Ausgabe_Pfad", ablage}, {"Ausgabe_Dateiname", QStringLiteral("Police_[name]_[yyyy]")}});
    // Definitionen() hands the module over silent. Opening the finished file is expected only
    // without Silence, and the openFile hook then just records the path in opened.
    d->Silence = false;
    QString created;
    ASSERT_TRUE(d->CreateDocument(2, created, false)) << d->ErrMsg.toStdString();
    const QString name = window->dm.q_antrag[QStringLiteral("name")].asString();
    // An empty name would make the later contains(name) check true for every PDF.
    ASSERT_FALSE(name.isEmpty());
    // The year comes from the fixture's fixed clock, which stands at 5 March 2024, so [yyyy] gives
    // 2024 whenever the test runs.
    EXPECT_EQ(created, ablage + QStringLiteral("/Police_") + name + QStringLiteral("_2024.pdf"));
    EXPECT_TRUE(PdfText(created).contains(QStringLiteral("Ihr Vertrag")));
    EXPECT_TRUE(PdfText(created).contains(name));
    EXPECT_EQ(opened, QStringList{created});
    EXPECT_EQ(window->xmlCalls, 0);
    EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());
}

TEST_F(CreateDocument, MissingDefinitionAndFailingPdfGiveFalse)
{
    auto d = Definitionen();
    QString created;
    EXPECT_FALSE(d->CreateDocument(999, created, false));
    // With no definition row 999 the call stops before any path is set.
    EXPECT_TRUE(created.isEmpty());
    // A copy that cannot be made: false, the reason, no XML.
    const QString ablage = Folder(QStringLiteral("ablage"));
    // A directory takes the exact name of the target file, so the copy to Police.pdf cannot
    // succeed.
    QDir().mkpath(ablage + QStringLiteral("/Police.pdf"));
    SetDefinition(*d, 2, {{"Ausgabe_Pfad", ablage}, {"Ausgabe_Dateiname", QStringLiteral("Police")}, {"IstXML_Erzeugung", -1}});
    EXPECT_FALSE(d->CreateDocument(2, created, false));
    EXPECT_TRUE(d->ErrMsg.startsWith(QStringLiteral("Fehler beim Erzeugen einer Report-PDF: "))) << d->ErrMsg.toStdString();
    // The definition asks for XML, so a count of zero shows that the failed copy ended the run
    // before that step.
    EXPECT_EQ(window->xmlCalls, 0);
    EXPECT_TRUE(QFileInfo::exists(created));   // the working file stays
}

// IstEmailVerand x pTemp x dispatch x IstTest x alternativeEmail -> mailed copy, mail, XML.
TEST_F(CreateDocument, DecisionTable)
{
    struct Case {
        bool verand;
        bool temp;
        int versand;   // IstPolicenversandPerEmail
        bool test;
        const char* alternative;
        bool mail;     // a mail (sent or queued)
        bool xml;
    };
    // Dispatch value 2 stops the mail in a direct run (second row) but not in a queued one (third
    // row). In a test run the alternative address decides: the fifth row mails although the
    // definition does not ask for it, the sixth has no address and mails nothing. None of the test
    // rows creates XML.
    const Case cases[] = {
        {true, false, 1, false, "", true, true},
        {true, false, 2, false, "", false, true},
        {true, true, 2, false, "", true, true},
        {false, true, 1, false, "", false, true},
        {false, false, 1, true, "test@example.org", true, false},
        {true, false, 1, true, "", false, false},
        {true, true, 1, true, " test@example.org ", true, false},
    };
    const QString ablage = Folder(QStringLiteral("ablage"));
    const QString testOrdner = Folder(QStringLiteral("test"));
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row++);
        // Each row gets a new module and a new window, so flags and counters of the row before
        // cannot leak in. MailKunde() stores its application only on the first call of the suite
        // and returns the same id after that.
        auto d = Definitionen(MailKunde());
        SetDefinition(*d, 5, {{"Ausgabe_Pfad", ablage}, {"IstEmailVerand", c.verand ? -1 : 0},
                              {"IstEmailAnhangPasswortschutz", 0}, {"IstXML_Erzeugung", -1}});
        SetAntrag("IstPolicenversandPerEmail", c.versand);
        d->IstTest = c.test;
        d->AlternativePath = testOrdner;
        d->alternativeEmail = QString::fromUtf8(c.alternative);
        MemTable& q = dm_start->mt_erzeugte_dokumente;
        // A queued run writes its mail data into the current row of this shared table, so the
        // table is emptied first and, for temp rows, a new row is left open for CreateDocument to
        // fill.
        q.emptyTable();
        if (c.temp)
            q.append();
        // Cleared after the setup, so that the PrepareEmail calls counted below come from this
        // CreateDocument alone.
        ClearCalls();
        QString created;
        ASSERT_TRUE(d->CreateDocument(5, created, c.temp)) << d->ErrMsg.toStdString() << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(window->xmlCalls, c.xml ? 1 : 0);
        // A test run puts the document into AlternativePath and leaves the definition's own folder
        // alone.
        EXPECT_TRUE(created.startsWith(c.test ? testOrdner : ablage)) << created.toStdString();
        if (c.temp) {
            EXPECT_EQ(q[QStringLiteral("Email_Versand")].asBoolean(), c.mail);
            const QString anhang = q[QStringLiteral("Email_Anhang")].asString();
            // Without a mail no copy may exist; an empty path also counts as not existing here.
            EXPECT_EQ(QFileInfo::exists(anhang), c.mail) << anhang.toStdString();   // stays for the dispatch
            // The last row passes the address with a blank on both sides, and the queued recipient
            // must come out trimmed.
            if (c.mail && c.test)
                EXPECT_EQ(q[QStringLiteral("Email_Empfaenger")].asString(), QStringLiteral("test@example.org"));
            // The row was never posted. Cancelling drops it after its fields have been read, so
            // the next case starts without a pending edit.
            q.cancel();
            EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());
        } else {
            EXPECT_EQ(Calls(QStringLiteral("PrepareEmail")).size(), c.mail ? 1 : 0);
            if (c.mail && c.test)
                EXPECT_EQ(MailRecipients(), QStringList{QStringLiteral("test@example.org")});
            // The mailed copy is gone after sending.
            EXPECT_TRUE(Files(Tdm_dokument_report::WorkDir() + QStringLiteral("/email/") + d->RunKennung()).isEmpty());
        }
        window->xmlCalls = 0;
    }
}

TEST_F(CreateDocument, ProtectedCopyNeedsItsPassword)
{
    const QString ablage = Folder(QStringLiteral("ablage"));
    struct Case {
        // A variant, so that a null kind can be tried apart from the kind 0.
        QVariant kind;
        QVariant geburtsdatum;
        bool made;
        QString password;
        QString reason;   // of a refusal
    };
    // Kind 1 builds the password from the applicant's birth date as day, month and four-digit
    // year: 5 March 1980 gives 05031980. Without a birth date there is nothing to build it from,
    // and the call has to refuse.
    const QList<Case> cases{
        {1, QVariant(EncodeDate(1980, 3, 5)), true, QStringLiteral("05031980"), QString()},
        {1, QVariant(), false, QString(), QStringLiteral("Das Geburtsdatum des Antragstellers fehlt")},
        // Protection without a kind: said so, not a missing postcode.
        {0, QVariant(EncodeDate(1980, 3, 5)), false, QString(), QStringLiteral("keine Passwortart gewählt")},
        {QVariant(), QVariant(EncodeDate(1980, 3, 5)), false, QString(), QStringLiteral("keine Passwortart gewählt")},
    };
    for (const Case& c : cases) {
        auto d = Definitionen(MailKunde());
        SetDefinition(*d, 5, {{"Ausgabe_Pfad", ablage}, {"IstEmailAnhangPasswortschutz", -1},
                              {"EmailAnhangPasswortschutzTyp", c.kind}});
        SetAntrag("geburtsdatum", c.geburtsdatum);
        MemTable& q = dm_start->mt_erzeugte_dokumente;
        q.emptyTable();
        q.append();
        ClearCalls();
        QString created;
        EXPECT_EQ(d->CreateDocument(5, created, true), c.made) << d->ErrMsg.toStdString();
        const QString anhang = q[QStringLiteral("Email_Anhang")].asString();
        // A refused copy must not leave a row marked for dispatch, as that row would have no
        // attachment.
        EXPECT_EQ(q[QStringLiteral("Email_Versand")].asBoolean(), c.made);
        if (c.made) {
            QPDF pdf;
            // qpdf throws on a wrong password, so getting past this line proves the password. The
            // encryption check after it is still needed, because an unprotected file opens with
            // any password.
            pdf.processFile(anhang.toLocal8Bit().constData(), c.password.toLatin1().constData());
            EXPECT_TRUE(pdf.isEncrypted());
            // The permission flags in the file must also deny extraction to a reader who has the
            // password.
            EXPECT_FALSE(pdf.allowExtractAll());
            // The name is the application's own within this run.
            EXPECT_TRUE(QFileInfo(anhang).fileName().endsWith(QStringLiteral("_%1.pdf").arg(MailKunde()))) << anhang.toStdString();
        } else {
            EXPECT_TRUE(anhang.isEmpty());
            EXPECT_TRUE(d->ErrMsg.contains(c.reason)) << d->ErrMsg.toStdString();
            EXPECT_FALSE(d->ErrMsg.contains(QStringLiteral("PLZ"))) << d->ErrMsg.toStdString();
            EXPECT_TRUE(QFileInfo::exists(created));   // the document itself is made
        }
        q.cancel();
    }
}

TEST_F(CreateDocument, MailedCopiesOfOneRunNeverShareAName)
{
    auto d = Definitionen();
    SetDefinition(*d, 5, {{"Ausgabe_Pfad", Folder(QStringLiteral("ablage"))}, {"IstEmailAnhangPasswortschutz", 0}});
    MemTable& q = dm_start->mt_erzeugte_dokumente;
    q.emptyTable();
    QStringList anhaenge;
    // Contract 1003 comes twice, so a name made from the contract id alone would collide on the
    // third pass and the set below would hold two names instead of three.
    for (qint64 id : {1003, 1070, 1003}) {
        ASSERT_TRUE(d->LoadAntrag(id, mtKX24));
        q.append();
        QString created;
        ASSERT_TRUE(d->CreateDocument(5, created, true)) << d->ErrMsg.toStdString();
        anhaenge << q[QStringLiteral("Email_Anhang")].asString();
        // Posting keeps the row, so the entries pile up as in a mass run while the copies of
        // earlier passes have to stay on disk.
        q.post();
    }
    EXPECT_EQ(QSet<QString>(anhaenge.begin(), anhaenge.end()).size(), 3);
    for (const QString& a : anhaenge)
        EXPECT_TRUE(QFileInfo::exists(a)) << a.toStdString();
}

TEST_F(CreateDocument, LoadAntragUsesAModuleOfItsOwn)
{
    auto d = Definitionen(1003);
    // Remembered to show later that loading contract 1070 leaves the window's contract 1003
    // untouched.
    const QString before = window->dm.q_antrag[QStringLiteral("name")].asString();
    const QString ablage = Folder(QStringLiteral("ablage"));
    SetDefinition(*d, 2, {{"Ausgabe_Pfad", ablage}, {"Ausgabe_Dateiname", QStringLiteral("Police_[name]")}});
    ASSERT_TRUE(d->LoadAntrag(1070, mtKX24)) << d->ErrMsg.toStdString();
    QString created;
    ASSERT_TRUE(d->CreateDocument(2, created, true)) << d->ErrMsg.toStdString();
    EXPECT_EQ(QFileInfo(created).fileName(), QStringLiteral("Police_Hoffmann.pdf"));
    EXPECT_TRUE(PdfText(created).contains(QStringLiteral("48143 Münster"))) << PdfText(created).toStdString();
    EXPECT_EQ(window->dm.q_antrag[QStringLiteral("name")].asString(), before);   // the window's application stays
    // A failed load is reported and nothing is printed for it (not the previous one either).
    AddFault(QStringLiteral("GetAntrag"), 1, QStringLiteral("error"), QStringLiteral("Datenbank weg"));
    EXPECT_FALSE(d->LoadAntrag(1090, mtKX24));
    EXPECT_FALSE(d->ErrMsg.isEmpty());
    // created still holds the path of the Hoffmann document, which would make the emptiness check
    // below fail for the wrong reason.
    created.clear();
    // The window still holds a usable application here. After a failed load CreateDocument must
    // not fall back on it, nor on contract 1070 loaded before.
    EXPECT_FALSE(d->CreateDocument(2, created, true));
    EXPECT_TRUE(created.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(ablage + QStringLiteral("/Police_Schäfer.pdf")));
    // An unknown product loads nothing and prints nothing.
    EXPECT_FALSE(d->LoadAntrag(1003, 7));
    EXPECT_FALSE(d->CreateDocument(2, created, true));
    // Binding a report directly has no return value to signal the missing application, so it has
    // to throw.
    EXPECT_THROW({ Tdm_dokument_report r; d->InitReport(r); }, std::exception);
}

TEST_F(CreateDocument, GroupingDatasetOnlyWhenSet)
{
    auto d = Definitionen();
    SetDefinition(*d, 7, {{"Ausgabe_Pfad", Folder(QStringLiteral("ablage"))}});
    QString created;
    // Drops the calls made during setup, so that a GetAuswertung seen below can only come from
    // producing the document.
    ClearCalls();
    ASSERT_TRUE(d->CreateDocument(7, created, false)) << d->ErrMsg.toStdString();
    EXPECT_TRUE(Calls(QStringLiteral("GetAuswertung")).isEmpty());   // no sample in a produced document
    EXPECT_FALSE(PdfText(created).contains(QStringLiteral("Sonnenschein")));
    // A grouped run's table is printed.
    MemTable gruppe;
    gruppe.setFieldDefs({{QStringLiteral("MitgliedsNr_Gesamt"), FieldType::String, 50},
                         {QStringLiteral("Name"), FieldType::String, 50},
                         {QStringLiteral("Vorname"), FieldType::String, 50},
                         {QStringLiteral("Makler_Name"), FieldType::String, 50}});
    gruppe.open();
    // The values follow the order of the field definitions above. The table has to be open before
    // a row can be added.
    gruppe.appendRowRaw({QStringLiteral("KX1"), QStringLiteral("Gruppenkunde"), QStringLiteral("Anna"), QStringLiteral("Maklerbüro Sonnenschein")});
    // The module is given only the address, so gruppe must stay alive for as long as documents are
    // produced with it.
    d->GroupingDataset = &gruppe;
    ASSERT_TRUE(d->CreateDocument(7, created, false));
    EXPECT_TRUE(PdfText(created).contains(QStringLiteral("Gruppenkunde")));
}

}  // namespace

namespace {

TEST_F(CreateDocument, AFailingMailIsNoSuccess)
{
    const QString ablage = Folder(QStringLiteral("ablage"));
    // Both server calls are broken in both ways, with an error answer and with a dropped call,
    // which makes four runs. In each one CreateDocument must return false with a message although
    // the PDF was made.
    for (const char* method : {"PrepareEmail", "PrepareAttachment"}) {
        for (const char* action : {"error", "drop"}) {
            SCOPED_TRACE(std::string(method) + " " + action);
            auto d = Definitionen(MailKunde());
            SetDefinition(*d, 5, {{"Ausgabe_Pfad", ablage}, {"IstEmailAnhangPasswortschutz", 0}});
            SetAntrag("IstPolicenversandPerEmail", 1);
            AddFault(QLatin1String(method), 1, QLatin1String(action), QStringLiteral("Mailserver weg"));
            QString created;
            EXPECT_FALSE(d->CreateDocument(5, created, false));
            EXPECT_FALSE(d->ErrMsg.isEmpty());
            EXPECT_TRUE(QFileInfo::exists(created));   // the document itself is there
            // A fault that was not used up would otherwise hit the next combination and blur which
            // call failed.
            ClearFaults();
        }
    }
    // The server cannot resolve the mail: the error reaches the caller.
    auto d = Definitionen(MailKunde());
    SetDefinition(*d, 5, {{"Ausgabe_Pfad", ablage}, {"IstEmailAnhangPasswortschutz", 0}});
    SetAntrag("IstPolicenversandPerEmail", 1);
    AddFault(QStringLiteral("GetEmail"), 1, QStringLiteral("error"), QStringLiteral("Datenbank weg"));
    QString created;
    // Unlike the faults in the loop, a failing GetEmail is not turned into a false result; a
    // caller has to be ready for the exception.
    EXPECT_THROW(d->CreateDocument(5, created, false), std::exception);
    // The mailed copy must be removed even when the exception leaves CreateDocument halfway.
    EXPECT_TRUE(Files(Tdm_dokument_report::WorkDir() + QStringLiteral("/email/") + d->RunKennung()).isEmpty());
}

}  // namespace

namespace {

// Each product's data module binds its own tables; the accident one its four more.
TEST_F(CreateDocument, EachProductPrintsItsApplicant)
{
    struct Case {
        int modul;
        qint64 antrag;
        const char* text;
    };
    const QString ablage = Folder(QStringLiteral("ablage"));
    for (const Case& c : {Case{mtRN24, 1000, "Erika Muster"}, Case{mtKX24, 1070, "48143 Münster"}, Case{mtWD24, 1004, "Fischer"}}) {
        // With id 0 the window stays without a contract, so whatever the PDF shows must come from
        // LoadAntrag below.
        auto d = Definitionen(0);
        SetDefinition(*d, 4, {{"Ausgabe_Pfad", ablage}, {"IstEmailVerand", 0}});
        ASSERT_TRUE(d->LoadAntrag(c.antrag, c.modul)) << d->ErrMsg.toStdString();
        // This report serves only to look at the bound tables; CreateDocument is called separately
        // and is not given it.
        Tdm_dokument_report r;
        d->InitReport(r);
        // The compensation table may be bound for mtRN24 alone; for the other two products the
        // lookup has to give null.
        EXPECT_EQ(r.report.dataSets().table(rds::EntschaedigungsLeistungen) != nullptr, c.modul == mtRN24);
        // Compares addresses: the broker data is the one table in dm_start, shared by all three
        // products and not a copy.
        EXPECT_EQ(r.report.dataSets().table(rds::Makler), &dm_start->Maklerdaten);
        QString created;
        ASSERT_TRUE(d->CreateDocument(4, created, true)) << d->ErrMsg.toStdString();
        EXPECT_TRUE(PdfText(created).contains(QString::fromUtf8(c.text))) << PdfText(created).toStdString();
    }
}

}  // namespace
