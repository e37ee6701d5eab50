#pragma once
// What the household and liability window tests share on the window base: the consent
// dialog, the mail windows and the clerk's login injected where a test decides their
// answer, the user's input on the window, the texts of lookup lists, the server's
// answers a test puts in place, and the checks both products run alike.
#include "shell/start/shell_fixture.h"

#include "base/d_configuration.h"
#include "base/settings.h"
#include "platform/rest/wirecodec.h"
#include "records/u_antrag_history.h"
#include "support/window_input.h"
#include "tariffwindows/u_kxwd_tarif_base.h"

#include <QDialog>
#include <QFile>
#include <QMap>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <span>
#include <stdexcept>

namespace zl24::test {

// Control → "source.field" of the bound controls of a page.
using Bindungen = QMap<QString, QString>;

// The bound controls below a page as the loaded form holds them: object name →
// "source.field" (the page's default source "Antrag" where the form names none). The
// frames of the policy page bind themselves and are left out.
inline Bindungen BindungenDerSeite(const QWidget* page)
{
    Bindungen out;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        const QString field = w->property("dataField").toString();
        if (field.isEmpty())
            continue;
        bool inFrame = false;
        for (QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
            inFrame = inFrame || p->objectName() == QLatin1String("frameGuthaben") ||
                      p->objectName() == QLatin1String("frameStatus");
        if (inFrame)
            continue;
        const QString source = w->property("dataSource").toString();
        out.insert(w->objectName(), (source.isEmpty() ? QStringLiteral("Antrag") : source) + u'.' + field);
    }
    return out;
}

// The rows as text, one a line, for a readable difference.
inline QStringList Zeilen(const Bindungen& b)
{
    QStringList out;
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        out << it.key() + QStringLiteral(" -> ") + it.value();
    return out;
}

// Page 2 "Übersicht" (both products).
inline const Bindungen kBindungenUebersicht = {
    {"e_anzeige_zahlweise_1", "Antrag.GesamtsummeJahr"}, {"e_anzeige_zahlweise_2", "Antrag.GesamtsummeHalbjahr"},
    {"e_anzeige_zahlweise_3", "Antrag.GesamtsummeVierteljahr"},
    {"e_anzeige_zahlweise_4", "Antrag.GesamtsummeMonatlich"}, {"gp_select_zahlweise", "Antrag.Zahlweise"},
    {"cb_AbbuchungTag", "Antrag.AbbuchungTag"}, {"chk_abw_abbuchungtag", "Antrag.pol_abw_abbuchungtag"},
    {"chk_abw_zahlweise", "Antrag.pol_abw_zahlweise"},
    {"chk_MindestpraemieDeaktiviert", "Antrag.IstMindestpraemieDeaktiviert"}};

// Page 3 "Druck" (both products).
inline const Bindungen kBindungenDruck = {
    {"cxDBE_Anrede", "Antrag.Geschlecht"}, {"cxDBLutBox_Titel", "Antrag.TitelID"}, {"cxDBE_Name", "Antrag.name"},
    {"cxDBE_Vorname", "Antrag.vorname"}, {"cxdbe_Geburtstag", "Antrag.geburtsdatum"},
    {"cxDBE_Adresse", "Antrag.Adresse"}, {"cxDBE_Plz", "Antrag.plz"}, {"cxDBE_Ort", "Antrag.ort"},
    {"cxDBE_Email", "Antrag.email"}, {"cxDBE_Telefon", "Antrag.telefon"}, {"cxDBE_mobil", "Antrag.telefon_mobil"},
    {"cxDBR_Zahlart", "Antrag.Zahlart"}, {"cxDBE_Kontoinhaber", "Antrag.kontoinhaber"},
    {"cxDBE_Iban", "Antrag.iban"}, {"e_bic", "Antrag.bic"}, {"e_bank", "Antrag.bank"},
    {"cxDBRadioGroup6", "Antrag.VorversicherungNichtZahlung"},
    {"rgb_MehrAlsZweiVorschaeden", "Antrag.VorversicherungSchaeden"}, {"cxDBRadioGroup1", "Antrag.Antragsart"},
    {"e_mitgliedsPref", "Antrag.Mitgliedsprefix"}, {"e_mitgliedsNr", "Antrag.MitgliedsNr"},
    {"cxDBRadioGroup5", "Antrag.IstPolicenversandPerEmail"}};

// Page 4 "Police" without the frames, which bind themselves; the tariff-zone lists
// belong to the household product only.
inline const Bindungen kBindungenPoliceOhneTarifzonen = {
    {"cb_Quelle", "Antrag.Quelle"}, {"e_DATEV_ID", "Antrag.DATEV_ID"},
    {"cb_Ausfertigungsgrund", "Antrag.Ausfertigungsgrund"},
    {"e_AusfertigungsgrundBemerkung", "Antrag.AusfertigungsgrundBemerkung"},
    {"e_AusfertigungGebuehr", "Antrag.AusfertigungGebuehr"}, {"cb_TarifID", "Antrag.TarifID"},
    {"e_RisikozuschlagBeschriftung", "Antrag.RisikozuschlagBeschriftung"},
    {"e_Risikozuschlag", "Antrag.Risikozuschlag"},
    {"e_SonstigeGebuehrenBeschriftung", "Antrag.SonstigeGebuehrenBeschriftung"},
    {"e_SonstigeGebuehren", "Antrag.SonstigeGebuehren"}, {"e_Guthaben", "Antrag.Guthaben"},
    {"e_Erstbeitrag", "Antrag.Erstbeitrag"}, {"e_ErstbeitragManuell", "Antrag.ErstbeitragManuell"},
    {"e_Erstbeitragbis", "Antrag.Erstbeitragbis"}, {"e_ErstbeitragBisAnzeige", "Antrag.ErstbeitragBisAnzeige"},
    {"e_SEPA_Datum", "Antrag.SEPA_Datum"}, {"e_HauptfaelligkeitManuell", "Antrag.HauptfaelligkeitManuell"},
    {"e_Hauptfaelligkeit", "Antrag.Hauptfaelligkeit"}, {"e_NaechsteFaelligkeit", "Antrag.NaechsteFaelligkeit"},
    {"e_pol_vertragsbeginn", "Antrag.vertragsbeginn"}, {"e_vertragsende", "Antrag.Vertragsende"},
    {"e_VertragsendeManuell", "Antrag.VertragsendeManuell"}, {"e_AenderungAb", "Antrag.AenderungAb"},
    {"e_Eingangsdatum", "Antrag.Eingangsdatum"}, {"e_Referenznummer", "Antrag.Referenznummer"},
    {"e_Listennummer", "Antrag.Listennummer"}, {"e_pol_Mitgliedsprefix", "Antrag.Mitgliedsprefix"},
    {"e_pol_MitgliedsNr", "Antrag.MitgliedsNr"}, {"e_ZahlweiseAnzeige", "Antrag.ZahlweiseAnzeige"},
    {"e_GesamtsummeZahlweiseAnzeige", "Antrag.GesamtsummeZahlweiseAnzeige"},
    {"chk_abw_brutto", "Antrag.pol_abw_brutto"}, {"e_UeberweisungBisAnzeige", "Antrag.UeberweisungBisAnzeige"},
    {"e_UeberweisungBisTage", "Antrag.UeberweisungBisTage"}, {"chk_abw_aenderungab", "Antrag.pol_abw_aenderungab"},
    {"chk_IstWiedervorlage", "Antrag.IstWiedervorlage"}, {"m_Bemerkung", "Antrag.Bemerkung"},
    {"m_Bemerkung_intern", "Antrag.Bemerkung_intern"},
    {"m_Besondere_Vereinbarungen", "Antrag.Besondere_Vereinbarungen"}, {"e_pol_Anrede", "Antrag.Geschlecht"},
    {"e_pol_Titel", "Antrag.TitelID"}, {"e_pol_name", "Antrag.name"}, {"e_pol_vorname", "Antrag.vorname"},
    {"e_pol_geburtsdatum", "Antrag.geburtsdatum"}, {"e_pol_adresse", "Antrag.Adresse"}, {"e_pol_plz", "Antrag.plz"},
    {"e_pol_ort", "Antrag.ort"}, {"e_pol_email", "Antrag.email"}, {"e_pol_telefon", "Antrag.telefon"},
    {"e_pol_mobil", "Antrag.telefon_mobil"}, {"e_pol_Zahlart", "Antrag.Zahlart"}, {"e_pol_iban", "Antrag.iban"},
    {"e_pol_kontoinhaber", "Antrag.kontoinhaber"}, {"e_makler_Anrede", "MaklerPolicierung.Anrede"},
    {"e_makler_Name", "MaklerPolicierung.Name"}, {"e_makler_Firma", "MaklerPolicierung.Firma"},
    {"e_makler_Strasse", "MaklerPolicierung.Strasse"}, {"e_makler_PLZ", "MaklerPolicierung.PLZ"},
    {"e_makler_Ort", "MaklerPolicierung.Ort"}, {"e_makler_Tel", "MaklerPolicierung.Tel"},
    {"e_makler_Fax", "MaklerPolicierung.Fax"}, {"e_makler_Email", "MaklerPolicierung.Email"},
    {"e_makler_VM_Nr", "MaklerPolicierung.VM_Nr"},
    {"e_makler_Policenversand", "MaklerPolicierung.Policenvers_Per_EMail_Anz"}};
inline const Bindungen kBindungenTarifzonen = {
    {"cb_Tarifzone_Grundbeitrag", "Leistungen.Tarifzone_Grundbeitrag"},
    {"cb_Tarifzone_Fahrraddiebstahl", "Leistungen.Tarifzone_Fahrraddiebstahl"},
    {"cb_Tarifzone_Elementar", "Leistungen.Tarifzone_Elementar"}};


// Sets fields of a table as an input does (the rules run, the record is posted).
inline void Set(MemTable& t, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    EnsureEditing(t);
    for (const auto& [f, v] : values)
        t[QString::fromLatin1(f)].setValue(v);
    t.post();
}

// Makes the message box that begins with a text fail to show (it throws, as a broken
// display would); every other box goes on to the presenter installed before.
class FailingMessage : public MessagePresenter {
public:
    explicit FailingMessage(QString prefix) : m_prefix(std::move(prefix)), m_previous(Messages::presenter())
    {
        Messages::setPresenter(this);
    }
    ~FailingMessage() override { Messages::setPresenter(m_previous); }
    FailingMessage(const FailingMessage&) = delete;
    FailingMessage& operator=(const FailingMessage&) = delete;
    MsgButton show(const MessageRequest& r) override
    {
        if (r.text.startsWith(m_prefix))
            throw std::runtime_error("Anzeige gestört");
        return m_previous->show(r);
    }

private:
    QString m_prefix;
    MessagePresenter* m_previous;
};

class KXWDWindowTest : public ShellTest, public WindowInput {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        TF_KXWDTarifBase::SetEinwilligungsDialog([this](QWidget*) {
            ++consentShown;
            return consentAnswer;
        });
        TF_KXWDTarifBase::SetDialogRunner([this](QDialog& d) {
            dialogs << d.metaObject()->className();
            if (w && w->GetLoadingMessageVisible())
                dialogsUnderWait << d.metaObject()->className();
            return dialogAnswer ? dialogAnswer(d) : int(QDialog::Rejected);
        });
        TF_KXWDTarifBase::SetLogin([this](QWidget*) {
            ++logins;
            return loginAnswer;
        });
    }

