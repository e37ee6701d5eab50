/*
 * Keeps the document definitions and their folders as local tables filled from the server, sends
 * the collected changes back, and produces the documents of one application: PDF, mailed copy,
 * contract XML and mail. The application comes either from the active product window or from a
 * data module that LoadAntrag fills; CurrentSource turns both into the same set of tables, so
 * production need not tell them apart. Definitions must be loaded first, and the current row of
 * the definition table supplies template and settings. A failed LoadAntrag blocks production until
 * another load succeeds or UnloadAntrag returns to the window.
 */
#include "records/d_dokument_definitionen.h"

#include "base/u_hilfsfunktionen.h"
#include "platform/format/datetime.h"
#include "platform/format/format.h"
#include "platform/rest/restclient.h"
#include "platform/rest/wirecodec.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "records/d_dokument_report.h"
#include "records/u_email_daten.h"
#include "shell/u_modul.h"
#include "shell/u_start.h"
#include "tariffs/d_haftpflichttarif.h"
#include "tariffs/d_hausrattarif.h"
#include "tariffs/d_unfalltarif.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <optional>

namespace zl24 {

namespace {

bool Flag(const MemTable& t, const char* name)
{
    // A missing field or a null value counts as not set, so a caller can ask for a column that a
    // product's table does not have.
    const Field* f = t.findField(QLatin1String(name));
    return f && !f->isNull() && f->asInteger() != 0;
}

// Whether the field holds exactly the number.
bool Is(const MemTable& t, const char* name, int value)
{
    const Field* f = t.findField(QLatin1String(name));
    return f && !f->isNull() && f->asInteger() == value;
}

QVariant Value(const MemTable& t, const char* name)
{
    const Field* f = t.findField(QLatin1String(name));
    return f && !t.isEmpty() ? f->value() : QVariant();
}

bool SameStructure(const MemTable& a, const MemTable& b)
{
    const QList<FieldDef> x = a.fieldDefs();
    const QList<FieldDef> y = b.fieldDefs();
    if (x.size() != y.size())
        return false;
    // Fields are compared position by position, so the same fields in another order count as a
    // different structure and make Fill define the target anew.
    for (int i = 0; i < x.size(); ++i)
        if (x[i].name.compare(y[i].name, Qt::CaseInsensitive) != 0 || x[i].type != y[i].type)
            return false;
    return true;
}

// Replaces the table's rows by the server's (structure from the list), empty change log.
void Fill(MemTable& target, MemTable& source)
{
    target.close();
    if (!SameStructure(target, source)) {
        QList<FieldDef> defs;
        for (const FieldDef& d : source.fieldDefs())
            if (d.kind == FieldKind::Data)
                defs << d;
        target.setFieldDefs(defs);
    }
    target.open();
    target.emptyTable();
    AppendDataSetRows(target, source);
    // The rows just appended came from the server; left in the change log they would be sent back
    // as new ones with the next save.
    target.clearChanges();
    target.first();
}

// Whether the change of a saved list shows in the server's table (the server takes a list
// whole or not at all): a deleted row is gone, a changed row holds its new values, an
// inserted row is there once more than in the list before. No answer when the change
// tells nothing (a row saved unchanged).
std::optional<bool> ChangeArrived(const MemTable& server, const MemTable& local, const wire::DeltaTable& d,
                                  const ChangeEntry& c, const QString& key)
{
    // Keys and stamps the server gives itself, or translates, tell nothing.
    static const QStringList kServerFields{QStringLiteral("TS"), QStringLiteral("Dokument_Gruppe_ID"),
                                           QStringLiteral("Parent_ID"), QStringLiteral("Dokument_Definition_ID")};
    auto valueAt = [](const MemTable& t, int row, const QString& field) {
        const Field* f = t.findField(field);
        return f ? t.allRowValues(row).value(f->slot()) : QVariant();
    };
    int keyPos = -1;
    for (int i = 0; i < d.fields.size(); ++i)
        if (d.fields[i].name.compare(key, Qt::CaseInsensitive) == 0)
            keyPos = i;
    // Gives the row holding the key, or -1 when there is none. An invalid or null key matches no
    // row, so it cannot hit a server row whose key is empty too.
    auto rowOfKey = [&](const QVariant& k) {
        for (int r = 0; k.isValid() && !k.isNull() && r < server.allRowCount(); ++r)
            if (valueAt(server, r, key) == k)
                return r;
        return -1;
    };
    auto sameContent = [&](const MemTable& t, int row) {
        for (int i = 0; i < d.fields.size(); ++i)
            if (!kServerFields.contains(d.fields[i].name, Qt::CaseInsensitive) && valueAt(t, row, d.fields[i].name) != c.values.value(i))
                return false;
        return true;
    };
    switch (c.status) {
    case RowStatus::Deleted:
        return rowOfKey(c.oldValues.value(keyPos)) < 0;
    case RowStatus::Modified: {
        const int row = rowOfKey(c.oldValues.value(keyPos));
        if (row < 0)
            return std::nullopt;
        // If several fields changed, the last one compared decides, which is enough as the server
        // takes a list whole or not at all. When only fields from kServerFields differ, the value
        // stays empty and the next change has to answer.
        std::optional<bool> arrived;
        for (int i = 0; i < d.fields.size(); ++i)
            if (!kServerFields.contains(d.fields[i].name, Qt::CaseInsensitive) && c.values.value(i) != c.oldValues.value(i))
                arrived = valueAt(server, row, d.fields[i].name) == c.values.value(i);
        return arrived;
    }
    case RowStatus::Inserted: {
        // The local list holds the row besides the ones like it the server had before.
        int onServer = 0, here = 0;
        for (int r = 0; r < server.allRowCount(); ++r)
            onServer += sameContent(server, r);
        for (int r = 0; r < local.allRowCount(); ++r)
            here += sameContent(local, r);
        return onServer >= here;
    }
    default:
        return std::nullopt;
    }
}

QString NewRunKennung()
{
    // The counter keeps two objects made within the same second apart, so each has its own folder
    // for mailed copies.
    static std::atomic<int> counter{0};
    return FormatDateTime(QStringLiteral("yyyymmdd_hhnnss"), Now()) + QStringLiteral("_%1").arg(++counter);
}

}  // namespace

// The tables and operations of the application that is printed.
struct Tdm_dokument_definitionen::Source {
    // The pointers are borrowed from a product window or from the data module that LoadAntrag
    // keeps, so a Source is filled anew for each use and must not outlive its owner. The tables
    // for compensation, insurers and deviations are set for the accident product alone and stay
    // null for the others.
    int modul = -1;
    MemTable* antrag = nullptr;
    MemTable* leistungen = nullptr;
    MemTable* maklerPolicierung = nullptr;
    MemTable* entschaedigung = nullptr;
    MemTable* risikotraeger = nullptr;
    MemTable* abweichungen = nullptr;
    Tdm_unfalltarif* unfall = nullptr;
    qint64 antragID = 0;
    std::function<bool()> createXml;
};

Tdm_dokument_definitionen::Tdm_dokument_definitionen() : m_runKennung(NewRunKennung())
{
    q_passwortschutzTyp.setFieldDefs({{QStringLiteral("ID"), FieldType::Int32}, {QStringLiteral("Typ"), FieldType::String, 150}});
    q_passwortschutzTyp.cachedUpdates = false;
    q_passwortschutzTyp.open();
    // The IDs are the values CreateDocument tests in EmailAnhangPasswortschutzTyp: 1 takes the
    // applicant's date of birth as the password, 2 the broker's postcode. A further kind needs a
    // branch there as well.
    q_passwortschutzTyp.appendRowRaw({1, QStringLiteral("Geburtsdatum des Antragstellers")});
    q_passwortschutzTyp.appendRowRaw({2, QStringLiteral("PLZ des Maklers")});
    q_passwortschutzTyp.first();

    // Both hooks are tested for being set before they are called, so they can be replaced or
    // emptied, for instance to run without windows.
    activeModul = []() -> TF_Modul* {
        TF_Modul* m = nullptr;
        if (f_start)
            f_start->GetActiveModul(m);
        return m;
    };
    openFile = [](const QString& file) { Shell::OpenFile(file); };
    ApplyChangeTracking();
}

Tdm_dokument_definitionen::~Tdm_dokument_definitionen()
{
    // The run's folder of mailed copies goes when nothing is waiting in it any more.
    QDir().rmdir(Tdm_dokument_report::WorkDir() + QStringLiteral("/email/") + m_runKennung);
}

void Tdm_dokument_definitionen::ApplyChangeTracking()
{
    // Listeners stay attached across reloads. GetDokumentDefinitionen clears Loaded while it fills
    // the tables, so rows coming from the server do not mark the data as changed.
    q_dokument.addDataChangeListener([this](MemTable&, Field*) {
        if (Loaded)
            m_dataChanged = true;
    });
    q_dokument.afterPost = [this](MemTable&) {
        if (Loaded)
            m_dataChanged = true;
    };
    q_dokument_gruppe.onNewRecord = [this](MemTable& t) {
        // A provisional key until the server gives the folder its own.
        t[QStringLiteral("Dokument_Gruppe_ID")].setAsInteger(m_nextFolderKey--);
        t[QStringLiteral("icon")].setAsInteger(0);
    };
}

void Tdm_dokument_definitionen::setDataChanged(bool pChanged)
{
    m_dataChanged = pChanged;
    if (Viewer)
        Viewer->ShowDataChanged(pChanged);
}

// ---------------------------------------------------------------------------------
// Load and save

void Tdm_dokument_definitionen::GetDokumentDefinitionen(int pModul)
{
    DataSetListPtr list = dm_start->Server().GetDokumentDefinitionen(pModul);
    // The list is read by position: definitions, modules, folders, mail definitions. It is checked
    // before any table is touched, so a short answer leaves the present content in place.
    if (!list || list->count() < 4)
        throw std::runtime_error("Der Server hat keine Dokumentdefinitionen geliefert.");
    const bool wasLoaded = Loaded;
    Loaded = false;   // filling is no change
    try {
        q_dokument.disableControls();
        q_dokument_gruppe.disableControls();
        Fill(q_dokument, *list->table(0));
        Fill(q_module, *list->table(1));
        Fill(q_dokument_gruppe, *list->table(2));
        Fill(q_emails, *list->table(3));
        q_dokument_gruppe.enableControls();
        q_dokument.enableControls();
    } catch (...) {
        // The failure may come before or after either call to disable or enable, so the loops go
        // by the actual state. They undo every level still open, since a table left disabled would
        // no longer update its views.
        while (q_dokument_gruppe.controlsDisabled())
            q_dokument_gruppe.enableControls();
        while (q_dokument.controlsDisabled())
            q_dokument.enableControls();
        Loaded = wasLoaded;
        throw;
    }
    Loaded = wasLoaded;
    // Set only after a complete load, because both the reload after saving and ServerTookChanges
    // ask the server for this module again.
    m_loadedModul = pModul;
}

bool Tdm_dokument_definitionen::HasChanges() const
{
    // A row still being edited is not in the change log yet, so the edit state is asked as well;
    // otherwise input not yet posted would go unnoticed.
    return q_dokument.hasChanges() || q_dokument_gruppe.hasChanges() ||
           (q_dokument.active() && q_dokument.modified()) || (q_dokument_gruppe.active() && q_dokument_gruppe.modified());
}

void Tdm_dokument_definitionen::UpdateDokumentDefinitionen()
{
    q_dokument.checkBrowseMode();
    q_dokument_gruppe.checkBrowseMode();
    if (q_dokument.hasChanges() || q_dokument_gruppe.hasChanges()) {
        const wire::DeltaList deltas = wire::DeltaListFromTables({&q_dokument, &q_dokument_gruppe});
        try {
            dm_start->Server().UpdateDokumentDefinitionen(&deltas);
        } catch (const RestError& e) {
            // No answer came: the server may have taken the list all the same. Sending it
            // again would then make every new definition twice.
            if (e.status() != 0 || !ServerTookChanges(deltas))
                throw;
        }
        // The server has the changes: they are never sent again, also when the list
        // cannot be loaded next.
        q_dokument.clearChanges();
        q_dokument_gruppe.clearChanges();
        // Stays set when the reload below fails, so the next call tries the reload again even
        // though nothing is left to send.
        m_reloadPending = true;
    }
    if (m_reloadPending) {
        // The server's keys and empty change logs, on the same folder and definition.
        const QVariant folderKey = Value(q_dokument_gruppe, "Dokument_Gruppe_ID");
        // The name is needed for a folder that was new: its provisional key, say -3, is gone after
        // the reload, but the row with the same name now carries the server's key.
        const QVariant folderName = Value(q_dokument_gruppe, "Bezeichnung");
        const QVariant docKey = Value(q_dokument, "Dokument_Definition_ID");
        const QVariant docName = Value(q_dokument, "Bezeichnung");
        const bool filtered = q_dokument.filtered();
        auto locateDocument = [&] {
            if (!(docKey.isValid() && q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), docKey)) &&
                !(docName.isValid() && q_dokument.locate(QStringLiteral("Bezeichnung"), docName)))
                q_dokument.first();
        };
        // The filter still names the old folder key, so it is taken off for the reload. Afterwards
        // the folder is found first, then the filter is built from its present key, and last the
        // document is looked up among the rows that remain; another order would filter on the
        // wrong folder or lose the document.
        q_dokument.setFiltered(false);
        try {
            GetDokumentDefinitionen(m_loadedModul);
        } catch (const std::exception& e) {
            // The window keeps showing what was saved, where it was.
            q_dokument.setFiltered(filtered);
            locateDocument();
            throw DataError(QStringLiteral("Die Änderungen wurden gespeichert, die Dokumentdefinitionen konnten aber nicht "
                                           "neu geladen werden: ") +
                            QString::fromUtf8(e.what()));
        }
        m_reloadPending = false;
        if (!(folderKey.isValid() && folderKey.toLongLong() > 0 &&
              q_dokument_gruppe.locate(QStringLiteral("Dokument_Gruppe_ID"), folderKey)) &&
            !(folderName.isValid() && q_dokument_gruppe.locate(QStringLiteral("Bezeichnung"), folderName)))
            q_dokument_gruppe.first();
        if (filtered)
            FilterOnCurrentFolder();
        locateDocument();
    }
    // Not reached when sending or reloading throws, so the change mark is not taken back before
    // everything has gone through.
    setDataChanged(false);
}

