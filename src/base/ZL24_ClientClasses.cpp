#include "base/ZL24_ClientClasses.h"

#include "platform/rest/methodtable.h"

namespace zl24 {

using namespace wire;

namespace {

QJsonValue Id(qint64 v) { return QJsonValue(v); }   // range of a 32-bit parameter checked when sent

QJsonValue D(TDateTime dt, const char* param)
{
    try {
        return QJsonValue(DateTimeToWire(dt));
    } catch (const WireError& e) {
        throw RestError(QStringLiteral("Der Wert für den Parameter %1 kann nicht gesendet werden: %2")
                            .arg(QString::fromLatin1(param), e.message()));
    }
}

}  // namespace

TZL24_ServerMethodsClient::TZL24_ServerMethodsClient(RestConnection* connection, bool instanceOwner)
    : m_connection(connection), m_instanceOwner(instanceOwner)
{
}

QString TZL24_ServerMethodsClient::CommandText(const QString& method)
{
    const MethodDesc* m = FindServerMethod(method);
    return m ? m->commandText() : QString();
}

ResultValues TZL24_ServerMethodsClient::Call(const char* method, const QJsonArray& inputs)
{
    return m_connection->call(QString::fromLatin1(method), inputs);
}

ResultValues TZL24_ServerMethodsClient::CallParams(const char* method, const PostParams& inputs)
{
    return m_connection->call(QString::fromLatin1(method), inputs);
}

DataSetListPtr TZL24_ServerMethodsClient::List(const char* method, ResultValues& answer, int index)
{
    try {
        return answer.takeList(index);
    } catch (const WireError& e) {
        throw RestError(QStringLiteral("Ungültige Antwort des Servers auf %1: %2")
                            .arg(QString::fromLatin1(method), e.message()));
    }
}

// ---------------------------------------------------------------------------
// Session and login

bool TZL24_ServerMethodsClient::Log_StartUp(const QString& pUsername)
{
    return JsonToBool(Call("Log_StartUp", {pUsername}).last());
}

void TZL24_ServerMethodsClient::CloseSession()
{
    Call("CloseSession", {});
    m_connection->resetSession();   // the server has dropped it
}

bool TZL24_ServerMethodsClient::TestConnection()
{
    return JsonToBool(Call("TestConnection", {}).last());
}

int TZL24_ServerMethodsClient::User_Exists(const QString& pUsername)
{
    return JsonToInt32(Call("User_Exists", {pUsername}).last());
}

bool TZL24_ServerMethodsClient::User_LoginAndGetData(const QString& pUsername, const QString& pPasswordHash,
                                                     DataSetListPtr& pResDS)
{
    ResultValues r = Call("User_LoginAndGetData", {pUsername, pPasswordHash});
    pResDS = List("User_LoginAndGetData", r, 0);
    return JsonToBool(r[1]);
}

bool TZL24_ServerMethodsClient::User_SavePassword(const QString& pUsername, const QString& pPasswordHash)
{
    return JsonToBool(Call("User_SavePassword", {pUsername, pPasswordHash}).last());
}

QString TZL24_ServerMethodsClient::GetLastErrorMessage()
{
    return JsonToString(Call("GetLastErrorMessage", {}).last());
}

// ---------------------------------------------------------------------------
// Lookups, parameters, rates

DataSetListPtr TZL24_ServerMethodsClient::GetAllgemeineNachschlagewerte()
{
    ResultValues r = Call("GetAllgemeineNachschlagewerte", {});
    return List("GetAllgemeineNachschlagewerte", r, r.size() - 1);
}

DataSetListPtr TZL24_ServerMethodsClient::GetParameter()
{
    ResultValues r = Call("GetParameter", {});
    return List("GetParameter", r, r.size() - 1);
}

DataSetListPtr TZL24_ServerMethodsClient::GetNachschlagewerte(int pModul)
{
    ResultValues r = Call("GetNachschlagewerte", {pModul});
    return List("GetNachschlagewerte", r, r.size() - 1);
}

DataSetListPtr TZL24_ServerMethodsClient::GetPraemien(int pModul, TDateTime pDatum, qint64 pTarifID, int pVariante)
{
    ResultValues r = Call("GetPraemien", {pModul, D(pDatum, "pDatum"), pTarifID, pVariante});
    return List("GetPraemien", r, r.size() - 1);
}

bool TZL24_ServerMethodsClient::GetKX24Tarifzonen(const QString& pPLZ, qint16& pTarifzone_Grundbeitrag,
                                                  qint16& pTarifzone_Fahrraddiebstahl)
{
    ResultValues r = Call("GetKX24Tarifzonen", {pPLZ, pTarifzone_Grundbeitrag, pTarifzone_Fahrraddiebstahl});
    pTarifzone_Grundbeitrag = JsonToInt16(r[0]);
    pTarifzone_Fahrraddiebstahl = JsonToInt16(r[1]);
    return JsonToBool(r[2]);
}

bool TZL24_ServerMethodsClient::GetKX24ZuersZone(const QString& pPLZ, const QString& pOrt, const QString& pStrasse,
                                                 const QString& pHNr, qint16& pTarifzone_Elementar)
{
    ResultValues r = Call("GetKX24ZuersZone", {pPLZ, pOrt, pStrasse, pHNr, pTarifzone_Elementar});
    pTarifzone_Elementar = JsonToInt16(r[0]);
    return JsonToBool(r[1]);
}

// ---------------------------------------------------------------------------
// Applications

bool TZL24_ServerMethodsClient::SendAntrag(int pModul, const QJsonObject& pAntrag, const QJsonArray& pLeistung,
                                           const QJsonObject& pMakler, int pUebermittlungsweg,
                                           const QString& pClientCode, bool pAlsVertrag, qint64& pAntragID,
                                           qint64 pVerkettungZuAntragID)
{
    ResultValues r = Call("SendAntrag", {pModul, pAntrag, pLeistung, pMakler, pUebermittlungsweg, pClientCode,
                                             pAlsVertrag, pVerkettungZuAntragID});
    pAntragID = JsonToInt64(r[0]);
    return JsonToBool(r[1]);
}

bool TZL24_ServerMethodsClient::SaveAntrag(int pModul, qint64 pAntragID, const QJsonObject& pAntrag,
                                           const QJsonArray& pLeistung, const QJsonObject& pMakler,
                                           qint64 pVerkettungZuAntragID, bool pCreateNewAntragID,
                                           qint64& pNewAntragID)
{
    ResultValues r = Call("SaveAntrag", {pModul, pAntragID, pAntrag, pLeistung, pMakler, pVerkettungZuAntragID,
                                             pCreateNewAntragID});
    pNewAntragID = JsonToInt64(r[0]);
    return JsonToBool(r[1]);
}

bool TZL24_ServerMethodsClient::SendAntrag(int pModul, const OrderedObject& pAntrag,
                                           const QList<OrderedObject>& pLeistung, const OrderedObject& pMakler,
                                           int pUebermittlungsweg, const QString& pClientCode, bool pAlsVertrag,
                                           qint64& pAntragID, qint64 pVerkettungZuAntragID)
{
    ResultValues r = CallParams("SendAntrag", {QJsonValue(pModul), pAntrag, pLeistung, pMakler,
                                               QJsonValue(pUebermittlungsweg), QJsonValue(pClientCode),
                                               QJsonValue(pAlsVertrag), Id(pVerkettungZuAntragID)});
    pAntragID = JsonToInt64(r[0]);
    return JsonToBool(r[1]);
}

bool TZL24_ServerMethodsClient::SaveAntrag(int pModul, qint64 pAntragID, const OrderedObject& pAntrag,
                                           const QList<OrderedObject>& pLeistung, const OrderedObject& pMakler,
                                           qint64 pVerkettungZuAntragID, bool pCreateNewAntragID,
                                           qint64& pNewAntragID)
{
    ResultValues r = CallParams("SaveAntrag", {QJsonValue(pModul), Id(pAntragID), pAntrag, pLeistung, pMakler,
                                               Id(pVerkettungZuAntragID), QJsonValue(pCreateNewAntragID)});
    pNewAntragID = JsonToInt64(r[0]);
    return JsonToBool(r[1]);
}

DataSetListPtr TZL24_ServerMethodsClient::GetAntrag(int pModul, qint64 pID)
{
    ResultValues r = Call("GetAntrag", {pModul, Id(pID)});
    return List("GetAntrag", r, r.size() - 1);
}

bool TZL24_ServerMethodsClient::GetAntragStatus(qint64 pAntragID, int& pBearbeitungsstatus, int& pVertragsstatus)
{
    ResultValues r = Call("GetAntragStatus", {Id(pAntragID)});
    pBearbeitungsstatus = JsonToInt32(r[0]);
    pVertragsstatus = JsonToInt32(r[1]);
    return JsonToBool(r[2]);
}

bool TZL24_ServerMethodsClient::DelAntrag(qint64 pAntragID, const QString& pClientCode)
{
    return JsonToBool(Call("DelAntrag", {Id(pAntragID), pClientCode}).last());
}

bool TZL24_ServerMethodsClient::DelAntragAdmin(qint64 pAntragID, bool pAlleVorgaenge)
{
    return JsonToBool(Call("DelAntragAdmin", {Id(pAntragID), pAlleVorgaenge}).last());
}

bool TZL24_ServerMethodsClient::SetAntragStatusAdmin(qint64 pAntragID, int pArt, int pStatus)
{
    return JsonToBool(Call("SetAntragStatusAdmin", {Id(pAntragID), pArt, pStatus}).last());
}

bool TZL24_ServerMethodsClient::SaveAntragLastOpened(qint64 pAntrag, const QString& pUser)
{
    return JsonToBool(Call("SaveAntragLastOpened", {pAntrag, pUser}).last());
}

bool TZL24_ServerMethodsClient::SaveAntragLastChanged(qint64 pAntrag, const QString& pUser)
{
    return JsonToBool(Call("SaveAntragLastChanged", {pAntrag, pUser}).last());
}

qint64 TZL24_ServerMethodsClient::ExistsAntragForMitgliedsNr(int pModul, const QString& pPrefix,
                                                             const QString& pMitgliedsNr)
{
    return JsonToInt64(Call("ExistsAntragForMitgliedsNr", {pModul, pPrefix, pMitgliedsNr}).last());
}

QString TZL24_ServerMethodsClient::ExistsAntragForVN(int pModul, qint64 pCurAntragID, const QString& pName,
                                                     const QString& pVorname, const QString& pPLZ,
                                                     TDateTime pGeburtsdatum)
{
    return JsonToString(Call("ExistsAntragForVN", {pModul, Id(pCurAntragID), pName, pVorname, pPLZ,
                                                   D(pGeburtsdatum, "pGeburtsdatum")})
                            .last());
}

DataSetListPtr TZL24_ServerMethodsClient::GetAntragHistory(qint64 pID, int& pCount, int& pCurVorgangsNr,
                                                           TDateTime& pCurGiltAb)
{
    ResultValues r = Call("GetAntragHistory", {pID});
    pCount = JsonToInt32(r[0]);
    pCurVorgangsNr = JsonToInt32(r[1]);
    pCurGiltAb = JsonToDateTime(r[2]);
    return List("GetAntragHistory", r, 3);
}

DataSetListPtr TZL24_ServerMethodsClient::GetAntragChangedValues(qint64 pID)
{
    ResultValues r = Call("GetAntragChangedValues", {pID});
    return List("GetAntragChangedValues", r, r.size() - 1);
}

// ---------------------------------------------------------------------------
// Searches, work lists, evaluation

DataSetListPtr TZL24_ServerMethodsClient::GetAntraege(int pModul, int pAntragTyp, int pAntragQuelle)
{
    ResultValues r = Call("GetAntraege", {pModul, pAntragTyp, pAntragQuelle});
    return List("GetAntraege", r, r.size() - 1);
}

DataSetListPtr TZL24_ServerMethodsClient::GetAntraegeKeinePolice(int pModul)
{
    ResultValues r = Call("GetAntraegeKeinePolice", {pModul});
    return List("GetAntraegeKeinePolice", r, r.size() - 1);
}

int TZL24_ServerMethodsClient::GetAntraegeKeinePoliceCount(int pModul)
{
    return JsonToInt32(Call("GetAntraegeKeinePoliceCount", {pModul}).last());
}

DataSetListPtr TZL24_ServerMethodsClient::GetAntraegeDoppelteMitgliedsnummern(int pModul)
{
    ResultValues r = Call("GetAntraegeDoppelteMitgliedsnummern", {pModul});
    return List("GetAntraegeDoppelteMitgliedsnummern", r, r.size() - 1);
}

int TZL24_ServerMethodsClient::GetAntraegeDoppelteMitgliedsnummernCount(int pModul)
{
    return JsonToInt32(Call("GetAntraegeDoppelteMitgliedsnummernCount", {pModul}).last());
}

DataSetListPtr TZL24_ServerMethodsClient::GetAntraegeNotwendigeDynamisierung()
{
    ResultValues r = Call("GetAntraegeNotwendigeDynamisierung", {});
    return List("GetAntraegeNotwendigeDynamisierung", r, r.size() - 1);
}

int TZL24_ServerMethodsClient::GetAntraegeNotwendigeDynamisierungCount()
{
    return JsonToInt32(Call("GetAntraegeNotwendigeDynamisierungCount", {}).last());
}

DataSetListPtr TZL24_ServerMethodsClient::GetAntraegeAbweichendeVM_Nr(int pModul, int& pCount)
{
    ResultValues r = Call("GetAntraegeAbweichendeVM_Nr", {pModul, pCount});
    pCount = JsonToInt32(r[0]);
    return List("GetAntraegeAbweichendeVM_Nr", r, 1);
}

DataSetListPtr TZL24_ServerMethodsClient::GetAuswertung(int pModul, bool pMitPersonen, int pLimit)
{
    ResultValues r = Call("GetAuswertung", {pModul, pMitPersonen, pLimit});
    return List("GetAuswertung", r, r.size() - 1);
}

// ---------------------------------------------------------------------------
// Edit locks

bool TZL24_ServerMethodsClient::GetAntragLock(qint64 pAntrag_ID, QString& pUser)
{
    ResultValues r = Call("GetAntragLock", {Id(pAntrag_ID)});
    pUser = JsonToString(r[0]);
    return JsonToBool(r[1]);
}

bool TZL24_ServerMethodsClient::SetAntragLock(qint64 pAntrag_ID, const QString& pUser)
{
    return JsonToBool(Call("SetAntragLock", {Id(pAntrag_ID), pUser}).last());
}

bool TZL24_ServerMethodsClient::ReleaseAntragLock(qint64 pAntrag_ID, const QString& pUser, int pModul)
{
    return JsonToBool(Call("ReleaseAntragLock", {Id(pAntrag_ID), pUser, pModul}).last());
}

// ---------------------------------------------------------------------------
// Mail

bool TZL24_ServerMethodsClient::GetEmail(const QString& pID, qint64 pAntragID, QString& pEmpfaenger,
                                         QString& pEmpfaengerCC, QString& pBetreff, QString& pBody)
{
    ResultValues r = Call("GetEmail", {pID, pAntragID});
    pEmpfaenger = JsonToString(r[0]);
    pEmpfaengerCC = JsonToString(r[1]);
    pBetreff = JsonToString(r[2]);
    pBody = JsonToString(r[3]);
    return JsonToBool(r[4]);
}

qint64 TZL24_ServerMethodsClient::PrepareEmail(qint64 antrag_id, const QString& adress, const QString& adressCC,
                                               const QString& subject, const QString& Msg, bool pDirektSenden,
                                               const QString& pDefinitionID)
{
    return JsonToInt32(
        Call("PrepareEmail", {Id(antrag_id), adress, adressCC, subject, Msg, pDirektSenden, pDefinitionID}).last());
}

bool TZL24_ServerMethodsClient::PrepareAttachment(qint64 id, const QString& filename, const QJsonObject& aAttachment)
{
    return JsonToBool(Call("PrepareAttachment", {Id(id), filename, aAttachment}).last());
}

DataSetListPtr TZL24_ServerMethodsClient::GetEmailListe(qint64 pAntragID)
{
    ResultValues r = Call("GetEmailListe", {Id(pAntragID)});
    return List("GetEmailListe", r, r.size() - 1);
}

// ---------------------------------------------------------------------------
// Document and e-mail definitions

DataSetListPtr TZL24_ServerMethodsClient::GetDokumentDefinitionen(int pModul)
{
    ResultValues r = Call("GetDokumentDefinitionen", {pModul});
    return List("GetDokumentDefinitionen", r, r.size() - 1);
}

void TZL24_ServerMethodsClient::UpdateDokumentDefinitionen(const DeltaList* ADeltaList)
{
    Call("UpdateDokumentDefinitionen",
         {ADeltaList ? QJsonValue(EncodeDeltaList(*ADeltaList)) : QJsonValue(QJsonValue::Null)});
}

DataSetListPtr TZL24_ServerMethodsClient::GetEmailDefinitionen(QString& pPlaceholders)
{
    ResultValues r = Call("GetEmailDefinitionen", {pPlaceholders});
    pPlaceholders = JsonToString(r[0]);
    return List("GetEmailDefinitionen", r, 1);
}

void TZL24_ServerMethodsClient::UpdateEmailDefinitionen(const DeltaList* ADeltaList)
{
    Call("UpdateEmailDefinitionen",
         {ADeltaList ? QJsonValue(EncodeDeltaList(*ADeltaList)) : QJsonValue(QJsonValue::Null)});
}

// ---------------------------------------------------------------------------
// Checks and numbers

bool TZL24_ServerMethodsClient::CheckAdress(const QString& pPLZ, const QString& pOrt, const QString& pStrasse,
                                            const QString& pHnr, QJsonObject& pResult)
{
    ResultValues r = Call("CheckAdress", {pPLZ, pOrt, pStrasse, pHnr});
    pResult = r[0].toObject();
    return JsonToBool(r[1]);
}

bool TZL24_ServerMethodsClient::CheckIBAN(const QString& pCheckIBAN, QString& pIBAN, QString& pBIC, QString& pBank,
                                          QString& pErrMsg)
{
    ResultValues r = Call("CheckIBAN", {pCheckIBAN});
    pIBAN = JsonToString(r[0]);
    pBIC = JsonToString(r[1]);
    pBank = JsonToString(r[2]);
    pErrMsg = JsonToString(r[3]);
    return JsonToBool(r[4]);
}

bool TZL24_ServerMethodsClient::GetFaelligkeiten(qint64 pAntragID, TDateTime pBeginn, TDateTime pEnde, int pZahlweise,
                                                 TDateTime& pHauptfaelligkeit, TDateTime& pNaechsteFaelligkeit)
{
    ResultValues r = Call("GetFaelligkeiten", {Id(pAntragID), D(pBeginn, "pBeginn"), D(pEnde, "pEnde"), pZahlweise});
    pHauptfaelligkeit = JsonToDateTime(r[0]);
    pNaechsteFaelligkeit = JsonToDateTime(r[1]);
    return JsonToBool(r[2]);
}

QString TZL24_ServerMethodsClient::GetNextNK_Nummer(const QString& pKey, int pModul)
{
    return JsonToString(Call("GetNextNK_Nummer", {pKey, pModul}).last());
}

qint64 TZL24_ServerMethodsClient::GetNextRisikotraegerID(int pModul)
{
    return JsonToInt32(Call("GetNextRisikotraegerID", {pModul}).last());
}

}  // namespace zl24
