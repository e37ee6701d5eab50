// The definitions and folders: load, save as delta lists, reload, new and copied
// definitions, folder rules and the change flag.
#include "dokument_fixture.h"

#include "platform/rest/wirecodec.h"

using namespace zl24;
using namespace zl24::test;

namespace {

// Each test loads a module, changes rows in its in-memory tables and then looks at the result from
// outside: at the calls the test server received, at the module's own tables after a save, or at a
// second module loaded afresh, which shows what the server has kept.
class Definitionen : public DokumentTest {
protected:
    // The tests save onto the server: each starts from the demo's definitions.
    void SetUp() override
    {
        // The server is launched before the base SetUp runs, so the base class already works
        // against this test's own server.
        LaunchServer(TestServer::Options::Demo());
        mailKundeID = 0;
        DokumentTest::SetUp();
    }
    std::unique_ptr<Tdm_dokument_definitionen> Load()
    {
        auto d = std::make_unique<Tdm_dokument_definitionen>();
        d->GetDokumentDefinitionen(-1);
        // Set by hand, and only after the load: until Loaded is true the module does not mark
        // changes, so loading itself leaves DataChanged() false.
        d->Loaded = true;
        return d;
    }
    // The names of the delta lists of the nth save and their row states.
    std::string SentLists(int index = 0)
    {
        // The first argument of the call carries the delta lists. If it cannot be decoded, the
        // text "keine Liste" comes back and the comparison fails with a readable result.
        const QJsonValue deltas = Args(QStringLiteral("UpdateDokumentDefinitionen"), index).at(0);
        QStringList out;
        const auto list = wire::DecodeDeltaList(deltas);
        if (!list)
            return "keine Liste";
        for (const wire::DeltaTable& t : *list) {
            QStringList states;
            for (const ChangeEntry& c : t.changes)
                states << QString::number(int(c.status));
            // The states are sorted as text, so the order in which a test changed its rows does
            // not matter. The order of the tables stays as sent, so a comparison checks that too.
            states.sort();
            // One inserted, one modified and one deleted definition with no folder change give
            // "Dokumente:1,2,3 Dokument_Gruppe:". A table that was sent without changes keeps its
            // name and has nothing after the colon.
            out << t.name + u':' + states.join(u',');
        }
        return out.join(u' ').toStdString();
    }
    static QByteArray TemplateFile()
    {
        return ReadBytes(QStringLiteral(ZL24_SOURCE_DIR "/data/server/vorlagen/Vertragsdokument.fr3"));
    }
};

TEST_F(Definitionen, LoadGivesTheServerRowsWithoutChanges)
{
    auto d = Load();
    // Definitions and emails have a lower bound, so further demo rows do not break the test;
    // folders and modules must match exactly.
    EXPECT_GE(d->q_dokument.recordCount(), 8);
    EXPECT_EQ(d->q_dokument_gruppe.recordCount(), 5);
    EXPECT_EQ(d->q_module.recordCount(), 4);
    EXPECT_GE(d->q_emails.recordCount(), 7);
    EXPECT_FALSE(d->HasChanges());
    // This has to come before the locate() calls below: once Loaded is true, merely moving in
    // q_dokument can raise this flag.
    EXPECT_FALSE(d->DataChanged());
    ASSERT_TRUE(d->q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), 2));
    EXPECT_EQ(d->q_dokument[QStringLiteral("Vorlage")].asBytes(), TemplateFile());
    ASSERT_TRUE(d->q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), 8));
    EXPECT_TRUE(d->q_dokument[QStringLiteral("Vorlage")].isNull());
    // One product: its own and those of all products.
    Tdm_dokument_definitionen kx;
    kx.GetDokumentDefinitionen(mtKX24);
    for (kx.q_dokument.first(); !kx.q_dokument.eof(); kx.q_dokument.next())
        EXPECT_TRUE(QList<int>({1, -1}).contains(kx.q_dokument[QStringLiteral("Modul_ID")].asInteger()));
    EXPECT_EQ(d->q_passwortschutzTyp.recordCount(), 2);
    EXPECT_EQ(d->q_passwortschutzTyp.lookup(QStringLiteral("ID"), 1, QStringLiteral("Typ")).toString(),
              QStringLiteral("Geburtsdatum des Antragstellers"));
    EXPECT_EQ(d->q_passwortschutzTyp.lookup(QStringLiteral("ID"), 2, QStringLiteral("Typ")).toString(), QStringLiteral("PLZ des Maklers"));
}