bool Tdm_dokument_definitionen::ServerTookChanges(const wire::DeltaList& deltas)
{
    DataSetListPtr list;
    try {
        list = dm_start->Server().GetDokumentDefinitionen(m_loadedModul);
    } catch (const std::exception&) {
        return false;   // not known: the caller reports its own failure
    }
    if (!list || list->count() < 4)
        return false;
    for (const wire::DeltaTable& d : deltas) {
        const bool dokumente = d.name == q_dokument.name();
        // Positions 0 and 2 must match the order in which GetDokumentDefinitionen reads the list.
        MemTable& server = *list->table(dokumente ? 0 : 2);
        if (!server.active())
            server.open();
        const MemTable& local = dokumente ? q_dokument : q_dokument_gruppe;
        const QString key = dokumente ? QStringLiteral("Dokument_Definition_ID") : QStringLiteral("Dokument_Gruppe_ID");
        // The first change that gives an answer decides for all of them, since the server takes
        // the list as a whole; changes without an answer are passed over.
        for (const ChangeEntry& c : d.changes)
            if (const std::optional<bool> arrived = ChangeArrived(server, local, d, c, key))
                return *arrived;
    }
    return false;   // nothing tells: saved unchanged rows may go again
}

void Tdm_dokument_definitionen::AddDokument()
{
    // The new definition goes into the current folder, so it also matches the filter that
    // FilterOnCurrentFolder sets.
    const QVariant folder = Value(q_dokument_gruppe, "Dokument_Gruppe_ID");
    q_dokument.checkBrowseMode();
    q_dokument.append();
    q_dokument[QStringLiteral("Bezeichnung")].setAsString(QStringLiteral("[Vertragsdokumen]"));
    q_dokument[QStringLiteral("Ausgabe_Dateiname")].setAsString(QStringLiteral("Dokument_[yyyy]_[mm]_[dd]"));
    q_dokument[QStringLiteral("Ausgabe_Pfad")].setAsString(QString());
    q_dokument[QStringLiteral("Modul_ID")].setAsInteger(-1);
    q_dokument[QStringLiteral("IstXML_Erzeugung")].setAsInteger(0);
    q_dokument[QStringLiteral("IstPDF_Speichern")].setAsInteger(0);
    q_dokument[QStringLiteral("Dokument_Gruppe_ID")].setValue(folder);
    q_dokument.post();
}

