#pragma once

#include <QByteArray>
#include <QString>

#include "platform/notes/nsf_status.h"

namespace vp {

// Builds a template store from its readable definition, a JSON object:
//
//   {"title": "...",
//    "forms":   [{"name": "Memo", "fields": [{"name": "Subject", "type": "text"}, ...]}],
//    "views":   [{"name": "($All)", "selection": "SELECT @All",
//                 "columns": [{"title": "Who", "item": "From"}, ...]}],
//    "folders": [{"name": "($Inbox)", "columns": [...]}]}
//
// Field types are "text", "textList", "time" and "richText". Every design note carries its
// name as the text item "$Title"; a form its fields as the text lists "$Fields" and
// "$FieldTypes"; a view its "$Selection" text; views and folders their columns as the text
// lists "$ColumnTitles" and "$ColumnItems". The store is written under a scratch name and moved
// over outputPath when complete. On failure errorText says what is wrong.
NsfStatus BuildTemplateStore(const QByteArray& definition, const QString& outputPath,
                             QString* errorText);

}  // namespace vp