TEST_F(Definitionen, EditInsertDeleteSaveReloadEachChangeOnce)
{
    auto d = Load();
    ASSERT_TRUE(d->q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), 4));
    d->q_dokument.edit();
    d->q_dokument[QStringLiteral("Bezeichnung")].setAsString(QStringLiteral("Anschreiben geändert"));
    d->q_dokument.post();
    // AddDokument() puts the new definition into the current folder row, so folder 4 is selected
    // first; the key 4 is checked again after the save.
    ASSERT_TRUE(d->q_dokument_gruppe.locate(QStringLiteral("Dokument_Gruppe_ID"), 4));
    d->AddDokument();
    ASSERT_TRUE(d->q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), 8));
    d->q_dokument.deleteRecord();
    EXPECT_TRUE(d->DataChanged());

    // Drops the calls made by Load(), so that the counts and index 0 in SentLists() refer to the
    // save alone.
    ClearCalls();
    d->UpdateDokumentDefinitionen();
    EXPECT_FALSE(d->DataChanged());
    ASSERT_EQ(Calls(QStringLiteral("UpdateDokumentDefinitionen")).size(), 1);
    // Definitions first, then folders; only the changed rows.
    // (row states: 1 inserted, 2 modified, 3 deleted)
    EXPECT_EQ(SentLists(), "Dokumente:1,2,3 Dokument_Gruppe:");
    EXPECT_FALSE(d->HasChanges());

    // The lists hold the server's keys now; a second save sends nothing.
    ASSERT_TRUE(d->q_dokument.locate(QStringLiteral("Bezeichnung"), QStringLiteral("[Vertragsdokumen]")));
    // The new row had a null key until the save. A key above 8 also shows that the key of the
    // deleted definition 8 was not given out again.
    EXPECT_GT(d->q_dokument[QStringLiteral("Dokument_Definition_ID")].asInteger(), 8);
    EXPECT_EQ(d->q_dokument[QStringLiteral("Dokument_Gruppe_ID")].asInteger(), 4);
    d->UpdateDokumentDefinitionen();
    EXPECT_EQ(Calls(QStringLiteral("UpdateDokumentDefinitionen")).size(), 1);

    auto again = Load();
    EXPECT_FALSE(again->q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), 8));
    // The rows are counted instead of located, because locate() would be content with the first
    // match and hide a second copy.
    int neue = 0;
    for (again->q_dokument.first(); !again->q_dokument.eof(); again->q_dokument.next())
        neue += again->q_dokument[QStringLiteral("Bezeichnung")].asString() == QStringLiteral("[Vertragsdokumen]");
    EXPECT_EQ(neue, 1);
    ASSERT_TRUE(again->q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), 4));
    EXPECT_EQ(again->q_dokument[QStringLiteral("Bezeichnung")].asString(), QStringLiteral("Anschreiben geändert"));
    // Only Bezeichnung was edited in this row, so saving it must leave the template column as it
    // was.
    EXPECT_EQ(again->q_dokument[QStringLiteral("Vorlage")].asBytes(), TemplateFile());   // byte for byte
}

TEST_F(Definitionen, SaveErrorKeepsTheEdits)
{
    for (const char* action : {"error", "drop"}) {
        auto d = Load();
        d->AddDokument();
        AddFault(QStringLiteral("UpdateDokumentDefinitionen"), 1, QLatin1String(action), QStringLiteral("Datenbank weg"));
        EXPECT_THROW(d->UpdateDokumentDefinitionen(), std::exception) << action;
        // Both flags have to survive the failure, or the edits would look saved although the
        // server does not have them.
        EXPECT_TRUE(d->DataChanged());
        EXPECT_TRUE(d->HasChanges());
        ClearFaults();
        // The retry uses the same module without a reload, so the insert sent now is the one kept
        // from the failed attempt.
        d->UpdateDokumentDefinitionen();
        EXPECT_FALSE(d->HasChanges());
    }
}