void Tdm_dokument_definitionen::CopyDokument()
{
    q_dokument.checkBrowseMode();
    if (q_dokument.isEmpty())
        return;
    // A snapshot of the current definition: appending moves the table away from it.
    MemTable snapshot;
    snapshot.copyStructureFrom(q_dokument);
    snapshot.open();
    // recNo counts from 1 and rowValues from 0, hence the minus one.
    snapshot.appendRowRaw(q_dokument.rowValues(q_dokument.recNo() - 1));
    snapshot.first();
    q_dokument.append();
    // Key and stamp are left out so that the copy counts as a new definition and not as a second
    // row with the same key. The folder is copied along, so the copy of "Police" appears beside it
    // as "Police (Kopie)".
    CopyEditableFields(snapshot, q_dokument, {QStringLiteral("Dokument_Definition_ID"), QStringLiteral("TS")});
    Field& name = q_dokument[QStringLiteral("Bezeichnung")];
    name.setAsString(name.asString() + QStringLiteral(" (Kopie)"));
    q_dokument.post();
}

// ---------------------------------------------------------------------------------
// Folders

void Tdm_dokument_definitionen::FilterOnCurrentFolder()
{
    const QVariant key = Value(q_dokument_gruppe, "Dokument_Gruppe_ID");
    // The key is a number of the folder table, never text from outside.
    q_dokument.setFilter(QStringLiteral("Dokument_Gruppe_ID = %1").arg(key.isValid() ? key.toLongLong() : 0));
    q_dokument.setFiltered(true);
}

