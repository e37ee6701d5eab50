#pragma once
// The proxy of the application server's methods: one operation per server method,
// taking the in and in-out parameters in the server's order and giving back the out
// and in-out values and the result. Dataset lists come back as lists the caller owns,
// so a later call never touches an earlier answer. Errors (transport, refused login,
// errors raised by the server) reach the caller as RestError with their text; a false
// result or an id of 0 is an ordinary answer.
//
// Ids are 64-bit everywhere. Where the server takes an id as a 32-bit Integer, an id
// outside that range is refused with an error before anything is sent.
#include "platform/format/datetime.h"
#include "platform/rest/restclient.h"
#include "platform/rest/wirecodec.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <memory>

namespace zl24 {

// A dataset list owned by the caller; nullptr means the server sent no list.
using DataSetListPtr = std::unique_ptr<wire::DataSetList>;

class TZL24_ServerMethodsClient {
public:
    // The connection is not owned. instanceOwner is kept for the callers that ask;
    // every value the proxy hands out is the caller's own either way.
    TZL24_ServerMethodsClient(RestConnection* connection, bool instanceOwner = true);
    TZL24_ServerMethodsClient(const TZL24_ServerMethodsClient&) = delete;
    TZL24_ServerMethodsClient& operator=(const TZL24_ServerMethodsClient&) = delete;

    RestConnection* connection() const { return m_connection; }
    bool instanceOwner() const { return m_instanceOwner; }
    // "TZL24_ServerMethods.<Name>", the name quoted for the methods sent by POST.
    static QString CommandText(const QString& method);

    // Session and login
    bool Log_StartUp(const QString& pUsername);
    void CloseSession();
    bool TestConnection();
    int User_Exists(const QString& pUsername);
    bool User_LoginAndGetData(const QString& pUsername, const QString& pPasswordHash, DataSetListPtr& pResDS);
    bool User_SavePassword(const QString& pUsername, const QString& pPasswordHash);
    QString GetLastErrorMessage();

    // Lookups, parameters, rates
    DataSetListPtr GetAllgemeineNachschlagewerte();
    DataSetListPtr GetParameter();
    DataSetListPtr GetNachschlagewerte(int pModul);
    DataSetListPtr GetPraemien(int pModul, TDateTime pDatum, qint64 pTarifID, int pVariante);
    bool GetKX24Tarifzonen(const QString& pPLZ, qint16& pTarifzone_Grundbeitrag, qint16& pTarifzone_Fahrraddiebstahl);
    bool GetKX24ZuersZone(const QString& pPLZ, const QString& pOrt, const QString& pStrasse, const QString& pHNr,
                          qint16& pTarifzone_Elementar);

    // Applications
    bool SendAntrag(int pModul, const QJsonObject& pAntrag, const QJsonArray& pLeistung, const QJsonObject& pMakler,
                    int pUebermittlungsweg, const QString& pClientCode, bool pAlsVertrag, qint64& pAntragID,
                    qint64 pVerkettungZuAntragID);
    bool SaveAntrag(int pModul, qint64 pAntragID, const QJsonObject& pAntrag, const QJsonArray& pLeistung,
                    const QJsonObject& pMakler, qint64 pVerkettungZuAntragID, bool pCreateNewAntragID,
                    qint64& pNewAntragID);
    // The same with the objects' members in their given order (the tables' field order).
    bool SendAntrag(int pModul, const wire::OrderedObject& pAntrag, const QList<wire::OrderedObject>& pLeistung,
                    const wire::OrderedObject& pMakler, int pUebermittlungsweg, const QString& pClientCode,
                    bool pAlsVertrag, qint64& pAntragID, qint64 pVerkettungZuAntragID);
    bool SaveAntrag(int pModul, qint64 pAntragID, const wire::OrderedObject& pAntrag,
                    const QList<wire::OrderedObject>& pLeistung, const wire::OrderedObject& pMakler,
                    qint64 pVerkettungZuAntragID, bool pCreateNewAntragID, qint64& pNewAntragID);
    DataSetListPtr GetAntrag(int pModul, qint64 pID);
    bool GetAntragStatus(qint64 pAntragID, int& pBearbeitungsstatus, int& pVertragsstatus);
    bool DelAntrag(qint64 pAntragID, const QString& pClientCode);
    bool DelAntragAdmin(qint64 pAntragID, bool pAlleVorgaenge);
    bool SetAntragStatusAdmin(qint64 pAntragID, int pArt, int pStatus);
    bool SaveAntragLastOpened(qint64 pAntrag, const QString& pUser);
    bool SaveAntragLastChanged(qint64 pAntrag, const QString& pUser);
    qint64 ExistsAntragForMitgliedsNr(int pModul, const QString& pPrefix, const QString& pMitgliedsNr);
    QString ExistsAntragForVN(int pModul, qint64 pCurAntragID, const QString& pName, const QString& pVorname,
                              const QString& pPLZ, TDateTime pGeburtsdatum);
    DataSetListPtr GetAntragHistory(qint64 pID, int& pCount, int& pCurVorgangsNr, TDateTime& pCurGiltAb);
    DataSetListPtr GetAntragChangedValues(qint64 pID);