TEST_F(Definitionen, SaveWhoseAnswerIsLostIsNeverSentTwice)
{
    // The connection breaks before the server acts (drop) or after (dropanswer): the
    // server's list tells which, so each change arrives exactly once.
    const QString file = QStringLiteral("Geaendert_[yyyy]");
    for (const char* change : {"insert", "modify", "delete"})
        for (const char* action : {"drop", "dropanswer"}) {
            SCOPED_TRACE(std::string(change) + " " + action);
            // All six runs share one server and leave rows behind, so each gets its own name, such
            // as "Verlust insert drop", and counts only its own rows.
            const QString name = QStringLiteral("Verlust %1 %2").arg(QLatin1String(change), QLatin1String(action));
            auto d = Load();
            MemTable& t = d->q_dokument;
            auto add = [&] {
                d->AddDokument();
                // AddDokument() leaves the new row current, so this edit renames that row.
                t.edit();
                t[QStringLiteral("Bezeichnung")].setAsString(name);
                t.post();
            };
            // A change or deletion needs a row the server already knows. It is saved without a
            // fault first, then located again because a save also reloads the tables.
            if (QLatin1String(change) != QLatin1String("insert")) {
                add();
                d->UpdateDokumentDefinitionen();
                ASSERT_TRUE(t.locate(QStringLiteral("Bezeichnung"), name));
            }
            if (QLatin1String(change) == QLatin1String("insert")) {
                add();
            } else if (QLatin1String(change) == QLatin1String("modify")) {
                t.edit();
                t[QStringLiteral("Ausgabe_Dateiname")].setAsString(file);
                t.post();
            } else {
                t.deleteRecord();
            }
            // Comes after the preparing save, so the count below covers only the calls made under
            // the fault.
            ClearCalls();
            AddFault(QStringLiteral("UpdateDokumentDefinitionen"), 1, QLatin1String(action));
            // With dropanswer the change has reached the server, so the save must find that out
            // and end without an exception. With drop nothing has arrived, so it throws and keeps
            // the change for the next attempt.
            const bool lostAnswer = QLatin1String(action) == QLatin1String("dropanswer");
            if (lostAnswer)
                EXPECT_NO_THROW(d->UpdateDokumentDefinitionen());
            else
                EXPECT_THROW(d->UpdateDokumentDefinitionen(), std::exception);
            ClearFaults();
            if (d->HasChanges())
                d->UpdateDokumentDefinitionen();
            EXPECT_FALSE(d->HasChanges());
            // After dropanswer the single call was enough. After drop the broken call counts as
            // well, which makes two with the retry.
            EXPECT_EQ(Calls(QStringLiteral("UpdateDokumentDefinitionen")).size(), lostAnswer ? 1 : 2);

            auto again = Load();
            int named = 0;
            for (again->q_dokument.first(); !again->q_dokument.eof(); again->q_dokument.next())
                if (again->q_dokument[QStringLiteral("Bezeichnung")].asString() == name) {
                    ++named;
                    if (QLatin1String(change) == QLatin1String("modify")) {
                        EXPECT_EQ(again->q_dokument[QStringLiteral("Ausgabe_Dateiname")].asString(), file);
                    }
                }
            // A change sent twice would show up here as 2 for an insert; a lost one would give 0.
            // A deleted row must be gone.
            EXPECT_EQ(named, QLatin1String(change) == QLatin1String("delete") ? 0 : 1);
        }
}

TEST_F(Definitionen, SavedChangesStayOnceWhenTheReloadFails)
{
    auto d = Load();
    d->AddDokument();
    ClearCalls();
    // Set after Load(), so the fault meets the reload inside the save: the update itself has gone
    // through by then, yet the save as a whole throws.
    AddFault(QStringLiteral("GetDokumentDefinitionen"), 1, QStringLiteral("error"), QStringLiteral("Datenbank weg"));
    EXPECT_THROW(d->UpdateDokumentDefinitionen(), std::exception);
    EXPECT_EQ(d->q_dokument[QStringLiteral("Bezeichnung")].asString(), QStringLiteral("[Vertragsdokumen]"));
    // The flag stays up although the server has the row, because the tables still show the state
    // before the reload and another save is needed to bring in the server's keys.
    EXPECT_TRUE(d->DataChanged());
    ClearFaults();
    d->UpdateDokumentDefinitionen();   // loads only
    // Still one update call: sending the insert again would create the definition a second time.
    EXPECT_EQ(Calls(QStringLiteral("UpdateDokumentDefinitionen")).size(), 1);
    EXPECT_FALSE(d->DataChanged());
    EXPECT_GT(d->q_dokument[QStringLiteral("Dokument_Definition_ID")].asInteger(), 0);
}

