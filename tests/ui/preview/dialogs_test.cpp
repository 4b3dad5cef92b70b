/*
 * Drives the save-output dialog and the about dialog directly as widgets, checking their starting
 * state, how their controls enable one another and what they write back. The save fixture builds
 * one dialog over a SaveOptions it owns and swaps the dialog's notice hook so messages collect in
 * a list. Tests then swap the chooseFolder and chooseDatabase hooks in place of file pickers. OnOk
 * is where the path is checked and options are written, so options are read only after it. The
 * about tests swap openLink the same way and record each URL a click produces.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/save_output_dialog.h"

namespace vp::ui {
namespace {

struct SaveDialogFixture : ::testing::Test {
    SaveDialogFixture() : dialog(options) {
        // Each message text is appended, so tests can compare the whole list and see that a valid
        // step adds nothing.
        dialog.notice = [this](const QString& text) { notices.append(text); };
    }
    // Declared before dialog, so it is built before the dialog's constructor receives it. The
    // starting savePath lets a test tell whether OnOk wrote anything.
    SaveOptions options{QStringLiteral("unchanged"), 7, 7};
    CTarnellSaveRecDataDlg dialog;
    QStringList notices;
    // A fresh directory per test gives OnOk and the folder hook a path that exists.
    QTemporaryDir dir;
};

TEST_F(SaveDialogFixture, OpensWithNewModeAndTextBodiesAndEmptyBoxes) {
    // Two dialogs in a row on the same options: the second checks that the text typed and the box
    // ticked in the first do not carry over.
    for (int opening = 0; opening < 2; ++opening) {
        CTarnellSaveRecDataDlg fresh(options);
        EXPECT_TRUE(fresh.NewModeButton()->isChecked());
        EXPECT_FALSE(fresh.ExistingModeButton()->isChecked());
        EXPECT_TRUE(fresh.TextBodyButton()->isChecked());
        EXPECT_FALSE(fresh.HtmlBodyButton()->isChecked());
        EXPECT_FALSE(fresh.GmailLabelsBox()->isChecked());
        EXPECT_EQ(fresh.GmailLabelsBox()->text(),
                  QStringLiteral("File messages into their Gmail labels"));
        EXPECT_TRUE(fresh.FolderEdit()->isEnabled() && fresh.BrowseFolderButton()->isEnabled());
        // The database box and its browse button stay disabled until existing mode is chosen.
        EXPECT_FALSE(fresh.DatabaseEdit()->isEnabled() || fresh.BrowseDatabaseButton()->isEnabled());
        EXPECT_TRUE(fresh.FolderEdit()->text().isEmpty() && fresh.DatabaseEdit()->text().isEmpty());
        EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Save output"));
        fresh.FolderEdit()->setText(QStringLiteral("typed"));
        fresh.GmailLabelsBox()->setChecked(true);  // the next dialog starts without it
    }
}

TEST_F(SaveDialogFixture, RadioPairsActIndependentlyAndKeepTheBoxes) {
    dialog.FolderEdit()->setText(QStringLiteral("/a"));
    dialog.DatabaseEdit()->setText(QStringLiteral("/b.nsf"));
    // A real click, so both the radio group's own toggling and the dialog's enabling slots run.
    QTest::mouseClick(dialog.ExistingModeButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.ExistingModeButton()->isChecked());
    EXPECT_FALSE(dialog.NewModeButton()->isChecked());
    EXPECT_TRUE(dialog.TextBodyButton()->isChecked());  // the other pair is untouched
    EXPECT_TRUE(dialog.DatabaseEdit()->isEnabled());
    EXPECT_FALSE(dialog.FolderEdit()->isEnabled());
    QTest::mouseClick(dialog.HtmlBodyButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.HtmlBodyButton()->isChecked());
    EXPECT_FALSE(dialog.TextBodyButton()->isChecked());
    EXPECT_TRUE(dialog.ExistingModeButton()->isChecked());
    // Switching mode only enables and disables the boxes; their texts are kept.
    EXPECT_EQ(dialog.FolderEdit()->text(), QStringLiteral("/a"));
    EXPECT_EQ(dialog.DatabaseEdit()->text(), QStringLiteral("/b.nsf"));
}

TEST_F(SaveDialogFixture, OkValidatesThePathOfTheSelectedMode) {
    // Shown first, so isVisible afterwards tells whether a refused OnOk left the dialog open.
    dialog.show();
    // Empty box: the message, the dialog stays, nothing stored.
    dialog.OnOk();
    EXPECT_EQ(notices, QStringList{QStringLiteral("Please select valid folder path to continue the saving process.")});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(options.savePath, QStringLiteral("unchanged"));

    // A folder without its trailing slash is stored with one; HTML bodies.
    const QString folder = dir.path();
    dialog.FolderEdit()->setText(folder);
    // Success with this box holding a path that does not exist shows that only the folder box is
    // checked in new mode.
    dialog.DatabaseEdit()->setText(QStringLiteral("/no/such/file.nsf"));  // not read in new mode
    dialog.OnHtmlBody();
    dialog.show();
    QTest::mouseClick(dialog.GmailLabelsBox(), Qt::LeftButton);
    dialog.OnOk();
    // Still the one message from the empty try: a valid folder adds none.
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A slash is appended, so a directory "/tmp/x" is stored as "/tmp/x/".
    EXPECT_EQ(options.savePath, folder + QLatin1Char('/'));
    // New mode is stored as 0 and existing mode as 1; saveHtmlBody becomes 1 after OnHtmlBody.
    EXPECT_EQ(options.saveMode, 0);
    EXPECT_EQ(options.saveHtmlBody, 1);
    EXPECT_TRUE(options.gmailLabels);
    // The next dialog's pickers start where this save went.
    EXPECT_EQ(CTarnellSaveRecDataDlg::LastSaveFolder(), folder + QLatin1Char('/'));
}

TEST_F(SaveDialogFixture, ExistingModeStoresThePathAsTyped) {
    // OnOk overwrites gmailLabels from the unticked box, so this earlier true must turn false.
    options.gmailLabels = true;  // an earlier answer; this dialog's box is not ticked
    dialog.OnExistingMode();
    dialog.DatabaseEdit()->setText(dir.path());  // any existing path passes, a folder too
    dialog.OnOk();
    EXPECT_TRUE(notices.isEmpty());
    // Unlike the folder, the existing-mode path gets no slash added.
    EXPECT_EQ(options.savePath, dir.path());
    EXPECT_EQ(options.saveMode, 1);
    EXPECT_EQ(options.saveHtmlBody, 0);
    EXPECT_FALSE(options.gmailLabels);
}

TEST_F(SaveDialogFixture, BrowseButtonsFillTheBoxes) {
    // The picker's answer has spaces and a newline around it; the box must show it trimmed.
    dialog.chooseFolder = [this] { return QStringLiteral("  ") + dir.path() + QStringLiteral(" \n"); };
    dialog.OnBrowseFolder();
    EXPECT_EQ(dialog.FolderEdit()->text(), dir.path());
    EXPECT_TRUE(notices.isEmpty());

    // An empty answer counts as cancelled: one message, and the box keeps its earlier text.
    dialog.chooseFolder = [] { return QString(); };  // cancelled
    dialog.OnBrowseFolder();
    EXPECT_EQ(notices, QStringList{QStringLiteral("Please select valid folder path.")});
    EXPECT_EQ(dialog.FolderEdit()->text(), dir.path());

    dialog.OnExistingMode();
    dialog.chooseDatabase = [] { return QStringLiteral("/data/mail.nsf"); };
    dialog.OnBrowseDatabase();
    EXPECT_EQ(dialog.DatabaseEdit()->text(), QStringLiteral("/data/mail.nsf"));
    dialog.chooseDatabase = [] { return QString(); };
    dialog.OnBrowseDatabase();
    EXPECT_EQ(dialog.DatabaseEdit()->text(), QStringLiteral("/data/mail.nsf"));
    // Still one message: a cancelled database picker leaves its box as it was and adds no message.
    EXPECT_EQ(notices.size(), 1);
}

TEST(AboutDialog, ShowsTheMakerAndIgnoresEnterAndEscape) {
    CTarnellAboutDlg about;
    QList<QUrl> opened;
    // Records each URL the links produce in place of opening it.
    about.openLink = [&](const QUrl& url) { opened.append(url); };
    const MakerDetails details{QStringLiteral("https://maker.example/"), QStringLiteral("help@maker.example"),
                               QStringLiteral("buy@maker.example"), QStringLiteral("Notice line")};
    about.Fill(details);
    about.show();
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Quillborough Vellumport v2.0"));
    EXPECT_EQ(about.ProductLine()->text(), QStringLiteral("Quillborough Vellumport v2.0."));
    EXPECT_EQ(about.NoticeLine()->text(), QStringLiteral("Notice line"));
    EXPECT_EQ(about.ProductLine()->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(about.WebSiteLink()->toolTip(), QStringLiteral("Company website"));
    EXPECT_EQ(about.SupportLink()->toolTip(), QStringLiteral("Support email address"));
    EXPECT_EQ(about.SalesLink()->toolTip(), QStringLiteral("Sales email address"));
    EXPECT_EQ(about.SupportLink()->text(), QStringLiteral("help@maker.example"));

    // If Fill connected the links again, each click would report twice and opened would hold six
    // URLs, not three.
    about.Fill(details);  // a second opening connects nothing twice
    QTest::mouseClick(about.WebSiteLink(), Qt::LeftButton);
    QTest::mouseClick(about.SupportLink(), Qt::LeftButton);
    QTest::mouseClick(about.SalesLink(), Qt::LeftButton);
    // The website is opened as given, while each email address is turned into a mailto: URL.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://maker.example/")),
                                   QUrl(QStringLiteral("mailto:help@maker.example")),
                                   QUrl(QStringLiteral("mailto:buy@maker.example"))}));

    // Each key goes both to the dialog and to its ok button; the dialog must stay open for all
    // three. The key code is printed on failure.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(&about, static_cast<Qt::Key>(key));
        QTest::keyClick(about.findChild<QPushButton*>(QStringLiteral("ok")), static_cast<Qt::Key>(key));
        EXPECT_TRUE(about.isVisible()) << key;
    }
    // Only a mouse click on ok closes the box, and it closes as Accepted.
    QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

// Every text of the box is shown whole, also the long default ones: each control is at least
// as wide as its text asks, and lies inside the box.
TEST(AboutDialog, ShowsEveryTextWhole) {
    CTarnellAboutDlg about;
    about.Fill(MakerDetails::FromSettings());
    about.show();
    const QList<QWidget*> texts = {about.ProductLine(), about.NoticeLine(), about.WebSiteLink(),
                                   about.SupportLink(), about.SalesLink()};
    for (QWidget* text : texts) {
        EXPECT_GE(text->width(), text->sizeHint().width()) << text->objectName().toStdString();
        EXPECT_GE(text->x(), 0);
        // right() is the last pixel column the control covers, so width() - 1 is the last column
        // still inside the box.
        EXPECT_LE(text->geometry().right(), about.width() - 1);
    }
}

}  // namespace
}  // namespace vp::ui