    void TearDown() override
    {
        TF_KXWDTarifBase::SetEinwilligungsDialog(nullptr);
        TF_KXWDTarifBase::SetDialogRunner(nullptr);
        TF_KXWDTarifBase::SetLogin(nullptr);
        ShellTest::TearDown();
    }

    // The text of the entry with that ID, filtered out or not.
    static QString Lookup(const MemTable& t, int id)
    {
        MemTable& m = const_cast<MemTable&>(t);
        const bool filtered = m.filtered();
        m.setFiltered(false);
        QString text;
        for (m.first(); !m.eof(); m.next())
            if (m[QStringLiteral("ID")].asInteger() == id)
                text = m[QStringLiteral("Bezeichnung")].asString();
        m.setFiltered(filtered);
        return text;
    }

    // Makes the server answer the next call of the method with these tables.
    static void AnswerNext(const QString& method, const QJsonArray& tables)
    {
        QJsonArray answer;   // one result: the tables (braces around one array are read differently by compilers)
        answer.append(tables);
        AddFault(method, 1, QStringLiteral("answer"),
                 QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    }
    static void AnswerNext(const QString& method, const wire::DataSetList& list)
    {
        AnswerNext(method, wire::EncodeDataSetList(list));
    }

    // The web-portal database of the test run (MariaDB peer) in the program's settings.
    static void UseWebportal()
    {
        QFile ini(Settings::FilePath());
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("\n[Webportal]\nHost=127.0.0.1\nPort=%1\nDatenbank=%2\nBenutzer=%3\nPasswort=%4\n")
                      .arg(PeerValue(QStringLiteral("mariadb_port")), PeerValue(QStringLiteral("mariadb_database")),
                           PeerValue(QStringLiteral("mariadb_user")), PeerValue(QStringLiteral("mariadb_password")))
                      .toUtf8());
        ini.close();
        Settings::reload();
    }