TEST_F(Definitionen, NewAndCopiedDefinitions)
{
    auto d = Load();
    ASSERT_TRUE(d->q_dokument_gruppe.locate(QStringLiteral("Dokument_Gruppe_ID"), 3));
    d->AddDokument();
    MemTable& t = d->q_dokument;
    struct Expect {
        const char* field;
        QVariant value;
    };
    // An empty QVariant means null here. The key stays null until the server assigns one, and
    // IstEmailVerand starts as null while the XML and PDF flags start as 0. The folder 3 comes
    // from the folder row selected above.
    for (const Expect& e : {Expect{"Bezeichnung", QStringLiteral("[Vertragsdokumen]")},
                            Expect{"Ausgabe_Dateiname", QStringLiteral("Dokument_[yyyy]_[mm]_[dd]")},
                            Expect{"Modul_ID", qint64(-1)}, Expect{"IstXML_Erzeugung", qint64(0)},
                            Expect{"IstPDF_Speichern", qint64(0)}, Expect{"Dokument_Gruppe_ID", qint64(3)},
                            Expect{"Dokument_Definition_ID", QVariant()}, Expect{"Vorlage", QVariant()},
                            Expect{"IstEmailVerand", QVariant()}})
        EXPECT_EQ(t[QLatin1String(e.field)].value(), e.value) << e.field;

    ASSERT_TRUE(t.locate(QStringLiteral("Dokument_Definition_ID"), 1));
    d->CopyDokument();
    EXPECT_EQ(t[QStringLiteral("Bezeichnung")].asString(), QStringLiteral("Police Unfall (Kopie)"));
    // CopyDokument() leaves the copy current. Key and TS belong to the stored row and are not
    // carried over, so the copy is saved as a new definition.
    EXPECT_TRUE(t[QStringLiteral("Dokument_Definition_ID")].isNull());
    EXPECT_TRUE(t[QStringLiteral("TS")].isNull());
    EXPECT_EQ(t[QStringLiteral("Vorlage")].asBytes(), TemplateFile());
    // The original is looked up by key 1 while t stands on the copy; the copy's key is null, so
    // the lookup cannot compare it with itself.
    for (const char* f : {"Ausgabe_Dateiname", "Ausgabe_Pfad", "Modul_ID", "IstXML_Erzeugung", "IstEmailVerand",
                          "EMail_Definition_ID", "IstEmailAnhangPasswortschutz", "EmailAnhangPasswortschutzTyp",
                          "Dokument_Gruppe_ID"})
        EXPECT_EQ(t[QLatin1String(f)].value(), t.lookup(QStringLiteral("Dokument_Definition_ID"), 1, QLatin1String(f))) << f;
    d->UpdateDokumentDefinitionen();
    ASSERT_TRUE(t.locate(QStringLiteral("Bezeichnung"), QStringLiteral("Police Unfall (Kopie)")));
    EXPECT_GT(t[QStringLiteral("Dokument_Definition_ID")].asInteger(), 0);
    EXPECT_EQ(t[QStringLiteral("Vorlage")].asBytes(), TemplateFile());
}

TEST_F(Definitionen, FolderRules)
{
    auto d = Load();
    MemTable& g = d->q_dokument_gruppe;
    // A folder that holds definitions or folders stays.
    ASSERT_TRUE(g.locate(QStringLiteral("Dokument_Gruppe_ID"), 1));
    // The refusal has to leave the table alone, so the result, the message and the count of 5 are
    // all checked.
    EXPECT_FALSE(d->DeleteCurrentFolder());
    EXPECT_EQ(messages.lastText(), QStringLiteral("Der Ordner enthält noch Dokumente oder Ordner und kann nicht gelöscht werden!"));
    EXPECT_EQ(g.recordCount(), 5);

    // A new folder has a provisional key; a definition and a folder in it get the server's.
    ASSERT_TRUE(g.locate(QStringLiteral("Dokument_Gruppe_ID"), 4));
    g.append();
    g[QStringLiteral("Parent_ID")].setAsInteger(4);
    g[QStringLiteral("Bezeichnung")].setAsString(QStringLiteral("Neu"));
    g.post();
    // post() has given the folder a negative key, which cannot collide with the server's positive
    // ones. Rows that refer to the folder carry this value until the save.
    const qint64 provisional = g[QStringLiteral("Dokument_Gruppe_ID")].asLargeInt();
    EXPECT_LT(provisional, 0);
    EXPECT_EQ(g[QStringLiteral("icon")].asInteger(), 0);
    // With the new folder current the filter shows no definitions; the one added next lands in
    // that folder and so passes the filter.
    d->FilterOnCurrentFolder();
    EXPECT_EQ(d->q_dokument.recordCount(), 0);
    d->AddDokument();
    EXPECT_EQ(d->q_dokument.recordCount(), 1);
    d->q_dokument.edit();
    d->q_dokument[QStringLiteral("Bezeichnung")].setAsString(QStringLiteral("Im neuen Ordner"));
    d->q_dokument.post();
    g.append();
    g[QStringLiteral("Parent_ID")].setAsInteger(provisional);
    g[QStringLiteral("Bezeichnung")].setAsString(QStringLiteral("Kind"));
    g.post();
    // The save has to replace the provisional key in three places: in the folder itself, in the
    // Parent_ID of "Kind" and in the definition's Dokument_Gruppe_ID. Otherwise the last two would
    // point to a folder that does not exist.
    d->UpdateDokumentDefinitionen();
    ASSERT_TRUE(g.locate(QStringLiteral("Bezeichnung"), QStringLiteral("Neu")));
    const qint64 key = g[QStringLiteral("Dokument_Gruppe_ID")].asLargeInt();
    EXPECT_GT(key, 5);
    ASSERT_TRUE(g.locate(QStringLiteral("Bezeichnung"), QStringLiteral("Kind")));
    EXPECT_EQ(g[QStringLiteral("Parent_ID")].asLargeInt(), key);
    // The filter still limits q_dokument to one folder, so it is lifted before the search.
    d->q_dokument.setFiltered(false);
    ASSERT_TRUE(d->q_dokument.locate(QStringLiteral("Bezeichnung"), QStringLiteral("Im neuen Ordner")));
    EXPECT_EQ(d->q_dokument[QStringLiteral("Dokument_Gruppe_ID")].asLargeInt(), key);

    // An empty folder goes; the last folder stays, with one message (none when silent).
    ASSERT_TRUE(g.locate(QStringLiteral("Bezeichnung"), QStringLiteral("Kind")));
    EXPECT_TRUE(d->DeleteCurrentFolder());
    EXPECT_FALSE(g.locate(QStringLiteral("Bezeichnung"), QStringLiteral("Kind")));
    MemTable& only = d->q_dokument_gruppe;
    // Deleting straight from the table goes around the checks of DeleteCurrentFolder(), so folders
    // that still hold definitions go too, until one is left.
    while (only.recordCount() > 1) {
        only.last();
        only.deleteRecord();
    }
    messages.clear();
    EXPECT_FALSE(d->DeleteCurrentFolder());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Es muss mindestens ein Ordner übrig bleiben!")});
    // Silence suppresses only the message: the folder is still refused, and the count of messages
    // stays at 1.
    d->Silence = true;
    EXPECT_FALSE(d->DeleteCurrentFolder());
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(only.recordCount(), 1);
}

