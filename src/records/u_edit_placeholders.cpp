/*
 * Lets the user edit a text and insert bracketed placeholders from a list. EditPlaceholders runs
 * the dialog modally: it sets the type, the table and the text, then hands back the edited text
 * only if the dialog was accepted. Type and table together decide what the list offers, so both
 * setters rebuild it from Entries, which is static and needs no window. A double click passes the
 * name stored in the list item to InsertPlaceholder, which rewrites the text around the cursor.
 */
#include "records/u_edit_placeholders.h"

#include "platform/data/memtable.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

namespace zl24 {

TfEditPlaceholders::TfEditPlaceholders(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fEditPlaceholders"));
    setWindowTitle(QStringLiteral("Platzhalter anpassen"));
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    root->addLayout(top, 1);

    auto* gbText = new QGroupBox(QStringLiteral("Text"), this);
    gbText->setObjectName(QStringLiteral("gb_text"));
    auto* gl = new QVBoxLayout(gbText);
    m_text = new QPlainTextEdit(gbText);
    m_text->setObjectName(QStringLiteral("m_text"));
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The Tab key types a tab character into the text instead of moving on to the next control.
    m_text->setTabChangesFocus(false);
    gl->addWidget(m_text);
    top->addWidget(gbText, 3);

    auto* gbList = new QGroupBox(QStringLiteral("Platzhalter (Hinzufügen durch Doppelklick)"), this);
    gbList->setObjectName(QStringLiteral("gb_platzhalter"));
    auto* ll = new QVBoxLayout(gbList);
    lb_platzhalter = new QListWidget(gbList);
    lb_platzhalter->setObjectName(QStringLiteral("lb_platzhalter"));
    lb_platzhalter->setToolTip(QStringLiteral("Doppelklick zum Hinzufügen"));
    ll->addWidget(lb_platzhalter);
    top->addWidget(gbList, 2);
    connect(lb_platzhalter, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { InsertPlaceholder(item->data(Qt::UserRole).toString()); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    b_uebernehmen = new QPushButton(QStringLiteral("&Übernehmen"), this);
    b_uebernehmen->setObjectName(QStringLiteral("b_uebernehmen"));
    b_uebernehmen->setDefault(true);
    b_abbruch = new QPushButton(QStringLiteral("&Abbruch"), this);
    b_abbruch->setObjectName(QStringLiteral("b_abbruch"));
    buttons->addWidget(b_uebernehmen);
    buttons->addWidget(b_abbruch);
    root->addLayout(buttons);
    connect(b_uebernehmen, &QPushButton::clicked, this, &QDialog::accept);
    connect(b_abbruch, &QPushButton::clicked, this, &QDialog::reject);
    // With the default type and no table yet, this lists just the seven date and time entries
    // until setQuery supplies a table.
    FillList();
    resize(720, 420);
}

QString TfEditPlaceholders::Text() const { return m_text->toPlainText(); }

void TfEditPlaceholders::setText(const QString& text) { m_text->setPlainText(text); }

void TfEditPlaceholders::setPlaceholderType(TPlaceholderType type)
{
    m_type = type;
    FillList();
}

void TfEditPlaceholders::setQuery(MemTable* query)
{
    m_query = query;
    FillList();
}

QList<QPair<QString, QString>> TfEditPlaceholders::Entries(TPlaceholderType type, const MemTable* query)
{
    QList<QPair<QString, QString>> out;
    // Only file names have placeholders; for another type the list stays empty.
    if (type != PT_FILENAME)
        return out;
    out = {{QStringLiteral("[YYYY] Aktuelle Jahr"), QStringLiteral("YYYY")},
           {QStringLiteral("[MM] Aktueller Monat"), QStringLiteral("MM")},
           {QStringLiteral("[DD] Aktueller Tag"), QStringLiteral("DD")},
           {QStringLiteral("[HH] Aktuelle Stunde"), QStringLiteral("HH")},
           {QStringLiteral("[NN] Aktuelle Minute"), QStringLiteral("NN")},
           {QStringLiteral("[SS] Aktuelle Sekunde"), QStringLiteral("SS")},
           {QStringLiteral("[YM] Datum als YYYY_MM"), QStringLiteral("YM")}};
    if (query) {
        // The table's fields whether it is open or not; nothing about it changes.
        QStringList names = query->fieldNames();
        // The date entries are already in the result and stay on top; only the field names are
        // sorted. Ignoring case puts "betrag" before "Datum", where a plain comparison would put
        // every capital letter first.
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        for (const QString& n : names)
            out.append({u'[' + n + u']', n});
    }
    return out;
}

void TfEditPlaceholders::FillList()
{
    lb_platzhalter->clear();
    for (const auto& [caption, name] : Entries(m_type, m_query)) {
        auto* item = new QListWidgetItem(caption, lb_platzhalter);
        // The bare name travels with the item because the caption, such as "[YYYY] Aktuelle Jahr",
        // also holds the description and could not be inserted as it is.
        item->setData(Qt::UserRole, name);
    }
}

void TfEditPlaceholders::InsertPlaceholder(const QString& name)
{
    const QString placeholder = u'[' + name + u']';
    const QString text = m_text->toPlainText();
    // With a selection the placeholder goes in at its start; the selected text stays after it.
    const int at = std::clamp(m_text->textCursor().selectionStart(), 0, int(text.size()));
    // With "Datei_.pdf", the cursor at 6 and the name "YYYY", the text becomes "Datei_[YYYY].pdf".
    // setPlainText resets the cursor, so the position has to be read before this call and the
    // selection made after it.
    m_text->setPlainText(text.left(at) + placeholder + text.mid(at));
    QTextCursor c = m_text->textCursor();
    // The first call sets the anchor, the second drags the selection over the placeholder, from 6
    // to 12 in the example. A further double click starts from the selection's beginning and so
    // inserts in front of this placeholder.
    c.setPosition(at);
    c.setPosition(at + int(placeholder.size()), QTextCursor::KeepAnchor);
    m_text->setTextCursor(c);
    m_text->setFocus();
}

QString EditPlaceholders(const QString& pText, TPlaceholderType pType, MemTable* pQuery, QWidget* parent)
{
    TfEditPlaceholders f(parent);
    f.setPlaceholderType(pType);
    f.setQuery(pQuery);
    f.setText(pText);
    return f.exec() == QDialog::Accepted ? f.Text() : pText;
}

}  // namespace zl24
