// Local offer files: names, dialogs, reading and writing the pair, and the frames of
// saving and opening that the three tariff windows share.
#include "tariffwindows/offer_files.h"

#include "base/u_hilfsfunktionen.h"
#include "platform/data/tablefile.h"
#include "platform/format/datetime.h"
#include "platform/system/lockfile.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "platform/widgets/dbdatasource.h"
#include "tariffs/d_haftpflichttarif.h"
#include "tariffs/d_hausrattarif.h"
#include "tariffs/tarif_base.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace zl24 {

namespace {

AngebotDialogFunktion& DialogHook()
{
    static AngebotDialogFunktion hook;
    return hook;
}

QString FileDialog(QWidget* parent, const AngebotDialog& d)
{
    QFileDialog dialog(parent, d.speichern ? QStringLiteral("Angebot speichern") : QStringLiteral("Angebot öffnen"),
                       d.ordner);
    dialog.setAcceptMode(d.speichern ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(d.speichern ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // An existing offer is replaced without a question.
    if (d.speichern)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(d.endung);
    // The extension in either case: on this system file names tell them apart.
    dialog.setNameFilter(QStringLiteral("%1 (%1 %2)").arg(d.filter, d.filter.toLower()));
    if (!d.vorschlag.isEmpty())
        dialog.selectFile(d.vorschlag);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// The offer's table in the structure of the table it is meant for: fields matched by
// name, a field the file lacks empty, a file field the table lacks dropped, every value
// converted (a value the table cannot take refuses the file).
// maxZeilen: the most rows a file of that kind holds.
std::unique_ptr<MemTable> LeseTabelle(const QString& datei, const MemTable& ziel, quint64 maxZeilen)
{
    auto t = std::make_unique<MemTable>(ziel.name());
    t->setFieldDefs(ziel.fieldDefs());
    t->open();
    LoadTableFile(*t, datei, maxZeilen);
    t->first();
    return t;
}

// A file name in the folder of target: "." + the target's name + suffix (hidden).
QString Beiseite(const QString& target, const char* suffix)
{
    const QFileInfo fi(target);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QLatin1String(suffix);
}

// The files of one offer's save. The new contents are written beside their targets
// first (.neu); the marker (.bereit) says that both are complete and go into place. The
// old second file waits aside (.alt; empty when there was none) until both are in place,
// so that a save that fails part way can put it back.
struct PaarDateien {
    QString antrag, zweit;
    QString antragNeu, zweitNeu, zweitAlt, bereit;
};

PaarDateien PaarVon(const QString& antragDatei, TModulTyp typ)
{
    PaarDateien p;
    p.antrag = QFileInfo(antragDatei).absoluteFilePath();
    p.zweit = QFileInfo(AngebotDatei(p.antrag, AngebotEndungenVon(typ).zweit)).absoluteFilePath();
    p.antragNeu = Beiseite(p.antrag, ".neu");
    p.zweitNeu = Beiseite(p.zweit, ".neu");
    p.zweitAlt = Beiseite(p.zweit, ".alt");
    p.bereit = Beiseite(p.antrag, ".bereit");
    return p;
}

AngebotHaltepunkt& HaltepunktHook()
{
    static AngebotHaltepunkt hook;
    return hook;
}

// A save stopped by the test's hook: nothing after the step runs, as after a kill.
struct Angehalten {};

void Schritt(AngebotSchritt schritt)
{
    if (HaltepunktHook() && HaltepunktHook()(schritt))
        throw Angehalten{};
}

// A step that the hook hears of without being asked whether to stop.
void Melde(AngebotSchritt schritt)
{
    if (HaltepunktHook())
        HaltepunktHook()(schritt);
}

bool& OhneTmpfileHook()
{
    static bool ohne = false;
    return ohne;
}

void Umbenennen(const QString& von, const QString& nach)
{
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(von).toStdString(), QFile::encodeName(nach).toStdString(), ec);
    if (ec)
        throw DataError(QStringLiteral("Die Datei '%1' kann nicht geschrieben werden: %2")
                            .arg(QFileInfo(nach).fileName(), FileErrorReason(ec)));
}

void Entfernen(const QString& path)
{
    std::error_code ec;
    std::filesystem::remove(QFile::encodeName(path).toStdString(), ec);
    if (ec)
        throw DataError(QStringLiteral("Die Datei '%1' kann nicht entfernt werden: %2")
                            .arg(QFileInfo(path).fileName(), FileErrorReason(ec)));
}

// The offer's lock: a save and an opening (with its repair of a stopped save) hold it, so
// that neither takes the other's files for leftovers. An advisory lock of the open file
// (on a shared folder passed on to the server where its file system does that): the
// system releases it when the process ends, by a kill too, so a lock file that a killed
// program left blocks nobody. The lock file is made readable and writable for everyone
// (its mode set explicitly, not cut by the umask, before it gets its name), so that every
// account that may write the folder can lock it, also one that another account's killed
// program left. The holder removes the file before it lets go; whoever locks a file that
// is no longer the one under that name tries again with the one that is.
//
// Where no lock can be had (the name taken by a folder, a link or a file this account
// cannot write, a folder that cannot be written, a file system without locks), the
// offer is not saved, and an opening moves or removes nothing: a save of another
// program may be placing those files.
class Sperre {
public:
    explicit Sperre(const QString& antrag) : m_datei(Beiseite(antrag, ".sperre"))
    {
        const QByteArray name = QFile::encodeName(m_datei);
        const QDeadlineTimer frist(kAngebotSperreWartenMs);
        for (;;) {
            const int fd = Oeffnen(name);
            if (fd < 0)
                return;
            bool gemeldet = false;
            for (;;) {
                const LockAttempt e = TryLockFile(fd);
                if (e == LockAttempt::Taken)
                    break;
                if (e == LockAttempt::NoLocks) {
                    ::close(fd);
                    m_grund = QStringLiteral("Das Dateisystem des Ordners kennt keine Dateisperren.");
                    return;
                }
                // Waits on this file: it may be removed by its holder meanwhile.
                if (!gemeldet)
                    Melde(AngebotSchritt::Wartet);
                gemeldet = true;
                if (frist.hasExpired()) {
                    ::close(fd);
                    throw DataError(QStringLiteral("Das Angebot '%1' wird gerade in einem anderen Programmfenster oder an "
                                                   "einem anderen Rechner gespeichert oder geöffnet. Bitte versuchen Sie es "
                                                   "gleich noch einmal.")
                                        .arg(QFileInfo(antrag).fileName()));
                }
                QThread::msleep(50);
            }
            // A lock of a file its holder removed before letting go holds nothing: the
            // file under the name now may be another program's.
            if (IsFileNamed(fd, name)) {
                m_fd = fd;
                return;
            }
            ::close(fd);
        }
    }
    ~Sperre()
    {
        if (m_fd < 0)
            return;
        ::unlink(QFile::encodeName(m_datei).constData());
        ::close(m_fd);
    }
    Sperre(const Sperre&) = delete;
    Sperre& operator=(const Sperre&) = delete;

    bool gehalten() const { return m_fd >= 0; }
    // Why no lock could be had (a sentence).
    const QString& grund() const { return m_grund; }
    // No lock because this account cannot make a file in the folder: then it cannot move
    // or remove one there either.
    bool ordnerNichtSchreibbar() const { return m_ordnerNichtSchreibbar; }

private:
    // The lock file opened for writing, made when there is none; -1 with the reason when
    // that cannot be done. Links are not followed, so a link in its place leads nowhere.
    int Oeffnen(const QByteArray& name)
    {
        const QString datei = QFileInfo(m_datei).fileName();
        for (;;) {
            int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd >= 0) {
                if (IsRegularFile(fd))
                    return fd;
                ::close(fd);
                m_grund = QStringLiteral("Die Sperrdatei '%1' ist keine gewöhnliche Datei.").arg(datei);
                return -1;
            }
            if (errno != ENOENT) {
                const int fehler = errno;
                struct stat st {};
                if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                    m_grund = QStringLiteral("Die Sperrdatei '%1' ist ein Ordner.").arg(datei);
                else if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
                    m_grund = QStringLiteral("Die Sperrdatei '%1' ist eine Verknüpfung.").arg(datei);
                else
                    m_grund = QStringLiteral("Die Sperrdatei '%1' kann nicht geöffnet werden: %2")
                                  .arg(datei, FileErrorReason(std::error_code(fehler, std::generic_category())))
                              + WegBeiFremderDatei(name, fehler);
                return -1;
            }
            fd = Anlegen(name);
            if (fd >= 0)
                return fd;
            if (errno == EEXIST)   // another program made it meanwhile
                continue;
            const int fehler = errno;
            m_ordnerNichtSchreibbar = fehler == EACCES || fehler == EPERM || fehler == EROFS;
            m_grund = QStringLiteral("Die Sperrdatei '%1' kann nicht angelegt werden: %2")
                          .arg(datei, FileErrorReason(std::error_code(fehler, std::generic_category())));
            return -1;
        }
    }
    // For a lock file this account may not open (another account's, made without the
    // mode for everyone, by an older program or one killed while it made the file): whose
    // it is and the way on, after a blank; empty for other failures.
    static QString WegBeiFremderDatei(const QByteArray& name, int fehler)
    {
        struct stat st {};
        if ((fehler != EACCES && fehler != EPERM) || ::lstat(name.constData(), &st) != 0)
            return QString();
        QString besitzer;
        struct passwd pw {}, *gefunden = nullptr;
        char puffer[4096];
        if (::getpwuid_r(st.st_uid, &pw, puffer, sizeof puffer, &gefunden) == 0 && gefunden && pw.pw_name)
            besitzer = QStringLiteral("dem Benutzer '%1'").arg(QString::fromLocal8Bit(pw.pw_name));
        else
            besitzer = QStringLiteral("dem Benutzer mit der Kennung %1").arg(st.st_uid);
        return QStringLiteral(" Sie gehört %1. Wenn das Angebot gerade in keinem Programm gespeichert oder geöffnet "
                              "wird, kann die Sperrdatei gelöscht werden; danach lässt es sich wieder speichern.")
            .arg(besitzer);
    }

    // A new lock file under the name, readable and writable for everyone; -1 with errno
    // (EEXIST: the name is taken).
    int Anlegen(const QByteArray& name) const
    {
        LockFileMaking wie;
        wie.withoutTmpfile = OhneTmpfileHook();
        wie.afterTemporary = [] { Melde(AngebotSchritt::SperreVorbereitet); };
        return MakeLockFile(QFile::encodeName(QFileInfo(m_datei).absolutePath()), name, wie);
    }

    QString m_datei;
    int m_fd = -1;
    QString m_grund;
    bool m_ordnerNichtSchreibbar = false;
};

// Which file a name stands for: a file removed, or replaced by another, differs.
struct Kennung {
    dev_t geraet;
    ino_t inode;
    off_t groesse;
    struct timespec geaendert;
    bool operator==(const Kennung& o) const
    {
        return geraet == o.geraet && inode == o.inode && groesse == o.groesse && geaendert.tv_sec == o.geaendert.tv_sec
               && geaendert.tv_nsec == o.geaendert.tv_nsec;
    }
};
std::optional<Kennung> KennungVon(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Kennung{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}
// The file that is read under a name (a link followed); none when no file stands there.
std::optional<Kennung> GeleseneKennung(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return Kennung{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// Undoes a save that did not reach its end (no marker, or its marker already taken
// back): the old second file comes back from aside, the new contents go.
void Zuruecknehmen(const PaarDateien& p)
{
    if (NameTaken(p.zweitAlt)) {
        if (QFileInfo(p.zweitAlt).size() > 0) {
            Umbenennen(p.zweitAlt, p.zweit);
        } else {   // there was no second file
            if (NameTaken(p.zweit))
                Entfernen(p.zweit);
            Entfernen(p.zweitAlt);
        }
        Schritt(AngebotSchritt::ZweitZurueck);
    }
    for (const QString& neu : {p.antragNeu, p.zweitNeu}) {
        if (NameTaken(neu))
            Entfernen(neu);
        // What a write stopped part way may leave beside a new file.
        const QFileInfo fi(neu);
        const QString prefix = fi.fileName() + u'.';
        for (const QString& rest : fi.absoluteDir().entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden))
            QFile::remove(fi.absolutePath() + u'/' + rest);
    }
}

// Puts the new pair in place once the marker is there; also completes a save that was
// stopped after its marker. When a step fails, the marker is taken back and the old pair
// restored; the error names the file.
void InsZiel(const PaarDateien& p)
{
    try {
        if (NameTaken(p.zweitNeu) && !NameTaken(p.zweitAlt)) {
            if (NameTaken(p.zweit)) {
                Umbenennen(p.zweit, p.zweitAlt);
            } else {
                QFile leer(p.zweitAlt);
                if (!leer.open(QIODevice::WriteOnly))
                    throw DataError(QStringLiteral("Die Datei '%1' kann nicht geschrieben werden: %2")
                                        .arg(QFileInfo(p.zweitAlt).fileName(), FileErrorReason(leer, errno)));
            }
            Schritt(AngebotSchritt::ZweitBeiseite);
        }
        if (NameTaken(p.zweitNeu)) {
            Umbenennen(p.zweitNeu, p.zweit);
            Schritt(AngebotSchritt::ZweitErsetzt);
        }
        if (NameTaken(p.antragNeu)) {
            Umbenennen(p.antragNeu, p.antrag);
            Schritt(AngebotSchritt::AntragErsetzt);
        }
    } catch (const DataError& fehler) {
        try {
            Entfernen(p.bereit);
            Schritt(AngebotSchritt::BereitZurueckgenommen);
            Zuruecknehmen(p);
        } catch (const DataError&) {
            throw fehler;   // what could not be put in place is what the user needs to know
        }
        throw;
    }
    // The pair is whole; the old second file goes before the marker, so that the
    // marker stays as long as anything of the save is left.
    if (NameTaken(p.zweitAlt)) {
        Entfernen(p.zweitAlt);
        Schritt(AngebotSchritt::AltEntfernt);
    }
    Entfernen(p.bereit);
}

// Completes or undoes a save of this offer that was interrupted, and removes what it
// left. Throws DataError naming the offer and the reason when that is not possible.
void RaeumeAuf(const PaarDateien& p)
{
    try {
        if (NameTaken(p.bereit))
            InsZiel(p);
        else
            Zuruecknehmen(p);
    } catch (const DataError& e) {
        throw DataError(QStringLiteral("Das Speichern des Angebots '%1' wurde unterbrochen; das Angebot ist unvollständig "
                                       "und kann nicht wiederhergestellt werden. %2")
                            .arg(QFileInfo(p.antrag).fileName(), e.message()));
    }
}

// Whether the pair that counts stands whole at its names: before a save's marker (its new
// files, if any, are leftovers beside the old pair), or after it once both new files are
// in place (only the old second file aside and the marker are left). Not while a save
// renames, nor while a failed save puts the old second file back (its marker taken back,
// the old second file still aside).
bool GanzAmPlatz(const PaarDateien& p)
{
    if (!NameTaken(p.bereit))
        return !NameTaken(p.zweitAlt);
    return !NameTaken(p.antragNeu) && !NameTaken(p.zweitNeu);
}

// One file of the offer read without the lock: opened first and read through the open
// file, so that what is read is the file whose identity is compared. Nothing when no file
// stands under the name (a missing file, a folder). The messages name the file.
struct Gelesen {
    std::optional<Kennung> kennung;
    std::unique_ptr<MemTable> tabelle;
};
Gelesen LeseOffen(const QString& datei, const MemTable& ziel, quint64 maxZeilen)
{
    Gelesen g;
    if (datei.isEmpty())
        return g;
    const int fd = ::open(QFile::encodeName(datei).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return g;
        throw DataError(QStringLiteral("Die Tabellendatei '%1' kann nicht gelesen werden: %2")
                            .arg(QFileInfo(datei).fileName(), FileErrorReason(std::error_code(errno, std::generic_category()))));
    }
    const auto zu = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return g;
    g.kennung = Kennung{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    const QString offen = QStringLiteral("/proc/self/fd/%1").arg(fd);
    if (!QFileInfo::exists(offen)) {   // no way to the open file: by its name, as it is compared after
        g.tabelle = LeseTabelle(datei, ziel, maxZeilen);
        return g;
    }
    try {
        g.tabelle = LeseTabelle(offen, ziel, maxZeilen);
    } catch (const DataError& e) {
        QString text = e.message();
        const QString kurz = u'\'' + QString::number(fd) + u'\'';
        const qsizetype i = text.indexOf(kurz);
        if (i >= 0)
            text.replace(i, kurz.size(), u'\'' + QFileInfo(datei).fileName() + u'\'');
        throw DataError(text);
    }
    return g;
}

// How often an opening without the lock reads the pair before it gives up.
constexpr int kVersucheOhneSperre = 5;

// Opening without the offer's lock: a save of another program may be placing the files,
// so nothing is moved or removed, and a pair is taken only when it is whole: before and
// after reading, the pair that counts stands at its names, and both files are still the
// ones read (a save puts new files in place under the names). Otherwise it is read again,
// a few times; false when no whole pair could be read.
bool LeseOhneSperre(const PaarDateien& p, const QString& antragDatei, const QString& zweitEndung, const MemTable& antrag,
                    const MemTable& zweit, quint64 zweitZeilen, AngebotInhalt& inhalt)
{
    for (int versuch = 0; versuch < kVersucheOhneSperre; ++versuch) {
        if (versuch > 0)
            QThread::msleep(100);   // a save under way may be done meanwhile
        const QString zweitDatei = VorhandeneAngebotDatei(antragDatei, zweitEndung);
        const auto vorherAntrag = GeleseneKennung(antragDatei);
        const auto vorherZweit = GeleseneKennung(zweitDatei);
        if (!GanzAmPlatz(p))
            continue;
        Gelesen a = LeseOffen(antragDatei, antrag, 1);
        Melde(AngebotSchritt::AntragGelesen);
        Gelesen z = LeseOffen(zweitDatei, zweit, zweitZeilen);
        if (!GanzAmPlatz(p) || VorhandeneAngebotDatei(antragDatei, zweitEndung) != zweitDatei)
            continue;
        if (a.kennung != vorherAntrag || z.kennung != vorherZweit || GeleseneKennung(antragDatei) != vorherAntrag
            || GeleseneKennung(zweitDatei) != vorherZweit)
            continue;
        inhalt.antrag = std::move(a.tabelle);
        inhalt.zweit = std::move(z.tabelle);
        return true;
    }
    return false;
}

// Writes the table into the file beside its target; the message names the target.
void SchreibeNeu(const MemTable& table, const QString& neu, const QString& target)
{
    try {
        SaveTableFile(table, neu);
    } catch (const DataError& e) {
        QString text = e.message();
        text.replace(QFileInfo(neu).fileName(), QFileInfo(target).fileName());
        throw DataError(text);
    }
}

// Restores the module's flags as they were before the load, whatever happens.
class FlagsZurueck {
public:
    FlagsZurueck(bool* a, bool* b) : m_a(a), m_b(b), m_altA(a && *a), m_altB(b && *b) {}
    ~FlagsZurueck()
    {
        if (m_a)
            *m_a = m_altA;
        if (m_b)
            *m_b = m_altB;
    }
    FlagsZurueck(const FlagsZurueck&) = delete;
    FlagsZurueck& operator=(const FlagsZurueck&) = delete;

private:
    bool* m_a;
    bool* m_b;
    bool m_altA;
    bool m_altB;
};

void Setze(bool* flag, bool value)
{
    if (flag)
        *flag = value;
}

// The rates of the offer's tariff (and variant): an offer opened in a fresh window is
// priced as it was when it was saved.
void LadeRaten(TKXWDTarifBase& dm)
{
    const TDateTime datum = AngebotAntragDatum(dm.q_antrag);
    const qint64 tarif = dm.q_antrag.fieldByName(QStringLiteral("TarifID")).asLargeInt();
    if (auto* wd = dynamic_cast<Tdm_haftpflichttarif*>(&dm))
        wd->LoadLeistungenBeitrag(datum, tarif, dm.q_leistungen.fieldByName(QStringLiteral("Variante")).asInteger());
    else if (auto* kx = dynamic_cast<Tdm_hausrattarif*>(&dm))
        kx->LoadLeistungenBeitrag(datum, tarif);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Names

const AngebotEndungen& AngebotEndungenVon(TModulTyp typ)
{
    static const AngebotEndungen rn{QStringLiteral("RNF"), QStringLiteral("RNP"), QStringLiteral("RNM")};
    static const AngebotEndungen kx{QStringLiteral("KXA"), QStringLiteral("KXL"), QStringLiteral("KXM")};
    static const AngebotEndungen wd{QStringLiteral("WDA"), QStringLiteral("WDL"), QStringLiteral("WDM")};
    switch (typ) {
    case mtKX24: return kx;
    case mtWD24: return wd;
    case mtRN24: break;
    }
    return rn;
}

QString AngebotOrdner()
{
    const QString folder = SystemInfo::Zl24Dir() + QStringLiteral("/Angebote");
    QDir().mkpath(folder);
    return folder;
}

QString AngebotDatei(const QString& antragDatei, const QString& endung)
{
    const QFileInfo fi(antragDatei);
    const QString suffix = fi.suffix();
    const bool klein = !suffix.isEmpty() && suffix == suffix.toLower();
    const QString name = fi.completeBaseName() + u'.' + (klein ? endung.toLower() : endung.toUpper());
    return fi.path() + u'/' + name;
}

QString VorhandeneAngebotDatei(const QString& antragDatei, const QString& endung)
{
    const QString bevorzugt = AngebotDatei(antragDatei, endung);
    if (QFileInfo(bevorzugt).isFile())
        return bevorzugt;
    const QFileInfo fi(antragDatei);
    const QDir dir = fi.absoluteDir();
    const QString base = fi.completeBaseName();
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (f.completeBaseName() == base && f.suffix().compare(endung, Qt::CaseInsensitive) == 0)
            return f.filePath();
    }
    return QString();
}

// ---------------------------------------------------------------------------------------
// Dialogs

void SetAngebotDialog(AngebotDialogFunktion dialog) { DialogHook() = std::move(dialog); }

QString FrageAngebotDatei(QWidget* parent, TModulTyp typ, bool speichern, const QString& vorschlag)
{
    AngebotDialog d;
    d.speichern = speichern;
    d.ordner = AngebotOrdner();
    d.endung = AngebotEndungenVon(typ).antrag;
    d.filter = QStringLiteral("*.") + d.endung;
    d.vorschlag = vorschlag;
    return DialogHook() ? DialogHook()(parent, d) : FileDialog(parent, d);
}

// ---------------------------------------------------------------------------------------
// Files

AngebotInhalt LeseAngebot(const QString& antragDatei, TModulTyp typ, const MemTable& antrag, const MemTable& zweit,
                          const MemTable* makler)
{
    const AngebotEndungen& e = AngebotEndungenVon(typ);
    // An offer holds one application, one broker and, for accident, its insured persons
    // (the module keeps 61 person positions), for household and liability one benefits row.
    const quint64 zweitZeilen = typ == mtRN24 ? kAngebotMaxPersonen : 1;
    // A save of this offer that was interrupted is completed or undone first; no other
    // program saves it while it is read.
    const PaarDateien p = PaarVon(antragDatei, typ);
    const Sperre sperre(p.antrag);
    AngebotInhalt inhalt;
    if (sperre.gehalten()) {
        // Where the pair that counts stands whole already and what the stopped save left
        // cannot be removed (a folder this account may read but not write), the offer
        // opens as it stands and the leftovers stay.
        const bool ganz = GanzAmPlatz(p);
        try {
            RaeumeAuf(p);
        } catch (const DataError&) {
            if (!ganz)
                throw;
        }
        if (QFileInfo(antragDatei).isFile())
            inhalt.antrag = LeseTabelle(antragDatei, antrag, 1);
        const QString zweitDatei = VorhandeneAngebotDatei(antragDatei, e.zweit);
        if (!zweitDatei.isEmpty())
            inhalt.zweit = LeseTabelle(zweitDatei, zweit, zweitZeilen);
    } else if (!LeseOhneSperre(p, antragDatei, e.zweit, antrag, zweit, zweitZeilen, inhalt)) {
        // In a folder that this account cannot write nothing can be changed anyway: the
        // repair names what stands in its way.
        if (sperre.ordnerNichtSchreibbar())
            RaeumeAuf(p);
        throw DataError(QStringLiteral("Das Angebot '%1' wird gerade gespeichert, oder sein Speichern wurde unterbrochen; da "
                                       "es sich nicht sperren lässt, wird es jetzt nicht geöffnet. %2")
                            .arg(QFileInfo(p.antrag).fileName(), sperre.grund()));
    }
    if (makler) {
        const QString maklerDatei = VorhandeneAngebotDatei(antragDatei, e.makler);
        if (!maklerDatei.isEmpty())
            inhalt.makler = LeseTabelle(maklerDatei, *makler, 1);
    }
    return inhalt;
}

bool SchreibeAngebot(MemTable& antrag, MemTable& zweit, TModulTyp typ, const QString& antragDatei, QString& fehler)
{
    try {
        antrag.checkBrowseMode();
        zweit.checkBrowseMode();
        const PaarDateien p = PaarVon(antragDatei, typ);
        const Sperre sperre(p.antrag);
        // Without the lock another program's save could be undone or mixed with this one.
        if (!sperre.gehalten())
            throw DataError(QStringLiteral("Das Angebot '%1' lässt sich nicht gegen gleichzeitiges Speichern in einem anderen "
                                           "Programmfenster oder an einem anderen Rechner sperren. %2")
                                .arg(QFileInfo(p.antrag).fileName(), sperre.grund()));
        // What an interrupted save of this offer left comes first.
        RaeumeAuf(p);

        // Both files complete beside their targets; until the marker is there, a stop
        // leaves the old pair and the next save or opening removes these.
        std::optional<Kennung> eigenAntrag, eigenZweit;
        bool fremd = false;
        try {
            SchreibeNeu(antrag, p.antragNeu, p.antrag);
            eigenAntrag = KennungVon(p.antragNeu);
            Schritt(AngebotSchritt::AntragGeschrieben);
            SchreibeNeu(zweit, p.zweitNeu, p.zweit);
            eigenZweit = KennungVon(p.zweitNeu);
            Schritt(AngebotSchritt::ZweitGeschrieben);
            // A program that does not keep to the lock may have taken them for leftovers
            // (or written its own): the marker would then put a mix in place. What is
            // someone else's stays as it is.
            if (KennungVon(p.antragNeu) != eigenAntrag || KennungVon(p.zweitNeu) != eigenZweit) {
                fremd = true;
                for (const auto& [neu, eigen] : {std::pair{p.antragNeu, eigenAntrag}, std::pair{p.zweitNeu, eigenZweit}})
                    if (KennungVon(neu) == eigen)
                        QFile::remove(neu);
                throw DataError(QStringLiteral("Die neuen Dateien des Angebots wurden während des Speicherns von einem "
                                               "anderen Programm entfernt oder ersetzt; das bisherige Angebot bleibt erhalten."));
            }
            QFile bereit(p.bereit);
            if (!bereit.open(QIODevice::WriteOnly))
                throw DataError(QStringLiteral("Im Ordner '%1' kann nicht geschrieben werden: %2")
                                    .arg(QDir::toNativeSeparators(QFileInfo(p.antrag).absolutePath()),
                                         FileErrorReason(bereit, errno)));
        } catch (const DataError&) {
            try {
                if (!fremd)
                    Zuruecknehmen(p);
            } catch (const DataError&) {   // the next save or opening tries again
            }
            throw;
        }
        Schritt(AngebotSchritt::Bereit);
        // From the marker on the new pair goes into place, after a stop too.
        InsZiel(p);
        return true;
    } catch (const Angehalten&) {
        fehler = QStringLiteral("angehalten");
    } catch (const std::exception& e) {
        fehler = ErrorText(e);
    }
    return false;
}

void SetAngebotHaltepunkt(AngebotHaltepunkt haltepunkt) { HaltepunktHook() = std::move(haltepunkt); }

void SetAngebotOhneTmpfile(bool ohne) { OhneTmpfileHook() = ohne; }

QString AngebotNichtGespeichertText(const QString& grund)
{
    return QStringLiteral("Das Angebot wurde nicht gespeichert.\n") + grund;
}

bool KorrigiereVertragsbeginn(MemTable& antrag)
{
    if (!antrag.active() || antrag.isEmpty())
        return false;
    Field& beginn = antrag.fieldByName(QStringLiteral("vertragsbeginn"));
    if (beginn.isNull() || DateOf(beginn.asDateTime()) >= Date())
        return false;
    EnsureEditing(antrag);
    beginn.setAsDateTime(IncMonth(StartOfTheMonth(Date()), 1));
    antrag.post();
    return true;
}

TDateTime AngebotAntragDatum(const MemTable& antrag)
{
    const Field& f = antrag.fieldByName(QStringLiteral("AntragDatum"));
    return f.isNull() ? Now() : f.asDateTime();
}

QString VertragsbeginnKorrigiertText()
{
    return QStringLiteral("Der Vertragsbeginn lag in der Vergangenheit und wurde korrigiert. Bitte prüfen!");
}

// ---------------------------------------------------------------------------------------
// Frames

bool SpeichereAngebot(const AngebotSpeichern& s)
{
    s.zweit->first();
    if (s.auftragsnummer)
        s.auftragsnummer();
    const QString vorschlag = s.vorschlag ? s.vorschlag() : QString();
    const QString datei = FrageAngebotDatei(s.parent, s.typ, true, vorschlag);
    if (datei.isEmpty())
        return false;
    QString fehler;
    if (SchreibeAngebot(*s.antrag, *s.zweit, s.typ, datei, fehler))
        return true;
    Messages::ShowMessage(AngebotNichtGespeichertText(fehler));
    return false;
}

bool LadeAngebot(const QString& datei, const AngebotLaden& s)
{
    QString name = datei.trimmed();
    if (name.isEmpty())
        name = FrageAngebotDatei(s.parent, s.typ, false);
    if (name.isEmpty())
        return false;

    // Every file of the offer is read and checked before the window is touched.
    AngebotInhalt inhalt;
    try {
        inhalt = LeseAngebot(name, s.typ, *s.antrag, *s.zweit, s.start ? &s.start->Maklerdaten : nullptr);
    } catch (const std::exception& e) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Laden: ") + ErrorText(e));
        return false;
    }

    try {
        if (s.neuerAntrag)
            s.neuerAntrag();
        const FlagsZurueck flags(s.isLoading, s.isCalculateValues);
        Setze(s.isCalculateValues, false);
        Setze(s.isLoading, true);
        if (inhalt.antrag)
            CopyTableFileRows(*s.antrag, *inhalt.antrag);
        if (inhalt.zweit)
            CopyTableFileRows(*s.zweit, *inhalt.zweit);
        if (inhalt.makler)
            CopyTableFileRows(s.start->Maklerdaten, *inhalt.makler);
        s.antrag->first();
        if (s.nachDemLesen)
            s.nachDemLesen();
        if (KorrigiereVertragsbeginn(*s.antrag) && s.meldung)
            s.meldung(VertragsbeginnKorrigiertText());
        if (s.nachDemLaden)
            s.nachDemLaden();
        if (s.policierung && s.start)
            s.start->ReleaseAllLocks(int(s.typ));
        if (s.zumSchluss)
            s.zumSchluss();
    } catch (const std::exception& e) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Laden der Eingaben: ") + ErrorText(e));
        return false;
    }
    return true;
}

bool SpeichereKXWDAngebot(TKXWDTarifBase& dm, const KXWDAngebotFenster& f)
{
    AngebotSpeichern s;
    s.typ = f.typ;
    s.parent = f.parent;
    s.antrag = &dm.q_antrag;
    s.zweit = &dm.q_leistungen;
    s.auftragsnummer = [&dm, start = f.start] {
        if (start && start->Maklerdaten.active() && !start->Maklerdaten.isEmpty())
            dm.CreateAuftragsnummer(start->Maklerdaten.fieldByName(QStringLiteral("VM_Nr")).asString());
    };
    s.vorschlag = [typ = f.typ] {
        return typ == mtWD24 ? QStringLiteral("Haftpflicht.WDA") : QStringLiteral("Hausrat.KXA");
    };
    return SpeichereAngebot(s);
}

bool LadeKXWDAngebot(TKXWDTarifBase& dm, const QString& datei, const KXWDAngebotFenster& f)
{
    AngebotLaden s;
    s.typ = f.typ;
    s.parent = f.parent;
    s.antrag = &dm.q_antrag;
    s.zweit = &dm.q_leistungen;
    s.start = f.start;
    s.isLoading = &dm.IsLoading;
    s.isCalculateValues = &dm.IsCalculateValues;
    s.policierung = dm.PolicierungActivated;
    s.neuerAntrag = f.neuerAntrag;
    // The loading flag covers the reads: the correction of the start runs the rules.
    s.nachDemLesen = [&dm] { dm.IsLoading = false; };
    s.meldung = f.meldung;
    s.nachDemLaden = [&dm, &f] {
        LadeRaten(dm);
        dm.RefreshAll();
        dm.q_antrag.refresh();
        dm.q_leistungen.refresh();
        dm.IsCalculateValues = true;
        if (f.nachDemLaden)
            f.nachDemLaden();
    };
    return LadeAngebot(datei, s);
}

}  // namespace zl24