TEST_F(Definitionen, MovingADefinitionOnlyOntoAFolder)
{
    auto d = Load();
    d->q_dokument_gruppe.locate(QStringLiteral("Dokument_Gruppe_ID"), 2);
    d->FilterOnCurrentFolder();
    const int before = d->q_dokument.recordCount();
    // Neither 0 nor -3 is the key of a folder here, so the definition has to stay in folder 2.
    for (qint64 key : {0, -3})
        EXPECT_FALSE(d->MoveDokumentToFolder(1, key));
    EXPECT_EQ(d->q_dokument.lookup(QStringLiteral("Dokument_Definition_ID"), 1, QStringLiteral("Dokument_Gruppe_ID")).toLongLong(), 2);
    EXPECT_TRUE(d->MoveDokumentToFolder(1, 4));
    // The move must not lift the filter. Definition 1 now belongs to folder 4 and drops out of the
    // view of folder 2, hence one row fewer.
    EXPECT_TRUE(d->q_dokument.filtered());
    EXPECT_EQ(d->q_dokument.recordCount(), before - 1);
    d->UpdateDokumentDefinitionen();
    // Under the filter for folder 2 the moved definition would not be found.
    d->q_dokument.setFiltered(false);
    EXPECT_EQ(d->q_dokument.lookup(QStringLiteral("Dokument_Definition_ID"), 1, QStringLiteral("Dokument_Gruppe_ID")).toLongLong(), 4);
}

TEST_F(Definitionen, ChangeFlagOnlyAfterLoadingAndTheViewerHearsTheProperty)
{
    struct Viewer : IDokumentDefinitionen {
        QList<bool> shown;
        void ShowDataChanged(bool c) override { shown << c; }
        void ShowMessage(const QString&) override {}
        void ShowEmail() override {}
    } viewer;
    Tdm_dokument_definitionen d;
    d.Viewer = &viewer;
    d.GetDokumentDefinitionen(-1);
    d.q_dokument.next();
    EXPECT_FALSE(d.DataChanged());   // a mass run's module never marks changes
    d.Loaded = true;
    // With Loaded set, the same next() that did nothing above raises the flag. This internal
    // marking does not call the viewer; only setDataChanged() does, so the list holds exactly one
    // false at the end.
    d.q_dokument.next();
    EXPECT_TRUE(d.DataChanged());
    EXPECT_TRUE(viewer.shown.isEmpty());
    d.setDataChanged(false);
    EXPECT_EQ(viewer.shown, QList<bool>{false});
}

}  // namespace
