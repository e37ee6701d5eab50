// zl24_demo_angebot: writes the demo's local offers as the program writes them.
//
//   zl24_demo_angebot DATA_DIR OUT_DIR
//
// Every DATA_DIR/angebote/<name>.json becomes the offer pair OUT_DIR/<name>.<ext> (for
// the liability product ".WDA" and ".WDL", for the household product ".KXA" and ".KXL").
// The JSON holds the product ("WD24" or "KX24"), the application record ("Antrag") and
// the benefit rows ("Leistungen") in the form of the program's records: members named
// as the fields, values as German texts (numbers with decimal comma, dates dd.MM.yyyy)
// or JSON Booleans. "{HEUTE_DE}" and "{HEUTE_DE+N}"/"{HEUTE_DE-N}" stand for today and
// N days from it, "{MONATSERSTER+N}" for the first day of the N-th month from this one
// (the demo data's day tokens, demodays.h).
//
// The tables are the product module's own and the files are written and read back by
// the program's own offer-file code, so a demo offer always has the table file format
// and the fields the program reads. No rule of the module runs: the offer holds what
// the file says, and the program recalculates it when it opens the offer.
#include "../demodays.h"
#include "base/d_start.h"
#include "platform/data/memtable.h"
#include "tariffs/d_haftpflichttarif.h"
#include "tariffs/d_hausrattarif.h"
#include "tariffwindows/offer_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>

using namespace zl24;

namespace {

// The table keeps its fields, without the module's rules and calculations.
void Detach(MemTable& t)
{
    for (MemTable::TableHandler* h : {&t.beforeInsert, &t.afterInsert, &t.onNewRecord, &t.beforeEdit, &t.afterEdit,
                                      &t.beforePost, &t.afterPost, &t.afterScroll, &t.afterOpen, &t.onCalcFields})
        *h = nullptr;
    for (int i = 0; i < t.fieldCount(); ++i) {
        t.field(i).onValidate = nullptr;
        t.field(i).onChange = nullptr;
    }
}

// One row from a JSON object; a member without a field of that name is an error.
void AppendRow(MemTable& t, const QJsonObject& o, const QString& what)
{
    if (!t.active())
        t.open();
    t.append();
    for (auto it = o.begin(); it != o.end(); ++it) {
        Field* f = t.findField(it.key());
        if (!f || f->kind() != FieldKind::Data)
            throw std::runtime_error(QStringLiteral("%1: kein gespeichertes Feld \"%2\"").arg(what, it.key()).toStdString());
        if (it->isBool())
            f->setAsBoolean(it->toBool());
        else if (it->isNull())
            f->clear();
        else
            f->setAsString(server::ResolveDemoDays(it->isString() ? it->toString() : it->toVariant().toString()));
    }
    t.post();
}

struct Module {
    std::unique_ptr<TKXWDTarifBase> dm;
    TModulTyp typ;
};

Module MakeModule(const QString& produkt)
{
    if (produkt == QLatin1String("WD24"))
        return {std::make_unique<Tdm_haftpflichttarif>(nullptr), mtWD24};
    if (produkt == QLatin1String("KX24"))
        return {std::make_unique<Tdm_hausrattarif>(nullptr), mtKX24};
    throw std::runtime_error(QStringLiteral("unbekanntes Produkt \"%1\"").arg(produkt).toStdString());
}

void WriteOffer(const QString& json, const QString& outDir)
{
    QFile f(json);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(json, f.errorString()).toStdString());
    QJsonParseError pe;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll(), &pe).object();
    if (pe.error != QJsonParseError::NoError)
        throw std::runtime_error(QStringLiteral("%1: %2").arg(json, pe.errorString()).toStdString());

    Module m = MakeModule(o.value(QStringLiteral("Produkt")).toString());
    MemTable& antrag = m.dm->q_antrag;
    MemTable& zweit = m.dm->q_leistungen;
    Detach(antrag);
    Detach(zweit);
    AppendRow(antrag, o.value(QStringLiteral("Antrag")).toObject(), json);
    for (const QJsonValue& v : o.value(QStringLiteral("Leistungen")).toArray())
        AppendRow(zweit, v.toObject(), json);

    const QString datei = QDir(outDir).filePath(QFileInfo(json).completeBaseName() + QLatin1Char('.') +
                                                AngebotEndungenVon(m.typ).antrag);
    QString fehler;
    if (!SchreibeAngebot(antrag, zweit, m.typ, datei, fehler))
        throw std::runtime_error(fehler.toStdString());
    // Read back as the program opens an offer: every value must fit its table.
    LeseAngebot(datei, m.typ, antrag, zweit, nullptr);
    std::printf("%s\n", QFile::encodeName(datei).constData());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: zl24_demo_angebot DATA_DIR OUT_DIR\n");
        return 2;
    }
    const QDir source(QDir(args[1]).filePath(QStringLiteral("angebote")));
    try {
        if (!QDir().mkpath(args[2]))
            throw std::runtime_error(QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(args[2]).toStdString());
        for (const QString& name : source.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
            WriteOffer(source.filePath(name), args[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zl24_demo_angebot: %s\n", e.what());
        return 1;
    }
    return 0;
}