bool Tdm_dokument_definitionen::MoveDokumentToFolder(qint64 pDokumentID, qint64 pGruppeID)
{
    // Refuses a folder that has no server key yet, as provisional keys are not above 0; the
    // folders have to be saved first.
    if (pGruppeID <= 0)
        return false;
    q_dokument.disableControls();
    bool moved = false;
    try {
        q_dokument.checkBrowseMode();
        const bool filtered = q_dokument.filtered();
        // The filter may hide the document, for example when it lies in another folder than the
        // one shown, and locate would then miss it. Once the filter is back, a moved document
        // disappears from the view of its former folder.
        q_dokument.setFiltered(false);
        if (q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), pDokumentID)) {
            q_dokument.edit();
            q_dokument[QStringLiteral("Dokument_Gruppe_ID")].setAsInteger(pGruppeID);
            q_dokument.post();
            moved = true;
        }
        q_dokument.setFiltered(filtered);
    } catch (...) {
        q_dokument.enableControls();
        throw;
    }
    q_dokument.enableControls();
    return moved;
}

int Tdm_dokument_definitionen::FolderContentCount(qint64 pGruppeID) const
{
    // Counts direct content alone: documents by their folder key and subfolders by their parent
    // key. A folder with two documents and one subfolder gives 3, however much the subfolder
    // holds.
    int n = 0;
    for (const MemTable* t : {&q_dokument, &q_dokument_gruppe}) {
        const Field* f = t->findField(t == &q_dokument ? QStringLiteral("Dokument_Gruppe_ID") : QStringLiteral("Parent_ID"));
        if (!f)
            continue;
        for (int r = 0; r < t->allRowCount(); ++r) {
            const QVariant v = t->allRowValues(r).value(f->slot());
            if (v.isValid() && v.toLongLong() == pGruppeID)
                ++n;
        }
    }
    return n;
}

