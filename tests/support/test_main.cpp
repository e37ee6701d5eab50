// Test main: a Qt application without a display, and private user folders so that
// no test touches the real home folder.
#include "support/testenv.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    zl24::test::PrepareEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    zl24::test::PrepareFolders();
    return RUN_ALL_TESTS();
}
