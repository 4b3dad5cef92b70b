// vp-nsf-template DEFINITION.json OUTPUT.nsf: builds a template store at build time.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>

#include "platform/notes/nsf_template_builder.h"

// Exit status is 2 for wrong usage, 1 when the definition cannot be read or the build fails, and 0
// on success. Every message goes to stderr.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vp-nsf-template DEFINITION.json OUTPUT.nsf\n");
        return 2;
    }
    const QString definitionPath = QFile::decodeName(argv[1]);
    QFile definition(definitionPath);
    if (!definition.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "vp-nsf-template: cannot read %s: %s\n", argv[1],
                     definition.errorString().toUtf8().constData());
        return 1;
    }
    QString error;
    // The whole definition is read into memory at once. On failure, the text printed is the reason
    // BuildTemplateStore put into error.
    if (vp::BuildTemplateStore(definition.readAll(), QFile::decodeName(argv[2]), &error) !=
        vp::kNsfOk) {
        std::fprintf(stderr, "vp-nsf-template: %s: %s\n", argv[1], error.toUtf8().constData());
        return 1;
    }
    return 0;
}
