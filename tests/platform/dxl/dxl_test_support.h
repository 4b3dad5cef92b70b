#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/valid.h>

#include <QString>
#include <QStringList>
#include <cstdarg>
#include <map>

#include "../notes/nsf_test_support.h"

namespace vp::test {

inline void CollectValidityMessage(void* data, const char* format, ...) {
    va_list args;
    va_start(args, format);
    *static_cast<QString*>(data) += QString::vasprintf(format, args);
    va_end(args);
}

// Validates the XML file at path against our grammar of the DXL we write; the messages of
// the validator when it fails.
inline QString ValidateAgainstSubset(const QString& path) {
    QString messages;
    xmlDocPtr document = xmlReadFile(QFile::encodeName(path).constData(), nullptr, XML_PARSE_NONET);
    if (document == nullptr) {
        return QStringLiteral("not well-formed");
    }
    xmlDtdPtr dtd = xmlParseDTD(
        nullptr, reinterpret_cast<const xmlChar*>(VP_FIXTURES_DIR "/dxl/dxl-subset.dtd"));
    xmlValidCtxtPtr context = xmlNewValidCtxt();
    context->userData = &messages;
    context->error = &CollectValidityMessage;
    const bool valid = dtd != nullptr && xmlValidateDtd(context, document, dtd) == 1;
    xmlFreeValidCtxt(context);
    if (dtd != nullptr) {
        xmlFreeDtd(dtd);
    }
    xmlFreeDoc(document);
    return valid ? QString() : (messages.isEmpty() ? QStringLiteral("invalid") : messages);
}

// A document's items and attachments as comparable text, with its universal id.
inline QStringList Describe(const NsfNoteRecord& note) {
    QStringList lines{QStringLiteral("unid ") + note.unid};
    for (const NsfItemRecord& item : note.items) {
        lines << QStringLiteral("%1 kind %2 type %3 flags %4: %5")
                     .arg(item.name)
                     .arg(static_cast<int>(item.kind))
                     .arg(item.type)
                     .arg(item.flags)
                     .arg(item.kind == NsfItemKind::Raw ? QString::fromLatin1(item.raw.toBase64())
                                                        : item.texts.join(QStringLiteral(" | ")));
    }
    for (const NsfAttachmentRecord& attachment : note.attachments) {
        lines << QStringLiteral("attachment %1 %2 %3")
                     .arg(attachment.name)
                     .arg(attachment.size)
                     .arg(attachment.sha256);
    }
    return lines;
}

// Folder name -> universal ids of its documents.
inline std::map<QString, QStringList> FoldersByUnid(const NsfContents& contents) {
    std::map<std::int64_t, QString> unids;
    for (const NsfNoteRecord& note : contents.documents) {
        unids[note.noteId] = note.unid;
    }
    std::map<QString, QStringList> folders;
    for (const NsfFolderRecord& folder : contents.folders) {
        QStringList& list = folders[folder.name];
        for (const std::int64_t id : folder.documents) {
            list << unids[id];
        }
        list.sort();
    }
    return folders;
}

}  // namespace vp::test
