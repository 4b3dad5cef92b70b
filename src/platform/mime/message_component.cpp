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