    // Searches, work lists, evaluation
    DataSetListPtr GetAntraege(int pModul, int pAntragTyp, int pAntragQuelle);
    DataSetListPtr GetAntraegeKeinePolice(int pModul);
    int GetAntraegeKeinePoliceCount(int pModul);
    DataSetListPtr GetAntraegeDoppelteMitgliedsnummern(int pModul);
    int GetAntraegeDoppelteMitgliedsnummernCount(int pModul);
    DataSetListPtr GetAntraegeNotwendigeDynamisierung();
    int GetAntraegeNotwendigeDynamisierungCount();
    DataSetListPtr GetAntraegeAbweichendeVM_Nr(int pModul, int& pCount);
    DataSetListPtr GetAuswertung(int pModul, bool pMitPersonen, int pLimit);

    // Edit locks
    bool GetAntragLock(qint64 pAntrag_ID, QString& pUser);
    bool SetAntragLock(qint64 pAntrag_ID, const QString& pUser);
    bool ReleaseAntragLock(qint64 pAntrag_ID, const QString& pUser, int pModul);

    // Mail
    bool GetEmail(const QString& pID, qint64 pAntragID, QString& pEmpfaenger, QString& pEmpfaengerCC,
                  QString& pBetreff, QString& pBody);
    // PrepareEmail and GetEmailListe send the application id as Int64, wider than the
    // Integer the server's interface names for them: application ids are Int64 where the
    // server hands them out (SendAntrag, SaveAntrag) and where GetEmail takes them, and a
    // mail whose text GetEmail resolved for an application must be prepared and listed
    // under the same id rather than refused once ids pass 32 bits. Up to 2^31 - 1 both
    // types travel as the same decimal text, so nothing changes for smaller ids; a server
    // that keeps the Integer refuses a larger id with its own error answer.
    qint64 PrepareEmail(qint64 antrag_id, const QString& adress, const QString& adressCC, const QString& subject,
                        const QString& Msg, bool pDirektSenden, const QString& pDefinitionID);
    bool PrepareAttachment(qint64 id, const QString& filename, const QJsonObject& aAttachment);
    DataSetListPtr GetEmailListe(qint64 pAntragID);

    // Document and e-mail definitions; a null delta list is sent as JSON null.
    DataSetListPtr GetDokumentDefinitionen(int pModul);
    void UpdateDokumentDefinitionen(const wire::DeltaList* ADeltaList);
    DataSetListPtr GetEmailDefinitionen(QString& pPlaceholders);
    void UpdateEmailDefinitionen(const wire::DeltaList* ADeltaList);

    // Checks and numbers
    // pResult: {"Anzahl", "Adressen":[{"PLZ","Ort","Strasse","Hnr"}]}; empty when the server sent null.
    bool CheckAdress(const QString& pPLZ, const QString& pOrt, const QString& pStrasse, const QString& pHnr,
                     QJsonObject& pResult);
    bool CheckIBAN(const QString& pCheckIBAN, QString& pIBAN, QString& pBIC, QString& pBank, QString& pErrMsg);
    bool GetFaelligkeiten(qint64 pAntragID, TDateTime pBeginn, TDateTime pEnde, int pZahlweise,
                          TDateTime& pHauptfaelligkeit, TDateTime& pNaechsteFaelligkeit);
    QString GetNextNK_Nummer(const QString& pKey, int pModul);
    qint64 GetNextRisikotraegerID(int pModul);

private:
    wire::ResultValues Call(const char* method, const QJsonArray& inputs);
    wire::ResultValues CallParams(const char* method, const wire::PostParams& inputs);
    DataSetListPtr List(const char* method, wire::ResultValues& answer, int index);

    RestConnection* m_connection;
    bool m_instanceOwner;
};

}  // namespace zl24
