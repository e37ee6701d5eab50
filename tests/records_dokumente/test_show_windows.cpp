// Not a check: shows the windows of the document definitions against the reference
// server for a few seconds each, so that a screenshot can be taken on a real display:
//   shot.sh out.png 25 -- env SHOT_EVERY=5 test_records_dokumente --gtest_also_run_disabled_tests
//       --gtest_filter='ShowDokumentWindows.*'
#include "dokument_fixture.h"

#include "records/u_dokument_definition.h"
#include "records/u_edit_placeholders.h"
#include "records/u_select_paths.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QTreeWidget>

using namespace zl24;
using namespace zl24::test;

namespace {

class ShowDokumentWindows : public DokumentTest {
protected:
    static void Hold(QWidget& w)
    {
        w.setGeometry(QApplication::primaryScreen()->availableGeometry().adjusted(20, 20, -20, -20));
        w.show();
        QDeadlineTimer t(5000);
        while (!t.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        w.hide();
    }
};

TEST_F(ShowDokumentWindows, DISABLED_EachWindowInTurn)
{
    window = std::make_unique<StubModul>();
    ASSERT_TRUE(window->dm.LoadAntragDataOnly(1003));
    for (bool administration : {true, false}) {
        TfDokumentDefinition f;
        f.setIsSelectionOnly(false);
        f.setIsAdministration(administration);
        f.module().activeModul = [this]() -> TF_Modul* { return window.get(); };
        f.init();
        if (auto* tree = f.findChild<QTreeWidget*>(QStringLiteral("tl_ordner")))
            tree->setCurrentItem(static_cast<DbTreeList*>(tree)->itemOfKey(2));
        Hold(f);
    }
    {
        TfDokumentDefinition f;
        f.setIsAdministration(false);
        f.setIsSelectionOnly(true);
        f.init();
        Hold(f);
    }
    {
        TfEditPlaceholders e;
        e.setQuery(&window->dm.q_antrag);
        e.setText(QStringLiteral("Police_[MitgliedsNr]_[YM]"));
        e.show();
        QDeadlineTimer t(5000);
        while (!t.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    {
        Tf_selectPaths p;
        p.resize(700, 300);
        p.setPfade(QStringLiteral("/srv/ablage/vertragsunterlagen;EMAIL|/srv/ablage/email_versand;POST|/srv/ablage/poststelle"));
        p.show();
        QDeadlineTimer t(8000);
        while (!t.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

}  // namespace
