/*
 * Prepares one mail with its attachments, lets the user edit it and sends it through dm_start. The
 * four Send...Email methods only load the texts and set up panels and captions; the mail goes out
 * when SendClicked has checked recipient and required forms and calls StartSendEMail. Load reads
 * AntragID and AlternativeEmfpaenger, so both must be set before. Attachments are rows of
 * vt_AdditionalDocuments with Typ 0 for the generated document, 1 for the risk form and 2 for
 * health questions; the grid, the marks and the sending all work on it.
 */
#include "records/u_email_daten.h"

#include "base/u_hilfsfunktionen.h"
#include "shell/u_start.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbgrid.h"
#include "records/u_email_common.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

namespace zl24 {

namespace {

// Both characters anywhere in the text are enough: "<b>Hallo</b>" counts as HTML, and so does "3 <
// 5 > 2". The answer only decides whether the preview is shown, so a wrong guess does not change
// the mail.
bool LooksLikeHtml(const QString& body) { return body.contains(u'<') && body.contains(u'>'); }

// The mark starts hidden, and that is more than looks: SendClicked reads a hidden mark as "form
// missing". UpdateAttachmentState is what switches it.
QLabel* PresentMark(const char* name, QWidget* parent)
{
    auto* l = new QLabel(QStringLiteral("✔ vorhanden"), parent);
    l->setObjectName(QLatin1String(name));
    l->setStyleSheet(QStringLiteral("color: #2e7d32; font-weight: bold;"));
    l->setVisible(false);
    return l;
}

}  // namespace

Tf_email_daten::Tf_email_daten(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_email_daten"));
    setWindowTitle(QStringLiteral("Antrag übermitteln"));
    vt_AdditionalDocuments.addField(QStringLiteral("Typ"), FieldType::Int32);
    vt_AdditionalDocuments.addField(QStringLiteral("Bezeichnung"), FieldType::String, 255);
    vt_AdditionalDocuments.addField(QStringLiteral("Pfad"), FieldType::String, 255);
    vt_AdditionalDocuments.addField(QStringLiteral("Typ_TXT"), FieldType::String, 100, FieldKind::Calculated);
    vt_AdditionalDocuments.onCalcFields = [this](MemTable& t) {
        // The generated document is the application only in the application mail; the
        // mail of a document definition carries whatever document the definition made.
        const QString names[] = {m_dokumentArt, QStringLiteral("RISIKO-ERGÄNZUNGSBOGEN"), QStringLiteral("GESUNDHEITSFRAGEN")};
        const int typ = t[QStringLiteral("Typ")].asInteger();
        // Typ serves as the index into the names, so 1 gives "RISIKO-ERGÄNZUNGSBOGEN". The range
        // check gives other values an empty text instead of reading past the array.
        t[QStringLiteral("Typ_TXT")].setAsString(typ >= 0 && typ <= 2 ? names[typ] : QString());
    };
    vt_AdditionalDocuments.cachedUpdates = false;
    // Typ is the key for replacing, counting and deleting rows; the user sees the calculated
    // Typ_TXT in its place.
    vt_AdditionalDocuments[QStringLiteral("Typ")].visible = false;
    vt_AdditionalDocuments[QStringLiteral("Typ_TXT")].displayLabel = QStringLiteral("Art");
    vt_AdditionalDocuments[QStringLiteral("Bezeichnung")].displayLabel = QStringLiteral("Bezeichnung");
    vt_AdditionalDocuments[QStringLiteral("Pfad")].displayLabel = QStringLiteral("Datei");
    vt_AdditionalDocuments.setFieldOrder({QStringLiteral("Typ_TXT"), QStringLiteral("Bezeichnung"), QStringLiteral("Pfad"),
                                          QStringLiteral("Typ")});
    vt_AdditionalDocuments.open();
    // Orders the rows by kind, so that the generated document (0) comes before the added forms.
    vt_AdditionalDocuments.setIndexFieldNames(QStringLiteral("Typ"));
    // The file dialog sits behind a member so that it can be replaced. An empty path means that
    // the user cancelled.
    chooseFile = [this](const QString& title) {
        return QFileDialog::getOpenFileName(this, title, QString(), QStringLiteral("PDF-Dokument (*.pdf)"));
    };
    // The table needs its fields, order and index by now, because BuildUi binds the grid to it and
    // sets column widths by position.
    BuildUi();
}

Tf_email_daten::~Tf_email_daten()
{
    // The table is a member and is destroyed before the QDialog base deletes its children,
    // m_source among them. Without this the source would still point to a table that is gone.
    m_source->setTable(nullptr);
}

void Tf_email_daten::BuildUi()
{
    auto* root = new QVBoxLayout(this);

    auto* form = new QFormLayout;
    e_empfaenger = new QLineEdit(this);
    e_empfaenger->setObjectName(QStringLiteral("e_empfaenger"));
    e_empfaenger->setReadOnly(true);
    form->addRow(QStringLiteral("Empfänger:"), e_empfaenger);

    p_kopien = new QWidget(this);
    p_kopien->setObjectName(QStringLiteral("p_kopien"));
    auto* kopien = new QGridLayout(p_kopien);
    kopien->setContentsMargins(0, 0, 0, 0);
    cb_kopie_vermittler = new QCheckBox(QStringLiteral("Kopie an Vermittler"), p_kopien);
    cb_kopie_vermittler->setObjectName(QStringLiteral("cb_kopie_vermittler"));
    l_kopie_vermittler = new QLabel(p_kopien);
    l_kopie_vermittler->setObjectName(QStringLiteral("l_kopie_vermittler"));
    cb_kopie_antragsteller = new QCheckBox(QStringLiteral("Kopie an Antragsteller"), p_kopien);
    cb_kopie_antragsteller->setObjectName(QStringLiteral("cb_kopie_antragsteller"));
    l_kopie_antragsteller = new QLabel(p_kopien);
    l_kopie_antragsteller->setObjectName(QStringLiteral("l_kopie_antragsteller"));
    kopien->addWidget(cb_kopie_vermittler, 0, 0);
    kopien->addWidget(l_kopie_vermittler, 0, 1);
    kopien->addWidget(cb_kopie_antragsteller, 1, 0);
    kopien->addWidget(l_kopie_antragsteller, 1, 1);
    kopien->setColumnStretch(1, 1);
    form->addRow(QString(), p_kopien);

    e_betreff = new QLineEdit(this);
    e_betreff->setObjectName(QStringLiteral("e_betreff"));
    form->addRow(QStringLiteral("Betreff:"), e_betreff);
    root->addLayout(form);

    auto* body = new QSplitter(Qt::Horizontal, this);
    body->setObjectName(QStringLiteral("sp_body"));
    m_body = new QPlainTextEdit(body);
    m_body->setObjectName(QStringLiteral("m_body"));
    hv_body = new TEmailHtmlView(body);
    hv_body->setObjectName(QStringLiteral("hv_body"));
    body->addWidget(m_body);
    body->addWidget(hv_body);
    // The preview follows each change of the text even while it is hidden, so ShowBody only has to
    // switch its visibility.
    connect(m_body, &QPlainTextEdit::textChanged, this,
            [this] { hv_body->setHtml(TextToHtml(m_body->toPlainText(), true)); });
    root->addWidget(body, 3);

    p_anhaenge = new QGroupBox(QStringLiteral("Anhänge"), this);
    p_anhaenge->setObjectName(QStringLiteral("p_anhaenge"));
    auto* anh = new QVBoxLayout(p_anhaenge);
    // Builds the hidden row for one required form and hands its mark and count label back through
    // the reference parameters. Only "p_risiko" gets the risk names; any other row name gets the
    // names of the health labels, so a third kind would need its own names here.
    auto line = [this, anh](const char* name, const QString& caption, const char* button, QLabel*& ok, QLabel*& count,
                            void (Tf_email_daten::*slot)()) {
        auto* w = new QWidget(p_anhaenge);
        w->setObjectName(QLatin1String(name));
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        auto* b = new QPushButton(caption, w);
        b->setObjectName(QLatin1String(button));
        // The member pointer is captured by value because the connection outlives this local
        // helper.
        connect(b, &QPushButton::clicked, this, [this, slot] { RunHandler([this, slot] { (this->*slot)(); }); });
        h->addWidget(b);
        ok = PresentMark(name == QLatin1String("p_risiko") ? "l_risiko_ok" : "l_gesundheit_ok", w);
        h->addWidget(ok);
        count = new QLabel(w);
        count->setObjectName(name == QLatin1String("p_risiko") ? QStringLiteral("l_risiko_anzahl")
                                                                : QStringLiteral("l_gesundheit_anzahl"));
        count->setStyleSheet(QStringLiteral("color: #c62828;"));
        h->addWidget(count);
        h->addStretch(1);
        w->setVisible(false);
        anh->addWidget(w);
        return w;
    };
    p_risiko = line("p_risiko", QStringLiteral(" Hier Risiko-Ergänzungsbogen anhängen"), "b_risiko", l_risiko_ok,
                    l_risiko_anzahl, &Tf_email_daten::AddRisikoErgaenzungsBogen);
    p_gesundheit = line("p_gesundheit", QStringLiteral(" Hier Gesundheitsfragen anhängen"), "b_gesundheit",
                        l_gesundheit_ok, l_gesundheit_anzahl, &Tf_email_daten::AddGesundheitsfragen);
    m_source = new DbDataSource(&vt_AdditionalDocuments, this);
    g_anhaenge = new DbGridView(m_source, p_anhaenge);
    g_anhaenge->setObjectName(QStringLiteral("g_anhaenge"));
    g_anhaenge->horizontalHeader()->setStretchLastSection(true);
    g_anhaenge->verticalHeader()->setVisible(false);
    // The positions follow the field order set in the constructor: 0 is "Art", 1 is "Bezeichnung".
    // The file path comes last and takes the remaining width.
    g_anhaenge->setColumnWidth(0, 190);
    g_anhaenge->setColumnWidth(1, 260);
    g_anhaenge->setMinimumHeight(90);
    anh->addWidget(g_anhaenge);
    auto* entfernen = new QPushButton(QStringLiteral("Alle Anhänge entfernen"), p_anhaenge);
    entfernen->setObjectName(QStringLiteral("b_anhaenge_entfernen"));
    connect(entfernen, &QPushButton::clicked, this, [this] { RunHandler([this] { RemoveAllAttachments(); }); });
    auto* eh = new QHBoxLayout;
    eh->addStretch(1);
    eh->addWidget(entfernen);
    anh->addLayout(eh);
    root->addWidget(p_anhaenge, 2);

    b_senden = MailWindowButtons(this, root, QStringLiteral("Antrag übermitteln"), QStringLiteral("b_senden"));
    // Enter in a single-line field such as the subject presses this button.
    b_senden->setDefault(true);
    OnSendClicked(b_senden, this, [this] { SendClicked(); });

    resize(900, 700);
    // Attachments, copies and preview stay hidden until one of the Send...Email methods chooses
    // what its mail needs.
    SetPanels(false, false);
    ShowBody(false);
}

void Tf_email_daten::showEvent(QShowEvent* event)
{
    QWidget* main = f_start ? static_cast<QWidget*>(f_start) : (parentWidget() ? parentWidget()->window() : nullptr);
    // The dialog stays 50 pixels lower than the main window, else the parent's window, else the
    // free screen area. Under a main window 600 high, a dialog of 700 shrinks to 550; under one of
    // 900 the limit is 850 and nothing changes. A limit of 0 or less is ignored, and the width is
    // kept.
    const int limit = main ? main->height() - 50 : (screen() ? screen()->availableGeometry().height() - 50 : 0);
    if (limit > 0 && height() > limit)
        resize(width(), limit);
    QDialog::showEvent(event);
}

// ---------------------------------------------------------------------------------
// Properties

void Tf_email_daten::setPfadAttach(const QString& path)
{
    m_pfadAttach = path;
    // Replacing keeps a single row of kind 0 however often the path is set. The empty name makes
    // AddAttachment show the file name.
    AddAttachment(0, path, QString(), true);
}

void Tf_email_daten::setWithRisikoErgaenzungsBogen(bool on)
{
    // The flag does more than show the row: SendClicked refuses to send while it is set and the
    // form is missing.
    m_withRisiko = on;
    p_risiko->setVisible(on);
    if (on)
        UpdateAttachmentState(1);
}

void Tf_email_daten::setWithGesundheitsfragen(int count)
{
    // This is the number of forms required. At 0 the row is hidden and SendClicked skips the
    // check; a higher number has to be followed by a recount, since the missing forms are counted
    // against it.
    m_withGesundheit = count;
    p_gesundheit->setVisible(count > 0);
    if (count > 0)
        UpdateAttachmentState(2);
}

// Both addresses are read from the tables at each call, so the copies go to the address that
// stands there when the mail is sent, not to the one shown in the label.
QString Tf_email_daten::ApplicantEmail() const { return FieldText(antrag, "email"); }
QString Tf_email_daten::BrokerEmail() const { return FieldText(maklerdaten, "email"); }

// ---------------------------------------------------------------------------------
// Preparations

bool Tf_email_daten::Load(const QString& id)
{
    QString empfaenger, cc, betreff, body;
    // Needs dm_start. The fields below are filled whatever the result is; it is only passed on to
    // the caller.
    const bool loaded = dm_start->LoadEmail(id, AntragID, empfaenger, cc, betreff, body);
    m_definitionID = id;
    e_empfaenger->setText(AlternativeEmfpaenger.trimmed().isEmpty() ? empfaenger : AlternativeEmfpaenger.trimmed());
    e_betreff->setText(betreff);
    // Setting the text also refreshes the preview through textChanged.
    m_body->setPlainText(body);
    // The copy recipients from the server have no field in the window. SendKundenEmail keeps them;
    // the other three methods clear them after loading.
    m_serverCC = cc;
    return loaded;
}

void Tf_email_daten::ShowBody(bool asHtml)
{
    hv_body->setVisible(asHtml);
}

void Tf_email_daten::SetPanels(bool attachments, bool copies)
{
    p_anhaenge->setVisible(attachments);
    p_kopien->setVisible(copies);
}

void Tf_email_daten::SendAntragEmail()
{
    Load(QStringLiteral("005_Mitgliedsantrag"));
    // Has to come after Load, which has just filled it. Copies of this mail go only to those whom
    // the user ticks.
    m_serverCC.clear();
    ShowBody(true);
    SetPanels(true, true);
    l_kopie_vermittler->setText(BrokerEmail());
    l_kopie_antragsteller->setText(ApplicantEmail());
    cb_kopie_vermittler->setChecked(false);
    cb_kopie_antragsteller->setChecked(false);
    // Counts what is already attached, so that marks and missing numbers are right when forms were
    // added before this call.
    UpdateAttachmentState(2);
    UpdateAttachmentState(1);
    b_senden->setText(QStringLiteral("Antrag übermitteln"));
}

bool Tf_email_daten::SendCourtageEmail()
{
    try {
        setWindowTitle(QStringLiteral("E-Mail an Courtage"));
        SetPanels(false, false);
        Load(QStringLiteral("003_Courtage"));
        m_serverCC.clear();
        ShowBody(LooksLikeHtml(m_body->toPlainText()));
        b_senden->setText(QStringLiteral("E-Mail versenden"));
        // True means that the mail is ready in the window, not that it was sent. An exception
        // while loading ends in the message below and false.
        return true;
    } catch (const std::exception& e) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Versenden der Courtage-Email: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool Tf_email_daten::SendKundenEmail()
{
    try {
        setWindowTitle(QStringLiteral("Vertragsbestimmungen an Antragsteller senden"));
        SetPanels(false, false);
        // Without an address of the applicant nothing is loaded and no message appears; false is
        // the only sign for the caller.
        if (ApplicantEmail().trimmed().isEmpty())
            return false;
        Load(QStringLiteral("004_Vertragsbestimmungen"));
        ShowBody(true);
        b_senden->setText(QStringLiteral("E-Mail versenden"));
        return true;
    } catch (const std::exception& e) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Versenden der Kunden-Email: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool Tf_email_daten::SendAllgemeineEmail(const QString& pID)
{
    // No exception is caught here, unlike in the two methods above, so errors reach the caller. A
    // false from Load still leaves the window fully set up.
    const bool loaded = Load(pID);
    m_serverCC.clear();
    SetPanels(true, false);
    ShowBody(LooksLikeHtml(m_body->toPlainText()));
    b_senden->setText(QStringLiteral("E-Mail mit Dokument versenden"));
    setWindowTitle(QStringLiteral("Dokument versenden"));
    m_dokumentArt = QStringLiteral("DOKUMENT");
    // Typ_TXT is calculated from m_dokumentArt, so a row that is already in the table takes on the
    // new name only when it is calculated again.
    vt_AdditionalDocuments.refresh();
    return loaded;
}

// ---------------------------------------------------------------------------------
// Attachments

void Tf_email_daten::AddAttachment(int kind, const QString& path, const QString& name, bool replace)
{
    MemTable& t = vt_AdditionalDocuments;
    t.checkBrowseMode();
    // Replacing overwrites the row of this kind if there is one and otherwise appends. The risk
    // form uses it, so choosing twice leaves one row; health questions always append, so two
    // choices leave two rows.
    if (replace && t.locate(QStringLiteral("Typ"), kind))
        t.edit();
    else
        t.append();
    t[QStringLiteral("Typ")].setAsInteger(kind);
    t[QStringLiteral("Bezeichnung")].setAsString(name.isEmpty() ? QFileInfo(path).fileName() : name);
    t[QStringLiteral("Pfad")].setAsString(path);
    t.post();
}

int Tf_email_daten::CountOfKind(int kind)
{
    MemTable& t = vt_AdditionalDocuments;
    int n = 0;
    // Rows are read by number and not by moving through the records, so the current record, and
    // with it the selection in the grid, stays where it is.
    for (int row = 0; row < t.recordCount(); ++row)
        if (t.rowValue(row, t[QStringLiteral("Typ")].index()).toInt() == kind)
            ++n;
    return n;
}

void Tf_email_daten::UpdateAttachmentState(int kind)
{
    const int count = CountOfKind(kind);
    const QString missing = QStringLiteral("Anzahl der fehlenden Dokument: ");
    if (kind == 1) {
        // A single risk form is enough, so the missing number is either 1 or nothing.
        l_risiko_ok->setVisible(count > 0);
        l_risiko_anzahl->setText(count > 0 ? QString() : missing + QStringLiteral("1"));
    } else if (kind == 2) {
        // Health questions count as complete once every required form is there; more
        // forms than required never block the mail.
        l_gesundheit_ok->setVisible(count > 0 && count >= m_withGesundheit);
        // With 3 forms required and 1 attached the mark stays hidden and the label reports 2
        // missing; at 3 or more the mark appears and the label is empty.
        l_gesundheit_anzahl->setText(count < m_withGesundheit ? missing + QString::number(m_withGesundheit - count)
                                                              : QString());
    }
}

void Tf_email_daten::AddChosenAttachment(int kind, const QString& title, bool replace)
{
    const QString path = chooseFile(title);
    if (path.isEmpty())
        return;
    // Reached only with a chosen file; cancelling leaves table and marks untouched. The recount
    // has to follow the new row, or SendClicked would still see the form as missing.
    AddAttachment(kind, path, QString(), replace);
    UpdateAttachmentState(kind);
}

void Tf_email_daten::AddRisikoErgaenzungsBogen()
{
    AddChosenAttachment(1, QStringLiteral("Risiko-Ergänzungsbogen anhängen"), true);
}

void Tf_email_daten::AddGesundheitsfragen() { AddChosenAttachment(2, QStringLiteral("Gesundheitsfragen anhängen"), false); }

void Tf_email_daten::RemoveAllAttachments()
{
    if (Messages::Dlg(QStringLiteral("Sollen alle manuell hinzugefügten Anhänge entfernt werden?"), MsgType::Confirmation,
                      {MsgButton::Yes, MsgButton::No}) == MsgButton::Yes) {
        MemTable& t = vt_AdditionalDocuments;
        t.checkBrowseMode();
        t.first();
        while (!t.eof()) {
            // Kind 0 was set by the program through setPfadAttach and stays. After a deletion the
            // loop relies on the following row becoming the current one; a next() there would skip
            // it.
            if (t[QStringLiteral("Typ")].asInteger() != 0)
                t.deleteRecord();
            else
                t.next();
        }
    }
    // Only forms that are required get a recount. It also runs after "No", where it finds the same
    // numbers as before.
    if (m_withRisiko)
        UpdateAttachmentState(1);
    if (m_withGesundheit > 0)
        UpdateAttachmentState(2);
}

// ---------------------------------------------------------------------------------
// Sending

QString Tf_email_daten::copyList() const
{
    // With an alternative recipient there are no copies at all, not even those ticked or given by
    // the server.
    if (!AlternativeEmfpaenger.trimmed().isEmpty())
        return QString();
    QStringList list;
    // A ticked box without an address adds nothing, so the list has no empty entries. The order is
    // broker, applicant, then the server's text, which is appended as a whole and may hold several
    // addresses itself.
    if (cb_kopie_vermittler->isChecked() && !BrokerEmail().trimmed().isEmpty())
        list << BrokerEmail().trimmed();
    if (cb_kopie_antragsteller->isChecked() && !ApplicantEmail().trimmed().isEmpty())
        list << ApplicantEmail().trimmed();
    if (!m_serverCC.trimmed().isEmpty())
        list << m_serverCC.trimmed();
    return list.join(u';');
}

// The sent body is built from the edited text, not taken from the preview, which calls TextToHtml
// with the other flag.
QString Tf_email_daten::bodyHtml() const { return TextToHtml(m_body->toPlainText(), false); }

void Tf_email_daten::SendClicked()
{
    if (e_empfaenger->text().trimmed().isEmpty()) {
        Messages::ShowMessage(QStringLiteral("Sie müssen min. einen Empfänger angeben!"));
        return;
    }
    // isHidden looks at the mark's own state. isVisible would also be false when just the
    // surrounding panel is hidden, and would then report an attached form as missing.
    if (m_withRisiko && l_risiko_ok->isHidden()) {
        Messages::ShowMessage(QStringLiteral("Bei einer Versicherungssumme von über 149.000 EUR müssen Sie den "
                                             "ausgefüllten Risikoergänzungsbogen mit hochladen!"));
        return;
    }
    if (m_withGesundheit > 0 && l_gesundheit_ok->isHidden()) {
        Messages::ShowMessage(QStringLiteral("Für die Personen mit einem Mitwirkungsanteil von 100% müssen die "
                                             "ausgefüllten Gesundheitsfragen mit hochgeladen werden!"));
        return;
    }
    // The dialog ends with OK only once the server has taken the mail; after a refusal it
    // stays open so that nothing the user prepared is lost.
    if (StartSendEMail(false))
        accept();
}

bool Tf_email_daten::StartSendEMail(bool pTemp)
{
    // An alternative recipient replaces the server's and goes alone.
    const QString empfaenger =
        AlternativeEmfpaenger.trimmed().isEmpty() ? e_empfaenger->text() : AlternativeEmfpaenger.trimmed();
    const QString cc = copyList();
    QStringList attachments;
    MemTable& t = vt_AdditionalDocuments;
    t.checkBrowseMode();
    const int pfad = t[QStringLiteral("Pfad")].index();
    // Takes the paths of all rows, the generated document as well as the added forms.
    for (int row = 0; row < t.recordCount(); ++row)
        attachments << t.rowValue(row, pfad).toString();
    const QString betreff = e_betreff->text();
    const QString body = bodyHtml();

    // In this mode nothing is sent. The mail is written into the record of mt_erzeugte_dokumente
    // that is being edited, and posting it is left to the caller. When no record is in edit or
    // insert state nothing is stored, and the result is true all the same.
    if (pTemp) {
        MemTable& q = dm_start->mt_erzeugte_dokumente;
        if (q.state() == TableState::Edit || q.state() == TableState::Insert) {
            q[QStringLiteral("Antrag_ID")].setAsInteger(AntragID);
            q[QStringLiteral("Email_Versand")].setAsBoolean(true);
            q[QStringLiteral("Email_Empfaenger")].setAsString(empfaenger);
            q[QStringLiteral("Email_EmpfaengerCC")].setAsString(cc);
            q[QStringLiteral("Email_Betreff")].setAsString(betreff);
            q[QStringLiteral("Email_Body")].setAsString(body);
            // The record has one field for an attachment, so only the first path is kept; without
            // attachments the field is left as it was.
            if (!attachments.isEmpty())
                q[QStringLiteral("Email_Anhang")].setAsString(attachments.first());
            q[QStringLiteral("Email_ID")].setAsString(m_definitionID);
        }
        return true;
    }

    // An earlier attempt may have reached the server (its answer lost, or an attachment
    // refused): the same mail is completed there, never sent a second time. A mail the
    // user changed since is a new one.
    const QStringList preparedWith{QString::number(AntragID), empfaenger, cc, betreff, body, attachments.join(u'\n'),
                                   m_definitionID};
    // A second click after a failure with nothing changed passes on the id kept from the first
    // attempt. Changing only the subject makes the lists differ and sets the id to 0 for a new
    // mail. Attachments are compared by path, not by content.
    if (preparedWith != m_mailPreparedWith)
        m_mailID = 0;
    // Stored before the sending, so that the next attempt is recognised as the same mail even if
    // the call below ends in an exception.
    m_mailPreparedWith = preparedWith;
    const bool ok =
        dm_start->SendEmailOnce(AntragID, empfaenger, cc, betreff, body, attachments, m_definitionID, false, m_mailID);
    if (ok)
        m_mailID = 0;   // done: a later mail of this window is a new one
    // WithMessage only governs the two messages; the outcome reaches the caller through the return
    // value either way.
    if (WithMessage)
        Messages::ShowMessage(ok ? QStringLiteral("Die E-Mail wurde erfolgreich versendet!")
                                 : QStringLiteral("Beim Versenden der E-Mail ist ein Fehler aufgetreten!"));
    // This sets the result without closing the window. SendClicked closes it with accept
    // afterwards; code that calls this method directly can read the result from the dialog.
    if (ok)
        setResult(QDialog::Accepted);
    return ok;
}

}  // namespace zl24
