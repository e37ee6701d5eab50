/*
 * Shared helpers that sit between the tariff windows and Qt, the start module and the report
 * engine. The window part is a few free functions: AddDataSource fills the map in which
 * ApplyFormProperties looks up lookup lists, so the sources must be added before the properties
 * are applied. Two small classes keep state, the layout filter of a page control and the scope of
 * a wait message. Both document paths go through SafeDokumentName, and ExportPdfDokument takes
 * finished paths. AntragUebermitteln runs the caller's steps in order and decides from their
 * results whether the new server record is kept.
 */
#include "tariffwindows/tarif_window_common.h"

#include "base/d_start.h"
#include "platform/data/memtable.h"
#include "platform/report/report.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbwidgets.h"
#include "platform/system/messages.h"
#include "tariffs/tarif_base.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <stdexcept>

namespace zl24 {

// ---------------------------------------------------------------------------------------
// Page control

namespace {
// The filter is a child of the tab widget it watches, so Qt deletes it together with the widget
// and m_pages needs no null check.
class PageControlRelayout : public QObject {
public:
    explicit PageControlRelayout(QTabWidget* pages) : QObject(pages), m_pages(pages) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // While m_inside is set, a layout request sent from within the handler passes through and
        // is handled by Qt in the ordinary way.
        if (watched != m_pages || event->type() != QEvent::LayoutRequest || m_inside)
            return false;
        const Place before = place();
        // The page control's own handler runs as ever; only the whole repaint it asks
        // for is held back for the length of the call, and asked for again when the
        // page control changed its look. Updates of its children are not held back.
        const bool held = m_pages->testAttribute(Qt::WA_UpdatesDisabled);
        // The bare attribute is set because setUpdatesEnabled would pass the state on to the
        // children and repaint the widget when updates are switched on again.
        m_pages->setAttribute(Qt::WA_UpdatesDisabled, true);
        m_inside = true;
        // QTabWidget::event is protected but QObject::event is public, hence the cast. A direct
        // call also bypasses the event filters, so this one is not entered again for the same
        // event.
        static_cast<QObject*>(m_pages)->event(event);
        m_inside = false;
        // Restores the earlier state, so updates that a caller had switched off stay off. This
        // must come before update(), which Qt ignores while the attribute is set.
        m_pages->setAttribute(Qt::WA_UpdatesDisabled, held);
        if (place() != before)
            m_pages->update();
        // The event has been handled above; returning false would make Qt deliver it a second
        // time.
        return true;
    }

private:
    struct Place {
        QSize size;
        QRect tabs, stack;
        int current = -1;
        bool operator!=(const Place& o) const
        {
            return size != o.size || tabs != o.tabs || stack != o.stack || current != o.current;
        }
    };
    Place place() const
    {
        // Searching direct children only keeps the tab bar and stack of a page control nested on a
        // page out of the comparison.
        const auto* tabs = m_pages->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
        const auto* stack = m_pages->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
        return {m_pages->size(), tabs ? tabs->geometry() : QRect(), stack ? stack->geometry() : QRect(),
                m_pages->currentIndex()};
    }

    QTabWidget* m_pages;
    bool m_inside = false;
};
}  // namespace

void RepaintPageControlOnlyWhenMoved(QTabWidget* pages)
{
    if (pages)
        pages->installEventFilter(new PageControlRelayout(pages));
}

// ---------------------------------------------------------------------------------------
// Wait message

WaitMessageScope::WaitMessageScope(const QString& text, Tdm_start* start) : m_start(start ? start : dm_start)
{
    // m_shown becomes true only when a start module and its show hook exist, which is why change()
    // and hide() may use m_start without testing it.
    if (m_start && m_start->loadingMessage.show) {
        m_start->loadingMessage.show(text);
        m_shown = true;
    }
}

WaitMessageScope::~WaitMessageScope() { hide(); }

void WaitMessageScope::change(const QString& text)
{
    if (m_shown && m_start->loadingMessage.change)
        m_start->loadingMessage.change(text);
}