bool Tdm_dokument_definitionen::DeleteCurrentFolder()
{
    if (q_dokument_gruppe.isEmpty())
        return false;
    q_dokument_gruppe.checkBrowseMode();
    auto refuse = [this](const QString& msg) {
        if (!Silence) {
            if (Viewer)
                Viewer->ShowMessage(msg);
            else
                Messages::ShowMessage(msg);
        }
        return false;
    };
    // Both checks come before the delete, which changes just the local table; the server hears of
    // it with the next UpdateDokumentDefinitionen. In a silent run a refusal shows no message and
    // is seen by the result alone.
    if (q_dokument_gruppe.recordCount() == 1)
        return refuse(QStringLiteral("Es muss mindestens ein Ordner übrig bleiben!"));
    if (FolderContentCount(q_dokument_gruppe[QStringLiteral("Dokument_Gruppe_ID")].asLargeInt()) > 0)
        return refuse(QStringLiteral("Der Ordner enthält noch Dokumente oder Ordner und kann nicht gelöscht werden!"));
    q_dokument_gruppe.deleteRecord();
    return true;
}

// ---------------------------------------------------------------------------------
// Production

bool Tdm_dokument_definitionen::Fail(const QString& msg)
{
    // The reason is stored in silent runs too, where it is all the caller gets. The result is
    // false in every case, so a caller can return the call directly.
    ErrMsg = msg;
    if (!Silence)
        Messages::ShowMessage(msg);
    return false;
}

bool Tdm_dokument_definitionen::CurrentSource(Source& s)
{
    // Once LoadAntrag has set a product, the active window is not asked any more, not even after a
    // failed load; otherwise a mass run could print whatever application happens to be open.
    if (m_ownModul >= 0) {
        if (!m_unfall && !m_hausrat && !m_haftpflicht)
            return false;
        s.modul = m_ownModul;
        s.antragID = m_ownAntragID;
        if (m_unfall) {
            Tdm_unfalltarif& u = *m_unfall;
            s.unfall = &u;
            s.antrag = &u.Formulardaten;
            s.leistungen = &u.Personendaten;
            s.maklerPolicierung = &u.Maklerdaten_Policierung;
            s.entschaedigung = &u.VTPolice;
            s.risikotraeger = &u.q_Risikotraeger;
            s.abweichungen = &u.vt_abweichungen;
        } else {
            TKXWDTarifBase* m = m_hausrat ? static_cast<TKXWDTarifBase*>(m_hausrat.get()) : m_haftpflicht.get();
            s.antrag = &m->q_antrag;
            s.leistungen = &m->q_leistungen;
            s.maklerPolicierung = &m->Maklerdaten_Policierung;
        }
        // The function keeps this object and the application table by pointer, so it is usable
        // only until LoadAntrag or UnloadAntrag drops the data module.
        s.createXml = [this, antrag = s.antrag] {
            // The folder rule of the tariff windows: policies apart from accompanying letters.
            const bool police = Is(*antrag, "Status", 20);
            const QString folder = police ? dm_start->Pfad_XML_Export : dm_start->Pfad_XML_Export_Belgeitschein;
            // A silent run stops at no box: what the product module has to say of its XML
            // goes into the row's reason.
            std::optional<CollectingPresenter> told;
            if (Silence)
                told.emplace();
            bool written = false;
            try {
                if (m_unfall) {
                    written = m_unfall->generateXml(folder);
                } else if (m_hausrat) {
                    const bool upload = police || Flag(*antrag, "IstWiedervorlage");
                    // Older files are deleted only after the new one has been written, so a failed
                    // run does not leave the contract without XML.
                    written = m_hausrat->generateXml(folder, upload) && m_hausrat->DeleteOldXML(folder);
                } else {
                    written = m_haftpflicht->generateXml(folder);
                }
            } catch (const std::exception& e) {
                return Fail(QStringLiteral("Fehler beim Erzeugen der XML: ") + QString::fromUtf8(e.what()));
            }
            // CreateDocument reads ErrMsg only when the function returns false, so texts collected
            // during a successful run do not make it fail.
            if (told && !told->texts.isEmpty())
                ErrMsg = told->texts.join(u'\n');
            return written;
        };
        return true;
    }
    TF_Modul* window = activeModul ? activeModul() : nullptr;
    if (!window)
        return false;
    s.modul = window->GetModuleType();
    s.antrag = window->GetAntragDataset();
    s.antragID = window->GetCurrentAntragID();
    s.createXml = [window] { return window->CreateXML(); };
    const TModulDatamodule dm = window->GetTarifDatamodule();
    if (dm.unfall) {
        s.unfall = dm.unfall;
        s.leistungen = &dm.unfall->Personendaten;
        s.maklerPolicierung = &dm.unfall->Maklerdaten_Policierung;
        s.entschaedigung = &dm.unfall->VTPolice;
        s.risikotraeger = &dm.unfall->q_Risikotraeger;
        s.abweichungen = &dm.unfall->vt_abweichungen;
    } else if (dm.kxwd) {
        // Household and liability share this base class, so one branch serves both; the tables
        // known to the accident product alone stay null.
        s.leistungen = &dm.kxwd->q_leistungen;
        s.maklerPolicierung = &dm.kxwd->Maklerdaten_Policierung;
    }
    return s.antrag != nullptr;
}

