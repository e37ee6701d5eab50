#pragma once
// The folder-list editor of a document definition ("Pfade auswählen"): one entry per
// line, each a folder or a mark ("EMAIL", "POST"), "|" and a folder; the list is kept
// as the entries joined by ";".
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QListWidget;
class QPushButton;

namespace zl24 {

class Tf_selectPaths : public QDialog {
    Q_OBJECT
public:
    explicit Tf_selectPaths(QWidget* parent = nullptr);

    // The list as text ("a;EMAIL|b"); reading joins the entries in their order.
    QString Pfade() const;
    void setPfade(const QString& pfade);

    // "Pfad hinzufügen": the chosen folder as a new entry without mark.
    void AddPath();
    // "Pfad löschen": removes the selected entries.
    void DeleteSelected();
    // The mark chosen in "Kennzeichen" ("-", "EMAIL", "POST") applied to the current entry.
    void ApplyMark(const QString& mark);

    // Entries of a list text: split at every ";", empty entries included; an empty text
    // has none.
    static QStringList SplitPaths(const QString& text);
    // An entry with the mark: "-" leaves the folder alone, "EMAIL"/"POST" give mark|folder.
    static QString MarkedEntry(const QString& entry, const QString& mark);

    // The folder choice, starting at a folder; empty when cancelled. Tests replace it.
    std::function<QString(const QString& start)> chooseFolder;

    QListWidget* list() const { return lb_pfade; }
    QComboBox* markChoice() const { return cb_kennzeichen; }

private:
    QListWidget* lb_pfade = nullptr;
    QComboBox* cb_kennzeichen = nullptr;
};

// Shows the editor modally (owned by the main window); the edited list on OK, pPfade otherwise.
QString SelectPaths(const QString& pPfade, QWidget* owner = nullptr);

}  // namespace zl24
