#pragma once
// Runs a test once under the C locale and once under a German (decimal comma) locale:
// the C library's locale (when one is installed), std::locale and Qt's default locale.
// The German formats must give the same text under both.
#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>
#include <locale>
#include <string>

namespace zl24::test {

enum class LocaleKind { C, German };

class LocaleTest : public ::testing::TestWithParam<LocaleKind> {
protected:
    void SetUp() override
    {
        savedC_ = std::setlocale(LC_ALL, nullptr);
        savedStd_ = std::locale();
        savedQt_ = QLocale();
        if (GetParam() == LocaleKind::C) {
            std::setlocale(LC_ALL, "C");
            std::locale::global(std::locale::classic());
            QLocale::setDefault(QLocale::c());
            return;
        }
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Any installed locale with a decimal comma will do.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_AT.UTF-8", "de_CH.UTF-8",
                                 "fr_FR.UTF-8", "nl_NL.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8"}) {
            if (std::setlocale(LC_ALL, name)) {
                try {
                    std::locale::global(std::locale(name));
                } catch (const std::exception&) {
                }
                return;
            }
        }
        // No such locale on this machine: only Qt's default locale is German here.
        RecordProperty("note", "no C library locale with a decimal comma installed");
    }

    void TearDown() override
    {
        std::setlocale(LC_ALL, savedC_.c_str());
        std::locale::global(savedStd_);
        QLocale::setDefault(savedQt_);
    }

private:
    std::string savedC_;
    std::locale savedStd_;
    QLocale savedQt_;
};

inline void PrintTo(LocaleKind k, std::ostream* os)
{
    *os << (k == LocaleKind::C ? "C" : "German");
}

inline std::string LocaleName(const ::testing::TestParamInfo<LocaleKind>& info)
{
    return ::testing::PrintToString(info.param);
}

}  // namespace zl24::test
