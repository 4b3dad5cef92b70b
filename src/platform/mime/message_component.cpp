#include "platform/mime/message_component.h"

#include <libxml/parser.h>

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <mutex>

#include "platform/mime/gmime_support.h"

namespace vp::mime {

namespace {

std::once_flag initOnce;
std::atomic<bool> initialised{false};
GMimeParserOptions* parserOptions = nullptr;

// GLib makes a class when the first object of its type is made. Made here, before any worker
// starts, the save job's parsing threads only ever read them; otherwise the first messages
// would make them side by side, behind GLib's own locks, which ThreadSanitizer cannot see
// (GLib is not built with it), and every such class would be reported as a race.
void MakeClasses() {
    const GType types[] = {
        GMIME_TYPE_MESSAGE,
        GMIME_TYPE_PART,
        GMIME_TYPE_TEXT_PART,
        GMIME_TYPE_MULTIPART,
        GMIME_TYPE_MULTIPART_SIGNED,
        GMIME_TYPE_MULTIPART_ENCRYPTED,
        GMIME_TYPE_MESSAGE_PART,
        GMIME_TYPE_MESSAGE_PARTIAL,
        GMIME_TYPE_APPLICATION_PKCS7_MIME,
        GMIME_TYPE_CONTENT_TYPE,
        GMIME_TYPE_CONTENT_DISPOSITION,
        GMIME_TYPE_PARAM,
        GMIME_TYPE_PARAM_LIST,
        GMIME_TYPE_HEADER,
        GMIME_TYPE_HEADER_LIST,
        GMIME_TYPE_PARSER,
        GMIME_TYPE_DATA_WRAPPER,
        GMIME_TYPE_STREAM_MEM,
        GMIME_TYPE_STREAM_FS,
        GMIME_TYPE_STREAM_FILTER,
        GMIME_TYPE_STREAM_NULL,
        GMIME_TYPE_STREAM_BUFFER,
        GMIME_TYPE_STREAM_CAT,
        GMIME_TYPE_FILTER_BASIC,
        GMIME_TYPE_FILTER_BEST,
        GMIME_TYPE_FILTER_CHARSET,
        GMIME_TYPE_FILTER_CHECKSUM,
        GMIME_TYPE_FILTER_DOS2UNIX,
        GMIME_TYPE_FILTER_UNIX2DOS,
        GMIME_TYPE_FILTER_FROM,
        GMIME_TYPE_FILTER_STRIP,
        GMIME_TYPE_FILTER_WINDOWS,
        GMIME_TYPE_FILTER_YENC,
        GMIME_TYPE_FILTER_HTML,
        GMIME_TYPE_FILTER_ENRICHED,
        INTERNET_ADDRESS_TYPE_MAILBOX,
        INTERNET_ADDRESS_TYPE_GROUP,
        INTERNET_ADDRESS_LIST_TYPE,
    };
    for (const GType type : types) {
        if (G_TYPE_IS_CLASSED(type)) {
            g_type_class_ref(type);  // held for the life of the process
        }
    }
}

}  // namespace

void InitializeMessageComponent() {
    std::call_once(initOnce, [] {
        // While TZ is unset, the C library reads the system's zone file again at every
        // conversion to local time (each message's date); naming that file in TZ makes it
        // read once. A TZ the user set, even an empty one, stays as it is.
        if (!qEnvironmentVariableIsSet("TZ")) {
            qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
        }
        g_mime_init();
        MakeClasses();
        xmlInitParser();
        parserOptions = g_mime_parser_options_new();
        g_mime_parser_options_set_rfc2047_compliance_mode(parserOptions,
                                                          GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(parserOptions,
                                                          GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(parserOptions,
                                                            GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_allow_addresses_without_domain(parserOptions, TRUE);
        const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(parserOptions, fallback);
        initialised.store(true, std::memory_order_release);
    });
}

bool MessageComponentInitialized() {
    return initialised.load(std::memory_order_acquire);
}

GMimeParserOptions* ComponentParserOptions() {
    return parserOptions;
}

}  // namespace vp::mime
