/*
 * Shows a message preview: a painted header band with subject, sender, recipients, an attachments
 * label and a date, an attachment list set inside the band's lower right, and a browser below it.
 * The text fields are plain strings that paintEvent draws, and Layout places both child widgets
 * from browserFullSize. At construction the browser fills the pane with the start page and the
 * list is hidden. ClearPreview empties the fields and the list, shows the list and moves the
 * browser under the band. ShowPreviewPage then hands a page to the browser. Opening or saving an
 * attachment is only signalled, by its row.
 */
#include "ui/preview/tarnell_static_viewer.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QIcon>
#include <QListWidget>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QSettings>
#include <QStyle>
#include <QUrl>
#include <algorithm>

#include "app/data_folder.h"
#include "ui/preview/quillborough_web_browser.h"

namespace vp::ui {

namespace {

// The match uses the extension only. mimeName must not be null, since it is written to. The icon
// falls back from the theme's icon to its generic icon, then to the style's plain file icon.
QIcon IconForFileName(const QString& fileName, QString* mimeName) {
    // By the name alone, as the desktop does for a file that is not on disk.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    *mimeName = type.name();
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) {
        icon = QIcon::fromTheme(type.genericIconName());
    }
    if (icon.isNull()) {
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    }
    return icon;
}

}  // namespace

CTarnellStaticViewer::CTarnellStaticViewer(QWidget* parent) : QWidget(parent) {
    // The message font of the desktop, in a bold and a normal weight.
    boldFont_ = QApplication::font("QMessageBox");
    boldFont_.setWeight(QFont::Bold);
    normalFont_ = QApplication::font("QMessageBox");
    normalFont_.setWeight(QFont::Normal);

    attachmentList_ = new QListWidget(this);
    attachmentList_->setObjectName(QStringLiteral("attachmentList"));
    attachmentList_->setProperty("controlId", kAttachmentListId);
    attachmentList_->setViewMode(QListView::ListMode);
    attachmentList_->setFlow(QListView::TopToBottom);
    attachmentList_->setWrapping(true);
    attachmentList_->setIconSize(QSize(16, 16));
    attachmentList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(attachmentList_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        emit attachmentOpenRequested(attachmentList_->row(item));
    });
    // A right-click on empty space opens no menu. The row is taken before exec, and a dismissed
    // menu returns no action, so no signal is sent.
    connect(attachmentList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = attachmentList_->itemAt(at);
        if (item == nullptr) {
            return;
        }
        const int index = attachmentList_->row(item);
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("attachmentMenu"));
        QAction* open = menu.addAction(OpenAttachmentText());
        QAction* save = menu.addAction(SaveAttachmentText());
        QAction* chosen = menu.exec(attachmentList_->viewport()->mapToGlobal(at));
        if (chosen == open) {
            emit attachmentOpenRequested(index);
        } else if (chosen == save) {
            emit attachmentSaveRequested(index);
        }
    });

    browser_ = new CQuillboroughWebBrowser(this);
    browser_->setObjectName(QStringLiteral("browser"));
    browser_->setProperty("controlId", kBrowserId);
    browser_->Navigate(StartPage());
    attachmentList_->hide();
    browserFullSize = true;
    browser_->show();
    Layout();
}

// The Preview/StartPage setting, when present, overrides start-page.html in the data folder.
QString CTarnellStaticViewer::StartPage() {
    const QString beside = QDir(DataFolder())
                               .filePath(QStringLiteral("start-page.html"));
    return QSettings().value(QStringLiteral("Preview/StartPage"), beside).toString();
}

void CTarnellStaticViewer::ClearPreview() {
    subjectLine.clear();
    fromLine.clear();
    toLine.clear();
    attachmentsLabel.clear();
    dateLine.clear();
    attachmentList_->clear();
    attachmentList_->show();
    browserFullSize = false;
    // The browser moves below the band at once, not only at the next resize, so that it
    // never covers the band it makes room for.
    Layout();
}

void CTarnellStaticViewer::ShowPreviewPage(const QString& pagePath) {
    browser_->Navigate(pagePath);
    update();
}

// Items are appended in call order, so the row an attachment signal carries is its position among
// AppendAttachment calls since the last ClearPreview.
void CTarnellStaticViewer::AppendAttachment(const QString& fileName) {
    QString mimeName;
    auto* item = new QListWidgetItem(IconForFileName(fileName, &mimeName), fileName);
    item->setData(kMimeTypeRole, mimeName);
    attachmentList_->addItem(item);
}

QStringList CTarnellStaticViewer::AttachmentNames() const {
    QStringList names;
    for (int i = 0; i < attachmentList_->count(); ++i) {
        names.append(attachmentList_->item(i)->text());
    }
    return names;
}

