// libFuzzer target: the German number and date parsers. The input is a text (UTF-8);
// whatever it holds, the parsers give a value or a ConvertError, and what they read
// must come back from the matching writer.
#include "platform/format/format.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace zl24;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    double number = 0;
    if (TryStrToFloat(text, number)) {
        double again = 0;
        if (!std::isfinite(number) || !TryStrToFloat(FloatToStr(number), again))
            std::abort();
    }
    try {
        StrToFloat(text);
    } catch (const ConvertError&) {
    }
    qint64 whole = 0;
    if (TryStrToInt64(text, whole) && StrToInt64(IntToStr(whole)) != whole)
        std::abort();
    StrToIntDef(text, 0);
    if (IsNumeric(text))
        StrToFloatDot(text);

    TDateTime date = 0;
    if (TryStrToDate(text, date)) {
        TDateTime again = 0;
        if (!TryStrToDate(DateToStr(date), again) || again != date)
            std::abort();
    }
    TDateTime stamp = 0;
    if (TryStrToDateTime(text, stamp)) {
        TDateTime again = 0;
        if (!TryStrToDateTime(DateTimeToStr(stamp), again) || std::abs(again - stamp) > 0.5 / 86400)
            std::abort();
    }
    try {
        StrToDateTime(text);
    } catch (const ConvertError&) {
    }
    return 0;
}
