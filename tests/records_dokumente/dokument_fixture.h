#pragma once
// Document definitions and production against the reference server with its demo data:
// a clerk with the designer right, a private documents folder, a fixed clock, recorded
// messages and opened files, and a household tariff window stand-in whose data module
// holds a stored contract.
#include "../base/start/start_fixture.h"
#include "support/waits.h"

#include "platform/data/memtable.h"
#include "platform/format/datetime.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "records/d_dokument_definitionen.h"
#include "records/d_dokument_report.h"
#include "platform/widgets/dbtree.h"
#include "records/u_dokument_definition.h"
#include "shell/u_modul.h"
#include "support/qtprint.h"
#include "support/testenv.h"
#include "support/testserver.h"
#include "tariffs/d_hausrattarif.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace zl24::test {

// The household window as the document functions see it.
class StubModul : public TF_Modul {
public:
    Tdm_hausrattarif dm;
    bool saveResult = true;
    int saveCalls = 0;
    bool xmlResult = true;
    int xmlCalls = 0;
    TModulTyp GetModuleType() override { return mtKX24; }
    MemTable* GetAntragDataset() override { return &dm.q_antrag; }
    qint64 GetCurrentAntragID() override { return dm.CurAntragID; }
    bool CreateXML() override
    {
        ++xmlCalls;
        return xmlResult;
    }
    TModulDatamodule GetTarifDatamodule() override { return {nullptr, &dm}; }
    bool SaveBegleitschein(bool pPDFDruck, bool pXMLErzeugung) override
    {
        EXPECT_FALSE(pPDFDruck);
        EXPECT_FALSE(pXMLErzeugung);
        ++saveCalls;
        return saveResult;
    }
};

// Runs fn on the first modal dialog of type T as soon as it shows (the caller closes it in fn).
template <class T>
void OnModal(std::function<void(T&)> fn)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!d)
            return;
        timer->stop();
        timer->deleteLater();
        fn(*d);
    });
    timer->start();
}

// A click on a check box itself (the right part of a wide check box takes no click).
inline void Tick(QWidget* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

inline QString PdfText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    p.waitForFinished(kWaitMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class DokumentTest : public StartModuleTest {
protected:
    static void SetUpTestSuite()
    {
        LaunchServer(TestServer::Options::Demo());
        mailKundeID = 0;   // each suite's server stores its own
    }
    static void TearDownTestSuite() { StopServer(); }

    void SetUp() override
    {
        StartModuleTest::SetUp();
        home = std::make_unique<QTemporaryDir>();
        SystemInfo::setDocumentsDir(home->path() + QStringLiteral("/Documents"));
        QDir().mkpath(home->path() + QStringLiteral("/Documents"));
        clock = std::make_unique<ScopedClock>(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9));
        SignInClerk();
        ClearCalls();
    }
    void TearDown() override
    {
        clock.reset();
        window.reset();
        StartModuleTest::TearDown();
        SystemInfo::setDocumentsDir(RunDir() + QStringLiteral("/Documents"));
        home.reset();
    }

    void SignInClerk()
    {
        const QJsonObject clerk{{QStringLiteral("Benutzername"), QStringLiteral("dok.admin")},
                                {QStringLiteral("Passwort"), QStringLiteral("pw")},
                                {QStringLiteral("Vorname"), QStringLiteral("Dora")},
                                {QStringLiteral("Nachname"), QStringLiteral("Test")},
                                {QStringLiteral("rights"), QJsonArray{QStringLiteral("Zugriff_Berichtsdesigner")}}};
        PutClerk(clerk);
        module->ResetREST_UsernameAndPassword(QStringLiteral("dok.admin"), QStringLiteral("pw"));
    }

    // A household application with the applicant's e-mail, stored once per suite; its id.
    qint64 MailKunde()
    {
        if (mailKundeID == 0) {
            const QJsonObject a{{QStringLiteral("name"), QStringLiteral("Mailkundin")},
                                {QStringLiteral("vorname"), QStringLiteral("Klara")},
                                {QStringLiteral("email"), QStringLiteral("klara@example.org")},
                                {QStringLiteral("plz"), QStringLiteral("01067")},
                                {QStringLiteral("ort"), QStringLiteral("Dresden")},
                                {QStringLiteral("geburtsdatum"), QStringLiteral("05.03.1980")},
                                {QStringLiteral("MitgliedsNr"), QStringLiteral("300900")}};
            const QJsonArray leistungen{QJsonObject{{QStringLiteral("ID"), QStringLiteral("1")}}};
            const QJsonObject makler{{QStringLiteral("VM_Nr"), QStringLiteral("12345-01")},
                                     {QStringLiteral("Name"), QStringLiteral("Maklerbüro Sonnenschein")},
                                     {QStringLiteral("Email"), QStringLiteral("makler@example.org")}};
            EXPECT_TRUE(module->Server().SendAntrag(1, a, leistungen, makler, 1, QStringLiteral("0123456789"), false,
                                                    mailKundeID, 0));
        }
        return mailKundeID;
    }
    static inline qint64 mailKundeID = 0;

    // A definitions module on the household window stand-in with contract antragID loaded.
    std::unique_ptr<Tdm_dokument_definitionen> Definitionen(qint64 antragID = 1003)
    {
        window = std::make_unique<StubModul>();
        if (antragID > 0)
            EXPECT_TRUE(window->dm.LoadAntragDataOnly(antragID));
        auto d = std::make_unique<Tdm_dokument_definitionen>();
        d->Silence = true;
        d->activeModul = [this]() -> TF_Modul* { return window.get(); };
        d->openFile = [this](const QString& f) { opened << f; };
        d->GetDokumentDefinitionen(-1);
        return d;
    }
    // Sets a field of the window's application.
    void SetAntrag(const char* field, const QVariant& v)
    {
        MemTable& t = window->dm.q_antrag;
        EnsureEditing(t);
        t[QLatin1String(field)].setValue(v);
        t.post();
    }
    // "Vertragsdruck" as its entry points make it (selection first, then administration
    // for the non-modal window; the other order for the picker) on the window stand-in.
    std::unique_ptr<TfDokumentDefinition> Open(bool administration, bool selection = false)
    {
        auto f = std::make_unique<TfDokumentDefinition>();
        if (selection) {
            f->setIsAdministration(administration);
            f->setIsSelectionOnly(true);
        } else {
            f->setIsSelectionOnly(false);
            f->setIsAdministration(administration);
        }
        f->module().activeModul = [this]() -> TF_Modul* { return window.get(); };
        f->module().openFile = [this](const QString& file) { opened << file; };
        f->init();
        f->resize(1280, 800);
        f->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f.get(), zl24::test::kWaitMs));
        return f;
    }
    // A click on the folder in the tree.
    static void ChooseFolder(TfDokumentDefinition& f, qint64 key)
    {
        auto* tree = f.findChild<DbTreeList*>(QStringLiteral("tl_ordner"));
        QTreeWidgetItem* item = tree ? tree->itemOfKey(key) : nullptr;
        ASSERT_TRUE(item);
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    QString Folder(const QString& name)
    {
        const QString dir = home->path() + u'/' + name;
        QDir().mkpath(dir);
        return dir;
    }
    static QStringList Files(const QString& dir)
    {
        return QDir(dir).entryList(QDir::Files, QDir::Name);
    }

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<ScopedClock> clock;
    std::unique_ptr<StubModul> window;
    QStringList opened;
    RecordingPresenter messages;
};

}  // namespace zl24::test