// Both corners are inclusive. At width 400 the band runs from (6,6) to (393,115): 388 pixels wide
// and 110 tall.
QRect CTarnellStaticViewer::BandRect(int width) { return QRect(QPoint(6, 6), QPoint(width - 7, 115)); }

QPoint CTarnellStaticViewer::TextOrigin(Text text, int width) {
    const QRect band = BandRect(width);
    switch (text) {
        case Text::Subject:
            return {band.left() + 9, band.top() + 4};
        case Text::From:
            return {band.left() + 9, band.top() + 23};
        case Text::To:
            return {band.left() + 10, band.top() + 45};
        case Text::AttachmentsLabel:
            return {band.left() + 10, band.top() + 72};
        // The date starts 130 pixels left of the band's outer edge. At width 400 that is 394 - 130
        // = 264.
        case Text::Date:
            return {band.right() + 1 - 130, band.top() + 45};
    }
    return {};
}

void CTarnellStaticViewer::Layout() {
    const int cx = width();
    const int cy = height();
    // The list spans (120,75) to (cx-11,114), inside the band, which ends at 115.
    attachmentList_->setGeometry(QRect(QPoint(120, 75), QPoint(cx - 10 - 1, 115 - 1)));
    if (browserFullSize) {
        browser_->setGeometry(QRect(QPoint(10, 10), QPoint(cx - 10 - 1, cy - 10 - 1)));
    } else {
        // Below the band the browser starts at 125 and leaves 20 pixels at the bottom. At height
        // 300 it ends at row 279.
        browser_->setGeometry(QRect(QPoint(10, 125), QPoint(cx - 10 - 1, cy - 20 - 1)));
    }
    browser_->update();
}

void CTarnellStaticViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void CTarnellStaticViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor windowColour = palette().color(QPalette::Base);
    painter.fillRect(rect(), windowColour);

    const QRect band = BandRect(width());
    painter.fillRect(band, windowColour);
    // A raised 3-D edge: highlight on the top and left, shadow on the bottom and right.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(band.topLeft(), band.topRight());
    painter.drawLine(band.topLeft(), band.bottomLeft());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(band.bottomLeft(), band.bottomRight());
    painter.drawLine(band.topRight(), band.bottomRight());

    // The clip keeps over-long lines from running past the band's edge.
    painter.setClipRect(band);
    painter.setPen(palette().color(QPalette::Text));
    const auto draw = [&](Text which, const QFont& font, const QString& text) {
        painter.setFont(font);
        const QPoint origin = TextOrigin(which, width());
        painter.drawText(QRect(origin, QPoint(band.right(), band.bottom())),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    };
    draw(Text::Subject, boldFont_, subjectLine);
    draw(Text::From, boldFont_, fromLine);
    // The recipients share their line with the date: a long list ends in an ellipsis a
    // space's width before the date instead of running under it.
    const QFontMetrics normal(normalFont_);
    // At width 400 the room is 264 - 16 - one space's width. The room turns negative below roughly
    // 152 pixels of width, hence the clamp to 0 below.
    const int toRoom = TextOrigin(Text::Date, width()).x() - TextOrigin(Text::To, width()).x() -
                       normal.horizontalAdvance(u' ');
    draw(Text::To, normalFont_, normal.elidedText(toLine, Qt::ElideRight, std::max(0, toRoom)));
    draw(Text::AttachmentsLabel, normalFont_, attachmentsLabel);
    draw(Text::Date, normalFont_, dateLine);
    painter.setClipping(false);

    // A frame 6 pixels deep shading from light to dark slate, then a black line inside it.
    const QColor outer(138, 146, 166);
    const QColor inner(106, 112, 128);
    // t runs 0, 0.2 … 1, so ring 0 is the outer colour and ring 5 exactly the inner one. At ring 1
    // the red is 138 - 32 × 0.2 = 131.6, which rounds to 132.
    for (int i = 0; i < 6; ++i) {
        const double t = i / 5.0;
        const QColor shade(qRound(outer.red() + (inner.red() - outer.red()) * t),
                           qRound(outer.green() + (inner.green() - outer.green()) * t),
                           qRound(outer.blue() + (inner.blue() - outer.blue()) * t));
        painter.setPen(shade);
        painter.drawRect(rect().adjusted(i, i, -i - 1, -i - 1));
    }
    painter.setPen(Qt::black);
    // The black rectangle is inset 6, the first ring inside the six shaded ones.
    painter.drawRect(rect().adjusted(6, 6, -7, -7));
}

void CTarnellStaticViewer::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();  // the pane opens no context menu
}

}  // namespace vp::ui