void WaitMessageScope::hide()
{
    if (!m_shown)
        return;
    // Cleared before the hook runs, so the destructor after an explicit hide() does not hide a
    // second time.
    m_shown = false;
    if (m_start->loadingMessage.hide)
        m_start->loadingMessage.hide();
}

// ---------------------------------------------------------------------------------------
// The window

DbDataSource* AddDataSource(QHash<QString, DbDataSource*>& sources, QObject* owner, const QString& name, MemTable* table)
{
    auto* s = new DbDataSource(table, owner);
    s->setObjectName(name);
    // A name used twice replaces the map entry; the earlier source stays alive under its owner but
    // is no longer found by name.
    sources.insert(name, s);
    return s;
}

void FilterAusfertigungsgruende(Tdm_start* start, const QString& produkt)
{
    if (!start)
        return;
    MemTable& lut = start->lut_Ausfertigungsgrund;
    const QString column = QStringLiteral("sichtbar_") + produkt;
    // A list without columns or without this product's column keeps whatever filter it had.
    if (lut.fieldCount() > 0 && lut.findField(column)) {
        lut.setFilter(column + QStringLiteral(" <> 0"));
        lut.setFiltered(true);
    }
}

namespace {

// An item's value: a whole number when the text is one, the text otherwise.
QVariant ItemValue(const QString& text)
{
    // "12" becomes the number 12, while "1a", an empty text and numbers beyond the int range stay
    // text.
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? QVariant(n) : QVariant(text);
}

}  // namespace

void ApplyFormProperties(QWidget* form, const QHash<QString, DbDataSource*>& sources, QStringList& problems)
{
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const QStringList items = w->property("items").toStringList();
        for (const QString& item : items) {
            // Split at the last equals sign, so a caption may contain one: "A=B=3" gives caption
            // "A=B" and value 3. Without a sign the text serves as both caption and value.
            const int eq = item.lastIndexOf(u'=');
            const QString caption = eq < 0 ? item : item.left(eq);
            const QVariant value = ItemValue(eq < 0 ? item : item.mid(eq + 1));
            if (auto* rg = qobject_cast<DbRadioGroup*>(w)) {
                rg->addItem(caption, value);
                // A radio group without title inside a group is drawn without a frame of its own.
                if (rg->isFlat() && rg->title().isEmpty())
                    rg->setStyleSheet(QStringLiteral("QGroupBox { border: 0; margin: 0; padding: 0; }"));
            }
            else if (auto* cb = qobject_cast<DbComboBox*>(w))
                cb->addItem(caption, value);
        }
        if (auto* lc = qobject_cast<DbLookupComboBox*>(w)) {
            const QString list = w->property("lookupSource").toString();
            if (DbDataSource* s = sources.value(list))
                lc->setListSource(s, w->property("keyField").toString(), w->property("listField").toString());
            else
                problems << w->objectName() + QStringLiteral(": unbekannte Liste '%1'").arg(list);
        }
        if (auto* e = qobject_cast<DbLineEdit*>(w)) {
            const QString mask = w->property("editMask").toString();
            if (!mask.isEmpty())
                e->setEditMask(mask);
        }
        if (auto* cb = qobject_cast<DbCheckBox*>(w)) {
            // A property that is not set leaves the check box with its own value.
            if (w->property("valueChecked").isValid())
                cb->setValueChecked(ItemValue(w->property("valueChecked").toString()));
            if (w->property("valueUnchecked").isValid())
                cb->setValueUnchecked(ItemValue(w->property("valueUnchecked").toString()));
        }
    }
}

