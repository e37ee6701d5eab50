// libFuzzer target: the wire decoder, on the roads an answer of the server takes.
// The first byte picks the road, the rest is the body.
#include "platform/rest/wirecodec.h"

#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

using namespace zl24;

namespace {

// A list that decoded must encode again and decode to the same shape.
void CheckRoundTrip(const wire::DataSetList& list)
{
    const QByteArray again = QJsonDocument(wire::EncodeDataSetList(list)).toJson(QJsonDocument::Compact);
    const auto back = wire::DecodeDataSetListText(again);   // must not throw
    if (!back || back->count() != list.count())
        std::abort();
    for (int i = 0; i < list.count(); ++i)
        if (back->table(i)->allRowCount() != list.table(i)->allRowCount() ||
            back->table(i)->fieldCount() != list.table(i)->fieldCount())
            std::abort();
}

void Road(uint8_t road, const QByteArray& body)
{
    switch (road % 5) {
    case 0: {   // a list method's answer, decoded while it is read
        wire::ResultValues values = wire::ResultValues::parse(body, {wire::ParamType::DataSetList, wire::ParamType::Boolean});
        for (int i = 0; i < values.size(); ++i)
            values.value(i);
        if (auto list = values.takeList(0))
            CheckRoundTrip(*list);
        break;
    }
    case 1: {   // an answer without types: every value read as it is asked for
        wire::ResultValues values = wire::ResultValues::parse(body);
        for (int i = 0; i < values.size(); ++i) {
            values.value(i);
            values.isNull(i);
            try {
                values.takeList(i);
            } catch (const WireError&) {
            }
        }
        break;
    }
    case 2:
        if (auto list = wire::DecodeDataSetListText(body))
            CheckRoundTrip(*list);
        break;
    case 3: {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        wire::DecodeDeltaList(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
        break;
    }
    case 4:
        wire::DecodeError(body);
        wire::DecodeResult(body);
        wire::DecodePostBody(body);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        Road(data[0], body);
    } catch (const WireError&) {   // the decoder's one error; anything else escaping is a fault
    }
    return 0;
}
