#pragma once
// The navigator of a DbDataSource's table: a tool bar with append, delete (after the
// question "Datensatz löschen?"), post and cancel, each enabled as the table's state allows.
#include <QToolBar>

class QAction;

namespace zl24 {

class DbDataSource;

class DbNavigator : public QToolBar {
    Q_OBJECT
public:
    explicit DbNavigator(DbDataSource* source, QWidget* parent = nullptr);
    QAction* appendAction() const { return m_append; }
    QAction* deleteAction() const { return m_delete; }
    QAction* postAction() const { return m_post; }
    QAction* cancelAction() const { return m_cancel; }
    void updateState();

private:
    DbDataSource* m_source;
    QAction* m_append;
    QAction* m_delete;
    QAction* m_post;
    QAction* m_cancel;
};

}  // namespace zl24
