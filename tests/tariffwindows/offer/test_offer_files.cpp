// Offer files of the three products over their data modules: what a saved offer brings
// back, what lies beside it, a past contract start, policy mode, and the safety of the
// files (refused files leave the open application, a failed or stopped save leaves the
// old or the new pair, a second program instance waits for a save, older files and files
// of other versions open).
#include "offer_fixture.h"

#include "support/child_process.h"
#include "support/testenv.h"
#include "support/windows.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <pwd.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zl24;
using namespace zl24::test;

INSTANTIATE_TEST_SUITE_P(Produkte, OfferFilesTest, ::testing::Values(mtRN24, mtKX24, mtWD24),
                         [](const ::testing::TestParamInfo<TModulTyp>& i) {
                             return std::string(i.param == mtRN24 ? "RN24" : i.param == mtKX24 ? "KX24" : "WD24");
                         });

namespace {
QString Str(const MemTable& t, const char* f) { return t.fieldByName(QLatin1String(f)).asString(); }
QStringList FilesIn(const QString& dir)
{
    QStringList l = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    l.sort();
    return l;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Round trip

TEST_P(OfferFilesTest, SavedOfferOpensWithEveryValueAndTheSamePremium)
{
    SaveFilled();
    ASSERT_EQ(dialoge.size(), 1);
    const AngebotDialog& d = dialoge.constFirst();
    EXPECT_TRUE(d.speichern);
    EXPECT_EQ(d.ordner, Ordner());
    EXPECT_EQ(d.filter, QStringLiteral("*.") + E().antrag);
    EXPECT_EQ(d.endung, E().antrag);
    const QString vorschlag = GetParam() == mtKX24   ? QStringLiteral("Hausrat.KXA")
                              : GetParam() == mtWD24 ? QStringLiteral("Haftpflicht.WDA")
                                                     : QStringLiteral("Ölmann & Co_Unfall.RNF");
    EXPECT_EQ(d.vorschlag, vorschlag);
    // The pair and nothing else: no broker file, no temporary left.
    EXPECT_EQ(FilesIn(Ordner()), (QStringList{QStringLiteral("Angebot.") + E().antrag, QStringLiteral("Angebot.") + E().zweit}));
    // The order number was made from the broker's number before the save.
    EXPECT_FALSE(Str(product->antrag(), "Auftragsnummer").isEmpty());

    const QList<QVariantMap> antrag = Rows(product->antrag());
    const QList<QVariantMap> zweit = Rows(product->zweit());
    const double praemie = product->praemie();
    EXPECT_GT(praemie, 0);
    ASSERT_EQ(zweit.size(), GetParam() == mtRN24 ? 6 : 1);

    product->neu();
    Put(product->antrag(), {{"name", QStringLiteral("Anderer")}});
    dialoge.clear();
    ClearCalls();
    ASSERT_TRUE(product->lade(Datei(E().antrag)));
    EXPECT_TRUE(dialoge.isEmpty());   // a given name needs no dialog
    // The rows are copied with the rules held back: no zone or address requests, only
    // the rates of the offer's tariff.
    for (const QJsonValue& c : Calls())
        EXPECT_EQ(c.toObject().value(QStringLiteral("method")).toString(), QStringLiteral("GetPraemien"));
    EXPECT_EQ(Rows(product->antrag()), antrag);
    EXPECT_EQ(Rows(product->zweit()), zweit);
    EXPECT_EQ(product->praemie(), praemie);
    EXPECT_EQ(Str(product->antrag(), "name"), QStringLiteral("Müller & Söhne"));
    EXPECT_TRUE(presenter.texts().isEmpty()) << presenter.texts().join(u'|').toStdString();
    EXPECT_TRUE(product->meldungen.isEmpty());

    // Without a name the open dialog asks; cancelled, nothing happens.
    antwort.clear();
    Put(product->antrag(), {{"name", QStringLiteral("Bleibt")}});
    EXPECT_FALSE(product->lade(QStringLiteral("  ")));
    ASSERT_EQ(dialoge.size(), 1);
    EXPECT_FALSE(dialoge.constFirst().speichern);
    EXPECT_EQ(dialoge.constFirst().filter, QStringLiteral("*.") + E().antrag);
    EXPECT_EQ(Str(product->antrag(), "name"), QStringLiteral("Bleibt"));
}

TEST_P(OfferFilesTest, MissingSecondOrBrokerFileIsSkippedWithoutMessage)
{
    SaveFilled();
    const QList<QVariantMap> makler = Rows(module->Maklerdaten);
    const QList<QVariantMap> zweit = Rows(product->zweit());
    ASSERT_TRUE(QFile::remove(Datei(E().zweit)));
    ASSERT_TRUE(product->lade(Datei(E().antrag)));
    EXPECT_EQ(Str(product->antrag(), "name"), QStringLiteral("Müller & Söhne"));
    // The second table stays as the new application left it.
    EXPECT_EQ(product->zweit().recordCount(), 1);
    EXPECT_NE(Rows(product->zweit()), zweit);
    EXPECT_EQ(Rows(module->Maklerdaten), makler);
    EXPECT_TRUE(presenter.texts().isEmpty()) << presenter.texts().join(u'|').toStdString();
}

TEST_P(OfferFilesTest, BrokerFileBesideTheOfferReplacesTheBrokerAndSavingNeverWritesOne)
{
    SaveFilled();
    MemTable broker(QStringLiteral("Maklerdaten"));
    broker.setFieldDefs(module->Maklerdaten.fieldDefs());
    broker.open();
    Put(broker, {{"Typ", 1}, {"Name", QStringLiteral("Fremdmakler GmbH")}, {"VM_Nr", QStringLiteral("99999-99")}});
    // Beside the offer, its extension in lower case.
    SaveTableFile(broker, Ordner() + QStringLiteral("/Angebot.") + E().makler.toLower());

    ASSERT_TRUE(product->lade(Datei(E().antrag)));
    EXPECT_EQ(module->Maklerdaten.recordCount(), 1);
    EXPECT_EQ(Str(module->Maklerdaten, "VM_Nr"), QStringLiteral("99999-99"));
    EXPECT_EQ(Str(module->Maklerdaten, "Name"), QStringLiteral("Fremdmakler GmbH"));

    antwort = QStringLiteral("Zweites.") + E().antrag;
    ASSERT_TRUE(product->speichere());
    EXPECT_EQ(FilesIn(Ordner()), (QStringList{QStringLiteral("Angebot.") + E().antrag, QStringLiteral("Angebot.") + E().zweit,
                                              QStringLiteral("Angebot.") + E().makler.toLower(),
                                              QStringLiteral("Zweites.") + E().antrag, QStringLiteral("Zweites.") + E().zweit}));
}

TEST_P(OfferFilesTest, ContractStartYesterdayBecomesTheFirstOfNextMonthTodayStays)
{
    SaveFilled();
    struct Case {
        int tageZurueck;
        bool korrigiert;
    } cases[] = {{1, true}, {0, false}, {400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tageZurueck);
        MemTable t;
        ReadTableFile(t, Datei(E().antrag));
        t.first();
        t.edit();
        t.fieldByName(QStringLiteral("vertragsbeginn")).setAsDateTime(IncDay(Date(), -c.tageZurueck));
        t.post();
        SaveTableFile(t, Datei(E().antrag));

        product->meldungen.clear();
        ASSERT_TRUE(product->lade(Datei(E().antrag)));
        const TDateTime erwartet = c.korrigiert ? IncMonth(StartOfTheMonth(Date()), 1) : IncDay(Date(), -c.tageZurueck);
        EXPECT_EQ(product->antrag().fieldByName(QStringLiteral("vertragsbeginn")).asDateTime(), erwartet);
        EXPECT_EQ(product->antrag().state(), TableState::Browse);
        EXPECT_EQ(product->meldungen, c.korrigiert ? QStringList{VertragsbeginnKorrigiertText()} : QStringList());
    }
}

TEST_P(OfferFilesTest, PolicyModeReleasesTheUsersLocksOfTheProduct)
{
    SaveFilled();
    module->CurrentUser = QStringLiteral("h12.sachbearbeiter");
    for (bool policierung : {false, true}) {
        SCOPED_TRACE(policierung);
        product->setPolicierung(policierung);
        ClearCalls();
        ASSERT_TRUE(product->lade(Datei(E().antrag)));
        const QJsonArray calls = Calls(QStringLiteral("ReleaseAntragLock"));
        if (!policierung) {
            EXPECT_TRUE(calls.isEmpty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1);
        const QJsonArray args = Args(QStringLiteral("ReleaseAntragLock"));
        EXPECT_EQ(args.at(1).toString(), QStringLiteral("h12.sachbearbeiter"));
        EXPECT_EQ(args.at(2).toInt(), int(GetParam()));
    }
}

// ---------------------------------------------------------------------------------------
// File safety

namespace {
// Sets or clears the immutable attribute of a folder (what keeps even root from writing).
bool SetImmutable(const QString& dir, bool on)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
}  // namespace

TEST_P(OfferFilesTest, UnreadableFilesAreRefusedAndTheOpenApplicationStays)
{
    SaveFilled();
    MemTable broker(QStringLiteral("Maklerdaten"));
    broker.setFieldDefs(module->Maklerdaten.fieldDefs());
    broker.open();
    Put(broker, {{"Typ", 1}, {"VM_Nr", QStringLiteral("99999-99")}});
    SaveTableFile(broker, Datei(E().makler));
    const QString a = Datei(E().antrag), z = Datei(E().zweit), m = Datei(E().makler);
    const QByteArray gut[] = {ReadBytes(a), ReadBytes(z), ReadBytes(m)};

    // A file whose "Zahlweise" holds text: the table cannot take it.
    MemTable fremdTyp;
    ReadTableFile(fremdTyp, a);
    QList<FieldDef> defs = fremdTyp.fieldDefs();
    for (FieldDef& def : defs)
        if (def.name.compare(QLatin1String("Zahlweise"), Qt::CaseInsensitive) == 0)
            def = {def.name, FieldType::String, 20, FieldKind::Data};
    MemTable textZahlweise(fremdTyp.name());
    textZahlweise.setFieldDefs(defs);
    textZahlweise.open();
    AppendDataSetRows(textZahlweise, fremdTyp);
    textZahlweise.first();
    textZahlweise.edit();
    textZahlweise.fieldByName(QStringLiteral("Zahlweise")).setValue(QStringLiteral("jährlich"));
    textZahlweise.post();

    const QString an = QStringLiteral("Angebot.") + E().antrag, zn = QStringLiteral("Angebot.") + E().zweit,
                  mn = QStringLiteral("Angebot.") + E().makler;
    const QString kaputt = QStringLiteral("Die Tabellendatei '%1' ist beschädigt oder unvollständig.");
    // The file with its first row repeated until it has n rows.
    auto vervielfache = [](const QString& datei, const QByteArray& inhalt, int n) {
        Write(datei, inhalt);
        MemTable t;
        ReadTableFile(t, datei);
        const QList<QVariant> erste = t.allRowValues(0);
        while (t.allRowCount() < n)
            t.appendRowRaw(erste);
        SaveTableFile(t, datei);
    };
    const int zweitMax = GetParam() == mtRN24 ? int(kAngebotMaxPersonen) : 1;
    const QString zuViele = QStringLiteral("Die Tabellendatei '%1' hat %2 Zeilen; eine Datei dieser Art hat höchstens %3. "
                                           "Die Datei wird nicht gelesen.");
    struct Case {
        const char* name;
        std::function<void()> verderbe;
        QString meldung;
    } cases[] = {
        {"gekipptes Byte", [&] { QByteArray b = gut[0]; b[b.size() / 2] = char(b[b.size() / 2] ^ 0x10); Write(a, b); },
         kaputt.arg(an)},
        {"abgeschnitten", [&] { Write(z, gut[1].left(gut[1].size() * 2 / 3)); }, kaputt.arg(zn)},
        {"fremde Datei", [&] { Write(a, QByteArray("name;vorname\r\nMüller;Jürgen\r\n")); },
         QStringLiteral("Die Datei '%1' ist keine Tabellendatei dieses Programms.").arg(an)},
        {"neuere Formatversion", [&] { QByteArray b = gut[1]; b[8] = 2; Write(z, b); },
         QStringLiteral("Die Tabellendatei '%1' hat die Formatversion 2; dieses Programm liest nur Version 1.").arg(zn)},
        {"beschädigte Maklerdatei", [&] { Write(m, gut[2].left(20)); }, kaputt.arg(mn)},
        {"unpassender Wert", [&] { SaveTableFile(textZahlweise, a); },
         QStringLiteral("Die Tabellendatei '%1' passt nicht zur Tabelle: ").arg(an)},
        // An offer holds one application, one broker, and its persons or one benefits row.
        {"zwei Anträge", [&] { vervielfache(a, gut[0], 2); }, zuViele.arg(an, QStringLiteral("2"), QStringLiteral("1 Zeile"))},
        {"eine Zeile zu viel in der zweiten Datei", [&] { vervielfache(z, gut[1], zweitMax + 1); },
         zuViele.arg(zn).arg(zweitMax + 1).arg(zweitMax == 1 ? QStringLiteral("1 Zeile") : QStringLiteral("%1 Zeilen").arg(zweitMax))},
        {"zwei Makler", [&] { vervielfache(m, gut[2], 2); }, zuViele.arg(mn, QStringLiteral("2"), QStringLiteral("1 Zeile"))},
    };

    // The application open in the window.
    product->fuelle();
    Put(product->antrag(), {{"name", QStringLiteral("Offen & Ungespeichert")}});
    const QList<QVariantMap> antrag = Rows(product->antrag()), zweit = Rows(product->zweit()),
                             makler = Rows(module->Maklerdaten);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(a, gut[0]);
        Write(z, gut[1]);
        Write(m, gut[2]);
        c.verderbe();
        presenter.clear();
        ClearCalls();
        EXPECT_FALSE(product->lade(a));
        ASSERT_EQ(presenter.texts().size(), 1);
        EXPECT_TRUE(presenter.lastText().startsWith(QStringLiteral("Fehler beim Laden: ") + c.meldung))
            << presenter.lastText().toStdString();
        EXPECT_EQ(Rows(product->antrag()), antrag);
        EXPECT_EQ(Rows(product->zweit()), zweit);
        EXPECT_EQ(Rows(module->Maklerdaten), makler);
        EXPECT_TRUE(Calls().isEmpty());   // not even the rates of a new application
    }
}

TEST_P(OfferFilesTest, VersionOneOffersCheckedInKeepOpening)
{
    const QString fixtures = QStringLiteral(ZL24_FIXTURES_DIR "/offers/");
    const QString name = QStringLiteral("Angebot_v1.");
    // ZL24_WRITE_OFFER_FIXTURES=1 writes the fixtures again (only for a new format version).
    if (qEnvironmentVariableIsSet("ZL24_WRITE_OFFER_FIXTURES")) {
        SaveFilled();
        QDir().mkpath(fixtures);
        for (const QString& ext : {E().antrag, E().zweit}) {
            QFile::remove(fixtures + name + ext);
            ASSERT_TRUE(QFile::copy(Datei(ext), fixtures + name + ext));
        }
    }
    QDir().mkpath(Ordner());
    for (const QString& ext : {E().antrag, E().zweit}) {
        ASSERT_TRUE(QFile::exists(fixtures + name + ext)) << ext.toStdString();
        EXPECT_EQ(ReadBytes(fixtures + name + ext).mid(8, 2), QByteArray("\x01\x00", 2));   // format version 1
        QFile::remove(Ordner() + u'/' + name + ext);
        ASSERT_TRUE(QFile::copy(fixtures + name + ext, Ordner() + u'/' + name + ext));
    }
    ASSERT_TRUE(product->lade(Ordner() + u'/' + name + E().antrag));
    EXPECT_EQ(Str(product->antrag(), "name"), QStringLiteral("Müller & Söhne"));
    EXPECT_EQ(product->zweit().recordCount(), GetParam() == mtRN24 ? 6 : 1);
    EXPECT_GT(product->praemie(), 0);
    EXPECT_TRUE(presenter.texts().isEmpty()) << presenter.texts().join(u'|').toStdString();
}

TEST_P(OfferFilesTest, FilesWithAnExtraOrAMissingFieldOpen)
{
    product->fuelle();
    Put(product->antrag(), {{"email", QStringLiteral("jm@example.org")}, {"telefon", QStringLiteral("0221 123")}});
    antwort = QStringLiteral("Angebot.") + E().antrag;
    ASSERT_TRUE(product->speichere());
    const std::unique_ptr<MemTable> gelesen = ReadTableFile(Datei(E().antrag));
    // Written by another version: without "email", with a field this one does not know.
    QList<FieldDef> defs;
    for (const FieldDef& d : gelesen->fieldDefs())
        if (d.name.compare(QLatin1String("email"), Qt::CaseInsensitive) != 0)
            defs << d;
    defs << FieldDef{QStringLiteral("KuenftigesFeld"), FieldType::String, 40, FieldKind::Data};
    MemTable anders(gelesen->name());
    anders.setFieldDefs(defs);
    anders.open();
    AppendDataSetRows(anders, *gelesen);
    anders.first();
    anders.edit();
    anders.fieldByName(QStringLiteral("KuenftigesFeld")).setValue(QStringLiteral("später"));
    anders.post();
    SaveTableFile(anders, Datei(E().antrag));

    ASSERT_TRUE(product->lade(Datei(E().antrag)));
    EXPECT_TRUE(product->antrag().fieldByName(QStringLiteral("email")).isNull());
    EXPECT_EQ(Str(product->antrag(), "telefon"), QStringLiteral("0221 123"));
    EXPECT_EQ(Str(product->antrag(), "name"), QStringLiteral("Müller & Söhne"));
    EXPECT_EQ(product->antrag().findField(QStringLiteral("KuenftigesFeld")), nullptr);
    EXPECT_TRUE(presenter.texts().isEmpty()) << presenter.texts().join(u'|').toStdString();
}

TEST_P(OfferFilesTest, FailedSaveKeepsTheOldPairAndSaysSo)
{
    SaveFilled();
    const QString a = Datei(E().antrag), z = Datei(E().zweit);
    const QByteArray altA = ReadBytes(a), altZ = ReadBytes(z);
    const QStringList paar = FilesIn(Ordner());
    Put(product->antrag(), {{"name", QStringLiteral("Geändert")}});

    struct Case {
        const char* name;
        std::function<void()> vorher;
        std::function<void()> nachher;
    };
    std::optional<zl24::test::FileSizeLimit> limit;
    // A step of the save that fails, or another program that takes the new application
    // file for a leftover before the save marks its new files complete.
    auto scheitertNach = [](AngebotSchritt schritt) {
        return [schritt] {
            SetAngebotHaltepunkt([schritt](AngebotSchritt s) {
                if (s == schritt)
                    throw DataError(QStringLiteral("Auf dem Datenträger ist kein Platz mehr."));
                return false;
            });
        };
    };
    const QString antragNeu = Ordner() + QStringLiteral("/.Angebot.") + E().antrag + QStringLiteral(".neu");
    const QString zweitNeu = Ordner() + QStringLiteral("/.Angebot.") + E().zweit + QStringLiteral(".neu");
    const QString zweitFremd = home->path() + QStringLiteral("/fremd");
    std::vector<Case> cases = {
        // Disk full or a size limit while the temporary files are written.
        {"Größenbegrenzung",
         [&] { limit.emplace(512); },
         [&] { limit.reset(); }},
        {"zweite neue Datei scheitert", scheitertNach(AngebotSchritt::AntragGeschrieben), [] { SetAngebotHaltepunkt(nullptr); }},
        {"Markierung scheitert", scheitertNach(AngebotSchritt::ZweitGeschrieben), [] { SetAngebotHaltepunkt(nullptr); }},
        {"neue Datei von anderem Programm entfernt",
         [&] {
             SetAngebotHaltepunkt([&](AngebotSchritt s) {
                 if (s == AngebotSchritt::ZweitGeschrieben)
                     QFile::remove(antragNeu);
                 return false;
             });
         },
         [] { SetAngebotHaltepunkt(nullptr); }},
        // The second new file replaced by another program's (renamed over it): it is
        // noticed as well, and the other program's file stays as it is.
        {"zweite neue Datei von anderem Programm ersetzt",
         [&] {
             SetAngebotHaltepunkt([&](AngebotSchritt s) {
                 if (s == AngebotSchritt::ZweitGeschrieben) {
                     Write(zweitFremd, QByteArray("fremde Daten"));
                     EXPECT_TRUE(::rename(QFile::encodeName(zweitFremd).constData(), QFile::encodeName(zweitNeu).constData()) == 0);
                 }
                 return false;
             });
         },
         [&] {
             SetAngebotHaltepunkt(nullptr);
             EXPECT_FALSE(NameTaken(antragNeu));   // this save's own new file is gone
             EXPECT_EQ(ReadBytes(zweitNeu), QByteArray("fremde Daten"));
             QFile::remove(zweitNeu);
         }},
    };
    // A folder nobody may write into: read-only for a user, immutable for root.
    cases.push_back({"schreibgeschützter Ordner",
                     [&] {
                         if (geteuid() == 0)
                             SetImmutable(Ordner(), true);
                         else
                             QFile::setPermissions(Ordner(), QFile::ReadOwner | QFile::ExeOwner);
                     },
                     [&] {
                         if (geteuid() == 0)
                             SetImmutable(Ordner(), false);
                         else
                             QFile::setPermissions(Ordner(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                     }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.clear();
        antwort = QStringLiteral("Angebot.") + E().antrag;
        c.vorher();
        if (QString::fromUtf8(c.name) == QStringLiteral("schreibgeschützter Ordner")) {
            QFile probe(Ordner() + QStringLiteral("/probe"));
            if (probe.open(QIODevice::WriteOnly)) {   // a file system without the attribute
                probe.remove();
                c.nachher();
                std::printf("note: the offer folder could not be made read-only here\n");
                continue;
            }
        }
        const bool gespeichert = product->speichere();
        c.nachher();
        EXPECT_FALSE(gespeichert);
        ASSERT_EQ(presenter.texts().size(), 1);
        EXPECT_TRUE(presenter.lastText().startsWith(QStringLiteral("Das Angebot wurde nicht gespeichert.\n")))
            << presenter.lastText().toStdString();
        EXPECT_EQ(ReadBytes(a), altA);
        EXPECT_EQ(ReadBytes(z), altZ);
        EXPECT_EQ(FilesIn(Ordner()), paar);
    }

    // The second file went into place, the application file cannot: the old second
    // file comes back.
    presenter.clear();
    ASSERT_TRUE(QFile::remove(a));
    ASSERT_TRUE(QDir().mkpath(a + QStringLiteral("/belegt")));
    EXPECT_FALSE(product->speichere());
    EXPECT_TRUE(presenter.lastText().startsWith(QStringLiteral("Das Angebot wurde nicht gespeichert.\n")));
    EXPECT_EQ(ReadBytes(z), altZ);
    EXPECT_EQ(FilesIn(Ordner()), paar);

    // The same as a first save: no second file is left, not even an empty one.
    ASSERT_TRUE(QFile::remove(z));
    const QStringList ohneZweit = FilesIn(Ordner());
    EXPECT_FALSE(product->speichere());
    EXPECT_FALSE(NameTaken(z));
    EXPECT_EQ(FilesIn(Ordner()), ohneZweit);
}

TEST_P(OfferFilesTest, AnErrorAfterTheResetIsShownAndLeavesTheModuleWorking)
{
    SaveFilled();
    product->nachDemLaden = [] { throw DataError(QStringLiteral("Anzeige nicht möglich")); };
    EXPECT_FALSE(product->lade(Datei(E().antrag)));
    EXPECT_EQ(presenter.texts(), QStringList{QStringLiteral("Fehler beim Laden der Eingaben: Anzeige nicht möglich")});
    // What was read stays; the rules work again.
    EXPECT_EQ(Str(product->antrag(), "name"), QStringLiteral("Müller & Söhne"));
    EXPECT_FALSE(product->isLoading());
    EXPECT_TRUE(product->isCalculateValues());
}

TEST_P(OfferFilesTest, FileDialogsStartInTheOfferFolderWithTheProductsFilter)
{
    SetAngebotDialog(nullptr);
    for (bool speichern : {true, false}) {
        SCOPED_TRACE(speichern);
        QString ordner, suffix, auswahl;
        QStringList filter;
        bool ueberschreibenFragen = true;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(WaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }));
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ordner = d->directory().absolutePath();
            suffix = d->defaultSuffix();
            filter = d->nameFilters();
            auswahl = d->selectedFiles().value(0);
            ueberschreibenFragen = !d->testOption(QFileDialog::DontConfirmOverwrite);
            d->reject();
        });
        const QString vorschlag = speichern ? QStringLiteral("Vorschlag.") + E().antrag : QString();
        EXPECT_TRUE(FrageAngebotDatei(nullptr, GetParam(), speichern, vorschlag).isEmpty());
        EXPECT_EQ(ordner, QDir(Ordner()).absolutePath());
        EXPECT_EQ(suffix, E().antrag);
        EXPECT_EQ(filter, QStringList{QStringLiteral("*.%1 (*.%1 *.%2)").arg(E().antrag, E().antrag.toLower())});
        if (speichern) {
            EXPECT_EQ(QFileInfo(auswahl).fileName(), vorschlag);
            EXPECT_FALSE(ueberschreibenFragen);   // an offer is replaced without a question
        }
    }
}

// ---------------------------------------------------------------------------------------
// A save stopped part way (a kill)

namespace {
// A copy of the table without its events, with every data value as the table holds it.
std::unique_ptr<MemTable> Kopie(MemTable& quelle)
{
    auto t = std::make_unique<MemTable>(quelle.name());
    t->setFieldDefs(quelle.fieldDefs());
    t->open();
    AppendDataSetRows(*t, quelle);
    t->first();
    return t;
}

// Changes one stored value of the first row: the first text that holds a value, or
// failing that the first amount.
void AendereEinenWert(MemTable& t)
{
    t.first();
    for (const FieldType typ : {FieldType::String, FieldType::Float})
        for (const FieldDef& d : t.fieldDefs()) {
            Field& f = t.fieldByName(d.name);
            if (d.kind != FieldKind::Data || d.type != typ || f.isNull())
                continue;
            t.edit();
            if (typ == FieldType::String)
                f.setValue(QStringLiteral("Geändert"));
            else
                f.setAsFloat(f.asFloat() + 1.25);
            t.post();
            return;
        }
    ADD_FAILURE() << "no value to change";
}

// The bytes of the pair that saving these tables writes (saved aside, then removed).
std::pair<QByteArray, QByteArray> PaarBytes(MemTable& antrag, MemTable& zweit, TModulTyp typ, const QString& ordner)
{
    const QString referenz = ordner + QStringLiteral("/Referenz.") + AngebotEndungenVon(typ).antrag;
    const QString zweitDatei = AngebotDatei(referenz, AngebotEndungenVon(typ).zweit);
    QString fehler;
    EXPECT_TRUE(SchreibeAngebot(antrag, zweit, typ, referenz, fehler)) << fehler.toStdString();
    std::pair<QByteArray, QByteArray> bytes{ReadBytes(referenz), ReadBytes(zweitDatei)};
    QFile::remove(referenz);
    QFile::remove(zweitDatei);
    return bytes;
}

// Another offer to save: the product's tables copied, another name in the application
// and, with zweitAendern, a value of the second table changed; paar is what a save of it
// writes.
struct AnderesAngebot {
    std::unique_ptr<MemTable> antrag, zweit;
    std::pair<QByteArray, QByteArray> paar;
};
AnderesAngebot Anderes(OfferProduct& product, TModulTyp typ, const QString& ordner, const QString& name, bool zweitAendern)
{
    AnderesAngebot neu{Kopie(product.antrag()), Kopie(product.zweit()), {}};
    Put(*neu.antrag, {{"name", name}});
    if (zweitAendern)
        AendereEinenWert(*neu.zweit);
    neu.paar = PaarBytes(*neu.antrag, *neu.zweit, typ, ordner);
    return neu;
}

// A save of the offer by a second instance of the program (a child of this test), held
// after writing its two new files, before it marks them complete, until the test lets it
// go on or kills it.
ChildProcess::Work ZweiteSpeicherung(MemTable& antrag, MemTable& zweit, TModulTyp typ, const QString& datei)
{
    return [&antrag, &zweit, typ, datei](QString& fehler) {
        SetAngebotHaltepunkt([](AngebotSchritt s) {
            if (s == AngebotSchritt::ZweitGeschrieben)
                ChildProcess::Stop();
            return false;
        });
        return SchreibeAngebot(antrag, zweit, typ, datei, fehler);
    };
}
}  // namespace

// Whatever step a save stops after, the offer opens as the old pair or as the new pair,
// and what the save left beside it is gone after the next opening or the next save. A
// save that failed and was stopped while it put the old pair back ends as the old pair.
TEST_P(OfferFilesTest, ASaveStoppedAfterAnyStepLeavesTheOldOrTheNewPair)
{
    SaveFilled();
    const QString a = Datei(E().antrag), z = Datei(E().zweit);
    const QByteArray altA = ReadBytes(a), altZ = ReadBytes(z);
    const QStringList paar = FilesIn(Ordner());

    // The new offer: another name and another value in the second table.
    const auto neuAntrag = Kopie(product->antrag());
    const auto neuZweit = Kopie(product->zweit());
    neuAntrag->edit();
    neuAntrag->fieldByName(QStringLiteral("name")).setValue(QStringLiteral("Neu & Anders"));
    neuAntrag->post();
    AendereEinenWert(*neuZweit);
    const auto neuPaar = PaarBytes(*neuAntrag, *neuZweit, GetParam(), Ordner());
    const QByteArray &neuA = neuPaar.first, &neuZ = neuPaar.second;
    ASSERT_NE(neuZ, altZ);
    ASSERT_EQ(FilesIn(Ordner()), paar);
    QString fehler;

    using S = AngebotSchritt;
    struct Case {
        const char* name;
        S halt;
        bool neu;                        // the new pair is what opens
        bool antragBelegt = false;       // the application file's name is taken by a folder: the save fails
        std::function<void()> danach;    // after the stop
    } cases[] = {
        {"neuer Antrag geschrieben", S::AntragGeschrieben, false},
        {"neuer Antrag halb geschrieben", S::AntragGeschrieben, false, false,
         [&] {
             const QString neu = Ordner() + QStringLiteral("/.") + QFileInfo(a).fileName() + QStringLiteral(".neu");
             Write(neu, ReadBytes(neu).left(100));
         }},
        {"neue zweite Datei geschrieben", S::ZweitGeschrieben, false},
        {"beide bereit", S::Bereit, true},
        {"alte zweite Datei beiseite", S::ZweitBeiseite, true},
        {"neue zweite Datei am Platz", S::ZweitErsetzt, true},
        {"neuer Antrag am Platz", S::AntragErsetzt, true},
        {"alte zweite Datei entfernt", S::AltEntfernt, true},
        {"Fehlschlag: Markierung zurückgenommen", S::BereitZurueckgenommen, false, true},
        {"Fehlschlag: alte zweite Datei zurück", S::ZweitZurueck, false, true},
        // The opening that completes the save fails in turn and puts the old second file back.
        {"alte zweite Datei beiseite, Antrag dann belegt", S::ZweitBeiseite, false, false,
         [&] {
             QFile::remove(a);
             QDir().mkpath(a + QStringLiteral("/belegt"));
         }},
    };
    for (const bool durchSpeichern : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (durchSpeichern ? ", dann gespeichert" : ", dann geöffnet"));
            // The old pair, nothing beside it.
            QDir(a).removeRecursively();
            for (const QString& f : FilesIn(Ordner()))
                QFile::remove(Ordner() + u'/' + f);
            Write(z, altZ);
            if (c.antragBelegt)
                ASSERT_TRUE(QDir().mkpath(a + QStringLiteral("/belegt")));
            else
                Write(a, altA);
            const QStringList vorher = FilesIn(Ordner());

            SetAngebotHaltepunkt([&c](S s) { return s == c.halt; });
            fehler.clear();
            EXPECT_FALSE(SchreibeAngebot(*neuAntrag, *neuZweit, GetParam(), a, fehler));
            SetAngebotHaltepunkt(nullptr);
            EXPECT_NE(FilesIn(Ordner()), vorher);   // the stop left something beside the pair
            if (c.danach)
                c.danach();

            presenter.clear();
            const bool belegt = QFileInfo(a).isDir();
            if (durchSpeichern) {
                if (belegt)
                    continue;   // saving over the folder fails again
                ASSERT_TRUE(SchreibeAngebot(*neuAntrag, *neuZweit, GetParam(), a, fehler)) << fehler.toStdString();
                EXPECT_EQ(ReadBytes(a), neuA);
                EXPECT_EQ(ReadBytes(z), neuZ);
            } else if (belegt) {
                product->lade(a);
                EXPECT_EQ(ReadBytes(z), altZ);
                EXPECT_TRUE(QFileInfo(a).isDir());
            } else {
                ASSERT_TRUE(product->lade(a));
                EXPECT_TRUE(presenter.texts().isEmpty()) << presenter.texts().join(u'|').toStdString();
                EXPECT_EQ(ReadBytes(a), c.neu ? neuA : altA);
                EXPECT_EQ(ReadBytes(z), c.neu ? neuZ : altZ);
                EXPECT_EQ(Str(product->antrag(), "name"), c.neu ? QStringLiteral("Neu & Anders") : QStringLiteral("Müller & Söhne"));
            }
            EXPECT_EQ(FilesIn(Ordner()), vorher);   // nothing left beside the pair
        }
    }
    QDir(a).removeRecursively();
}

