// Look of the liability policy page in a main window of 1280×800 with the demo's issued
// contract loaded: every value that a field shows is readable whole, from its start
// (written to ZL24_SHOT_DIR when set).
#include "haftpflicht_window_fixture.h"
#include "tariffwindows/kxwd_police_look.h"
#include "../../base/start/start_fixture.h"

using namespace zl24;
using namespace zl24::test;

namespace {

class HaftpflichtPoliceLookTest : public HaftpflichtWindowTest {
protected:
    // The demo's liability contracts.
    static void SetUpTestSuite() { LaunchServer(TestServer::Options::Demo()); }

    void SetUp() override
    {
        HaftpflichtWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        TF_KXWDTarifBase::SetLogin(
            [](QWidget*) { return LoginClerk(*dm_start, QStringLiteral("sb.mueller"), QStringLiteral("geheim-1")); });
    }
};

}  // namespace

TEST_F(HaftpflichtPoliceLookTest, EveryFieldOfThePolicyPageShowsItsValueWholeFromItsStart)
{
    w->resize(1280, 800);
    wd->PolicierungShortcut();
    ASSERT_TRUE(Pages()->isTabVisible(4)) << messages.texts().join(u'|').toStdString();
    ASSERT_TRUE(wd->LoadAntragFromServer(1082, 2)) << messages.texts().join(u'|').toStdString();
    ASSERT_FALSE(C<QLineEdit>(QStringLiteral("e_pol_iban"))->text().isEmpty());
    Pages()->setCurrentIndex(4);
    QCoreApplication::processEvents();
    ExpectEveryValueReadable(Pages()->widget(4), QStringLiteral("wd_police"));
}
