// The consent dialog with the declarations of the server's file area (one page and three
// pages), the wording by role, the acceptance, a failed download; the picture viewer.
#include <ostream>
#include "records_fixture.h"
#include "support/waits.h"

#include "records/u_einwilligungserklaerung.h"
#include "records/u_showImage.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace zl24;
using namespace zl24::test;

namespace {

// This path is relative to the server's file directory, and its users in the fixture prefix it
// with server->filesDir(). The test server hands out whatever bytes lie there, so a test changes
// the offer by changing this file.
const QString kDeclaration = QStringLiteral("/dokumente/rn24-kx24-einwilligungserklaerung.pdf");

// RecordOpen is a free function with no fixture to write into, so the list is global and outlives
// a test; Consent::SetUp empties it.
QStringList g_opened;
bool RecordOpen(const QString& path)
{
    g_opened << path;
    return true;
}

}  // namespace

// SetUp keeps the bytes of the offered declaration and TearDown writes them back, so a test may
// replace or delete the file. The dialog fetches its document while it is constructed, so files
// and the broker record must be prepared before the dialog variable is declared.
class Consent : public RecordsTest {
protected:
    void SetUp() override
    {
        RecordsTest::SetUp();
        original = ReadBytes(server->filesDir() + kDeclaration);
        ASSERT_TRUE(original.startsWith("%PDF-"));
        g_opened.clear();
        Shell::setOpener(&RecordOpen);
    }
    void TearDown() override
    {
        Shell::setOpener(nullptr);
        // This covers both a replaced file and a removed one, and comes before the base TearDown
        // because it still needs the server's directory.
        WriteBytes(server->filesDir() + kDeclaration, original);
        RecordsTest::TearDown();
    }
    // The declaration the server offers: the three-page one of its file area, or none.
    void OfferThreePages()
    {
        // The three pages go under the usual name, so the dialog's request stays the same and just
        // the content differs.
        WriteBytes(server->filesDir() + kDeclaration,
                   ReadBytes(server->filesDir() + QStringLiteral("/dokumente/rn24-kx24-einwilligungserklaerung-3seiten.pdf")));
    }
    void SetBroker(const QString& vmNr)
    {
        MemTable& t = module->Maklerdaten;
        if (!t.active())
            t.open();
        // Emptying the table first leaves exactly one broker record, whatever was in it before.
        t.emptyTable();
        t.append();
        t.fieldByName(QStringLiteral("VM_Nr")).setValue(vmNr);
        t.post();
    }
    // Three widgets must always agree: with the acceptance box shown, "Weiter" is enabled and the
    // scroll hint is hidden, and the reverse. It asks isHidden() and not isVisible(), because
    // isVisible() is false for every child of a dialog that has not been shown, and several tests
    // never show it.
    static bool BoxShown(const TfEinwilligungserklaerung& d)
    {
        const bool shown = !d.p_akzeptanz->isHidden();
        EXPECT_EQ(d.b_weiter->isEnabled(), shown);
        EXPECT_EQ(d.l_scrollen->isHidden(), shown);
        return shown;
    }
    QByteArray original;
};

