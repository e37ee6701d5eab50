// Not a check: shows the windows of the document definitions against the reference
// server for a few seconds each, so that a screenshot can be taken on a real display:
//   shot.sh out.png 25 -- env SHOT_EVERY=5 test_records_dokumente --gtest_also_run_disabled_tests
//       --gtest_filter='ShowDokumentWindows.*'
#include "dokument_fixture.h"

#include "platform/widgets/reportdesigner.h"
#include "records/d_email_report.h"
#include "shell/u_updateDokument.h"
#include "records/u_dokument_definition.h"
#include "records/u_edit_placeholders.h"
#include "records/u_select_paths.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace zl24;
using namespace zl24::test;

namespace {

// There are no expectations on looks here: each window stays up for a fixed time and then makes
// room for the next.
class ShowDokumentWindows : public DokumentTest {
protected:
    static void Hold(QWidget& w)
    {
        // Leaves 20 pixels free on every side: an available area of 1920 by 1080 gives a window of
        // 1880 by 1040.
        w.setGeometry(QApplication::primaryScreen()->availableGeometry().adjusted(20, 20, -20, -20));
        w.show();
        // Events are processed instead of sleeping, because the window would not be painted
        // otherwise. Each round takes at most about 50 ms, so the end comes close to the five
        // seconds.
        QDeadlineTimer t(5000);
        while (!t.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        w.hide();
    }
};

// The prefix DISABLED_ makes GoogleTest skip the test in a normal run.
TEST_F(ShowDokumentWindows, DISABLED_EachWindowInTurn)
{
    window = std::make_unique<StubModul>();
    ASSERT_TRUE(window->dm.LoadAntragDataOnly(1003));
    for (bool administration : {true, false}) {
        TfDokumentDefinition f;
        f.setIsSelectionOnly(false);
        f.setIsAdministration(administration);
        // The window only borrows the pointer; the fixture keeps the module and outlives f. It is
        // set before init().
        f.module().activeModul = [this]() -> TF_Modul* { return window.get(); };
        f.init();
        // The tree is found by its Qt base class, and the cast relies on tl_ordner being a
        // DbTreeList.
        if (auto* tree = f.findChild<QTreeWidget*>(QStringLiteral("tl_ordner")))
            tree->setCurrentItem(static_cast<DbTreeList*>(tree)->itemOfKey(2));
        Hold(f);
    }
    {
        TfDokumentDefinition f;
        // Here the selection mode is set last, the other way round than in the loop above.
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
        // Shows all forms of an entry at once: without mark, with EMAIL and with POST.
        p.setPfade(QStringLiteral("/srv/ablage/vertragsunterlagen;EMAIL|/srv/ablage/email_versand;POST|/srv/ablage/poststelle"));
        p.show();
        QDeadlineTimer t(8000);
        while (!t.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

// The two designers of the records with their sample data, an object selected; as they
// open (sized to the screen by themselves).
TEST_F(ShowDokumentWindows, DISABLED_Designers)
{
    // Picks the first item without children, from the top down, so that an object and not a group
    // is selected. The dialog is shown with show(), which returns at once, so the loop can limit
    // the time.
    auto hold = [](ReportDesignerDialog& d) {
        QTreeWidget* tree = d.findChild<QTreeWidget*>(QStringLiteral("structureTree"));
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->childCount() == 0) {
                tree->setCurrentItem(*it);
                break;
            }
        d.show();
        QDeadlineTimer t(5000);
        while (!t.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        d.hide();
    };
    auto d = Definitionen(1003);
    ASSERT_TRUE(d->q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), 2));
    {
        // Declared before the designer that works on its report, so it is destroyed after it.
        Tdm_dokument_report report;
        d->InitReport(report, true);
        ReportDesignerDialog designer(report.report);
        hold(designer);
    }
    {
        const QString dir = Tf_DokumentUpdate::VorlagenDir(QStringLiteral("KX24"));
        // QFile::copy does not create folders, so the path has to exist first. It also does not
        // replace a file that is already there.
        QDir().mkpath(dir);
        QFile::copy(QStringLiteral(ZL24_SOURCE_DIR "/data/templates/Vorlage_Email_Bestaetigung.fr3"),
                    dir + QStringLiteral("/Vorlage_Email_Bestaetigung.fr3"));
        Tdm_email_report mail;
        mail.init(QStringLiteral("empfaenger@beispiel.de"), QStringLiteral("Betreff der Email"), mtKX24,
                  QStringLiteral("Eingangsbestätigung"));
        ReportDesignerDialog designer(mail.frxReport);
        hold(designer);
    }
}

}  // namespace
