/*
 * The about box. Its texts come from settings with built-in defaults and are filled in again on
 * every exec(). Controls are first placed in dialog units. Fill sets their texts and link targets,
 * then FitTexts widens the box to the widest text and centres everything. Clicking a link calls
 * openLink with a mailto: or web URL. Enter and Escape are swallowed, and a left-button press and
 * drag anywhere on the box moves the window.
 */
#include "ui/dialogs/about_dialog.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSvgWidget>
#include <QUrl>
#include <algorithm>

#include "app/job_host.h"
#include "ui/dialogs/dialog_units.h"

namespace vp::ui {

MakerDetails MakerDetails::FromSettings() {
    // The default QSettings constructor uses the application's organisation and application names.
    // Each key missing there falls back to the default given beside it.
    QSettings settings;
    MakerDetails details;
    details.webSite = settings.value(QStringLiteral("About/WebSite"),
                                     QStringLiteral("https://www.quillborough.example/vellumport"))
                          .toString();
    details.supportAddress = settings.value(QStringLiteral("About/SupportAddress"),
                                            QStringLiteral("support@quillborough.example"))
                                 .toString();
    details.salesAddress = settings.value(QStringLiteral("About/SalesAddress"),
                                          QStringLiteral("sales@quillborough.example"))
                               .toString();
    details.notice = settings.value(QStringLiteral("About/Notice"),
                                    QStringLiteral("Copyright \u00A9 Quillborough Software. All rights reserved."))
                         .toString();
    return details;
}

CTarnellAboutDlg::CTarnellAboutDlg(QWidget* parent) : QDialog(parent) {
    // The starting size. FitTexts later fixes the width again from the texts, so only the height
    // stays at this value.
    setFixedSize(DialogUnits(0, 0, 263, 166).size());
    setModal(true);
    font_ = QFont(QStringLiteral("Arial"));
    font_.setPixelSize(15);
    font_.setWeight(QFont::DemiBold);
    font_.setStyleHint(QFont::SansSerif);

    banner_ = new QSvgWidget(QStringLiteral(":/icons/about_banner.svg"), this);
    banner_->setGeometry(DialogUnits(0, 0, 263, 52));
    productLine_ = new QLabel(this);
    productLine_->setObjectName(QStringLiteral("productLine"));
    productLine_->setGeometry(DialogUnits(27, 65, 231, 12));
    // Each link gets a control id, which MakeLink stores as the "controlId" property.
    webSite_ = MakeLink(1002, DialogUnits(89, 82, 98, 11));
    support_ = MakeLink(1003, DialogUnits(89, 92, 90, 12));
    sales_ = MakeLink(1010, DialogUnits(89, 103, 81, 11));
    // Starts at 76 underscores; FitTexts lengthens the line to the box's width.
    rule_ = new QLabel(QString(76, QLatin1Char('_')), this);
    rule_->setGeometry(DialogUnits(10, 132, 245, 14));
    noticeLine_ = new QLabel(this);
    noticeLine_->setObjectName(QStringLiteral("noticeLine"));
    noticeLine_->setGeometry(DialogUnits(3, 121, 257, 15));
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setGeometry(DialogUnits(109, 146, 50, 14));
    ok_->setAutoDefault(false);  // Enter does not press it; only a click does
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    // The default opens URLs with the desktop's handler. It can be replaced so that clicks call
    // something else.
    openLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

QPushButton* CTarnellAboutDlg::MakeLink(int id, QRect where) {
    auto* link = new QPushButton(this);
    link->setProperty("controlId", id);
    link->setGeometry(where);
    link->setFlat(true);
    link->setAutoDefault(false);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton{color:#0645ad;text-decoration:underline;border:none;text-align:left}"));
    return link;
}

void CTarnellAboutDlg::Fill(const MakerDetails& details) {
    const struct {
        QPushButton* button;
        QString prefix;
        QString address;
        QString tooltip;
    } links[] = {
        {webSite_, QString(), details.webSite, QStringLiteral("Company website")},
        {support_, QStringLiteral("mailto:"), details.supportAddress, QStringLiteral("Support email address")},
        {sales_, QStringLiteral("mailto:"), details.salesAddress, QStringLiteral("Sales email address")},
    };
    for (const auto& link : links) {
        link.button->setText(link.address);
        link.button->setToolTip(link.tooltip);
        // This removes the connections made by an earlier Fill. Without it, each further exec
        // would add another handler, and one click would open the link several times.
        link.button->disconnect(this);
        // The two addresses get a mailto: prefix. The web site is used as it stands.
        const QUrl target(link.prefix + link.address);
        connect(link.button, &QPushButton::clicked, this, [this, target] { openLink(target); });
    }
    noticeLine_->setFont(font_);
    noticeLine_->setText(details.notice);
    productLine_->setFont(font_);
    productLine_->setText(ApplicationTitle() + QLatin1Char('.'));
    setWindowTitle(ApplicationTitle());
    // Fitting must come after the texts and fonts are set, because it measures their size hints.
    FitTexts();
}

void CTarnellAboutDlg::FitTexts() {
    const int margin = DialogUnits(0, 0, 6, 0).width();
    const QList<QWidget*> texts = {productLine_, webSite_, support_, sales_, noticeLine_};
    // The starting width keeps the box at least its designed width minus the margins, even when
    // every text is narrower.
    int widest = DialogUnits(0, 0, 263, 0).width() - 2 * margin;
    for (QWidget* text : texts) {
        widest = std::max(widest, text->sizeHint().width());
    }
    const int width = widest + 2 * margin;
    setFixedWidth(width);
    for (QWidget* text : texts) {
        // The two lines span the box; a link is as wide as its address, so that only the
        // address itself is clickable.
        auto* line = qobject_cast<QLabel*>(text);
        // Labels take the full inner width and centre their text inside it. Link buttons take only
        // their own hint width and are centred as widgets.
        const int textWidth = line != nullptr ? widest : text->sizeHint().width();
        if (line != nullptr) {
            line->setAlignment(Qt::AlignCenter);
        }
        text->setGeometry((width - textWidth) / 2, text->y(), textWidth, text->height());
    }
    banner_->setGeometry(0, 0, width, banner_->height());
    rule_->setGeometry(margin, rule_->y(), width - 2 * margin, rule_->height());
    const int underscore = std::max(1, rule_->fontMetrics().horizontalAdvance(u'_'));
    // The underscore count fills the line. For example, a 400-pixel line with 5-pixel underscores
    // gets 80 underscores; the count never drops below 76. The max(1, …) above prevents division
    // by zero.
    rule_->setText(QString(std::max(76, rule_->width() / underscore), u'_'));
    ok_->move((width - ok_->width()) / 2, ok_->y());
}

int CTarnellAboutDlg::exec() {
    // The details are read from settings on every opening, so changed settings show the next time
    // the box opens.
    Fill(MakerDetails::FromSettings());
    return QDialog::exec();
}

void CTarnellAboutDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Without this, QDialog would close the box on Escape, or on Enter through a default
            // button.
            event->accept();  // these keys do nothing here
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

// Any free spot of the box works as its caption.
void CTarnellAboutDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Stores the cursor's offset from the window's top-left corner, including the frame, so
        // the box does not jump when dragging starts.
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CTarnellAboutDlg::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        // move() positions the window including its frame, which matches the frameGeometry() used
        // for the stored offset.
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

}  // namespace vp::ui
