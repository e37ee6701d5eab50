#include "platform/system/messages.h"
#include "platform/system/system.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace zl24;

TEST(SafeFileName, ReducesOutsideNamesToOneComponent)
{
    struct Case { const char* in; const char* out; } cases[] = {
        {"Antrag.pdf", "Antrag.pdf"},
        {"../../etc/passwd", "passwd"},
        {"..", ""},
        {"", ""},
        {"a\\b\\c.pdf", "c.pdf"},
        {"x:y.pdf", "xy.pdf"},
        {".hidden", "hidden"},
        {"  Bericht 1.pdf ", "Bericht 1.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(SystemInfo, FoldersAreTheTestsOwnAndZl24IsCreated)
{
    const QString zl24 = SystemInfo::Zl24Dir();
    EXPECT_TRUE(zl24.endsWith(QStringLiteral("/Documents/ZL24")));
    EXPECT_TRUE(QFileInfo::exists(zl24));
    EXPECT_FALSE(SystemInfo::UserName().isEmpty());
    EXPECT_EQ(SystemInfo::ProgramVersion().split(QLatin1Char('.')).size(), 4);
}

TEST(Messages, RecorderKeepsTextsAndAnswersFromItsScript)
{
    RecordingPresenter rec;
    Messages::Error(QStringLiteral("Fehler A"));
    rec.answer(MsgButton::No);
    EXPECT_FALSE(Messages::Question(QStringLiteral("Weiter?")));
    EXPECT_TRUE(Messages::Question(QStringLiteral("Nochmal?")));   // unscripted question: yes
    EXPECT_EQ(rec.texts(), (QStringList{"Fehler A", "Weiter?", "Nochmal?"}));
    EXPECT_EQ(rec.requests()[0].type, MsgType::Error);
}

TEST(Messages, ErrorEscapingAHandlerGoesToTheErrorBox)
{
    RecordingPresenter rec;
    EXPECT_FALSE(RunHandler([] { throw std::runtime_error("kaputt"); }));
    EXPECT_TRUE(RunHandler([] {}));
    ASSERT_EQ(rec.requests().size(), 1u);
    EXPECT_EQ(rec.lastText(), QStringLiteral("kaputt"));
}