    // The history window, when it opens, loads its first version; that version's ID is
    // written to gewaehlt.
    static void ChooseFirstVersionInHistory(qint64& gewaehlt)
    {
        OnModal<TF_AntragHistory>([&gewaehlt](TF_AntragHistory* d) {
            ASSERT_GT(d->q_antrag_history.recordCount(), 0);
            d->q_antrag_history.first();
            gewaehlt = d->q_antrag_history[QStringLiteral("Antrag_ID")].asLargeInt();
            d->findChild<QPushButton*>(QStringLiteral("b_laden"))->click();
        });
    }

    // An input typed into a control on a page, and what the field of the application
    // holds after it.
    struct MaskCase {
        int page;
        const char* control;
        const char* typed;
        const char* field;
        QVariant stored;
    };

    // Each case on its page (enabled and shown) with its field emptied first: the field
    // holds what the control's mask lets through, and no message comes.
    void ExpectMaskedInputs(MemTable& antrag, QTabWidget* pages, std::span<const MaskCase> cases)
    {
        for (const MaskCase& c : cases) {
            SCOPED_TRACE(std::string(c.control) + " " + c.typed);
            Set(antrag, {{c.field, QVariant()}});
            pages->setTabEnabled(c.page, true);
            pages->setCurrentIndex(c.page);
            messages.clear();
            Type(QString::fromLatin1(c.control), QString::fromUtf8(c.typed));
            EXPECT_EQ(antrag[QString::fromLatin1(c.field)].value(), c.stored);
            EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
        }
    }

