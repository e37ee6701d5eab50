#pragma once
// The report designer: a modal dialog over a report's template. It shows the pages,
// bands and objects as a tree, lets the clerk edit an object's text, expressions,
// format and position and a band's height, dataset and condition, shows a live
// preview against the report's bound datasets, and saves back into the report and,
// when the template came from a file, into that file.
#include "platform/report/report.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace zl24 {

class ReportPreviewWidget;

class ReportDesignerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReportDesignerDialog(Report& report, QWidget* parent = nullptr);

    // The template as edited so far (not yet saved).
    const ReportTemplate& editedTemplate() const { return m_template; }
    bool isModified() const { return m_modified; }

    // Selects an object or band by name in the tree; false when there is none.
    bool selectByName(const QString& name);
    // Writes the edited template into the report (and its file); false with a
    // message when the template is not valid or the file cannot be written.
    bool save();
    bool saveAs(const QString& fileName);
    bool open(const QString& fileName);
    // Renders the preview now (otherwise it follows edits after a short pause).
    void refreshPreview();
    QString previewError() const;
    ReportPreviewWidget* preview() const { return m_preview; }

    // Adds a text object to the band of the current selection; false without a band.
    bool addTextObject();
    // Removes the selected object.
    bool deleteSelectedObject();

    // Closing asks whether unsaved changes are to be saved.
    void reject() override;

    // Sizes and centres the designer within the available part of its screen (at most
    // 1400 × 900), so that its buttons stay in sight; done again when it is first shown.
    void fitToScreen();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Node {
        int page = -1;
        std::vector<int> bandPath;   // index on the page, then child indices
        int object = -1;             // -1: the band (or page when bandPath is empty)
    };

    void rebuildTree(const QString& selectName = QString());
    void addBandItems(QTreeWidgetItem* parent, int page, std::vector<int> path, ReportBand& band);
    ReportBand* bandOf(const Node& n);
    ReportObject* objectOf(const Node& n);
    const Node* currentNode() const;
    void showProperties();
    void changed();
    void insertIntoText(const QString& text);
    void fillDataTree();
    bool confirmClose();

    Report& m_report;
    ReportTemplate m_template;
    bool m_modified = false;
    bool m_updating = false;
    bool m_fitted = false;
    std::vector<Node> m_nodes;

    QTreeWidget* m_tree = nullptr;
    QTreeWidget* m_data = nullptr;
    QStackedWidget* m_props = nullptr;
    // object page
    QLineEdit* m_objName = nullptr;
    QDoubleSpinBox* m_left = nullptr;
    QDoubleSpinBox* m_top = nullptr;
    QDoubleSpinBox* m_width = nullptr;
    QDoubleSpinBox* m_height = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLineEdit* m_format = nullptr;
    // band page
    QLineEdit* m_bandName = nullptr;
    QDoubleSpinBox* m_bandHeight = nullptr;
    QComboBox* m_dataSet = nullptr;
    QLineEdit* m_condition = nullptr;

    ReportPreviewWidget* m_preview = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_fileLabel = nullptr;
    QTimer* m_previewTimer = nullptr;
};

}  // namespace zl24
