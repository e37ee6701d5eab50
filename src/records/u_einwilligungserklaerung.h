#pragma once
// The consent dialog: shows the pool's consent declaration (a PDF from the address of
// the server parameter "URL_RN24_KX24_Einwilligungserklaerung") and lets the user go on
// only after the last page has been shown and the acceptance is ticked. The tariff
// windows treat the OK result as consent; closing the window is no consent.
//
// Created by the caller (the declaration is fetched then), shown modally, freed by the
// caller.
//
// Controls: pdfView, p_unten with b_download (hint "Vereinbarung herunterladen"),
// p_akzeptanz (chk_einwilligung with its text l_einwilligung), l_scrollen and b_weiter.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QToolButton;

namespace zl24 {

class TfEinwilligungserklaerung : public QDialog {
    Q_OBJECT
public:
    explicit TfEinwilligungserklaerung(QWidget* parent = nullptr);
    ~TfEinwilligungserklaerung() override;

    // The wordings of the acceptance: a broker confirms that the customer's consent is at
    // hand, a customer accepts it himself.
    static QString MaklerText();
    static QString KundenText();
    // True when the broker record names a broker (VM_Nr, trimmed, neither empty nor "00000-00").
    static bool IstMakler();

    // The downloaded declaration (empty when the download failed).
    QString FileName() const { return m_file; }
    QPdfDocument* Document() const { return m_doc; }

    // ---- Handlers.
    void b_weiterClick();
    void b_downloadClick();
    // Shown the last page: the acceptance and "Weiter" become available.
    void CheckLastPage();

    QPdfView* pdfView = nullptr;
    QWidget* p_unten = nullptr;
    QToolButton* b_download = nullptr;
    QWidget* p_akzeptanz = nullptr;
    QCheckBox* chk_einwilligung = nullptr;
    QLabel* l_einwilligung = nullptr;
    QLabel* l_scrollen = nullptr;
    QPushButton* b_weiter = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPdfDocument* m_doc = nullptr;
    QString m_file;
};

}  // namespace zl24
