/*
 * Gives each mail test the same starting point on top of StartModuleTest. One server runs for the
 * whole suite; the first test stores an application on it, and later tests reuse it through the
 * static antragID. Before a test body runs, the documents directory lies in a new temporary
 * folder, the call log is empty, and the local antrag and makler tables hold one row each that
 * matches the stored data. A test hands the tables to a window by pointer, acts on the window, and
 * then reads the logged calls and the recorded messages.
 */
#pragma once
// The mail windows against the reference server (the start module's fixture: a client
// module and a start data module pointed at it), one stored application with its broker,
// local application and broker records, a private documents folder with the confirmation
// template, scripted messages and access to the server's call log and fault injection.
#include "../base/start/start_fixture.h"

#include "shell/u_updateDokument.h"
#include "platform/data/memtable.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "support/testenv.h"
#include "support/testserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace zl24::test {

// The one child of that name and type; fails unless there is exactly one.
template <class T>
T* Child(QObject* parent, const QString& name)
{
    // findChildren searches the whole subtree, so a control inside a tab or layout is found by
    // name alone. EXPECT does not end the test: with no match or several, the caller goes on with
    // null.
    const QList<T*> found = parent->findChildren<T*>(name);
    EXPECT_EQ(found.size(), 1) << name.toStdString();
    return found.size() == 1 ? found.first() : nullptr;
}

class MailWindowTest : public StartModuleTest {
protected:
    static void SetUpTestSuite()
    {
        LaunchServer();
        antragID = 0;   // each suite's server stores its own application
    }
    static void TearDownTestSuite() { StopServer(); }

    void SetUp() override
    {
        StartModuleTest::SetUp();
        home = std::make_unique<QTemporaryDir>();
        SystemInfo::setDocumentsDir(home->path() + QStringLiteral("/Documents"));
        // Tests configure the windows through module, so the global dm_start has to be the same
        // object. A fatal failure here keeps the test body from running.
        ASSERT_EQ(dm_start, module.get());
        if (antragID == 0)
            antragID = StoreApplication();
        // Storing the application calls the server in the first test only; clearing the log lets
        // each test count its calls from zero.
        ClearCalls();
        MakeRecords();
    }
    void TearDown() override
    {
        // The base shuts down while the temporary folder still exists, then the documents path
        // moves off it, and only then does reset() delete it.
        StartModuleTest::TearDown();
        SystemInfo::setDocumentsDir(RunDir() + QStringLiteral("/Documents"));
        home.reset();
    }

    // An accident application with broker, stored on the server; its id.
    qint64 StoreApplication()
    {
        const QJsonObject a{{QStringLiteral("name"), QStringLiteral("Muster")},
                            {QStringLiteral("vorname"), QStringLiteral("Erika")},
                            {QStringLiteral("email"), QStringLiteral("erika@example.org")},
                            {QStringLiteral("plz"), QStringLiteral("01067")},
                            {QStringLiteral("ort"), QStringLiteral("Dresden")},
                            {QStringLiteral("MitgliedsNr"), QStringLiteral("100200")},
                            {QStringLiteral("Mitgliedsprefix"), QStringLiteral("RN")}};
        const QJsonArray persons{QJsonObject{{QStringLiteral("ID"), QStringLiteral("1")},
                                             {QStringLiteral("name"), QStringLiteral("Muster")}}};
        const QJsonObject makler{{QStringLiteral("VM_Nr"), QStringLiteral("12345-01")},
                                 {QStringLiteral("Name"), QStringLiteral("Maklerbüro Nord")},
                                 {QStringLiteral("Email"), QStringLiteral("makler@example.org")}};
        // The ID comes back through this variable. If storing fails and it stays 0, the SetUp of
        // the next test tries again.
        qint64 id = 0;
        EXPECT_TRUE(module->Server().SendAntrag(0, a, persons, makler, 1, QStringLiteral("0123456789"), false, id, 0));
        EXPECT_GT(id, 0);
        return id;
    }

    void MakeRecords()
    {
        // The fields must be defined before open(). The local row holds prefix and number as one
        // value, RN100200, where the server got RN and 100200 apart.
        antrag.setFieldDefs({{QStringLiteral("email"), FieldType::String, 100},
                             {QStringLiteral("MitgliedsNrGesamt"), FieldType::String, 50},
                             {QStringLiteral("Ausfertigungsgrund"), FieldType::Int32}});
        antrag.open();
        antrag.append();
        antrag[QStringLiteral("email")].setAsString(QStringLiteral("erika@example.org"));
        antrag[QStringLiteral("MitgliedsNrGesamt")].setAsString(QStringLiteral("RN100200"));
        antrag[QStringLiteral("Ausfertigungsgrund")].setAsInteger(0);
        antrag.post();
        makler.setFieldDefs({{QStringLiteral("email"), FieldType::String, 100},
                             {QStringLiteral("VM_Nr"), FieldType::String, 30}});
        makler.open();
        makler.append();
        makler[QStringLiteral("email")].setAsString(QStringLiteral("makler@example.org"));
        makler[QStringLiteral("VM_Nr")].setAsString(QStringLiteral("12345-01"));
        makler.post();
    }
    static void SetField(MemTable& t, const char* name, const QVariant& v)
    {
        t.edit();
        t[QLatin1String(name)].setValue(v);
        t.post();
    }

    // The confirmation template in the household templates folder.
    static void InstallTemplate()
    {
        // Tests with mtRN24 draw on this KX24 folder too. QFile::copy creates no folders and
        // leaves an existing target alone, hence the mkpath and no harm in a second call.
        const QString dir = Tf_DokumentUpdate::VorlagenDir(QStringLiteral("KX24"));
        QDir().mkpath(dir);
        QFile::copy(QStringLiteral(ZL24_SOURCE_DIR "/data/templates/Vorlage_Email_Bestaetigung.fr3"),
                    dir + QStringLiteral("/Vorlage_Email_Bestaetigung.fr3"));
    }

    QString File(const QString& name, const QByteArray& bytes = QByteArray("%PDF-1.4 test"))
    {
        // The name may contain a subfolder, which is created. The destructor of f closes the file,
        // so its content is on disk when the caller gets the path.
        const QString path = home->path() + u'/' + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Static because gtest builds a new fixture object for each test while the server lives on; 0
    // means nothing is stored yet.
    static inline qint64 antragID = 0;
    std::unique_ptr<QTemporaryDir> home;
    // The windows keep raw pointers to these tables, so a window must not outlive the fixture.
    MemTable antrag{QStringLiteral("antrag")};
    MemTable makler{QStringLiteral("makler")};
    RecordingPresenter messages;
};

}  // namespace zl24::test
