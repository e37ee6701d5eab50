/*
 * Holds the fixed table of server methods and answers questions about it: which parameters go out,
 * which values come back, and which method has a given name. The table is built once, and the name
 * index keeps pointers into it, so it must stay unchanged for the life of the process. A caller
 * finds a method, matches its arguments to inputs() by position, and reads the answer as outputs()
 * followed by the result. ChangesServer works from a name list of its own, so a new method has to
 * be considered in both places.
 */
#include "platform/rest/methodtable.h"

#include <QHash>
#include <QSet>

namespace zl24::wire {

namespace {
// These short names serve only to keep the table rows readable. A parameter marked IO counts
// twice, once in inputs() and once in outputs(), while R appears in neither.
constexpr ParamDir I = ParamDir::In;
constexpr ParamDir O = ParamDir::Out;
constexpr ParamDir IO = ParamDir::InOut;
constexpr ParamDir R = ParamDir::Result;
constexpr ParamType Int = ParamType::Integer;
constexpr ParamType Small = ParamType::SmallInt;
constexpr ParamType I64 = ParamType::Int64;
constexpr ParamType Bool = ParamType::Boolean;
constexpr ParamType Str = ParamType::String;
constexpr ParamType DT = ParamType::DateTime;
constexpr ParamType Obj = ParamType::JsonObject;
constexpr ParamType Arr = ParamType::JsonArray;
constexpr ParamType List = ParamType::DataSetList;
// Delta occurs only as an input, in the two Update methods. List occurs only in values that come
// back, as an output or a result.
constexpr ParamType Delta = ParamType::DeltaList;

// Builds the rows by value; ServerMethods keeps the only lasting copy. Within a row the order of
// the parameters is part of the protocol: RestConnection::call pairs arguments and answer values
// with them by position, so a swapped or inserted entry shifts all that follow. A result must
// stand last, because hasResult looks nowhere else.
std::vector<MethodDesc> BuildTable()
{
    // GetKX24Tarifzonen shows how a row is read: one In and two InOut parameters make three
    // arguments to send, and the answer carries the two zones and then the Boolean, three values
    // again. Each row that takes an object, an array or a delta list as input has the POST flag
    // set, and the others are GET. Integer widths differ from row to row for similar ids
    // (GetAntragStatus has Int, GetAntragHistory Int64), and the type given here is the one an
    // argument is checked against, so a change of width changes which ids a call accepts.
    return {
        // Session and login
        {"Log_StartUp", false, {{"pUsername", I, Str}, {"result", R, Bool}}},
        {"CloseSession", false, {}},
        {"TestConnection", false, {{"result", R, Bool}}},
        {"User_Exists", false, {{"pUsername", I, Str}, {"result", R, Int}}},
        {"User_LoginAndGetData", false,
         {{"pUsername", I, Str}, {"pPasswordHash", I, Str}, {"pResDS", O, List}, {"result", R, Bool}}},
        {"User_SavePassword", false, {{"pUsername", I, Str}, {"pPasswordHash", I, Str}, {"result", R, Bool}}},
        {"GetLastErrorMessage", false, {{"result", R, Str}}},

        // Lookups, parameters, rates
        {"GetAllgemeineNachschlagewerte", false, {{"result", R, List}}},
        {"GetParameter", false, {{"result", R, List}}},
        {"GetNachschlagewerte", false, {{"pModul", I, Int}, {"result", R, List}}},
        {"GetPraemien", false,
         {{"pModul", I, Int}, {"pDatum", I, DT}, {"pTarifID", I, I64}, {"pVariante", I, Int}, {"result", R, List}}},
        {"GetKX24Tarifzonen", false,
         {{"pPLZ", I, Str}, {"pTarifzone_Grundbeitrag", IO, Small}, {"pTarifzone_Fahrraddiebstahl", IO, Small},
          {"result", R, Bool}}},
        {"GetKX24ZuersZone", false,
         {{"pPLZ", I, Str}, {"pOrt", I, Str}, {"pStrasse", I, Str}, {"pHNr", I, Str},
          {"pTarifzone_Elementar", IO, Small}, {"result", R, Bool}}},

        // Applications
        {"SendAntrag", true,
         {{"pModul", I, Int}, {"pAntrag", I, Obj}, {"pLeistung", I, Arr}, {"pMakler", I, Obj},
          {"pUebermittlungsweg", I, Int}, {"pClientCode", I, Str}, {"pAlsVertrag", I, Bool},
          {"pAntragID", O, I64}, {"pVerkettungZuAntragID", I, I64}, {"result", R, Bool}}},
        {"SaveAntrag", true,
         {{"pModul", I, Int}, {"pAntragID", I, I64}, {"pAntrag", I, Obj}, {"pLeistung", I, Arr},
          {"pMakler", I, Obj}, {"pVerkettungZuAntragID", I, I64}, {"pCreateNewAntragID", I, Bool},
          {"pNewAntragID", O, I64}, {"result", R, Bool}}},
        {"GetAntrag", false, {{"pModul", I, Int}, {"pID", I, Int}, {"result", R, List}}},
        {"GetAntragStatus", false,
         {{"pAntragID", I, Int}, {"pBearbeitungsstatus", O, Int}, {"pVertragsstatus", O, Int}, {"result", R, Bool}}},
        {"DelAntrag", false, {{"pAntragID", I, Int}, {"pClientCode", I, Str}, {"result", R, Bool}}},
        {"DelAntragAdmin", false, {{"pAntragID", I, Int}, {"pAlleVorgaenge", I, Bool}, {"result", R, Bool}}},
        {"SetAntragStatusAdmin", false,
         {{"pAntragID", I, Int}, {"pArt", I, Int}, {"pStatus", I, Int}, {"result", R, Bool}}},
        {"SaveAntragLastOpened", false, {{"pAntrag", I, I64}, {"pUser", I, Str}, {"result", R, Bool}}},
        {"SaveAntragLastChanged", false, {{"pAntrag", I, I64}, {"pUser", I, Str}, {"result", R, Bool}}},
        {"ExistsAntragForMitgliedsNr", false,
         {{"pModul", I, Int}, {"pPrefix", I, Str}, {"pMitgliedsNr", I, Str}, {"result", R, I64}}},
        {"ExistsAntragForVN", false,
         {{"pModul", I, Int}, {"pCurAntragID", I, Int}, {"pName", I, Str}, {"pVorname", I, Str},
          {"pPLZ", I, Str}, {"pGeburtsdatum", I, DT}, {"result", R, Str}}},
        {"GetAntragHistory", false,
         {{"pID", I, I64}, {"pCount", O, Int}, {"pCurVorgangsNr", O, Int}, {"pCurGiltAb", O, DT},
          {"result", R, List}}},
        {"GetAntragChangedValues", false, {{"pID", I, I64}, {"result", R, List}}},

        // Searches, work lists, evaluation
        {"GetAntraege", false,
         {{"pModul", I, Int}, {"pAntragTyp", I, Int}, {"pAntragQuelle", I, Int}, {"result", R, List}}},
        {"GetAntraegeKeinePolice", false, {{"pModul", I, Int}, {"result", R, List}}},
        {"GetAntraegeKeinePoliceCount", false, {{"pModul", I, Int}, {"result", R, Int}}},
        {"GetAntraegeDoppelteMitgliedsnummern", false, {{"pModul", I, Int}, {"result", R, List}}},
        {"GetAntraegeDoppelteMitgliedsnummernCount", false, {{"pModul", I, Int}, {"result", R, Int}}},
        {"GetAntraegeNotwendigeDynamisierung", false, {{"result", R, List}}},
        {"GetAntraegeNotwendigeDynamisierungCount", false, {{"result", R, Int}}},
        {"GetAntraegeAbweichendeVM_Nr", false, {{"pModul", I, Int}, {"pCount", IO, Int}, {"result", R, List}}},
        {"GetAuswertung", false,
         {{"pModul", I, Int}, {"pMitPersonen", I, Bool}, {"pLimit", I, Int}, {"result", R, List}}},

        // Edit locks
        {"GetAntragLock", false, {{"pAntrag_ID", I, Int}, {"pUser", O, Str}, {"result", R, Bool}}},
        {"SetAntragLock", false, {{"pAntrag_ID", I, Int}, {"pUser", I, Str}, {"result", R, Bool}}},
        {"ReleaseAntragLock", false,
         {{"pAntrag_ID", I, Int}, {"pUser", I, Str}, {"pModul", I, Int}, {"result", R, Bool}}},

        // Mail
        {"GetEmail", false,
         {{"pID", I, Str}, {"pAntragID", I, I64}, {"pEmpfaenger", O, Str}, {"pEmpfaengerCC", O, Str},
          {"pBetreff", O, Str}, {"pBody", O, Str}, {"result", R, Bool}}},
        // The application id of PrepareEmail and GetEmailListe is Int64, as in GetEmail
        // and as SendAntrag hands it out, not Integer (see TZL24_ServerMethodsClient).
        {"PrepareEmail", false,
         {{"antrag_id", I, I64}, {"adress", I, Str}, {"adressCC", I, Str}, {"subject", I, Str}, {"Msg", I, Str},
          {"pDirektSenden", I, Bool}, {"pDefinitionID", I, Str}, {"result", R, Int}}},
        {"PrepareAttachment", true,
         {{"id", I, Int}, {"filename", I, Str}, {"aAttachment", I, Obj}, {"result", R, Bool}}},
        {"GetEmailListe", false, {{"pAntragID", I, I64}, {"result", R, List}}},

        // Document and e-mail definitions
        {"GetDokumentDefinitionen", false, {{"pModul", I, Int}, {"result", R, List}}},
        {"UpdateDokumentDefinitionen", true, {{"ADeltaList", I, Delta}}},
        {"GetEmailDefinitionen", false, {{"pPlaceholders", IO, Str}, {"result", R, List}}},
        {"UpdateEmailDefinitionen", true, {{"ADeltaList", I, Delta}}},

        // Checks and numbers
        {"CheckAdress", false,
         {{"pPLZ", I, Str}, {"pOrt", I, Str}, {"pStrasse", I, Str}, {"pHnr", I, Str}, {"pResult", O, Obj},
          {"result", R, Bool}}},
        {"CheckIBAN", false,
         {{"pCheckIBAN", I, Str}, {"pIBAN", O, Str}, {"pBIC", O, Str}, {"pBank", O, Str}, {"pErrMsg", O, Str},
          {"result", R, Bool}}},
        {"GetFaelligkeiten", false,
         {{"pAntragID", I, Int}, {"pBeginn", I, DT}, {"pEnde", I, DT}, {"pZahlweise", I, Int},
          {"pHauptfaelligkeit", O, DT}, {"pNaechsteFaelligkeit", O, DT}, {"result", R, Bool}}},
        {"GetNextNK_Nummer", false, {{"pKey", I, Str}, {"pModul", I, Int}, {"result", R, Str}}},
        {"GetNextRisikotraegerID", false, {{"pModul", I, Int}, {"result", R, Int}}},
    };
}
}  // namespace

// The quotes depend on the verb in the table alone. RestConnection::call may still send a long GET
// as POST, and that switch does not show in this text.
QString MethodDesc::commandText() const
{
    const QString n = QString::fromLatin1(name);
    return QStringLiteral("%1.%2").arg(QString::fromLatin1(kServerClass), post ? u'"' + n + u'"' : n);
}

// The test for an empty list must come first, since back() on an empty vector is undefined;
// CloseSession has no parameters at all. For the two Update methods the last entry is an input, so
// they have no result either.
bool MethodDesc::hasResult() const
{
    return !params.empty() && params.back().dir == ParamDir::Result;
}

// Makes no check of its own. Without a result it would return the type of the last ordinary
// parameter, for example the delta list of UpdateDokumentDefinitionen, and on an empty list it
// would be undefined, so hasResult() has to be asked first.
ParamType MethodDesc::resultType() const
{
    return params.back().type;
}

// Keeps the table order, which is the order in which the caller must pass its arguments.
// GetKX24ZuersZone yields five entries: the four address parts and the in-out zone. The copies are
// cheap, as the names are pointers to string literals.
std::vector<ParamDesc> MethodDesc::inputs() const
{
    std::vector<ParamDesc> out;
    for (const ParamDesc& p : params)
        if (p.dir == ParamDir::In || p.dir == ParamDir::InOut)
            out.push_back(p);
    return out;
}

// Leaves the result out; the caller appends it as the last expected value. GetFaelligkeiten yields
// its two due dates here, so with the Boolean result its answer has three values.
std::vector<ParamDesc> MethodDesc::outputs() const
{
    std::vector<ParamDesc> out;
    for (const ParamDesc& p : params)
        if (p.dir == ParamDir::Out || p.dir == ParamDir::InOut)
            out.push_back(p);
    return out;
}

// The table is created on the first call, and C++ guarantees that this happens once even when
// threads race for it. The reference stays valid until the process ends, which FindServerMethod
// depends on when it stores addresses of the elements.
const std::vector<MethodDesc>& ServerMethods()
{
    static const std::vector<MethodDesc> table = BuildTable();
    return table;
}

// The set lists the readers and not the changers, so a method forgotten here is merely treated
// with more care than it needs. The harmful mistake is the opposite one: a listed method that
// changes data could be carried out twice. RestConnection::call passes the answer on as sendOnce
// of the request.
bool ChangesServer(const QString& methodName)
{
    // The methods that only read: a call of one of them may safely reach the server twice.
    // Every other method changes something on the server, among them the GET methods
    // Log_StartUp (logs the start), CloseSession and TestConnection (end or open a session),
    // User_LoginAndGetData (signs the session in), User_SavePassword, DelAntrag,
    // DelAntragAdmin, SetAntragStatusAdmin, SaveAntragLastOpened, SaveAntragLastChanged,
    // SetAntragLock, ReleaseAntragLock, PrepareEmail (prepares and may send a mail),
    // GetNextNK_Nummer and GetNextRisikotraegerID (hand out a number), and the POST methods
    // SendAntrag, SaveAntrag, PrepareAttachment (sends the mail once its attachments are
    // there), UpdateDokumentDefinitionen and UpdateEmailDefinitionen.
    static const QSet<QString> reading = {
        QStringLiteral("User_Exists"),
        QStringLiteral("GetLastErrorMessage"),
        QStringLiteral("GetAllgemeineNachschlagewerte"),
        QStringLiteral("GetParameter"),
        QStringLiteral("GetNachschlagewerte"),
        QStringLiteral("GetPraemien"),
        QStringLiteral("GetKX24Tarifzonen"),
        QStringLiteral("GetKX24ZuersZone"),
        QStringLiteral("GetAntrag"),
        QStringLiteral("GetAntragStatus"),
        QStringLiteral("ExistsAntragForMitgliedsNr"),
        QStringLiteral("ExistsAntragForVN"),
        QStringLiteral("GetAntragHistory"),
        QStringLiteral("GetAntragChangedValues"),
        QStringLiteral("GetAntraege"),
        QStringLiteral("GetAntraegeKeinePolice"),
        QStringLiteral("GetAntraegeKeinePoliceCount"),
        QStringLiteral("GetAntraegeDoppelteMitgliedsnummern"),
        QStringLiteral("GetAntraegeDoppelteMitgliedsnummernCount"),
        QStringLiteral("GetAntraegeNotwendigeDynamisierung"),
        QStringLiteral("GetAntraegeNotwendigeDynamisierungCount"),
        QStringLiteral("GetAntraegeAbweichendeVM_Nr"),
        QStringLiteral("GetAuswertung"),
        QStringLiteral("GetAntragLock"),
        QStringLiteral("GetEmail"),
        QStringLiteral("GetEmailListe"),
        QStringLiteral("GetDokumentDefinitionen"),
        QStringLiteral("GetEmailDefinitionen"),
        QStringLiteral("CheckAdress"),
        QStringLiteral("CheckIBAN"),
        QStringLiteral("GetFaelligkeiten"),
    };
    // The comparison is exact, so a name in other letter case, such as "getantrag", counts as
    // changing.
    return !reading.contains(methodName);
}

const MethodDesc* FindServerMethod(const QString& name)
{
    // Calling ServerMethods() inside the initializer completes the table before the index, so the
    // index is also destroyed first and its pointers never outlive their targets.
    static const QHash<QString, const MethodDesc*> index = [] {
        QHash<QString, const MethodDesc*> h;
        // The loop variable must be a reference: with a copy, &m would point to a local that is
        // gone after each round. Names have to be unique, since a second insert under the same key
        // replaces the first.
        for (const MethodDesc& m : ServerMethods())
            h.insert(QString::fromLatin1(m.name), &m);
        return h;
    }();
    // value() does not add a missing key, so asking for unknown names leaves the shared index as
    // it is.
    return index.value(name, nullptr);
}

}  // namespace zl24::wire