// Two instances of the program on one offer (two windows, or two PCs on a shared folder):
// while one saves, the other one's opening or save waits for it and does not take its new
// files for leftovers, so the first save stands whole, and a second save after it; the
// save of an instance that was killed holds nothing, and the opening repairs it at once.
TEST_P(OfferFilesTest, ASecondInstanceWaitsForASaveAndRepairsOnlyAKilledOne)
{
    SaveFilled();
    const QString a = Datei(E().antrag), z = Datei(E().zweit);
    const QByteArray altA = ReadBytes(a), altZ = ReadBytes(z);
    const QStringList paar = FilesIn(Ordner());
    // The first instance's offer and the second one's.
    const auto [ersteAntrag, ersteZweit, erste] = Anderes(*product, GetParam(), Ordner(), QStringLiteral("Neu & Anders"), true);
    const auto [zweiteAntrag, zweiteZweit, zweite] = Anderes(*product, GetParam(), Ordner(), QStringLiteral("Zweiter Stand"), false);

    enum class Dann { Oeffnen, Speichern, GetoetetDannOeffnen };
    for (const Dann dann : {Dann::Oeffnen, Dann::Speichern, Dann::GetoetetDannOeffnen}) {
        SCOPED_TRACE(int(dann));
        for (const QString& f : FilesIn(Ordner()))
            QFile::remove(Ordner() + u'/' + f);
        Write(a, altA);
        Write(z, altZ);

        ChildProcess instanz(ZweiteSpeicherung(*ersteAntrag, *ersteZweit, GetParam(), a));
        ASSERT_TRUE(instanz.NextStop()) << instanz.text().toStdString();
        std::optional<bool> ersteGespeichert;
        std::pair<QByteArray, QByteArray> nachDerErsten;
        auto ersteZuEnde = [&] {
            if (ersteGespeichert)
                return;
            ersteGespeichert = instanz.End();
            nachDerErsten = {ReadBytes(a), ReadBytes(z)};
        };
        if (dann == Dann::GetoetetDannOeffnen) {
            instanz.Kill();
            ersteGespeichert = false;
        }
        // This instance lets the first go on once it waits, or (if it does not wait) once
        // it has written a file of its own.
        SetAngebotHaltepunkt([&](AngebotSchritt s) {
            if (s == AngebotSchritt::Wartet || s == AngebotSchritt::AntragGeschrieben)
                ersteZuEnde();
            return false;
        });
        auto ohneHaltepunkt = qScopeGuard([] { SetAngebotHaltepunkt(nullptr); });
        presenter.clear();
        QString fehler;
        const bool ok = dann == Dann::Speichern ? SchreibeAngebot(*zweiteAntrag, *zweiteZweit, GetParam(), a, fehler)
                                                : product->lade(a);
        SetAngebotHaltepunkt(nullptr);
        ersteZuEnde();
        EXPECT_TRUE(ok) << fehler.toStdString();
        EXPECT_TRUE(presenter.texts().isEmpty()) << presenter.texts().join(u'|').toStdString();

        switch (dann) {
        case Dann::Oeffnen:
            EXPECT_TRUE(*ersteGespeichert);
            EXPECT_EQ(nachDerErsten, erste);
            EXPECT_EQ(Str(product->antrag(), "name"), QStringLiteral("Neu & Anders"));
            break;
        case Dann::Speichern:
            EXPECT_TRUE(*ersteGespeichert);
            EXPECT_EQ(nachDerErsten, erste);
            EXPECT_EQ(std::pair(ReadBytes(a), ReadBytes(z)), zweite);
            break;
        case Dann::GetoetetDannOeffnen:
            EXPECT_EQ(std::pair(ReadBytes(a), ReadBytes(z)), std::pair(altA, altZ));
            EXPECT_EQ(Str(product->antrag(), "name"), QStringLiteral("Müller & Söhne"));
            break;
        }
        EXPECT_EQ(FilesIn(Ordner()), paar);   // nothing left beside the pair, no lock file either
    }
}