    // The warning of a cancelled contract follows the loaded record: the server's record
    // (GetAntrag of the product) answered with IstStornierung 0, then 1, and loaded into
    // the window from the source.
    void ExpectCancellationWarningFollowsRecord(TF_KXWDTarifBase& window, int modul, qint64 id, int quelle)
    {
        const QString warnung =
            QStringLiteral("Achtung! Der Vertrag wurde bereits storniert / aufgehoben. Prüfen Sie den Vertragsstatus!");
        for (int storniert : {0, 1}) {
            SCOPED_TRACE(storniert);
            DataSetListPtr list = dm_start->Server().GetAntrag(modul, id);
            for (int i = 0; i < list->count(); ++i) {
                MemTable* t = list->table(i);
                if (!t->findField(QStringLiteral("IstStornierung")))
                    continue;
                for (t->first(); !t->eof(); t->next()) {
                    t->edit();
                    (*t)[QStringLiteral("IstStornierung")].setAsInteger(storniert);
                    t->post();
                }
            }
            AnswerNext(QStringLiteral("GetAntrag"), *list);
            messages.clear();
            window.LoadAntragFromServer(id, quelle);
            ClearFaults();
            EXPECT_EQ(messages.texts().count(warnung), storniert) << messages.texts().join(u'|').toStdString();
        }
    }

