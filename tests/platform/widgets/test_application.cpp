// The application's setup: Qt's own dialogs and buttons speak German, and no display name
// is added to the windows' titles.
#include "platform/widgets/application.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace zl24;

TEST(Application, QtTextsAreGermanAndTitlesStayAsTheWindowsSetThem)
{
    const QString name = QCoreApplication::applicationName();
    QTranslator* translator = SetUpApplication(QStringLiteral("Zelvanto24"));
    ASSERT_NE(translator, nullptr) << "qtbase_de.qm is missing (package qt6-translations-l10n)";
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Zelvanto24"));
    // A display name of its own would be appended to every title; without one it simply
    // follows the application's name.
    QCoreApplication::setApplicationName(QStringLiteral("Anders"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Anders"));
    QCoreApplication::setApplicationName(name);

    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                         QDialogButtonBox::No | QDialogButtonBox::Save | QDialogButtonBox::Close);
    auto text = [&box](QDialogButtonBox::StandardButton b) { return box.button(b)->text().remove(u'&'); };
    EXPECT_EQ(text(QDialogButtonBox::Cancel), QStringLiteral("Abbrechen"));
    EXPECT_EQ(text(QDialogButtonBox::Yes), QStringLiteral("Ja"));
    EXPECT_EQ(text(QDialogButtonBox::No), QStringLiteral("Nein"));
    EXPECT_EQ(text(QDialogButtonBox::Save), QStringLiteral("Speichern"));
    EXPECT_EQ(text(QDialogButtonBox::Close), QStringLiteral("Schließen"));

    QCoreApplication::removeTranslator(translator);
    delete translator;
    QDialogButtonBox english(QDialogButtonBox::Cancel);
    EXPECT_EQ(english.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancel"));
}