void Tdm_dokument_definitionen::InitReport(Tdm_dokument_report& pReport, bool pMitBeispiel)
{
    Source s;
    // Throws where CurrentSource merely returns false, so code that runs after this call can rely
    // on a source with an application table.
    if (!CurrentSource(s))
        throw std::runtime_error("Es ist kein Antrag eines Produkts geöffnet, für den das Dokument erzeugt werden kann.");
    MemTable* grouping = GroupingDataset;
    if (!grouping && pMitBeispiel) {
        // The sample data is fetched from the server once and then reused, and only when the
        // caller has not supplied a grouping table.
        if (!q_gruppierung.active() || q_gruppierung.fieldCount() == 0) {
            DataSetListPtr list = dm_start->Server().GetAuswertung(s.modul, false, 5);
            if (list && list->count() > 0)
                Fill(q_gruppierung, *list->table(0));
        }
        grouping = &q_gruppierung;
    }
    if (s.unfall)
        s.unfall->countProzent();
    pReport.init(s.antrag, s.leistungen, &dm_start->Sachbearbeiter, &dm_start->Maklerdaten, s.maklerPolicierung,
                 &dm_start->Grundeinstellungen, s.entschaedigung, s.risikotraeger, s.abweichungen, grouping);
    // The template comes from the current row, so the caller has to place q_dokument on the wanted
    // definition first.
    const Field* vorlage = q_dokument.isEmpty() ? nullptr : q_dokument.findField(QStringLiteral("Vorlage"));
    if (vorlage && !vorlage->isNull()) {
        QByteArray bytes = vorlage->asBytes();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        pReport.SetReportTemplate(buffer);
    }
}

bool Tdm_dokument_definitionen::LoadAntrag(qint64 pAntragID, int pModul)
{
    ErrMsg.clear();
    m_ownAntragID = 0;
    bool ok = false;
    try {
        // One data module of the product; those of the other products go. A new one loads
        // the product's lookups first (insurers, tariffs, choice lists), once for all the
        // applications it prints: the contract XML and the templates name them.
        auto load = [&](auto& own) {
            using Module = typename std::remove_reference_t<decltype(own)>::element_type;
            // The module is stored only after its lookups have loaded. A failure leaves the
            // pointer empty, so the next application tries the lookups again and does not run on a
            // half-filled module.
            if (!own) {
                auto fresh = std::make_unique<Module>();
                if (!fresh->LoadLookUpTables())
                    throw DataError(QStringLiteral("Die Nachschlagewerte des Produkts (Risikoträger, Tarife, Auswahllisten) "
                                                   "konnten nicht vom Server geladen werden."));
                own = std::move(fresh);
            }
            return own->LoadAntragDataOnly(pAntragID);
        };
        if (pModul != mtRN24)
            m_unfall.reset();
        if (pModul != mtKX24)
            m_hausrat.reset();
        if (pModul != mtWD24)
            m_haftpflicht.reset();
        switch (pModul) {
        case mtRN24:
            ok = load(m_unfall);
            if (!ok)
                ErrMsg = m_unfall->LetzterLadeFehler;
            break;
        case mtKX24:
            ok = load(m_hausrat);
            break;
        case mtWD24:
            ok = load(m_haftpflicht);
            break;
        default:
            m_ownAntragID = -1;
            return Fail(QStringLiteral("Unbekanntes Produkt %1: der Antrag %2 wurde nicht geladen.").arg(pModul).arg(pAntragID));
        }
    } catch (const std::exception& e) {
        ok = false;
        ErrMsg = QString::fromUtf8(e.what());
    }
    // Set after a failure as well, so that CurrentSource does not fall back to the active window.
    // The application ID then tells the state: -1 after a failed load, which CreateDocument
    // refuses, otherwise the loaded application.
    m_ownModul = pModul;
    if (!ok) {
        // Nothing may be printed until an application is loaded again.
        m_ownAntragID = -1;
        // The text is put together before Fail overwrites ErrMsg, so the reason found above ends
        // up behind the general sentence.
        return Fail(QStringLiteral("Der Antrag %1 konnte nicht geladen werden.").arg(pAntragID) +
                    (ErrMsg.isEmpty() ? QString() : u' ' + ErrMsg));
    }
    m_ownAntragID = pAntragID;
    return true;
}

