#pragma once

#include <QDialog>
#include <QFont>
#include <functional>

class QLabel;
class QPushButton;

namespace vp::ui {

// The maker's details the about box shows; settings, with our own defaults.
struct MakerDetails {
    QString webSite;
    QString supportAddress;
    QString salesAddress;
    QString notice;
    static MakerDetails FromSettings();
};

// The about box: our banner, the product line, links to the maker's web site and to its
// support and sales addresses, and the maker's notice line. Enter and Escape do nothing in
// it (only OK and the close button close it), and it can be dragged by any free spot.
class CTarnellAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTarnellAboutDlg(QWidget* parent = nullptr);

    // Fills the controls anew (each opening looks the same) and shows the box modally.
    int exec() override;

    // Opens a link; QDesktopServices::openUrl by default.
    std::function<void(const QUrl&)> openLink;

    QPushButton* WebSiteLink() const { return webSite_; }
    QPushButton* SupportLink() const { return support_; }
    QPushButton* SalesLink() const { return sales_; }
    QLabel* ProductLine() const { return productLine_; }
    QLabel* NoticeLine() const { return noticeLine_; }

    // What opening the dialog does: the links, their tooltips, the two lines, the caption.
    void Fill(const MakerDetails& details);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPushButton* MakeLink(int id, QRect where);
    // Gives every text the width it needs, centred, and widens the box for the widest.
    void FitTexts();

    QFont font_;
    QPushButton* webSite_ = nullptr;
    QPushButton* support_ = nullptr;
    QPushButton* sales_ = nullptr;
    QLabel* productLine_ = nullptr;
    QLabel* noticeLine_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* rule_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPoint dragOffset_;
};

}  // namespace vp::ui