TEST_F(Consent, FormHasItsControls)
{
    TfEinwilligungserklaerung d;
    Control<QPdfView>(&d, "pdfView");
    Control<QWidget>(&d, "p_unten");
    EXPECT_EQ(Control<QToolButton>(&d, "b_download")->toolTip(), QStringLiteral("Vereinbarung herunterladen"));
    Control<QWidget>(&d, "p_akzeptanz");
    Control<QCheckBox>(&d, "chk_einwilligung");
    Control<QLabel>(&d, "l_einwilligung");
    EXPECT_EQ(Control<QLabel>(&d, "l_scrollen")->text(), QStringLiteral("Bitte bis zum Ende scrollen"));
    EXPECT_EQ(Control<QPushButton>(&d, "b_weiter")->text(), QStringLiteral("Weiter"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Einwilligungserklärung zur Eingabe persönlicher Daten"));
    EXPECT_EQ(d.size(), QSize(849, 593));
    EXPECT_EQ(d.p_unten->height(), 101);
    EXPECT_EQ(d.b_weiter->size(), QSize(121, 41));
    EXPECT_EQ(d.b_download->size(), QSize(41, 41));
    EXPECT_FALSE(d.b_download->icon().isNull());
}

struct WordingCase {
    const char* name;
    const char* vmNr;   // null: no broker record
    bool makler;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failures instead of the raw bytes of the struct.
void PrintTo(const WordingCase& c, std::ostream* os) { *os << c.name; }


class ConsentWording : public Consent, public ::testing::WithParamInterface<WordingCase> {};

TEST_P(ConsentWording, ByTheBrokerNumber)
{
    const WordingCase c = GetParam();
    // A null number skips SetBroker altogether, which keeps "no record" apart from a record with
    // an empty number.
    if (c.vmNr)
        SetBroker(QString::fromUtf8(c.vmNr));
    TfEinwilligungserklaerung d;
    EXPECT_EQ(d.l_einwilligung->text(),
              c.makler ? TfEinwilligungserklaerung::MaklerText() : TfEinwilligungserklaerung::KundenText());
}

// Blanks around the number do not count: "  12345-01 " still gives the broker wording and "
// 00000-00 " the customer wording. The case names become test names, so they must be unique and
// free of blanks.
INSTANTIATE_TEST_SUITE_P(Cases, ConsentWording,
                         ::testing::Values(WordingCase{"Broker", "12345-01", true},
                                           WordingCase{"BrokerWithBlanks", "  12345-01 ", true},
                                           WordingCase{"Customer", "00000-00", false},
                                           WordingCase{"CustomerWithBlanks", " 00000-00 ", false},
                                           WordingCase{"Empty", "", false}, WordingCase{"NoRecord", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Consent, WordingsAreTheSystems)
{
    EXPECT_TRUE(TfEinwilligungserklaerung::MaklerText().startsWith(
        QStringLiteral("Hiermit bestätige ich, dass mir eine Einwilligungserklärung und Schweigepflichtentbindung")));
    EXPECT_TRUE(TfEinwilligungserklaerung::KundenText().endsWith(
        QStringLiteral("dieser Antrag und alle dazugehörigen Vorgänge beim Quintara verarbeitet werden.")));
}

TEST_F(Consent, OnePageIsReadToItsEndAtOnce)
{
    TfEinwilligungserklaerung d;
    ASSERT_FALSE(d.FileName().isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(d.FileName().startsWith(home->path() + QStringLiteral("/ZL24/TMP_DOKUMENTE/")));
    EXPECT_EQ(d.Document()->pageCount(), 1);
    EXPECT_TRUE(BoxShown(d));
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(Consent, ThreePagesAfterScrollingToTheEnd)
{
    // The swap has to precede the constructor; afterwards the dialog would already hold the
    // one-page file.
    OfferThreePages();
    TfEinwilligungserklaerung d;
    ASSERT_EQ(d.Document()->pageCount(), 3);
    EXPECT_FALSE(BoxShown(d));
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, zl24::test::kWaitMs));
    QScrollBar* bar = d.pdfView->verticalScrollBar();
    // The scroll range exists only once the view has laid out its pages. With a maximum of 0, half
    // of it and the end would be the same position and the steps below would prove nothing.
    ASSERT_TRUE(WaitFor([bar] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    EXPECT_FALSE(BoxShown(d));   // the middle page
    bar->setValue(bar->maximum());
    ASSERT_TRUE(WaitFor([&d] { return !d.p_akzeptanz->isHidden(); }));
    EXPECT_TRUE(BoxShown(d));
    // Scrolling back up keeps it.
    bar->setValue(0);
    QApplication::processEvents();
    EXPECT_TRUE(BoxShown(d));
}

TEST_F(Consent, WeiterNeedsTheTick)
{
    TfEinwilligungserklaerung d;
    ASSERT_TRUE(BoxShown(d));
    // Without the tick the click just brings the message, and result() keeps its initial 0 because
    // the dialog has not been finished.
    d.b_weiter->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Sie müssen die Einwilligungserklärung akzeptieren um fortzufahren!")});
    EXPECT_EQ(d.result(), 0);
    // A click on the text ticks the box.
    QTest::mouseClick(d.l_einwilligung, Qt::LeftButton);
    EXPECT_TRUE(d.chk_einwilligung->isChecked());
    d.b_weiter->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(Consent, DownloadButtonOpensTheDownloadedFile)
{
    TfEinwilligungserklaerung d;
    ASSERT_TRUE(d.b_download->isEnabled());
    d.b_download->click();
    // Comparing the whole list shows that the file was opened once and that it is the copy the
    // dialog already holds.
    EXPECT_EQ(g_opened, QStringList{d.FileName()});
}

TEST_F(Consent, FailedDownloadLeavesOnlyClosing)
{
    QFile::remove(server->filesDir() + kDeclaration);
    TfEinwilligungserklaerung d;
    EXPECT_TRUE(d.FileName().isEmpty());
    ASSERT_EQ(messages.texts().size(), 1);   // the download's own message
    EXPECT_FALSE(BoxShown(d));
    EXPECT_FALSE(d.b_download->isEnabled());
    // click() on a disabled button does nothing in Qt, so no opening may be recorded.
    d.b_download->click();
    EXPECT_TRUE(g_opened.isEmpty());
    d.show();
    d.close();
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

// ---------------------------------------------------------------------------------

class ShowImage : public ::testing::TestWithParam<int> {};

TEST_P(ShowImage, TypShowsThatPictureAlone)
{
    const int typ = GetParam();
    Tf_showImage d;
    EXPECT_EQ(d.size(), QSize(842, 542));
    EXPECT_TRUE(d.windowTitle().isEmpty());
    d.typ(typ);
    // All four pictures must be loaded even while hidden; typ() decides only which one is shown.
    for (int n = 1; n <= 4; ++n) {
        QLabel* img = Control<QLabel>(&d, QStringLiteral("img_%1").arg(n));
        ASSERT_TRUE(img);
        EXPECT_EQ(!img->isHidden(), n == typ) << n;
        EXPECT_FALSE(img->pixmap().isNull()) << n;
    }
}

// Range excludes its end, so the values are 0 to 5. 1 to 4 each select one picture, while 0 and 5
// match none and must leave all four hidden.
INSTANTIATE_TEST_SUITE_P(Typ, ShowImage, ::testing::Range(0, 6));
