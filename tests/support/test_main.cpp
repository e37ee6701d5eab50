// Test main: a Qt application without a display, and private user folders so that
// no test touches the real home folder.
#include "platform/widgets/application.h"
#include "support/testenv.h"
#include "support/windows.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// Nothing a test leaves waiting acts in the next one.
class EndOfTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { zl24::test::EndPendingModals(); }
};

}  // namespace

int main(int argc, char** argv)
{
    zl24::test::PrepareEnvironment();
    QApplication app(argc, argv);
    zl24::GateInputByWindow();   // as the program does
    ::testing::InitGoogleTest(&argc, argv);
    zl24::test::PrepareFolders();
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndOfTest);
    return RUN_ALL_TESTS();
}