    // Another clerk (every right) logs in on a connection of its own and takes the lock
    // of id.
    static void LockAsOtherClerk(const QString& clerk, qint64 id)
    {
        PutClerk({{QStringLiteral("Benutzername"), clerk}, {QStringLiteral("Passwort"), QStringLiteral("geheim-3")}});
        TZL24_ClientModule other(dm_Configuration, Settings::Get());
        other.SetUserNameAndPassword(clerk, QStringLiteral("geheim-3"));
        ASSERT_TRUE(other.ZL24_ServerMethodsClient().SetAntragLock(id, clerk));
    }

    // A step after the lock that fails (the warning about a cancelled contract cannot be
    // shown) leaves the record shown read-only with its reason, and gives back the lock
    // only when this load took it: the lock of another clerk and the clerk's own lock from
    // before the load stay where they were.
    void ExpectStepAfterTheLockFailing(TF_KXWDTarifBase& window, TKXWDTarifBase& m, qint64 id, int quelle)
    {
        const QString ich = dm_start->CurrentUser;
        const QString anderer = QStringLiteral("sb.weber");
        struct Case {
            const char* name;
            QString inhaberVorher;   // empty: nobody
            QString inhaberNachher;
        };
        const Case cases[] = {
            {"frei", QString(), QString()},
            {"fremde Sperre", anderer, anderer},
            {"eigene Sperre", ich, ich},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(dm_start->Server().ReleaseAntragLock(id, QString(), -1));
            if (c.inhaberVorher == anderer)
                LockAsOtherClerk(anderer, id);
            else if (!c.inhaberVorher.isEmpty())
                ASSERT_TRUE(dm_start->Server().SetAntragLock(id, c.inhaberVorher));
            ClearCalls();
            // The server's record as a cancelled contract.
            DataSetListPtr list = dm_start->Server().GetAntrag(m.Modul(), id);
            ASSERT_TRUE(list);
            for (int i = 0; i < list->count(); ++i) {
                MemTable* t = list->table(i);
                if (!t->findField(QStringLiteral("IstStornierung")))
                    continue;
                for (t->first(); !t->eof(); t->next()) {
                    t->edit();
                    (*t)[QStringLiteral("IstStornierung")].setAsInteger(1);
                    t->post();
                }
            }
            AnswerNext(QStringLiteral("GetAntrag"), *list);
            messages.clear();
            m.Schreibgeschuetzt = false;
            {
                const FailingMessage kaputt(QStringLiteral("Achtung! Der Vertrag wurde bereits storniert"));
                EXPECT_FALSE(window.LoadAntragFromServer(id, quelle));
            }
            ClearFaults();
            EXPECT_TRUE(messages.texts().contains(QStringLiteral(
                "Fehler beim Laden des Vorgangs: Anzeige gestört\nDer Vorgang kann nicht gespeichert werden.")))
                << messages.texts().join(u'|').toStdString();
            EXPECT_EQ(m.CurAntragID, id);
            EXPECT_TRUE(m.Schreibgeschuetzt);
            for (const char* b : {"b_save", "b_Policierung", "b_Begleitschein"})
                EXPECT_TRUE(C<QPushButton>(QString::fromLatin1(b))->testAttribute(Qt::WA_ForceDisabled)) << b;
            EXPECT_FALSE(m.IsLoading);
            EXPECT_TRUE(m.IsCalculateValues);
            EXPECT_EQ(Calls(QStringLiteral("SetAntragLock")).size(), c.inhaberVorher.isEmpty() ? 1 : 0);
            QString inhaber;
            dm_start->Server().GetAntragLock(id, inhaber);
            EXPECT_EQ(inhaber.toStdString(), c.inhaberNachher.toStdString());
        }
        ASSERT_TRUE(dm_start->Server().ReleaseAntragLock(id, QString(), -1));
    }

    Tf_start* w = nullptr;
    int consentShown = 0;
    bool consentAnswer = true;
    int logins = 0;
    bool loginAnswer = true;
    QStringList dialogs;
    QStringList dialogsUnderWait;   // dialogs that opened while the wait message was shown
    std::function<int(QDialog&)> dialogAnswer;
};

}  // namespace zl24::test