void Tdm_dokument_definitionen::UnloadAntrag()
{
    // Production goes back to the active window. The ID must return to 0, because a -1 from a
    // failed load would keep CreateDocument refusing.
    m_ownModul = -1;
    m_ownAntragID = 0;
    m_unfall.reset();
    m_hausrat.reset();
    m_haftpflicht.reset();
}

QString Tdm_dokument_definitionen::MailCopyName(const QString& pFileName, Tdm_dokument_report& report,
                                                qint64 antragID) const
{
    QString stem = report.OutputFileName(pFileName);
    // Takes off the four characters of ".pdf" so that the application's ID can go before the
    // extension. For "Police.pdf" and application 17 the name is "Police_17.pdf"; if that exists,
    // "Police_17_2.pdf", then "_3". Copies still waiting to be mailed are thus not overwritten.
    // The folder must be the one CreateDocument passes to CreatePDF.
    stem.chop(4);
    const QString folder = Tdm_dokument_report::WorkDir() + QStringLiteral("/email/") + m_runKennung;
    QString name = stem + QStringLiteral("_%1.pdf").arg(antragID);
    for (int n = 2; QFileInfo::exists(folder + u'/' + name); ++n)
        name = stem + QStringLiteral("_%1_%2.pdf").arg(antragID).arg(n);
    return name;
}

