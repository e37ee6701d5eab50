// Edit masks of the forms as Qt input masks, the value text a masked editor writes, and
// the regular-expression masks of the name editors.
#include "dbwidgets_fixture.h"
#include "platform/widgets/editmask.h"

#include <QLineEdit>
#include <QTest>
#include <QValidator>

#include <gtest/gtest.h>
#include <memory>

using namespace zl24;

using zl24::test::Q;
using zl24::test::Type;

namespace {

struct MaskCase {
    const char* form;
    const char* qt;
    bool saveLiterals;
    char16_t blank;
};

}  // namespace

TEST(EditMask, TranslatesFormMasksToQt)
{
    const MaskCase cases[] = {
        // digits: required and optional swap places
        {"00000;1;_", "99999;_", true, u'_'},
        {"!99.99.0000;1;_", "00.00.9999;_", true, u'_'},
        {">999999", ">000000;_", true, u'_'},
        // letters and letters-or-digits, case switches
        {">LLA9999", ">AAN0000;_", true, u'_'},
        {">L>Laa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aa;1; ", ">A>Ann nnnn nnnn nnnn nnnn nnnn nnnn nnnn nn; ", true, u' '},
        {"<>ll<cC", "!aa<xX;_", true, u'_'},
        {"#0", "#9;_", true, u'_'},
        // literals kept out of the value, other blank
        {"99/99/0000;0;*", "00.00.9999;*", false, u'*'},
        {"00:00", "99:99;_", true, u'_'},
        {"00_00", "99 99;_", true, u'_'},
        // literals that Qt would read as mask characters are escaped
        {"\\A\\0-00", "\\A\\0-99;_", true, u'_'},
        {"X-00", "\\X-99;_", true, u'_'},
        {"D{0}", "\\D\\{9\\};_", true, u'_'},
        // a save flag alone keeps the default blank
        {"00000;1", "99999;_", true, u'_'},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.form);
        const EditMaskInfo m = TranslateEditMask(Q(c.form));
        EXPECT_EQ(m.inputMask, Q(c.qt));
        EXPECT_EQ(m.saveLiterals, c.saveLiterals);
        EXPECT_EQ(m.blank, QChar(c.blank));
    }
    EXPECT_TRUE(TranslateEditMask(QString()).isEmpty());
    EXPECT_TRUE(TranslateEditMask(Q(";1;_")).isEmpty());
    EXPECT_TRUE(TranslateEditMask(Q(">")).isEmpty());
}

TEST(EditMask, PositionsMarkLiterals)
{
    const EditMaskInfo m = TranslateEditMask(Q(">LL\\-00"));
    EXPECT_EQ(m.literal, (QList<bool>{false, false, true, false, false}));
}

TEST(EditMask, ValueTextFromShownText)
{
    const EditMaskInfo date = TranslateEditMask(Q("!99.99.0000;1;_"));
    EXPECT_EQ(MaskedValueText(date, Q("01.02.1990")), Q("01.02.1990"));
    EXPECT_EQ(MaskedValueText(date, Q("1_.2_.1990")), Q("1.2.1990"));
    EXPECT_FALSE(MaskedTextEmpty(date, Q("__.__.1990")));
    EXPECT_TRUE(MaskedTextEmpty(date, Q("__.__.____")));

    const EditMaskInfo noLiterals = TranslateEditMask(Q("99/99/0000;0;_"));
    EXPECT_EQ(MaskedValueText(noLiterals, Q("01.02.1990")), Q("01021990"));

    // IBAN: spaces are literals and are kept; untyped positions at the end go.
    const EditMaskInfo iban = TranslateEditMask(Q(">L>Laa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aa;1; "));
    EXPECT_EQ(MaskedValueText(iban, Q("DE89 3704 0044 0532 0130 00              ")), Q("DE89 3704 0044 0532 0130 00"));
    EXPECT_TRUE(MaskedTextEmpty(iban, Q("                                          ")));
}

// What the user can type through the translated mask.
TEST(EditMask, QtLineEditTakesTheTranslatedMask)
{
    struct Typed {
        const char* form;
        const char* keys;
        const char* text;   // QLineEdit::text()
        bool complete;      // all required positions filled
    };
    const Typed cases[] = {
        {"00000;1;_", "12a34", "1234", false},
        {"00000;1;_", "12345", "12345", true},
        {">LLA9999", "ab1", "AB1", true},
        {">LLA9999", "a1", "A1", false},   // a digit skips the letter position, which stays blank
        {">999999", "12", "12", true},
        {"!99.99.0000;1;_", "01021990", "01.02.1990", true},
    };
    for (const Typed& c : cases) {
        SCOPED_TRACE(std::string(c.form) + " / " + c.keys);
        QLineEdit e;
        e.setInputMask(QtInputMask(Q(c.form)));
        e.setCursorPosition(0);
        Type(&e, Q(c.keys));
        EXPECT_EQ(e.text(), Q(c.text));
        EXPECT_EQ(e.hasAcceptableInput(), c.complete);
    }
}

TEST(EditMask, RegularExpressionMasks)
{
    const QString name = Q("[a-zA-Z&´`.äöüÄÖÜßäëïöüÿÄËÏÖÜŸéáóú\\x20-]+");
    const QString holder = Q("[a-zA-Z&´`.äöüÄÖÜßéáóú\\x20-]+");
    struct Case {
        const QString* pattern;
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {&name, "Müller-Lüdenscheidt", true},
        {&name, "Dr. Anna Maria", true},
        {&name, "Smith & Söhne", true},
        {&name, "Zoë Ÿves", true},
        {&name, "Meier2", false},
        {&name, "", false},
        {&name, "O'Brien", false},
        {&holder, "Zoë", false},   // the account holder's mask has fewer accented letters
        {&holder, "José Müller", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RegExMaskAccepts(*c.pattern, Q(c.text)), c.accepted);
    }

    // Typing: characters that can never match are refused on the way in.
    QLineEdit e;
    std::unique_ptr<QValidator> v(NewRegExValidator(name, nullptr));
    ASSERT_TRUE(v);
    e.setValidator(v.get());
    Type(&e, Q("Ma3x M_ü"));
    EXPECT_EQ(e.text(), Q("Max Mü"));
    EXPECT_EQ(NewRegExValidator(Q("[a-"), nullptr), nullptr);
}
