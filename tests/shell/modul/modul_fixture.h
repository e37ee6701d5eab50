/*
 * Lets tests drive the common tariff window without search dialogs or real record loading. The
 * window's search calls end in hooks that note the request in searches and return chosen; an id
 * that the window then loads arrives in the loads list of TestModul. Messages and the wait display
 * are recorded too, so a test can follow the whole path from question to loaded record. The hooks
 * are static and shared by all windows, so SetUp installs them and TearDown clears them for each
 * test.
 */
#pragma once
// A small tariff window over the common window, and a start data module against the
// reference server whose search and picture hooks are recorded.
#include "base/start/start_fixture.h"
#include "shell/u_modul.h"

#include <QList>
#include <QPair>

namespace zl24::test {

class TestModul : public TF_Modul {
public:
    explicit TestModul(TModulTyp typ = mtRN24, QWidget* parent = nullptr) : TF_Modul(parent), m_typ(typ) {}
    TModulTyp GetModuleType() override { return m_typ; }
    void ExecuteFirstStart() override { ++firstStarts; }
    // Notes the request and reports success without contacting the server, so a test sees which id
    // and source the window asked for.
    bool LoadAntragFromServer(qint64 id, int quelle) override
    {
        loads << qMakePair(id, quelle);
        return true;
    }

    using TF_Modul::fSilence;
    using TF_Modul::OpenDocumentByParameter;
    using TF_Modul::ShowCheckBoxesByPrefix;
    using TF_Modul::ShowImageDialog;
    using TF_Modul::ShowMessageForm;
    using TF_Modul::ShowMessageFormButtons;
    using TF_Modul::ShowMessageFormChoice;
    using TF_Modul::ShowMessageFormQuestion;
    using TF_Modul::SyncComboWithField;

    int firstStarts = 0;
    QList<QPair<qint64, int>> loads;

private:
    TModulTyp m_typ;
};

// What the search hooks were asked.
struct SearchRequest {
    TModulTyp modul;
    int mode;
    int antragTyp;
    TAntragQuelle quelle;
    // Stays empty for an ordinary search; only the hook for a given data set fills it.
    QList<qint64> rows;   // the Antrag_IDs of a custom list
};

class ModulServerTest : public StartModuleTest {
protected:
    static void SetUpTestSuite() { LaunchServer(); }
    static void TearDownTestSuite() { StopServer(); }
    // Has the start module load its data when it is created; the server is already running by
    // then, started once per suite.
    bool loadAtCreate() const override { return true; }

    void SetUp() override
    {
        StartModuleTest::SetUp();
        // Drops messages recorded during the module's creation, so that a test counts only its
        // own.
        messages.clear();
        TModulRecordHooks hooks;
        hooks.selectAntrag = [this](TModulTyp m, int mode, int typ, TAntragQuelle q) {
            searches.push_back({m, mode, typ, q, {}});
            return chosen;
        };
        hooks.selectAntragFromDataSet = [this](TModulTyp m, MemTable& rows) {
            // This hook receives no mode, type or source. The entry gets fixed values for them,
            // with -1 marking that no search mode was passed.
            SearchRequest r{m, -1, 20, AQ_ZL24, {}};
            for (rows.first(); !rows.eof(); rows.next())
                r.rows << rows.fieldByName(QStringLiteral("Antrag_ID")).asLargeInt();
            searches.push_back(r);
            return chosen;
        };
        TF_Modul::SetRecordHooks(hooks);
        module->loadingMessage.show = [this](const QString& t) { waits << QStringLiteral("show:") + t; };
        module->loadingMessage.hide = [this] { waits << QStringLiteral("hide"); };
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they must be gone before it is destroyed.
        TF_Modul::SetRecordHooks({});
        StartModuleTest::TearDown();
    }

    RecordingPresenter messages;
    std::vector<SearchRequest> searches;
    // The id that both search hooks return. The default 0 stands for a cancelled search.
    qint64 chosen = 0;
    QStringList waits;
};

}  // namespace zl24::test