bool Tdm_dokument_definitionen::CreateDocument(int pDokumentID, QString& pCreatedPDF, bool pTemp)
{
    ErrMsg.clear();
    // With an ID the folder filter is taken off and the table moves to that definition; with 0 or
    // less the current row is used as it stands.
    if (pDokumentID > 0) {
        q_dokument.setFiltered(false);
        q_dokument.first();
        if (!q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), pDokumentID)) {
            ErrMsg = QStringLiteral("Die Dokumentdefinition %1 wurde nicht gefunden.").arg(pDokumentID);
            return false;
        }
    } else if (q_dokument.isEmpty()) {
        return Fail(QStringLiteral("Es wurde kein gültiges Dokument ausgewählt!"));
    }
    if (m_ownAntragID < 0)
        return Fail(QStringLiteral("Es ist kein Antrag geladen; das Dokument wurde nicht erzeugt."));
    // A test run writes to AlternativePath in place of the definition's folders, and a path given
    // there is enough to have the PDF saved, whatever the definition says.
    const QString folders = IstTest ? AlternativePath.trimmed() : q_dokument[QStringLiteral("Ausgabe_Pfad")].asString();
    const QString fileName = q_dokument[QStringLiteral("Ausgabe_Dateiname")].asString();

    Tdm_dokument_report report;
    InitReport(report);
    Source s;
    // The result needs no check here, as InitReport would have thrown without a source.
    CurrentSource(s);
    report.Password.clear();

    // The PDF and its copies.
    const bool save = Flag(q_dokument, "IstPDF_Speichern") || (IstTest && !folders.isEmpty());
    pCreatedPDF.clear();
    const bool created = report.CreatePDF(fileName, folders, false, save, QString(), pCreatedPDF);
    if (!created)
        return Fail(report.ErrMsg);
    if (QFileInfo::exists(pCreatedPDF) && !Silence && openFile)
        openFile(pCreatedPDF);

    bool result = true;
    QString problem;
    // The mailed copy.
    QString mailed;
    // Outside a mass run the applicant must have chosen delivery by mail; with pTemp the
    // definition's own setting is enough. A test run with a test address makes the copy in either
    // case.
    const bool perEmail = Is(*s.antrag, "IstPolicenversandPerEmail", 1);
    const QString testEmail = alternativeEmail.trimmed();
    if ((Flag(q_dokument, "IstEmailVerand") && (pTemp || perEmail)) || (IstTest && !testEmail.isEmpty())) {
        QString password;
        if (Flag(q_dokument, "IstEmailAnhangPasswortschutz")) {
            const int kind = q_dokument[QStringLiteral("EmailAnhangPasswortschutzTyp")].asInteger();
            const Field* f = kind == 1   ? s.antrag->findField(QStringLiteral("Geburtsdatum"))
                             : kind == 2 ? s.antrag->findField(QStringLiteral("Makler_PLZ"))
                                         : nullptr;
            if (f && !f->isNull())
                password = kind == 1 ? FormatDateTime(QStringLiteral("ddmmyyyy"), f->asDateTime()) : f->asString().trimmed();
            // Without a password no copy is made at all, so an attachment meant to be protected
            // never goes out open. The contract XML is still attempted, and the missing value is
            // reported at the end.
            if (password.isEmpty()) {
                result = false;
                problem = kind == 1   ? QStringLiteral("Das Geburtsdatum des Antragstellers fehlt")
                          : kind == 2 ? QStringLiteral("Die PLZ des Maklers fehlt")
                                      : QStringLiteral("Für den Passwortschutz des E-Mail-Anhangs ist keine Passwortart gewählt");
                problem += QStringLiteral(": der geschützte E-Mail-Anhang wurde nicht erstellt und nicht versendet.");
            }
        }
        if (result) {
            report.Password = password;
            const QString sub = QStringLiteral("email/") + m_runKennung;
            if (!report.CreatePDF(MailCopyName(fileName, report, s.antragID), QString(), false, false, sub, mailed)) {
                result = false;
                problem = report.ErrMsg;
                mailed.clear();
            }
            // The password applies to the mailed copy alone: the first PDF was made with it empty,
            // and it is emptied again here.
            report.Password.clear();
        }
    }

    // The contract XML.
    if (!pCreatedPDF.isEmpty() && !IstTest && Flag(q_dokument, "IstXML_Erzeugung") && s.createXml && !s.createXml()) {
        result = false;
        // The first problem is the one reported. ErrMsg was emptied at the start, so a text in it
        // now comes from the XML step.
        if (problem.isEmpty())
            problem = ErrMsg.isEmpty() ? QStringLiteral("Die XML-Datei des Vertrages konnte nicht erzeugt werden.") : ErrMsg;
    }

    // Outside a mass run the mailed copy goes when the mail is done, also after an error.
    struct RemoveMailed {
        // Refers to the path and does not copy it; mailed is declared earlier and so outlives this
        // guard. In a mass run the file stays for the mail still waiting, and its folder then
        // survives the destructor, which removes an empty folder only.
        const QString& file;
        bool keep;
        ~RemoveMailed()
        {
            if (!keep && !file.isEmpty() && QFileInfo::exists(file))
                QFile::remove(file);
        }
    } removeMailed{mailed, pTemp};

    // The mail.
    if (!mailed.isEmpty() && QFileInfo::exists(mailed) && (!IstTest || !testEmail.isEmpty())) {
        const QVariant mailKey = q_dokument[QStringLiteral("EMail_Definition_ID")].value();
        const QString id = mailKey.isValid() ? q_emails.lookup(QStringLiteral("EMail_Definition_ID"), mailKey, QStringLiteral("ID")).toString().trimmed()
                                             : QString();
        if (id.isEmpty()) {
            result = false;
            if (problem.isEmpty())
                problem = QStringLiteral("Für das Dokument ist keine E-Mail-Definition hinterlegt; die E-Mail wurde nicht erstellt.");
        } else {
            Tf_email_daten w(f_start);
            w.maklerdaten = &dm_start->Maklerdaten;
            w.antrag = s.antrag;
            w.AntragID = s.antragID;
            w.setPfadAttach(mailed);
            w.Typ = TModulTyp(s.modul);
            if (!w.SendAllgemeineEmail(id))
                throw DataError(QStringLiteral("Die E-Mail \"%1\" konnte nicht vom Server geladen werden.").arg(id));
            if (IstTest)
                w.AlternativeEmfpaenger = testEmail;
            if (Silence) {
                // A silent run hands the mail over without a window and reports a failure.
                // Otherwise the dialog runs until it is closed, so the attachment is still there
                // while the user works in it; how it is closed does not change the result.
                w.WithMessage = false;
                if (!w.StartSendEMail(pTemp)) {
                    result = false;
                    if (problem.isEmpty())
                        problem = QStringLiteral("Die E-Mail zum Dokument konnte nicht übergeben werden.");
                }
            } else {
                w.exec();
            }
        }
    }
    // Reported only after all steps have been tried, so false can go together with a finished PDF
    // and a filled pCreatedPDF.
    if (!result)
        return Fail(problem);
    return true;
}

void Tdm_dokument_definitionen::OpenTemplateInDesigner(QWidget* parent)
{
    if (q_dokument.isEmpty())
        return;
    Tdm_dokument_report report;
    InitReport(report, true);
    // Taken after InitReport has loaded the stored template, so that only work done in the
    // designer makes a difference. Merely opening and closing it then leaves no change to be
    // saved.
    const QByteArray before = report.report.saveToBytes();
    report.openDesigner(parent);
    const QByteArray after = report.report.saveToBytes();
    if (after == before)
        return;   // nothing was saved in the designer
    // The new template goes into the local table and reaches the server with the next
    // UpdateDokumentDefinitionen.
    EnsureEditing(q_dokument);
    q_dokument[QStringLiteral("Vorlage")].setValue(after);
    q_dokument.post();
}

}  // namespace zl24
