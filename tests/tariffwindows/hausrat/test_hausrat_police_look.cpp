// Look of the household policy page in a main window of 1280×800: every value that a
// field shows is readable whole, from its start (written to ZL24_SHOT_DIR when set).
#include "hausrat_antrag_fixture.h"
#include "tariffwindows/kxwd_police_look.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace zl24;
using namespace zl24::test;

namespace {

class HausratPoliceLookTest : public HausratAntragTest {
protected:
    void SetUp() override
    {
        HausratAntragTest::SetUp();
        if (HasFatalFailure())
            return;
        TF_KXWDTarifBase::SetLogin([](QWidget*) { return Login(QStringLiteral("sb.mueller")); });
    }
};

}  // namespace

TEST_F(HausratPoliceLookTest, EveryFieldOfThePolicyPageShowsItsValueWholeFromItsStart)
{
    w->resize(1280, 800);
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    // The IBAN comes back in groups of four, longer than its mask's first screen.
    ASSERT_EQ(C<QLineEdit>(QStringLiteral("e_pol_iban"))->text().left(4), QStringLiteral("DE02"));
    Pages()->setCurrentIndex(4);
    QCoreApplication::processEvents();
    ExpectEveryValueReadable(Pages()->widget(4), QStringLiteral("kx_police"));
}