// A first save stopped after its second file went into place opens as the new pair.
TEST_P(OfferFilesTest, AFirstSaveStoppedPartWayOpensAsTheNewPair)
{
    product->fuelle();
    QDir().mkpath(Ordner());
    const QString a = Datei(E().antrag), z = Datei(E().zweit);
    for (const AngebotSchritt halt : {AngebotSchritt::ZweitBeiseite, AngebotSchritt::ZweitErsetzt}) {
        QFile::remove(a);
        QFile::remove(z);
        SetAngebotHaltepunkt([halt](AngebotSchritt s) { return s == halt; });
        QString fehler;
        EXPECT_FALSE(SchreibeAngebot(product->antrag(), product->zweit(), GetParam(), a, fehler));
        SetAngebotHaltepunkt(nullptr);
        product->neu();
        ASSERT_TRUE(product->lade(a));
        EXPECT_EQ(Str(product->antrag(), "name"), QStringLiteral("Müller & Söhne"));
        EXPECT_EQ(product->zweit().recordCount(), GetParam() == mtRN24 ? 6 : 1);
        EXPECT_EQ(FilesIn(Ordner()), (QStringList{QStringLiteral("Angebot.") + E().antrag, QStringLiteral("Angebot.") + E().zweit}));
    }
}

// When the stopped save can be neither completed nor undone (the folder cannot be
// written), opening says so, naming the offer, and the window keeps its application; once
// the folder can be written again, the offer opens whole.
TEST_P(OfferFilesTest, AStoppedSaveThatCannotBeCompletedIsRefusedWhenOpened)
{
    SaveFilled();
    const QString a = Datei(E().antrag);
    Put(product->antrag(), {{"name", QStringLiteral("Neu & Anders")}});
    SetAngebotHaltepunkt([](AngebotSchritt s) { return s == AngebotSchritt::ZweitBeiseite; });
    QString fehler;
    EXPECT_FALSE(SchreibeAngebot(product->antrag(), product->zweit(), GetParam(), a, fehler));
    SetAngebotHaltepunkt(nullptr);

    const bool root = geteuid() == 0;
    const bool gesperrt = root ? SetImmutable(Ordner(), true)
                               : QFile::setPermissions(Ordner(), QFile::ReadOwner | QFile::ExeOwner);
    auto entsperren = [&] {
        if (root)
            SetImmutable(Ordner(), false);
        else
            QFile::setPermissions(Ordner(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    auto wache = qScopeGuard(entsperren);
    QFile probe(Ordner() + QStringLiteral("/probe"));
    if (!gesperrt || probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        GTEST_SKIP() << "the offer folder could not be made read-only here";
    }

    product->neu();
    Put(product->antrag(), {{"name", QStringLiteral("Offen")}});
    presenter.clear();
    EXPECT_FALSE(product->lade(a));
    ASSERT_EQ(presenter.texts().size(), 1);
    EXPECT_TRUE(presenter.lastText().startsWith(
        QStringLiteral("Fehler beim Laden: Das Speichern des Angebots 'Angebot.%1' wurde unterbrochen; das Angebot ist "
                       "unvollständig und kann nicht wiederhergestellt werden. Die Datei 'Angebot.%2' kann nicht ")
            .arg(E().antrag, E().zweit)))
        << presenter.lastText().toStdString();
    EXPECT_EQ(Str(product->antrag(), "name"), QStringLiteral("Offen"));

    wache.dismiss();
    entsperren();
    presenter.clear();
    ASSERT_TRUE(product->lade(a));
    EXPECT_TRUE(presenter.texts().isEmpty()) << presenter.texts().join(u'|').toStdString();
    EXPECT_EQ(Str(product->antrag(), "name"), QStringLiteral("Neu & Anders"));
    EXPECT_EQ(FilesIn(Ordner()), (QStringList{QStringLiteral("Angebot.") + E().antrag, QStringLiteral("Angebot.") + E().zweit}));
}

// ---------------------------------------------------------------------------------------
// The offer's lock between instances and accounts

namespace zl24 {
// A step by its name in failures.
inline void PrintTo(AngebotSchritt s, std::ostream* os)
{
    static const char* const namen[] = {"AntragGeschrieben", "ZweitGeschrieben", "Bereit", "ZweitBeiseite", "ZweitErsetzt",
                                        "AntragErsetzt", "AltEntfernt", "BereitZurueckgenommen", "ZweitZurueck", "Wartet",
                                        "AntragGelesen", "SperreVorbereitet"};
    const int i = int(s);
    *os << (i >= 0 && i < int(std::size(namen)) ? namen[i] : "?");
}
}  // namespace zl24

namespace {
using Konto = Account;

// Another instance of the program (a child of this test), under this account or under
// another one, that saves or opens the offer. It tells the test every step it reaches
// and waits at the steps named until the test lets it go on.
class Instanz {
public:
    using Arbeit = std::function<bool(QString& fehler)>;
    Instanz(const Arbeit& arbeit, std::initializer_list<AngebotSchritt> halte, const Konto& konto = std::nullopt)
        : m_halte(halte),
          m_kind(
              [this, &arbeit](QString& fehler) {
                  SetAngebotHaltepunkt([this](AngebotSchritt s) {
                      ChildProcess::Tell(char(s), hältAn(s));
                      return false;
                  });
                  return arbeit(fehler);
              },
              konto)
    {
    }

    // The next step it reached (it waits there when the step is one to wait at); none
    // once it has ended.
    std::optional<AngebotSchritt> naechster()
    {
        const std::optional<char> s = m_kind.NextStep();
        return s ? std::optional(AngebotSchritt(*s)) : std::nullopt;
    }
    // Passes the steps it reports until it waits at halt (a step to wait at): that step;
    // none when it ended before.
    std::optional<AngebotSchritt> bisZu(AngebotSchritt halt)
    {
        std::optional<AngebotSchritt> s;
        do
            s = naechster();
        while (s && *s != halt);
        return s;
    }
    // Lets it go on from the step it waits at (nothing when it has ended).
    void weiter() { m_kind.GoOn(); }
    // Lets it go on to its end: true when it reported success; fehler() holds its message.
    bool ende() { return m_kind.End(); }
    const QString& fehler() const { return m_kind.text(); }
    void toete() { m_kind.Kill(); }

private:
    bool hältAn(AngebotSchritt s) const { return std::find(m_halte.begin(), m_halte.end(), s) != m_halte.end(); }

    const std::vector<AngebotSchritt> m_halte;   // before the child, which reads it
    ChildProcess m_kind;
};

using Paar = std::pair<QByteArray, QByteArray>;
// Which of the named pairs the offer's two files hold ("keines" when none).
std::string WelchesPaar(const QString& a, const QString& z, std::initializer_list<std::pair<const char*, const Paar*>> paare)
{
    const Paar jetzt{ReadBytes(a), ReadBytes(z)};
    for (const auto& [name, paar] : paare)
        if (*paar == jetzt)
            return name;
    return "keines";
}

// Everything in the folder with its bytes (a folder or a link by its kind and target).
QMap<QString, QByteArray> Stand(const QString& dir)
{
    QMap<QString, QByteArray> stand;
    for (const QString& f : FilesIn(dir)) {
        const QFileInfo fi(dir + u'/' + f);
        stand[f] = fi.isSymLink() ? "-> " + QFile::encodeName(fi.symLinkTarget()) : fi.isDir() ? QByteArray("<Ordner>") : ReadBytes(fi.filePath());
    }
    return stand;
}

// What an opening read, short: the application's and the second table's rows ("-" for a
// file that was not there).
QString Beschreibe(const AngebotInhalt& inhalt)
{
    auto tabelle = [](const MemTable* t) {
        if (!t)
            return QStringLiteral("-");
        QStringList zeilen;
        for (int i = 0; i < t->allRowCount(); ++i) {
            QStringList werte;
            for (const QVariant& v : t->allRowValues(i))
                werte << v.toString();
            zeilen << werte.join(QChar(0x1f));
        }
        return QString::fromLatin1(QCryptographicHash::hash(zeilen.join(QChar(0x1e)).toUtf8(), QCryptographicHash::Md5).toHex());
    };
    return tabelle(inhalt.antrag.get()) + u'|' + tabelle(inhalt.zweit.get());
}

// The saved offer "Angebot.<ext>" in ordner: its two files, its name and its lock file.
struct AngebotNamen {
    QString a, z, an, sperrName, sperre;
};
AngebotNamen NamenIn(const QString& ordner, const AngebotEndungen& e)
{
    const QString an = QStringLiteral("Angebot.") + e.antrag;
    const QString sperrName = u'.' + an + QStringLiteral(".sperre");
    return {ordner + u'/' + an, ordner + QStringLiteral("/Angebot.") + e.zweit, an, sperrName, ordner + u'/' + sperrName};
}
// An instance's work: the two tables saved as the offer datei.
Instanz::Arbeit Speichern(MemTable& antrag, MemTable& zweit, TModulTyp typ, const QString& datei)
{
    return [&antrag, &zweit, typ, datei](QString& fehler) { return SchreibeAngebot(antrag, zweit, typ, datei, fehler); };
}
// An instance's work: the offer datei opened into the product's tables. fehler holds the
// message of a refusal, or with beschreiben what it read (Beschreibe).
Instanz::Arbeit Oeffnen(OfferProduct& product, TModulTyp typ, const QString& datei, bool beschreiben = false)
{
    return [&product, typ, datei, beschreiben](QString& fehler) {
        try {
            const AngebotInhalt inhalt = LeseAngebot(datei, typ, product.antrag(), product.zweit(), nullptr);
            if (beschreiben)
                fehler = Beschreibe(inhalt);
            return true;
        } catch (const DataError& e) {
            fehler = e.message();
            return false;
        }
    };
}
// The folder back to what a case starts from: writable for the other account's group,
// holding only the old pair, the application file's name taken by a folder when
// antragBelegt (a save then fails and is taken back).
void NurDasAltePaar(const QString& ordner, const QString& a, const QString& z, const Paar& alt, bool antragBelegt)
{
    const QByteArray name = QFile::encodeName(ordner);
    ASSERT_EQ(::chmod(name.constData(), 0770), 0);
    for (const auto& eintrag : std::filesystem::directory_iterator(name.toStdString()))
        std::filesystem::remove_all(eintrag.path());
    if (antragBelegt)
        ASSERT_TRUE(QDir().mkpath(a + QStringLiteral("/belegt")));
    else
        Write(a, alt.first);
    Write(z, alt.second);
}

// The account "nobody" when this process may switch to it (it runs as root) and it can
// write the offer folder once that is shared with its group; else none.
Konto AnderesKonto(const QString& home, const QString& ordner)
{
    const Konto konto = OtherAccount();
    if (!konto)
        return std::nullopt;
    // The folder shared with the other account's group, as a folder on a shared drive is.
    for (const QString& d : {home, home + QStringLiteral("/ZL24")})
        ::chmod(QFile::encodeName(d).constData(), 0755);
    if (::chown(QFile::encodeName(ordner).constData(), 0, konto->second) != 0
        || ::chmod(QFile::encodeName(ordner).constData(), 0770) != 0)
        return std::nullopt;
    Instanz probe([&](QString&) {
        QFile f(ordner + QStringLiteral("/probe"));
        return f.open(QIODevice::WriteOnly) && f.remove();
    }, {}, konto);
    return probe.ende() ? konto : std::nullopt;
}

// Why a lock file that this account may not open gives no lock: whose it is and the way on.
QString FremdeSperrdatei(const QString& sperrName, const QString& besitzer)
{
    return QStringLiteral("Die Sperrdatei '%1' kann nicht geöffnet werden: Zugriff verweigert. Sie gehört dem Benutzer "
                          "'%2'. Wenn das Angebot gerade in keinem Programm gespeichert oder geöffnet wird, kann die "
                          "Sperrdatei gelöscht werden; danach lässt es sich wieder speichern.")
        .arg(sperrName, besitzer);
}
QString EigenerName()
{
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}
}  // namespace

// Two instances under two accounts that may both write the offer folder (the second one
// a user who did not make the lock file): the second one's save or opening waits for the
// first one's save, held after its marker, where a repair would take its new files over;
// both saves stand whole one after the other. A lock file that a killed instance of the
// first account left is taken over by the second account, and the killed save repaired.
TEST_P(OfferFilesTest, AnotherAccountWaitsForASaveAndTakesOverTheLockOfAKilledOne)
{
    SaveFilled();
    const Konto nobody = AnderesKonto(home->path(), Ordner());
    if (!nobody)
        GTEST_SKIP() << "no second account to switch to here (the test must run as root)";
    const QString a = Datei(E().antrag), z = Datei(E().zweit);
    const std::pair<QByteArray, QByteArray> alt{ReadBytes(a), ReadBytes(z)};
    const QStringList paar = FilesIn(Ordner());
    const auto [ersteAntrag, ersteZweit, erste] = Anderes(*product, GetParam(), Ordner(), QStringLiteral("Neu & Anders"), true);
    const auto [zweiteAntrag, zweiteZweit, zweite] = Anderes(*product, GetParam(), Ordner(), QStringLiteral("Zweiter Stand"), false);
    auto speichern = [&](MemTable& antrag, MemTable& zweit) { return Speichern(antrag, zweit, GetParam(), a); };
    const Instanz::Arbeit oeffnen = Oeffnen(*product, GetParam(), a);
    using S = AngebotSchritt;
    struct Case {
        const char* name;
        S halt;                  // where the first account's save is held
        bool getoetet;           // and then killed
        bool zweiteSpeichert;    // the second account saves (else it opens)
        std::string danach;      // the pair the offer holds at the end
    } cases[] = {
        {"nach der Markierung gehalten, dann gespeichert", S::Bereit, false, true, "zweite"},
        {"nach der Markierung gehalten, dann geöffnet", S::Bereit, false, false, "erste"},
        {"alte zweite Datei beiseite, dann gespeichert", S::ZweitBeiseite, false, true, "zweite"},
        {"vor der Markierung getötet, dann geöffnet", S::ZweitGeschrieben, true, false, "alte"},
        {"nach der Markierung getötet, dann geöffnet", S::Bereit, true, false, "erste"},
        {"nach der Markierung getötet, dann gespeichert", S::Bereit, true, true, "zweite"},
    };
    const std::initializer_list<std::pair<const char*, const Paar*>> namen = {std::pair{"alte", &alt}, std::pair{"erste", &erste}, std::pair{"zweite", &zweite}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : FilesIn(Ordner()))
            QFile::remove(Ordner() + u'/' + f);
        Write(a, alt.first);
        Write(z, alt.second);

        Instanz ersteInstanz(speichern(*ersteAntrag, *ersteZweit), {c.halt});
        ASSERT_EQ(ersteInstanz.naechster(), S::AntragGeschrieben);
        ASSERT_EQ(ersteInstanz.naechster(), S::ZweitGeschrieben);
        if (c.halt != S::ZweitGeschrieben)
            ASSERT_EQ(ersteInstanz.naechster(), S::Bereit);
        if (c.halt == S::ZweitBeiseite)
            ASSERT_EQ(ersteInstanz.naechster(), S::ZweitBeiseite);
        if (c.getoetet) {
            ersteInstanz.toete();
            ASSERT_TRUE(NameTaken(Ordner() + QStringLiteral("/.Angebot.") + E().antrag + QStringLiteral(".sperre")));
        }

        Instanz zweiteInstanz(c.zweiteSpeichert ? speichern(*zweiteAntrag, *zweiteZweit) : oeffnen, {S::Wartet}, nobody);
        if (!c.getoetet) {
            // It waits for the first one and touches nothing meanwhile.
            const auto schritt = zweiteInstanz.naechster();
            if (schritt != S::Wartet) {
                ADD_FAILURE() << "the second account did not wait: "
                              << (schritt ? ::testing::PrintToString(*schritt) : std::string("ended")) << " "
                              << zweiteInstanz.fehler().toStdString();
                continue;
            }
            EXPECT_TRUE(ersteInstanz.ende()) << ersteInstanz.fehler().toStdString();
            EXPECT_EQ(WelchesPaar(a, z, namen), "erste");
            zweiteInstanz.weiter();
        }
        EXPECT_TRUE(zweiteInstanz.ende()) << zweiteInstanz.fehler().toStdString();
        EXPECT_EQ(WelchesPaar(a, z, namen), c.danach);
        EXPECT_EQ(FilesIn(Ordner()), paar);   // nothing left beside the pair, no lock file either
    }
}

// Where no lock can be had, because something else stands under the lock file's name, no
// save is made (the user is told why) and an opening moves and removes nothing: it reads a
// whole pair, and refuses one that a save has begun to replace. Also when an instance of
// another account holds the lock of a file that this account cannot write, after its
// marker: its save then stands whole.
TEST_P(OfferFilesTest, WithoutALockNothingIsSavedAndAnOpeningMovesNothing)
{
    SaveFilled();
    const QString a = Datei(E().antrag), z = Datei(E().zweit);
    const QString sperrName = QStringLiteral(".Angebot.") + E().antrag + QStringLiteral(".sperre");
    const QString sperre = Ordner() + u'/' + sperrName;
    const QByteArray altA = ReadBytes(a), altZ = ReadBytes(z);
    const auto [neuAntrag, neuZweit, neu] = Anderes(*product, GetParam(), Ordner(), QStringLiteral("Neu & Anders"), true);
    const Konto nobody = AnderesKonto(home->path(), Ordner());
    const QString ziel = home->path() + QStringLiteral("/ziel");

    const Instanz::Arbeit speichern = Speichern(*neuAntrag, *neuZweit, GetParam(), a);
    const Instanz::Arbeit oeffnen = Oeffnen(*product, GetParam(), a);
    struct Case {
        const char* name;
        std::function<void()> pflanze;
        QString grund;
        Konto konto;        // who saves and opens
        bool fremdeSperre;  // another account's instance can lock the file
    } cases[] = {
        {"Ordner", [&] { ASSERT_TRUE(QDir().mkpath(sperre + QStringLiteral("/drin"))); },
         QStringLiteral("Die Sperrdatei '%1' ist ein Ordner.").arg(sperrName), std::nullopt, false},
        {"Verknüpfung auf eine Datei",
         [&] {
             Write(ziel, "Ziel");
             ASSERT_TRUE(QFile::link(ziel, sperre));
         },
         QStringLiteral("Die Sperrdatei '%1' ist eine Verknüpfung.").arg(sperrName), std::nullopt, false},
        {"Verknüpfung ins Leere", [&] { ASSERT_TRUE(QFile::link(ziel, sperre)); },
         QStringLiteral("Die Sperrdatei '%1' ist eine Verknüpfung.").arg(sperrName), std::nullopt, false},
        // A file this account may not write: another account's (as root), else its own
        // made read-only.
        {"nicht beschreibbare Datei",
         [&] {
             Write(sperre, QByteArray());
             ASSERT_TRUE(QFile::setPermissions(sperre, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
         },
         FremdeSperrdatei(sperrName, EigenerName()), nobody, bool(nobody)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (::geteuid() == 0 && !c.konto && QString::fromUtf8(c.name) == QStringLiteral("nicht beschreibbare Datei")) {
            std::printf("note: no second account to switch to here; the unwritable lock file is not tried\n");
            continue;
        }
        for (const auto& eintrag : std::filesystem::directory_iterator(QFile::encodeName(Ordner()).toStdString()))
            std::filesystem::remove_all(eintrag.path());
        QFile::remove(ziel);
        Write(a, altA);
        Write(z, altZ);
        c.pflanze();
        const QMap<QString, QByteArray> vorher = Stand(Ordner());

        // A whole pair opens.
        Instanz oeffnung(oeffnen, {}, c.konto);
        EXPECT_TRUE(oeffnung.ende()) << oeffnung.fehler().toStdString();
        // No save, and the reason.
        Instanz speicherung(speichern, {}, c.konto);
        EXPECT_FALSE(speicherung.ende());
        EXPECT_EQ(speicherung.fehler(), QStringLiteral("Das Angebot 'Angebot.%1' lässt sich nicht gegen gleichzeitiges "
                                                       "Speichern in einem anderen Programmfenster oder an einem anderen "
                                                       "Rechner sperren. ")
                                            .arg(E().antrag)
                                            + c.grund);
        EXPECT_EQ(Stand(Ordner()), vorher);
        EXPECT_FALSE(NameTaken(ziel) && ReadBytes(ziel) != "Ziel");

        // A save that has placed its marker: held by an instance that has the lock, or
        // stopped while the lock could be had.
        std::optional<Instanz> halter;
        if (c.fremdeSperre) {
            halter.emplace(speichern, std::initializer_list<AngebotSchritt>{AngebotSchritt::ZweitBeiseite});
            ASSERT_TRUE(halter->bisZu(AngebotSchritt::ZweitBeiseite)) << halter->fehler().toStdString();
        } else {
            std::filesystem::remove_all(QFile::encodeName(sperre).toStdString());
            SetAngebotHaltepunkt([](AngebotSchritt s) { return s == AngebotSchritt::ZweitBeiseite; });
            QString fehler;
            EXPECT_FALSE(SchreibeAngebot(*neuAntrag, *neuZweit, GetParam(), a, fehler));
            SetAngebotHaltepunkt(nullptr);
            c.pflanze();
        }
        const QMap<QString, QByteArray> mitten = Stand(Ordner());
        Instanz mittenGeoeffnet(oeffnen, {}, c.konto);
        EXPECT_FALSE(mittenGeoeffnet.ende());
        EXPECT_EQ(mittenGeoeffnet.fehler(),
                  QStringLiteral("Das Angebot 'Angebot.%1' wird gerade gespeichert, oder sein Speichern wurde unterbrochen; "
                                 "da es sich nicht sperren lässt, wird es jetzt nicht geöffnet. ")
                          .arg(E().antrag)
                      + c.grund);
        Instanz mittenGespeichert(speichern, {}, c.konto);
        EXPECT_FALSE(mittenGespeichert.ende());
        EXPECT_EQ(Stand(Ordner()), mitten);
        if (halter) {
            EXPECT_TRUE(halter->ende()) << halter->fehler().toStdString();
            EXPECT_EQ(WelchesPaar(a, z, {{"neue", &neu}}), "neue");
        }
    }
    QFile::remove(ziel);
}

// A save that waits on the lock file while its holder removes it and lets go, and then
// locks that removed file, does not go on while a third save holds the lock file that
// now stands under the name: it waits for that one too, and the three saves run one
// after the other.
TEST_P(OfferFilesTest, ALockOnAFileItsHolderRemovedDoesNotLetTwoSavesRunAtOnce)
{
    SaveFilled();
    const QString a = Datei(E().antrag), z = Datei(E().zweit);
    const QStringList paar = FilesIn(Ordner());
    std::unique_ptr<MemTable> antraege[3], zweite[3];
    std::pair<QByteArray, QByteArray> bytes[3];
    for (int i = 0; i < 3; ++i) {
        antraege[i] = Kopie(product->antrag());
        zweite[i] = Kopie(product->zweit());
        Put(*antraege[i], {{"name", QStringLiteral("Stand %1").arg(i)}});
        bytes[i] = PaarBytes(*antraege[i], *zweite[i], GetParam(), Ordner());
    }
    const std::initializer_list<std::pair<const char*, const Paar*>> namen = {std::pair{"erste", &bytes[0]}, std::pair{"zweite", &bytes[1]}, std::pair{"dritte", &bytes[2]}};
    auto speichern = [&](int i) {
        return [&, i](QString& fehler) { return SchreibeAngebot(*antraege[i], *zweite[i], GetParam(), a, fehler); };
    };
    using S = AngebotSchritt;
    Instanz halter(speichern(0), {S::ZweitGeschrieben});
    ASSERT_EQ(halter.naechster(), S::AntragGeschrieben);
    ASSERT_EQ(halter.naechster(), S::ZweitGeschrieben);
    // The second one has the lock file open and waits on it.
    Instanz wartender(speichern(1), {S::Wartet});
    ASSERT_EQ(wartender.naechster(), S::Wartet);
    // Meanwhile the holder ends (removing its lock file) and a third save takes the lock
    // of a new file under the name.
    EXPECT_TRUE(halter.ende()) << halter.fehler().toStdString();
    Instanz dritter(speichern(2), {S::ZweitGeschrieben});
    ASSERT_EQ(dritter.naechster(), S::AntragGeschrieben);
    ASSERT_EQ(dritter.naechster(), S::ZweitGeschrieben);
    // The waiting one now gets the lock of the removed file: it must wait for the third.
    wartender.weiter();
    EXPECT_EQ(wartender.naechster(), S::Wartet);
    EXPECT_TRUE(dritter.ende()) << dritter.fehler().toStdString();
    EXPECT_EQ(WelchesPaar(a, z, namen), "dritte");
    wartender.weiter();
    EXPECT_TRUE(wartender.ende()) << wartender.fehler().toStdString();
    EXPECT_EQ(WelchesPaar(a, z, namen), "zweite");
    EXPECT_EQ(FilesIn(Ordner()), paar);
}

// ---------------------------------------------------------------------------------------
// An opening without the lock, a folder this account cannot write, lock files of others


// An instance that cannot take the offer's lock (a lock file of another account that it
// may not open, or a folder it may read but not write) reads the pair while another
// account's save replaces it between its two reads: held before its second rename,
// before its third, or taking back a failed save (the old second file aside alone). It
// never shows a mix: it refuses while the save is held, moving nothing, and shows the new
// pair whole when the save ended between its reads; after the save it opens what stands.
TEST_P(OfferFilesTest, AnOpeningWithoutTheLockShowsAPairOnlyWhenItIsWhole)
{
    SaveFilled();
    const Konto nobody = AnderesKonto(home->path(), Ordner());
    if (!nobody)
        GTEST_SKIP() << "no second account to switch to here (the test must run as root)";
    const auto [a, z, an, sperrName, sperre] = NamenIn(Ordner(), E());
    const Paar alt{ReadBytes(a), ReadBytes(z)};
    const auto [neuAntrag, neuZweit, neu] = Anderes(*product, GetParam(), Ordner(), QStringLiteral("Neu & Anders"), true);
    // What an opening shows of a pair, read in a folder of its own.
    const QString referenz = home->path() + QStringLiteral("/referenz");
    auto inhaltVon = [&](const QByteArray* antrag, const QByteArray& zweit) {
        QDir(referenz).removeRecursively();
        QDir().mkpath(referenz);
        const QString ra = referenz + u'/' + an;
        if (antrag)
            Write(ra, *antrag);
        Write(AngebotDatei(ra, E().zweit), zweit);
        const QString text = Beschreibe(LeseAngebot(ra, GetParam(), product->antrag(), product->zweit(), nullptr));
        QDir(referenz).removeRecursively();
        return text;
    };
    const QString zeigtNeu = inhaltVon(&neu.first, neu.second);
    const QString zeigtAltOhneAntrag = inhaltVon(nullptr, alt.second);
    ASSERT_NE(zeigtNeu, inhaltVon(&alt.first, alt.second));

    const Instanz::Arbeit speichern = Speichern(*neuAntrag, *neuZweit, GetParam(), a);
    const Instanz::Arbeit oeffnen = Oeffnen(*product, GetParam(), a, /*beschreiben=*/true);
    const QByteArray ordner = QFile::encodeName(Ordner());
    auto wache = qScopeGuard([&] { ::chmod(ordner.constData(), 0770); });

    using S = AngebotSchritt;
    struct Zugang {
        const char* name;
        bool ordnerNurLesbar;   // else a lock file of this account that the other one may not open
    } zugaenge[] = {{"fremde Sperrdatei", false}, {"Ordner nur lesbar", true}};
    struct Case {
        const char* name;
        std::optional<S> halt;   // where the save is held (none: it runs to its end)
        bool antragBelegt;       // the application file's name taken by a folder: the save fails and is taken back
    } cases[] = {
        {"vor der zweiten Umbenennung gehalten", S::ZweitBeiseite, false},
        {"vor der dritten Umbenennung gehalten", S::ZweitErsetzt, false},
        {"Rücknahme gehalten, die alte zweite Datei allein beiseite", S::BereitZurueckgenommen, true},
        {"zwischen den beiden Lesungen ganz gespeichert", std::nullopt, false},
    };
    for (const Zugang& zugang : zugaenge)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zugang.name) + ", " + c.name);
            ASSERT_NO_FATAL_FAILURE(NurDasAltePaar(Ordner(), a, z, alt, c.antragBelegt));
            if (zugang.ordnerNurLesbar) {
                ASSERT_EQ(::chmod(ordner.constData(), 0750), 0);
            } else {
                Write(sperre, QByteArray());
                ASSERT_TRUE(QFile::setPermissions(sperre, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
            }

            // The other account's opening has read the application file (or found none).
            Instanz leser(oeffnen, {S::AntragGelesen}, nobody);
            const auto gelesen = leser.naechster();
            ASSERT_EQ(gelesen, S::AntragGelesen) << leser.fehler().toStdString();
            // Now this account's save runs, to its hold or to its end.
            Instanz speicherer(speichern, {c.halt.value_or(S::Wartet)});
            if (c.halt) {
                ASSERT_EQ(speicherer.bisZu(*c.halt), c.halt) << speicherer.fehler().toStdString();
            } else {
                ASSERT_TRUE(speicherer.ende()) << speicherer.fehler().toStdString();
            }
            const QMap<QString, QByteArray> mitten = Stand(Ordner());
            const bool gezeigt = leser.ende();
            if (c.halt) {
                EXPECT_FALSE(gezeigt) << "it showed " << leser.fehler().toStdString();
                const QString erwartet =
                    zugang.ordnerNurLesbar
                        ? QStringLiteral("Das Speichern des Angebots '%1' wurde unterbrochen; das Angebot ist unvollständig "
                                         "und kann nicht wiederhergestellt werden. ")
                              .arg(an)
                        : QStringLiteral("Das Angebot '%1' wird gerade gespeichert, oder sein Speichern wurde unterbrochen; "
                                         "da es sich nicht sperren lässt, wird es jetzt nicht geöffnet. ")
                                  .arg(an)
                              + FremdeSperrdatei(sperrName, EigenerName());
                EXPECT_TRUE(zugang.ordnerNurLesbar ? leser.fehler().startsWith(erwartet) : leser.fehler() == erwartet)
                    << leser.fehler().toStdString();
                EXPECT_EQ(Stand(Ordner()), mitten);   // the opening moved nothing
                EXPECT_EQ(speicherer.ende(), !c.antragBelegt) << speicherer.fehler().toStdString();
            } else {
                EXPECT_TRUE(gezeigt) << leser.fehler().toStdString();
                EXPECT_EQ(leser.fehler(), zeigtNeu);
            }
            // After the save, what stands opens whole.
            Instanz danach(oeffnen, {}, nobody);
            EXPECT_TRUE(danach.ende()) << danach.fehler().toStdString();
            EXPECT_EQ(danach.fehler(), c.antragBelegt ? zeigtAltOhneAntrag : zeigtNeu);
            std::filesystem::remove_all(QFile::encodeName(a).toStdString());
        }
}

// A save killed in a folder that the other account may read but not write: where it
// stopped before its marker, or after it with both new files in place, the pair that
// counts stands whole and opens, and what the save left stays as it is (with the lock
// file it left, which the opening then locks, and without). Where the pair that counts is
// not whole at its names (the old second file aside, with or without the marker), the
// opening is refused and moves nothing.
TEST_P(OfferFilesTest, InAFolderTheUserCannotWriteAStoppedSaveOpensAsThePairThatCountsWhenThatIsWhole)
{
    SaveFilled();
    const Konto nobody = AnderesKonto(home->path(), Ordner());
    if (!nobody)
        GTEST_SKIP() << "no second account to switch to here (the test must run as root)";
    const auto [a, z, an, sperrName, sperre] = NamenIn(Ordner(), E());
    const Paar alt{ReadBytes(a), ReadBytes(z)};
    const auto [neuAntrag, neuZweit, neu] = Anderes(*product, GetParam(), Ordner(), QStringLiteral("Neu & Anders"), true);
    const QString zeigtAlt = Beschreibe(LeseAngebot(a, GetParam(), product->antrag(), product->zweit(), nullptr));
    Write(a, neu.first);
    Write(z, neu.second);
    const QString zeigtNeu = Beschreibe(LeseAngebot(a, GetParam(), product->antrag(), product->zweit(), nullptr));
    ASSERT_NE(zeigtAlt, zeigtNeu);

    const Instanz::Arbeit speichern = Speichern(*neuAntrag, *neuZweit, GetParam(), a);
    const Instanz::Arbeit oeffnen = Oeffnen(*product, GetParam(), a, /*beschreiben=*/true);
    const QByteArray ordner = QFile::encodeName(Ordner());
    auto wache = qScopeGuard([&] { ::chmod(ordner.constData(), 0770); });

    using S = AngebotSchritt;
    const QString abgelehnt = QStringLiteral("abgelehnt");
    struct Case {
        const char* name;
        S halt;                 // where the save was killed
        bool antragBelegt;      // the application file's name taken by a folder: the save fails and is taken back
        QString zeigt;          // what the opening shows, or "abgelehnt"
    } cases[] = {
        {"vor der Markierung: die neue zweite Datei geschrieben", S::ZweitGeschrieben, false, zeigtAlt},
        {"vor der Markierung: der neue Antrag geschrieben", S::AntragGeschrieben, false, zeigtAlt},
        {"nach der Markierung: die alte zweite Datei beiseite", S::ZweitBeiseite, false, abgelehnt},
        {"nach der Markierung: die neue zweite Datei am Platz", S::ZweitErsetzt, false, abgelehnt},
        {"nach der Markierung: beide neuen Dateien am Platz", S::AntragErsetzt, false, zeigtNeu},
        {"nach der Markierung: nur sie selbst übrig", S::AltEntfernt, false, zeigtNeu},
        {"Rücknahme: die alte zweite Datei allein beiseite", S::BereitZurueckgenommen, true, abgelehnt},
    };
    for (const bool sperreGeblieben : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (sperreGeblieben ? ", Sperrdatei geblieben" : ", ohne Sperrdatei"));
            ASSERT_NO_FATAL_FAILURE(NurDasAltePaar(Ordner(), a, z, alt, c.antragBelegt));

            Instanz speicherer(speichern, {c.halt});
            ASSERT_EQ(speicherer.bisZu(c.halt), c.halt) << speicherer.fehler().toStdString();
            speicherer.toete();
            ASSERT_TRUE(NameTaken(sperre));
            if (!sperreGeblieben)
                ASSERT_TRUE(QFile::remove(sperre));
            ASSERT_EQ(::chmod(ordner.constData(), 0750), 0);
            const QMap<QString, QByteArray> vorher = Stand(Ordner());
            ASSERT_GT(vorher.size(), 2);   // leftovers beside the pair

            Instanz leser(oeffnen, {}, nobody);
            const bool gezeigt = leser.ende();
            if (c.zeigt == abgelehnt) {
                EXPECT_FALSE(gezeigt) << "it showed " << leser.fehler().toStdString();
                EXPECT_TRUE(leser.fehler().startsWith(
                    QStringLiteral("Das Speichern des Angebots '%1' wurde unterbrochen; das Angebot ist unvollständig und "
                                   "kann nicht wiederhergestellt werden. ")
                        .arg(an)))
                    << leser.fehler().toStdString();
            } else {
                EXPECT_TRUE(gezeigt) << leser.fehler().toStdString();
                EXPECT_EQ(leser.fehler(), c.zeigt);
            }
            EXPECT_EQ(Stand(Ordner()), vorher);   // the leftovers stay

            // Once the folder may be written again, the stopped save is completed or undone.
            ASSERT_EQ(::chmod(ordner.constData(), 0770), 0);
            if (!c.antragBelegt) {
                Instanz wieder(oeffnen, {}, nobody);
                EXPECT_TRUE(wieder.ende()) << wieder.fehler().toStdString();
                EXPECT_EQ(wieder.fehler(), c.zeigt == zeigtAlt ? zeigtAlt : zeigtNeu);
                EXPECT_EQ(FilesIn(Ordner()), (QStringList{an, QStringLiteral("Angebot.") + E().zweit}));
            }
            std::filesystem::remove_all(QFile::encodeName(a).toStdString());
        }
}

// A lock file of another account that this account may not open (made by an older
// program without the mode for everyone): a save is refused with a message that names
// the file's owner and the way on, an opening of the whole pair works; once the file is
// deleted, as the message says, the save goes through.
TEST_P(OfferFilesTest, ALockFileAnotherAccountCannotOpenIsNamedWithItsOwnerAndTheWayOn)
{
    SaveFilled();
    const Konto nobody = AnderesKonto(home->path(), Ordner());
    if (!nobody)
        GTEST_SKIP() << "no second account to switch to here (the test must run as root)";
    const auto [a, z, an, sperrName, sperre] = NamenIn(Ordner(), E());
    const Paar alt{ReadBytes(a), ReadBytes(z)};
    const auto [neuAntrag, neuZweit, neu] = Anderes(*product, GetParam(), Ordner(), QStringLiteral("Neu & Anders"), false);
    Write(sperre, QByteArray());
    ASSERT_TRUE(QFile::setPermissions(sperre, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    const Instanz::Arbeit speichern = Speichern(*neuAntrag, *neuZweit, GetParam(), a);
    Instanz speicherung(speichern, {}, nobody);
    EXPECT_FALSE(speicherung.ende());
    EXPECT_EQ(speicherung.fehler(), QStringLiteral("Das Angebot '%1' lässt sich nicht gegen gleichzeitiges Speichern in einem "
                                                   "anderen Programmfenster oder an einem anderen Rechner sperren. ")
                                            .arg(an)
                                        + FremdeSperrdatei(sperrName, EigenerName()))
        << speicherung.fehler().toStdString();
    EXPECT_EQ(WelchesPaar(a, z, {{"alte", &alt}}), "alte");
    Instanz oeffnung(Oeffnen(*product, GetParam(), a), {}, nobody);
    EXPECT_TRUE(oeffnung.ende()) << oeffnung.fehler().toStdString();

    // The way on: the other account deletes the lock file and saves.
    Instanz weg([&](QString& fehler) {
        if (!QFile::remove(sperre))
            return false;
        return SchreibeAngebot(*neuAntrag, *neuZweit, GetParam(), a, fehler);
    }, {}, nobody);
    EXPECT_TRUE(weg.ende()) << weg.fehler().toStdString();
    EXPECT_EQ(WelchesPaar(a, z, {{"alte", &alt}, {"neue", &neu}}), "neue");
    EXPECT_EQ(FilesIn(Ordner()), (QStringList{an, QStringLiteral("Angebot.") + E().zweit}));
}

// Where the file system cannot make a file without a name (O_TMPFILE), the lock file is
// made under a temporary name and gets the lock file's name only with its mode for
// everyone (under a umask that would keep others out): a save killed before that leaves
// no lock file, one killed holding the lock leaves a file that the other account opens
// and locks, and one that holds it keeps the other account's save waiting. The other
// account's save goes through each time.
TEST_P(OfferFilesTest, WithoutTmpfileTheLockFileGetsItsNameOnlyWithItsModeForEveryone)
{
    SaveFilled();
    const Konto nobody = AnderesKonto(home->path(), Ordner());
    if (!nobody)
        GTEST_SKIP() << "no second account to switch to here (the test must run as root)";
    const auto [a, z, an, sperrName, sperre] = NamenIn(Ordner(), E());
    const Paar alt{ReadBytes(a), ReadBytes(z)};
    const auto [ersteAntrag, ersteZweit, erste] = Anderes(*product, GetParam(), Ordner(), QStringLiteral("Neu & Anders"), false);
    const auto [zweiteAntrag, zweiteZweit, zweite] = Anderes(*product, GetParam(), Ordner(), QStringLiteral("Zweiter Stand"), false);
    const std::initializer_list<std::pair<const char*, const Paar*>> namen = {
        std::pair{"alte", &alt}, std::pair{"erste", &erste}, std::pair{"zweite", &zweite}};
    // This account's save as on a file system without O_TMPFILE, under a umask that
    // gives others nothing.
    const Instanz::Arbeit ohneTmpfile = [&](QString& fehler) {
        SetAngebotOhneTmpfile(true);
        ::umask(077);
        return SchreibeAngebot(*ersteAntrag, *ersteZweit, GetParam(), a, fehler);
    };
    const Instanz::Arbeit zweiteSpeichert = [&](QString& fehler) {
        return SchreibeAngebot(*zweiteAntrag, *zweiteZweit, GetParam(), a, fehler);
    };

    using S = AngebotSchritt;
    struct Case {
        const char* name;
        S halt;          // where this account's save is held
        bool getoetet;   // and then killed
    } cases[] = {
        {"getötet, bevor die Sperrdatei ihren Namen hat", S::SperreVorbereitet, true},
        {"getötet mit der Sperre", S::AntragGeschrieben, true},
        {"mit der Sperre gehalten", S::ZweitGeschrieben, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : FilesIn(Ordner()))
            QFile::remove(Ordner() + u'/' + f);
        Write(a, alt.first);
        Write(z, alt.second);

        Instanz erster(ohneTmpfile, {c.halt});
        ASSERT_EQ(erster.naechster(), S::SperreVorbereitet) << erster.fehler().toStdString();
        if (c.halt == S::SperreVorbereitet) {
            // Before it has its name, no file stands under the lock file's name.
            EXPECT_FALSE(NameTaken(sperre));
        } else {
            ASSERT_EQ(erster.bisZu(c.halt), c.halt) << erster.fehler().toStdString();
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(sperre).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0666u);
        }
        if (c.getoetet)
            erster.toete();

        Instanz zweiter(zweiteSpeichert, {S::Wartet}, nobody);
        if (!c.getoetet) {
            const auto schritt = zweiter.naechster();
            ASSERT_EQ(schritt, S::Wartet) << zweiter.fehler().toStdString();
            EXPECT_TRUE(erster.ende()) << erster.fehler().toStdString();
            EXPECT_EQ(WelchesPaar(a, z, namen), "erste");
        }
        EXPECT_TRUE(zweiter.ende()) << zweiter.fehler().toStdString();
        EXPECT_EQ(WelchesPaar(a, z, namen), "zweite");
        // Beside the pair at most the temporary file of the one killed before the name.
        QStringList rest = FilesIn(Ordner());
        rest.removeIf([&](const QString& f) { return c.halt == S::SperreVorbereitet && f.startsWith(sperrName + u'.'); });
        EXPECT_EQ(rest, (QStringList{an, QStringLiteral("Angebot.") + E().zweit}));
    }
}