void FrameOhneTitelknoepfe(QWidget* window)
{
    // CustomizeWindowHint drops the default title-bar hints and WindowTitleHint brings back the
    // title alone. A window whose parent is not an MDI subwindow is left unchanged.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

// ---------------------------------------------------------------------------------------
// Documents

QString SafeDokumentName(const QString& name)
{
    const QString s = SafeFileNamePart(name).trimmed();
    // Starts as true so that a name left empty after trimming also ends as "_". A result of ".."
    // becomes "_", "a.b" stays.
    bool nurPunkte = true;
    for (QChar c : s)
        nurPunkte = nurPunkte && c == u'.';
    return nurPunkte ? QStringLiteral("_") : s;
}

QString PdfVorlagePfad(const QString& folder, const QString& name)
{
    const QString pfad = QDir(folder).filePath(SafeDokumentName(name));
    // A folder of that name is refused too; the message shows the name as given, not the reduced
    // one.
    if (!QFileInfo(pfad).isFile())
        throw std::runtime_error(QStringLiteral("Die Vorlage \"%1\" ist nicht vorhanden.").arg(name).toStdString());
    return pfad;
}

QString PdfAusgabePfad(const QString& folder, const QString& name, const std::function<void(int ms)>& pause)
{
    QDir().mkpath(folder);
    const QString pfad = QDir(folder).filePath(SafeDokumentName(name));
    const QFileInfo alt(pfad);
    // exists() follows links and is false for a dangling one, so the link itself is tested as
    // well.
    if (!alt.exists() && !alt.isSymLink())
        return pfad;
    // A viewer that has just been handed the file may still hold it.
    if (pause)
        pause(200);
    QCoreApplication::processEvents();
    if (!alt.isDir() && QFile::remove(pfad))
        return pfad;
    // "Antrag.pdf" becomes "Antrag_1.pdf", and a name without the extension simply gets "_1.pdf"
    // appended.
    QString ersatz = pfad;
    if (ersatz.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        ersatz.chop(4);
    return ersatz + QStringLiteral("_1.pdf");
}

void ExportPdfDokument(Report& report, const PdfExportOptions& defaults, const PdfDokument& dokument)
{
    report.loadFromFile(dokument.vorlage);
    // Works on a copy, so one document's title and password do not carry over to the next export
    // with the same defaults.
    PdfExportOptions o = defaults;
    o.title = dokument.titel;
    o.subject = dokument.betreff;
    o.userPassword = dokument.passwort;
    o.openAfterExport = dokument.oeffnen;
    report.exportPdf(dokument.datei, o);
}

// ---------------------------------------------------------------------------------------
// Transmission

UebermittlungsErgebnis AntragUebermitteln(Tdm_start& start, qint64 idVorher, const AntragUebermittlung& schritte)
{
    UebermittlungsErgebnis r;
    // The code alone allows the delete below; it lives for this transmission only.
    const QString clientCode = Tdm_start::GetClientCode();
    r.id = schritte.senden(clientCode);
    if (r.id <= 0) {
        r.id = 0;
        return r;
    }
    const QString dokument = schritte.dokument(r.id);
    if (dokument.isEmpty()) {
        r.stufe = UebermittlungsErgebnis::OhneDokument;
    } else if (schritte.email(r.id, dokument)) {
        r.stufe = UebermittlungsErgebnis::Gesendet;
        return r;
    } else {
        r.stufe = UebermittlungsErgebnis::EmailNichtGesendet;
    }
    // A repeat without wiederholungZuruecknehmen keeps its new record, and r.id stays the new id
    // although stufe reports the failure.
    if (idVorher > 0 && !schritte.wiederholungZuruecknehmen)
        return r;
    // The application did not reach the broker's office: the record that this
    // transmission made goes again, so that the next one registers it anew.
    const qint64 neu = r.id;
    // With idVorher 17 and new id 42, record 42 is deleted and the result carries 17; with
    // idVorher 0 it carries 0. The id is set back even when the delete fails, so the new one then
    // appears only in the message.
    r.id = idVorher > 0 ? idVorher : 0;
    r.geloescht = start.DelAntrag(neu, clientCode);
    if (!r.geloescht)
        Messages::ShowMessage(QStringLiteral("Der übermittelte Antrag (ID %1) konnte auf dem Server nicht wieder "
                                             "gelöscht werden.")
                                  .arg(neu));
    return r;
}

}  // namespace zl24
