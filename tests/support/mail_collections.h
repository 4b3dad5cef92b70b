#pragma once

// Mail collections as mail programs leave them, made by the tests in a folder of their own:
// a Thunderbird profile, an Apple Mail export, a maildir with Maildir++ subfolders and
// flags, a folder of .eml files, and the things around them that are no mailboxes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace vp::test {

inline bool WriteTreeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// An MBOX of count messages whose subjects are "<tag> 1", "<tag> 2"...
inline QByteArray TreeMbox(const QByteArray& tag, int count) {
    QByteArray bytes;
    for (int i = 1; i <= count; ++i) {
        bytes +=
            "From sender@example.org Mon Jan  5 10:00:00 2009\nFrom: sender@example.org\n"
            "To: you@example.org\nSubject: " +
            tag + ' ' + QByteArray::number(i) +
            "\nDate: Mon, 05 Jan 2009 10:00:00 +0000\n\nBody of " + tag + ".\n\n";
    }
    return bytes;
}

// One message as a maildir or .eml file keeps it: no separator line.
inline QByteArray TreeMessage(const QByteArray& subject) {
    return "From: sender@example.org\nTo: you@example.org\nSubject: " + subject +
           "\nDate: Mon, 05 Jan 2009 10:00:00 +0000\n\nBody of " + subject + ".\n";
}

// Thunderbird's "Local Folders": Inbox (2), Inbox.sbd/Work (1), Inbox.sbd/Work.sbd/Clients (3),
// an empty Trash beside its index, Archive/2019.mbox (1, after a byte-order mark), and five
// files that are no mailboxes: the .msf indexes, filterlog.html, popstate.dat, a file named
// notes.mbox that holds no mail, and an empty file without an index.
inline bool MakeThunderbirdTree(const QString& root) {
    const QByteArray index = "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> >\n";
    return WriteTreeFile(root + QLatin1String("/Inbox"), TreeMbox("Inbox", 2)) &&
           WriteTreeFile(root + QLatin1String("/Inbox.msf"), index) &&
           WriteTreeFile(root + QLatin1String("/Inbox.sbd/Work"), TreeMbox("Work", 1)) &&
           WriteTreeFile(root + QLatin1String("/Inbox.sbd/Work.msf"), index) &&
           WriteTreeFile(root + QLatin1String("/Inbox.sbd/Work.sbd/Clients"), TreeMbox("Clients", 3)) &&
           WriteTreeFile(root + QLatin1String("/Trash"), QByteArray()) &&
           WriteTreeFile(root + QLatin1String("/Trash.msf"), index) &&
           WriteTreeFile(root + QLatin1String("/Unsent Messages"), QByteArray()) &&
           WriteTreeFile(root + QLatin1String("/Archive/2019.mbox"), "\xEF\xBB\xBF" + TreeMbox("Old", 1)) &&
           WriteTreeFile(root + QLatin1String("/filterlog.html"), "<html><body></body></html>\n") &&
           WriteTreeFile(root + QLatin1String("/popstate.dat"), "# POP3 State File\nk user@pop 1\n") &&
           WriteTreeFile(root + QLatin1String("/notes.mbox"), "Shopping list\nFrom the market: apples\n");
}

// An Apple Mail export: Projects.mbox/mbox (2) with its side files, and a nested bundle
// Projects.mbox/Drafts.mbox/mbox (1).
inline bool MakeAppleExport(const QString& root) {
    return WriteTreeFile(root + QLatin1String("/Projects.mbox/mbox"), TreeMbox("Projects", 2)) &&
           WriteTreeFile(root + QLatin1String("/Projects.mbox/Info.plist"),
                         "<?xml version=\"1.0\"?>\n<plist/>\n") &&
           WriteTreeFile(root + QLatin1String("/Projects.mbox/table_of_contents"),
                         QByteArray("\x00\x01\x02", 3)) &&
           WriteTreeFile(root + QLatin1String("/Projects.mbox/Drafts.mbox/mbox"), TreeMbox("Draft", 1));
}

// A maildir with flags: cur/ holds a read and a trashed message, new/ an unseen one, tmp/ a
// message being delivered; Maildir++ subfolders .Sent (1) and .Lists.Qt&AOQ- (1, "Lists\Qtä"),
// and Dovecot's own files beside them.
inline bool MakeMaildir(const QString& root) {
    return WriteTreeFile(root + QLatin1String("/cur/1000.A.host:2,S"), TreeMessage("Read one")) &&
           WriteTreeFile(root + QLatin1String("/new/1001.B.host"), TreeMessage("New one")) &&
           WriteTreeFile(root + QLatin1String("/cur/1002.C.host:2,ST"), TreeMessage("Trashed one")) &&
           WriteTreeFile(root + QLatin1String("/tmp/1003.D.host"), TreeMessage("Half delivered")) &&
           WriteTreeFile(root + QLatin1String("/dovecot-uidlist"), "3 V1 N4\n") &&
           WriteTreeFile(root + QLatin1String("/.Sent/cur/2000.E.host:2,S"), TreeMessage("Sent one")) &&
           QDir().mkpath(root + QLatin1String("/.Sent/new")) && QDir().mkpath(root + QLatin1String("/.Sent/tmp")) &&
           WriteTreeFile(root + QLatin1String("/.Lists.Qt&AOQ-/new/3000.F.host"), TreeMessage("List one")) &&
           QDir().mkpath(root + QLatin1String("/.Lists.Qt&AOQ-/cur"));
}

// A folder of .eml files (b.eml, a.eml) and a text file beside them.
inline bool MakeEmlFolder(const QString& root) {
    return WriteTreeFile(root + QLatin1String("/b.eml"), TreeMessage("Second")) &&
           WriteTreeFile(root + QLatin1String("/a.eml"), TreeMessage("First")) &&
           WriteTreeFile(root + QLatin1String("/readme.txt"), "Saved from the webmail.\n");
}

}  // namespace vp::test
